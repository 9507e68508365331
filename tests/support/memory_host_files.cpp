// memory_host_files.cpp: the in-memory host files of the tests.
#include "support/memory_host_files.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

using platform::FileHandle;
using platform::FileResult;
using platform::HostAnswer;
using platform::OpenAccess;

namespace {

// A file grows no further than this, so that a seek far out and a write
// cannot eat the test machine's memory.
constexpr std::uint64_t kLargestFile = std::uint64_t{1} << 28;

// Files, folders and holds are looked up by this key, so "c:\bbs\\x.dat" and "C:\BBS\X.DAT" name
// one entry. Only a to z are raised, and forward slashes stay as they are. Keying a key again
// changes nothing, which lets openFile hand its key to isHeld.
std::string keyOf(const std::string& fullName) {
  std::string key;
  for (char c : fullName) {
    // Empty components are passed over, as the hosts pass them over.
    if (c == '\\' && !key.empty() && key.back() == '\\') continue;
    key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return key;
}

// "C:\BBS\X" -> "C:\BBS"; "C:\X" -> "C:"; "" when there is no backslash.
std::string parentOf(const std::string& key) {
  std::size_t last = key.rfind('\\');
  return last == std::string::npos ? std::string() : key.substr(0, last);
}

// A root is written without its backslash, the form parentOf gives for "C:\X". Roots are not kept
// in directories_; directoryExists looks them up among the drives.
bool isDriveRoot(const std::string& key) { return key.size() == 2 && key[1] == ':'; }

}  // namespace

// Adds the folder and its ancestors below the root: "C:\BBS\A" enters "C:\BBS\A" and "C:\BBS". It
// does not make the drive, which exists only while currentDirectories has its letter.
void MemoryHostFiles::addDirectory(const std::string& fullName) {
  std::string key = keyOf(fullName);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  while (!key.empty() && !isDriveRoot(key)) {
    directories_.insert(key);
    key = parentOf(key);
  }
}

// Puts a file in place without counting a call or leaving a record. A file already there by that
// key is overwritten, and the new bytes count as flushed.
void MemoryHostFiles::addFile(const std::string& fullName, const std::string& bytes, bool readOnly) {
  std::string key = keyOf(fullName);
  addDirectory(parentOf(key));
  File& file = files_[key];
  file.bytes.assign(bytes.begin(), bytes.end());
  file.flushedBytes = file.bytes;
  file.readOnly = readOnly;
}

// Matters to later openings only, as a handle already open keeps the access it was given. A name
// without a file is passed over.
void MemoryHostFiles::setReadOnly(const std::string& fullName, bool readOnly) {
  auto found = files_.find(keyOf(fullName));
  if (found != files_.end()) found->second.readOnly = readOnly;
}

bool MemoryHostFiles::exists(const std::string& fullName) const { return files_.count(keyOf(fullName)) != 0; }

// A missing file and an empty one both give an empty string; exists() tells them apart.
std::string MemoryHostFiles::contents(const std::string& fullName) const {
  auto found = files_.find(keyOf(fullName));
  if (found == files_.end()) return std::string();
  return std::string(found->second.bytes.begin(), found->second.bytes.end());
}

// The test's own erase: it is recorded in `removed` even when nothing was there, but it is not
// counted by the fault plan and ignores read-only folders.
bool MemoryHostFiles::remove(const std::string& fullName) {
  removed.push_back(fullName);
  return files_.erase(keyOf(fullName)) != 0;
}

// Holds are a set of names, so one release undoes repeated holds, and a name can be held before
// its file exists.
void MemoryHostFiles::holdElsewhere(const std::string& fullName, bool held) {
  if (held) {
    heldElsewhere_.insert(keyOf(fullName));
  } else {
    heldElsewhere_.erase(keyOf(fullName));
  }
}

// A hold comes from holdElsewhere or from a handle opened or created as held. Plain handles on the
// file do not count.
bool MemoryHostFiles::isHeld(const std::string& fullName) const {
  std::string key = keyOf(fullName);
  if (heldElsewhere_.count(key) != 0) return true;
  for (const auto& entry : handles_) {
    if (entry.second.held && entry.second.key == key) return true;
  }
  return false;
}

// The bytes as of the last flush or addFile, without the writes since; a file from createNew that
// was not flushed gives an empty string.
std::string MemoryHostFiles::flushedContents(const std::string& fullName) const {
  auto found = files_.find(keyOf(fullName));
  if (found == files_.end()) return std::string();
  return std::string(found->second.flushedBytes.begin(), found->second.flushedBytes.end());
}

// Asking also counts the call, so each host call must ask just once, or the plan's Nth call
// shifts. The callers ask before they check their arguments, so calls that would fail by
// themselves are counted too.
std::optional<HostAnswer> MemoryHostFiles::injectedFailure(Call kind) {
  std::optional<FileResult> failure = countCall(kind);
  if (!failure) return std::nullopt;
  return HostAnswer(*failure, "", "injected fault");
}

bool MemoryHostFiles::directoryExists(const std::string& key) const {
  if (isDriveRoot(key)) return currentDirectories.count(key[0]) != 0;
  return directories_.count(key) != 0;
}

// ok means only that a file could stand at this name, not that one does. The parent is checked
// before the name itself: on a known drive "C:\NONE\X" answers pathNotFound when NONE is missing,
// and "C:\" answers accessDenied for its ending backslash.
HostAnswer MemoryHostFiles::placeOf(const std::string& key) const {
  if (key.size() < 3 || key[1] != ':' || key[2] != '\\') return FileResult::pathNotFound;
  if (!directoryExists(parentOf(key))) return FileResult::pathNotFound;
  // A name ending in a backslash, or naming a directory, is no file.
  if (key.back() == '\\' || directories_.count(key) != 0) return FileResult::accessDenied;
  return FileResult::ok;
}

// Null for a handle that was not given out or is already closed; the calls on handles turn that
// into otherFailure.
MemoryHostFiles::Handle* MemoryHostFiles::handleOf(FileHandle handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

// The letter is looked up as given, without raising its case, and `directory` is left alone when
// the drive is unknown.
bool MemoryHostFiles::currentDirectory(char driveLetter, std::string& directory) {
  auto found = currentDirectories.find(driveLetter);
  if (found == currentDirectories.end()) return false;
  directory = found->second;
  return true;
}

// An opening without a hold does not ask whether the file is held, so it succeeds beside one.
HostAnswer MemoryHostFiles::open(const std::string& fullName, OpenAccess access, FileHandle& handle) {
  return openFile(fullName, access, false, handle);
}

HostAnswer MemoryHostFiles::openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) {
  return openFile(fullName, access, true, handle);
}

// The order settles which failure is told: a bad place, then a missing file, then a read-only one.
// Holds are left to the callers, since only held openings and checks mind them.
HostAnswer MemoryHostFiles::accessTo(const std::string& key, OpenAccess access) const {
  FileResult result = placeOf(key);
  if (result != FileResult::ok) return result;
  auto found = files_.find(key);
  if (found == files_.end()) return FileResult::fileNotFound;
  if (found->second.readOnly && access != OpenAccess::readOnly) return FileResult::accessDenied;
  return FileResult::ok;
}

// The handle is reset first, so that a failed opening hands out none. Each outcome falls through
// to the record in `opened`, injected faults included.
HostAnswer MemoryHostFiles::openFile(const std::string& fullName, OpenAccess access, bool held, FileHandle& handle) {
  handle = -1;
  FileResult result = FileResult::ok;
  bool injected = false;
  if (std::optional<HostAnswer> failure = injectedFailure(Call::open)) {
    // Only the result is kept for the record; `injected` remembers to put the reason back into the
    // answer.
    result = *failure;
    injected = true;
  } else {
    std::string key = keyOf(fullName);
    result = accessTo(key, access);
    // Asked last, so a missing file answers fileNotFound even when its name is held.
    if (result == FileResult::ok && held && isHeld(key)) result = FileResult::sharingViolation;
    if (result == FileResult::ok) {
      handle = nextHandle_++;
      handles_[handle] = Handle{key, access, 0, held};
    }
  }
  opened.push_back(Opening{fullName, access, result});
  if (result == FileResult::ok) return result;
  return HostAnswer(result, fullName, injected ? "injected fault" : "");
}

HostAnswer MemoryHostFiles::checkAccess(const std::string& fullName, OpenAccess access) {
  return checkFile(fullName, access, false);
}

HostAnswer MemoryHostFiles::checkHeldAccess(const std::string& fullName, OpenAccess access) {
  return checkFile(fullName, access, true);
}

// Takes the same decisions as openFile and counts as the same kind of call, but makes no handle
// and records in `checked`, so tests can tell looks from openings.
HostAnswer MemoryHostFiles::checkFile(const std::string& fullName, OpenAccess access, bool held) {
  FileResult result = FileResult::ok;
  bool injected = false;
  if (std::optional<HostAnswer> failure = injectedFailure(Call::open)) {
    result = *failure;
    injected = true;
  } else {
    std::string key = keyOf(fullName);
    result = accessTo(key, access);
    if (result == FileResult::ok && held && isHeld(key)) result = FileResult::sharingViolation;
  }
  checked.push_back(Opening{fullName, access, result});
  if (result == FileResult::ok) return result;
  return HostAnswer(result, fullName, injected ? "injected fault" : "");
}

// Concerns files directly in the folder, not in those below it: createNew, removeFile and
// checkMakeAnew refuse there, while opening existing files goes on as before.
void MemoryHostFiles::setFolderReadOnly(const std::string& fullName, bool readOnly) {
  if (readOnly) {
    readOnlyFolders_.insert(keyOf(fullName));
  } else {
    readOnlyFolders_.erase(keyOf(fullName));
  }
}

// Only looks: nothing is changed, recorded or counted by the plan. A free name and an existing
// writable file both answer ok, unless the folder is read-only.
HostAnswer MemoryHostFiles::checkMakeAnew(const std::string& fullName) {
  std::string key = keyOf(fullName);
  FileResult result = placeOf(key);
  // The reasons the hosts give.
  std::string reason;
  if (result == FileResult::accessDenied) reason = "a folder is in its place";
  if (result == FileResult::ok) {
    auto found = files_.find(key);
    if (found != files_.end() && found->second.readOnly) {
      result = FileResult::accessDenied;
      reason = "it is read-only, and an erase keeps it";
    } else if (readOnlyFolders_.count(parentOf(key)) != 0) {
      result = FileResult::accessDenied;
    }
  }
  if (result == FileResult::ok) return result;
  return HostAnswer(result, fullName, reason);
}

// The name is recorded before the outcome is known; the making itself is left to the base class.
HostAnswer MemoryHostFiles::createCopyOf(FileHandle model, const std::string& fullName, FileHandle& handle) {
  copied.push_back(fullName);
  return HostFiles::createCopyOf(model, fullName, handle);
}

HostAnswer MemoryHostFiles::createNew(const std::string& fullName, FileHandle& handle, bool held) {
  handle = -1;
  // Recorded ahead of the fault and the checks, so failed attempts show up too.
  created.push_back(fullName);
  if (std::optional<HostAnswer> failure = injectedFailure(Call::create)) return *failure;
  std::string key = keyOf(fullName);
  FileResult result = placeOf(key);
  // A folder by that name takes it as a file does, also when the name is
  // written as a folder's (ending in a backslash), as on the hosts.
  if (result == FileResult::accessDenied) result = FileResult::alreadyExists;
  if (result == FileResult::ok && files_.count(key) != 0) result = FileResult::alreadyExists;
  // Comes after the check for an existing file, so a taken name in a read-only folder answers
  // alreadyExists.
  if (result == FileResult::ok && readOnlyFolders_.count(parentOf(key)) != 0) result = FileResult::accessDenied;
  if (result != FileResult::ok) return HostAnswer(result, fullName, "");
  files_.try_emplace(key);
  handle = nextHandle_++;
  // A held creation makes isHeld true for this name until the handle is closed.
  handles_[handle] = Handle{key, OpenAccess::readWrite, 0, held};
  return FileResult::ok;
}

HostAnswer MemoryHostFiles::read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) {
  transferred = 0;
  // Keeps the length asked for, before shortReadLimit cuts it.
  readLengths.push_back(length);
  if (std::optional<HostAnswer> failure = injectedFailure(Call::read)) return *failure;
  Handle* open = handleOf(handle);
  if (open == nullptr) return FileResult::otherFailure;
  if (open->access == OpenAccess::writeOnly) return FileResult::accessDenied;
  const std::vector<unsigned char>& bytes = files_[open->key].bytes;
  // The end of the file is a success with nothing transferred. Returning here also keeps the
  // subtraction below from wrapping when a seek went past the end.
  if (open->position >= bytes.size()) return FileResult::ok;
  if (shortReadLimit) length = std::min(length, *shortReadLimit);
  // Asked for 10 bytes at position 3 of a 6-byte file with a limit of 4, the length becomes 4 and
  // the transfer 3.
  transferred = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size() - open->position));
  if (transferred > 0) std::memcpy(buffer, bytes.data() + open->position, transferred);
  open->position += transferred;
  return FileResult::ok;
}

HostAnswer MemoryHostFiles::write(FileHandle handle, const void* buffer, std::size_t length, std::size_t& transferred) {
  transferred = 0;
  if (std::optional<HostAnswer> failure = injectedFailure(Call::write)) return *failure;
  Handle* open = handleOf(handle);
  if (open == nullptr) return FileResult::otherFailure;
  if (open->access == OpenAccess::readOnly) return FileResult::accessDenied;
  // Must come before the limits, as a storing of 0 is taken below to mean a full disk.
  if (length == 0) return FileResult::ok;
  std::size_t storing = shortWriteLimit ? std::min(length, *shortWriteLimit) : length;
  // The room left is found by subtraction, since adding to a position from a far seek could
  // overflow. A write that would pass the limit stores nothing rather than a part.
  if (open->position > kLargestFile || storing > kLargestFile - open->position) storing = 0;
  if (storing == 0) return FileResult::noSpace;
  std::vector<unsigned char>& bytes = files_[open->key].bytes;
  // For 3 bytes at position 5 of a 2-byte file, the end is 8: the file grows to 8 bytes, and bytes
  // 2 to 4 are zeros.
  std::size_t end = static_cast<std::size_t>(open->position) + storing;
  if (bytes.size() < end) bytes.resize(end, 0);  // a gap before the position reads as zeros
  std::memcpy(bytes.data() + open->position, buffer, storing);
  open->position = end;
  transferred = storing;
  return FileResult::ok;
}

// Offsets past the end are accepted and do not grow the file; only a later write does.
HostAnswer MemoryHostFiles::seek(FileHandle handle, std::uint64_t offset) {
  if (std::optional<HostAnswer> failure = injectedFailure(Call::seek)) return *failure;
  Handle* open = handleOf(handle);
  if (open == nullptr) return FileResult::otherFailure;
  open->position = offset;
  return FileResult::ok;
}

HostAnswer MemoryHostFiles::size(FileHandle handle, std::uint64_t& lengthInBytes) {
  lengthInBytes = 0;
  if (std::optional<HostAnswer> failure = injectedFailure(Call::size)) return *failure;
  Handle* open = handleOf(handle);
  if (open == nullptr) return FileResult::otherFailure;
  lengthInBytes = files_[open->key].bytes.size();
  return FileResult::ok;
}

// Also lengthens a file, filling with zeros. The positions of open handles stay where they were.
HostAnswer MemoryHostFiles::truncate(FileHandle handle, std::uint64_t length) {
  if (std::optional<HostAnswer> failure = injectedFailure(Call::truncate)) return *failure;
  Handle* open = handleOf(handle);
  if (open == nullptr) return FileResult::otherFailure;
  if (open->access == OpenAccess::readOnly) return FileResult::accessDenied;
  if (length > kLargestFile) return FileResult::noSpace;
  files_[open->key].bytes.resize(static_cast<std::size_t>(length), 0);
  return FileResult::ok;
}

// Takes the whole file as it stands, so writes made through other handles are flushed as well. The
// record holds the key, not the name as the caller wrote it.
HostAnswer MemoryHostFiles::flush(FileHandle handle) {
  if (std::optional<HostAnswer> failure = injectedFailure(Call::flush)) return *failure;
  Handle* open = handleOf(handle);
  if (open == nullptr) return FileResult::otherFailure;
  File& file = files_[open->key];
  file.flushedBytes = file.bytes;
  flushed.push_back(open->key);
  return FileResult::ok;
}

HostAnswer MemoryHostFiles::entryKind(const std::string& fullName, platform::EntryKind& kind) {
  std::string key = keyOf(fullName);
  // Folders are settled before placeOf, which would answer accessDenied for them.
  if (directoryExists(key)) {
    kind = platform::EntryKind::folder;
    return FileResult::ok;
  }
  FileResult result = placeOf(key);
  if (result != FileResult::ok) return result;
  if (files_.count(key) == 0) return FileResult::fileNotFound;
  kind = platform::EntryKind::regularFile;
  // Marks are compared by key, so a test may spell the names in any case. A mark on a name without
  // a file is not reached, as fileNotFound was answered above.
  for (const auto& [name, marked] : kinds) {
    if (keyOf(name) == key) kind = marked;
  }
  return FileResult::ok;
}

HostAnswer MemoryHostFiles::removeFile(const std::string& fullName) {
  removed.push_back(fullName);
  if (std::optional<HostAnswer> failure = injectedFailure(Call::removeFile)) return *failure;
  std::string key = keyOf(fullName);
  FileResult result = placeOf(key);
  if (result != FileResult::ok) return result;
  // The file must exist for the folder to refuse, so a missing one answers fileNotFound in a
  // read-only folder too.
  if (files_.count(key) != 0 && readOnlyFolders_.count(parentOf(key)) != 0) return FileResult::accessDenied;
  return files_.erase(key) != 0 ? FileResult::ok : FileResult::fileNotFound;
}

HostAnswer MemoryHostFiles::renameFile(const std::string& from, const std::string& to) {
  return moveFile(from, to, false);
}

HostAnswer MemoryHostFiles::replaceFile(const std::string& from, const std::string& to) {
  return moveFile(from, to, true);
}

// Renaming and replacing share one fault kind and differ only in whether a file at `to` may be
// overwritten.
HostAnswer MemoryHostFiles::moveFile(const std::string& from, const std::string& to, bool replacing) {
  if (std::optional<HostAnswer> failure = injectedFailure(Call::renameFile)) return *failure;
  std::string fromKey = keyOf(from);
  std::string toKey = keyOf(to);
  FileResult result = placeOf(fromKey);
  if (result == FileResult::ok) result = placeOf(toKey);
  if (result != FileResult::ok) return result;
  auto found = files_.find(fromKey);
  if (found == files_.end()) return FileResult::fileNotFound;
  // A rename that changes only the case has one key for both names; without this return, the check
  // below would refuse it because the file itself is in the way.
  if (fromKey == toKey) return FileResult::ok;
  // A folder is never replaced; a file only by replaceFile.
  if (directories_.count(toKey) != 0 || (!replacing && files_.count(toKey) != 0)) return FileResult::accessDenied;
  // Taken out before the erase, which ends the use of `found`. The read-only mark and the flushed
  // bytes move along with the contents.
  File moved = std::move(found->second);
  files_.erase(found);
  files_[toKey] = std::move(moved);
  return FileResult::ok;
}

// The handle is erased whether or not a fault is armed, so a failed close still frees it. An
// injected failure takes precedence over the otherFailure for an unknown handle.
HostAnswer MemoryHostFiles::close(FileHandle handle) {
  std::optional<HostAnswer> failure = injectedFailure(Call::close);
  if (handles_.erase(handle) == 0) return failure.value_or(FileResult::otherFailure);
  return failure.value_or(FileResult::ok);
}

// Checks the drive and the climbing only, not whether the file or its folders exist; on success
// the path is the name as given.
HostAnswer MemoryHostFiles::hostPath(const std::string& dosName, std::string& path) {
  char letter = drive;
  std::string rest = dosName;
  if (dosName.size() >= 2 && dosName[1] == ':') {
    letter = keyOf(dosName.substr(0, 1))[0];
    if (currentDirectories.count(letter) == 0) return FileResult::pathNotFound;
    rest = dosName.substr(2);
  }
  // A name that climbs above its drive's root maps to nothing, as on the
  // hosts; a relative one climbs from the drive's current directory.
  int depth = 0;
  // Only a relative name has the current directory's parts counted first; a rooted one starts at
  // depth 0.
  std::string start = rest.empty() || rest[0] == '\\' || rest[0] == '/' ? "" : currentDirectories[letter];
  for (const std::string& text : {start, rest}) {
    std::size_t from = 0;
    while (from <= text.size()) {
      std::size_t end = text.find_first_of("\\/", from);
      if (end == std::string::npos) end = text.size();
      std::string part = text.substr(from, end - from);
      if (part == "..") {
        // Tested at each step, so a later part cannot make up for a climb. From current directory
        // "BBS", "..\X" goes 1, 0, 1 and passes, while "..\..\X" goes 1, 0, -1 and fails.
        if (--depth < 0) return FileResult::pathNotFound;
      } else if (!part.empty() && part != ".") {
        ++depth;
      }
      // Steps past the separator; after the last part this exceeds the size and ends the loop,
      // even for an empty text.
      from = end + 1;
    }
  }
  path = dosName;
  return FileResult::ok;
}

}  // namespace testing_support
