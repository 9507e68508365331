// dos_view.h: the DOS view of a host file tree: drive letters mapped onto host
// directories, the current drive and directory, and matching a DOS name
// component against a directory listing.
//
// Pure functions over texts and listings, the same on every host; the host's
// path syntax and its own drives come from host_path.h. The host files
// implementation feeds them the environment, the working directory and what
// it reads from its directories. None of them raises or prints.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The host directory of each drive letter A-Z; "" for a letter mapped to
// nothing. Host directories are absolute and plain (plainHostPath).
struct DriveMap {
  std::array<std::string, 26> hostDirectories;
  // The name of the variable that mapped each letter, as the environment
  // spells it ("GONDAMIR_DRIVE_C"); "" for a letter the host gives itself.
  std::array<std::string, 26> variables;

  // The host directory of `drive`; nullptr for a letter mapped to nothing or
  // for anything that is not an upper-case letter.
  const std::string* hostDirectoryOf(char drive) const;
};

// A drive that a variable maps onto a host folder.
struct MappedDrive {
  char letter = 0;
  std::string variable;       // "GONDAMIR_DRIVE_C", as it was set
  std::string hostDirectory;  // "/srv/dos", "D:\\DOSBOX\\C"
};

// The drives that a variable maps in `drives`, in the order of their letters.
std::vector<MappedDrive> mappedDrivesOf(const DriveMap& drives);

// The drives named by the entries GONDAMIR_DRIVE_X=dir of `environment` (X an
// upper-case letter; the first entry for a letter counts; one with an empty
// dir is passed over). Where the host's environment names ignore case
// (environmentNamesIgnoreCase), so does the match: gondamir_drive_c=dir maps
// C:. A relative dir is taken from `workingDirectory`.
// The letters no entry maps are the host's own (addHostDrives: on POSIX,
// without any such entry drive C: is the host root).
DriveMap driveMapFromEnvironment(const std::vector<std::string>& environment, const std::string& workingDirectory);

// Why `workingDirectory` is on no drive of `drives` (currentDriveOf gave
// 0), in words: "no drive holds it: C: is /srv/dos (GONDAMIR_DRIVE_C)",
// naming each drive a variable maps; "the working directory cannot be had"
// for an empty one.
std::string noDriveReason(const DriveMap& drives, const std::string& workingDirectory);

// Why a name on drive `drive` reaches no host folder: "drive D: is mapped to
// no host folder (no GONDAMIR_DRIVE_D)".
std::string unmappedDriveReason(char drive);

// The current drive: the mapped drive whose host directory holds
// `workingDirectory` (absolute), the deepest one when several do, the first
// letter among equally deep ones. 0 when none holds it.
char currentDriveOf(const DriveMap& drives, const std::string& workingDirectory);

// The current directory of `drive` as DOS reports it: the working directory's
// path below the drive's host directory, components as the host spells them,
// joined by backslashes, without a leading one ("bbs\maint"); "" at the root,
// also for a drive that does not hold the working directory. False when the
// drive maps to nothing.
bool currentDirectoryOf(const DriveMap& drives, char drive, const std::string& workingDirectory,
                        std::string& directory);

// One component in the eight-plus-three shape that name resolution gives it:
// a-z in upper case, a dot put in before a ninth character of a name without
// one, extension characters after the third dropped, and a dot with nothing
// after it dropped ("bulletin1" -> "BULLETIN.1", "users.data" -> "USERS.DAT",
// "readme." -> "README"). False for a component that resolution refuses: a
// character below 32 or one of "+,:;<=>[]|*?\/, a leading dot, a second dot
// (also after a put-in one: "bulletins.old"), or an empty one. "." and ".."
// are no components here: false.
bool shapeComponent(const std::string& component, std::string& shaped);

// The entry of `listing` that the DOS name component `component` finds, in
// this order of preference: the entry of exactly that name or one equal to
// it ignoring ASCII case; else an entry whose shape (shapeComponent) equals
// it (ignoring ASCII case, for a component taken as written). Entries "."
// and ".." never match. More than one entry at the first of these steps that
// finds any (an exact and a case-insensitive one, two case-insensitive ones,
// several by shape) is no match but an ambiguous name: DOS could not tell
// them apart, so none is taken.
constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);
struct ComponentMatch {
  std::size_t index = kNoMatch;  // the entry found; kNoMatch for none and when ambiguous
  std::vector<std::size_t> twins;  // when ambiguous: every entry matching, in byte order
  bool ambiguous() const { return !twins.empty(); }
};
ComponentMatch matchComponent(const std::string& component, const std::vector<std::string>& listing);

// What makes a name ambiguous, in words: "two host files match: USERS.DAT,
// users.dat" ("host folders" for a component on the way, `last` false), the
// twins named by their host spellings `names` (one per listing entry).
std::string twinsReason(const ComponentMatch& match, const std::vector<std::string>& names, bool last);

// Whether `a` and `b` are the same text when a-z count as A-Z.
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b);

// `text` split at every backslash (and slash, with `slashToo`); empty
// components are kept.
void splitComponents(const std::string& text, bool slashToo, std::vector<std::string>& components);

// The drive a DOS name names (its own letter, in upper case, or
// `currentDrive` for a name without one), and in `rest` the name after it.
char driveOfDosName(const std::string& dosName, char currentDrive, std::string& rest);

// The components from the drive's root that `rest` (as driveOfDosName gives
// it) names: for a name that does not start with a backslash or a slash,
// those of `currentDirectory` (as currentDirectoryOf gives it) first; empty
// and "." components dropped, ".." taking back the one before. False for a
// name above the root or with a component holding a byte of `refused`.
bool componentsFromRoot(const std::string& currentDirectory, const std::string& rest, const std::string& refused,
                        std::vector<std::string>& components);

}  // namespace platform
