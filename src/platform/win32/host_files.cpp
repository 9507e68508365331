// host_files.cpp: DOS full names on Windows folders, through the drive
// variables and the component matching of dos_view.h.
//
// As on POSIX, a full name is followed from its drive's host folder one
// component at a time, each matched against the folder's real listing
// (FindFirstFileW), so the DOS rules decide which entry a name finds and a
// name cannot leave its drive's folder. Names are code page 437 bytes above
// this file and UTF-16 below it; host paths are UTF-8 in between. Every path
// is opened in its extended form (\\?\C:\...), so that a DOS name such as NUL
// or COM1 is a file in its folder, as on POSIX, and never a Windows device,
// and a trailing dot or blank is not stripped.
//
// The handle handed out is a small number of our own for a Windows handle.
// A file on disk keeps its position here and every transfer names its offset
// (OVERLAPPED), so that moving the position costs no system call.
#include <aclapi.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/dos_view.h"
#include "platform/folder_index.h"
#include "platform/host_error.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/wide_text.h"
#include "platform/write_order.h"

namespace platform {

namespace {

using Place = ErrorPlace;

FileResult resultOfError(DWORD error, Place place, bool characterDevice = false) {
  return resultOfHostError(static_cast<int>(error), place, characterDevice);
}

// A new file opened for reading and writing, or INVALID_HANDLE_VALUE: never
// an existing entry, and never through a link.
HANDLE createExclusive(const std::wstring& path, DWORD shareMode) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  // What CREATE_NEW made carries no reparse point; one that does is not ours.
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// The working directory as a plain host path, "" when it cannot be had.
std::string workingDirectory() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring buffer(length, L'\0');
  DWORD got = GetCurrentDirectoryW(length, buffer.data());
  if (got == 0 || got >= length) return {};
  buffer.resize(got);
  // An extended form (\\?\C:\...) names the same folder as the plain one.
  if (buffer.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    buffer = L"\\\\" + buffer.substr(8);
  } else if (buffer.compare(0, 4, L"\\\\?\\") == 0) {
    buffer = buffer.substr(4);
  }
  return plainHostPath(utf8FromWide(buffer));
}

// The folder and the entry of a host path; a root folder keeps its
// separator ("C:\\"), as the names joined to it have it.
std::string folderOf(const std::string& path) {
  std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return std::string();
  std::string folder = path.substr(0, separator);
  return folder.find_first_of("\\/") == std::string::npos ? path.substr(0, separator + 1) : folder;
}
std::string entryOf(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }
std::string dosEntryOf(const std::string& path) { return codePage437FromWide(wideFromUtf8(entryOf(path))); }

// A component that could lead anywhere but to an entry of its folder.
bool isUnsafeComponent(const std::string& component) {
  return component == "." || component == ".." || component.find_first_of(std::string("/:\0", 3)) != std::string::npos;
}

// The system's own text for a Windows error code, without its closing line
// end and point.
std::string systemText(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (length > 0 && text != nullptr) reason = utf8FromWide(std::wstring(text, length));
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}

// The answer of a file system that keeps no access lists.
bool isWithoutAccessLists(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The entry of folder `path` whose short name, as the system made it
// (BULLET~1 for BULLETINBOARD), is the DOS name component `component`: a
// name no entry's own name or shape finds may still be what DOS and older
// tools see of it. False where the volume keeps no short names. The short
// names the system makes for long ones always hold a tilde (BULLET~1, and
// Wine's LONG~ETX): a component without one is no such name, and costs no
// call (a delivery names a new display file on every line).
bool longNameOfShortName(const std::string& path, const std::string& component, std::wstring& longName) {
  if (component.find('~') == std::string::npos) return false;
  std::wstring wanted = wideFromCodePage437(component);
  if (wanted.empty() || wanted.find_first_of(L"*?") != std::wstring::npos) return false;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(extendedPath(joinHostPath(path, utf8FromWide(wanted))).c_str(), FindExInfoStandard,
                                   &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  std::wstring shortName = entry.cAlternateFileName;
  if (shortName.empty() || CompareStringOrdinal(shortName.data(), static_cast<int>(shortName.size()), wanted.data(),
                                                static_cast<int>(wanted.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  longName = entry.cFileName;
  return true;
}

// Two access lists alike to the byte (none is alike only to none).
bool sameAccessList(const ACL* a, const ACL* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->AclSize == b->AclSize && std::memcmp(a, b, a->AclSize) == 0;
}

// The UTF-8 host spelling of a DOS name component.
std::string hostSpelling(const std::string& dosComponent) { return utf8FromWide(wideFromCodePage437(dosComponent)); }

class WindowsHostFiles : public HostFiles {
 public:
  explicit WindowsHostFiles(const std::vector<std::string>& environment)
      : folderHost_(createHostFolders()),
        folders_(*folderHost_),
        // NTFS keeps names in its journal, in their order: only the files'
        // bytes are put on the disk.
        order_([this](FileHandle handle) { return syncFile(handle); },
               [](const std::string&) { return HostAnswer(FileResult::ok); }) {
    drives_ = driveMapFromEnvironment(environment, workingDirectory());
  }

  ~WindowsHostFiles() override {
    for (const auto& entry : handles_) CloseHandle(entry.second.handle);
  }

  HostAnswer checkMappedDrives(char& drive) override {
    drive = 0;
    for (std::size_t i = 0; i < drives_.variables.size(); ++i) {
      const std::string& variable = drives_.variables[i];
      if (variable.empty()) continue;
      const std::string& directory = drives_.hostDirectories[i];
      DWORD attributes = GetFileAttributesW(extendedPath(directory).c_str());
      std::string why;
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        why = systemText(GetLastError());
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        why = systemText(ERROR_DIRECTORY);
      } else {
        continue;
      }
      drive = static_cast<char>('A' + i);
      return HostAnswer(FileResult::pathNotFound, directory, variable + " names no folder that exists (" + why + ")");
    }
    return FileResult::ok;
  }

  std::vector<MappedDrive> mappedDrives() override { return mappedDrivesOf(drives_); }

  HostAnswer whyOnNoDrive() override {
    std::string directory = workingDirectory();
    DWORD error = GetLastError();
    std::string reason = noDriveReason(drives_, directory);
    if (directory.empty()) reason += " (" + systemText(error) + ")";
    // Wine starts a program in the Windows folder when it cannot open the
    // one it was started in.
    wchar_t windows[MAX_PATH + 1];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (underWine() && length > 0 && length <= MAX_PATH &&
        plainHostPath(utf8FromWide(std::wstring(windows, length))) == directory) {
      reason += "; Wine starts a program in the Windows folder when it cannot open the folder it was started in "
                "(one of more than 260 characters, or one on a drive Wine does not know)";
    }
    return HostAnswer(FileResult::pathNotFound, directory, reason);
  }

  char currentDrive() override { return currentDriveOf(drives_, workingDirectory()); }

  bool currentDirectory(char drive, std::string& directory) override {
    if (!currentDirectoryOf(drives_, drive, workingDirectory(), directory)) return false;
    directory = codePage437FromWide(wideFromUtf8(directory));
    return true;
  }

  HostAnswer open(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    return openShared(fullName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, handle);
  }

  // The hold is the share mode: while this handle is open, nobody else may
  // open the file for writing, and an openHeld of it fails at once with a
  // sharing violation, whatever its access; opens for reading still succeed.
  HostAnswer openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    return openShared(fullName, access, kHoldSharing, handle);
  }

  void trustFoldersFor(std::int64_t nanoseconds) override { folders_.trustFor(nanoseconds); }

  // Windows shows another program's sharing only to an open that asks for
  // it: the hold is taken as openHeld takes it and let go at once, so that
  // nothing stays held, not even by the program that only looks.
  HostAnswer checkHeldAccess(const std::string& fullName, OpenAccess access) override {
    return tryOpen(fullName, access, kHoldSharing);
  }

  // A command's output, its name looked up once: the entry the listing
  // holds opened for reading and writing (for writing only where that is
  // refused), a missing one made new. Either is left to the host, as any
  // command's output is: nothing in it waits for the disk.
  HostAnswer openOutput(const std::string& fullName, FileHandle& handle, bool& created, bool& readable) override {
    handle = kNoFileHandle;
    created = false;
    readable = true;
    std::string path;
    bool listed = false;
    HostAnswer mapped = mapFullName(fullName, path, &listed);
    if (mapped != FileResult::ok) return mapped;
    // Gone since the folder was listed, or a link to nothing: made new.
    if (listed) {
      HostAnswer opened = openExistingOutput(path, handle, readable);
      if (opened != FileResult::fileNotFound) return opened;
    }
    HANDLE file = createExclusive(extendedPath(path), FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return failed(error, Place::lastComponent, path);
      }
      // A link to nothing is never written through.
      if (listed) return HostAnswer(FileResult::alreadyExists, path, systemText(ERROR_FILE_EXISTS));
      // Made by another program since the folder was listed.
      folders_.forget(folderOf(path));
      return openExistingOutput(path, handle, readable);
    }
    folders_.added(folderOf(path), entryOf(path), dosEntryOf(path));
    handle = nextHandle_++;
    handles_[handle] = OpenFile{file, true, false, 0, path};
    order_.opened(handle, false);
    created = true;
    return FileResult::ok;
  }

  // An existing output file at host path `path`, for reading and writing or
  // else for writing only (`readable` false).
  HostAnswer openExistingOutput(const std::string& path, FileHandle& handle, bool& readable) {
    readable = true;
    HostAnswer opened = openPath(path, OpenAccess::readWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, handle);
    if (opened != FileResult::accessDenied) return opened;
    readable = false;
    return openPath(path, OpenAccess::writeOnly, FILE_SHARE_READ | FILE_SHARE_WRITE, handle);
  }

  HostAnswer openShared(const std::string& fullName, OpenAccess access, DWORD shareMode, FileHandle& handle) {
    handle = kNoFileHandle;
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    return openPath(path, access, shareMode, handle);
  }

  // The file at host path `path` opened as openShared opens it.
  HostAnswer openPath(const std::string& path, OpenAccess access, DWORD shareMode, FileHandle& handle) {
    handle = kNoFileHandle;
    HANDLE file = CreateFileW(extendedPath(path).c_str(), desiredAccess(access), shareMode, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool held = shareMode == kHoldSharing;
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_SHARING_VIOLATION && shareMode == kHoldSharing) return refusedHold(path);
      return failed(error, Place::lastComponent, path);
    }
    DWORD type = GetFileType(file);
    handle = nextHandle_++;
    handles_[handle] = OpenFile{file, type == FILE_TYPE_DISK, type == FILE_TYPE_CHAR, 0, path};
    order_.opened(handle, held);
    return FileResult::ok;
  }

  // Windows tells what an open would answer only by trying it: the file is
  // opened as open() opens it and closed again at once, which changes
  // nothing in it.
  HostAnswer checkAccess(const std::string& fullName, OpenAccess access) override {
    return tryOpen(fullName, access, FILE_SHARE_READ | FILE_SHARE_WRITE);
  }

  // The answer of an open with `shareMode`, closed again at once.
  HostAnswer tryOpen(const std::string& fullName, OpenAccess access, DWORD shareMode) {
    FileHandle handle = kNoFileHandle;
    HostAnswer result = openShared(fullName, access, shareMode, handle);
    if (result == FileResult::ok) static_cast<void>(close(handle));  // a look: the open is the answer
    return result;
  }

  // CREATE_NEW takes no existing name; with FILE_FLAG_OPEN_REPARSE_POINT a
  // link at the name is the entry itself, never what it leads to.
  HostAnswer createNew(const std::string& fullName, FileHandle& handle, bool held) override {
    handle = kNoFileHandle;
    std::string path;
    bool listed = false;
    HostAnswer mapped = mapFullName(fullName, path, &listed);
    if (mapped != FileResult::ok) return mapped;
    std::wstring wide = extendedPath(path);
    HANDLE file = createExclusive(wide, held ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      // Made by another program since the folder was listed: listed again.
      if (!listed) folders_.forget(folderOf(path));
      // A folder by that name answers "access denied".
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
          (error == ERROR_ACCESS_DENIED && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)) {
        return HostAnswer(FileResult::alreadyExists, path, systemText(ERROR_FILE_EXISTS));
      }
      return failed(error, Place::lastComponent, path);
    }
    folders_.added(folderOf(path), entryOf(path), dosEntryOf(path));
    handle = nextHandle_++;
    handles_[handle] = OpenFile{file, true, false, 0, path};
    order_.opened(handle, true);
    return FileResult::ok;
  }

  // Windows tells whether a folder takes a new entry only to a try (and
  // Wine not even to an open of the folder that asks for adding a file): a
  // probe of a fresh name is made there and goes again as it is closed.
  HostAnswer checkMakeAnew(const std::string& fullName) override {
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    std::wstring wide = extendedPath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    auto refused = [&](const char* reason) { return HostAnswer(FileResult::accessDenied, path, reason); };
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return refused("a link is in its place");
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refused("a folder is in its place");
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return refused("it is read-only, and an erase keeps it");
    }
    std::size_t cut = path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? path : path.substr(0, cut);
    std::string probe = folder + "\\~gondamir-" + std::to_string(GetCurrentProcessId()) + ".tmp";
    HANDLE handle = CreateFileW(extendedPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) return refused("its folder cannot be written");
      // A name some other program holds says nothing of the folder.
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return FileResult::ok;
      return failed(error, Place::onTheWay, folder);
    }
    CloseHandle(handle);
    return FileResult::ok;
  }

  HostAnswer read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) override {
    transferred = 0;
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    DWORD asked = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD got = 0;
    OVERLAPPED at = offsetOf(*file);
    if (!ReadFile(file->handle, buffer, asked, &got, file->positional ? &at : nullptr)) {
      DWORD error = GetLastError();
      // The end of the file, or of a pipe whose writer is gone.
      if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) {
        return failed(error, Place::transfer, file->path, file->characterDevice);
      }
      got = 0;
    }
    transferred = got;
    if (file->positional) file->position += got;
    return FileResult::ok;
  }

  HostAnswer write(FileHandle handle, const void* buffer, std::size_t length, std::size_t& transferred) override {
    transferred = 0;
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    if (length == 0) return FileResult::ok;
    DWORD asked = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD stored = 0;
    OVERLAPPED at = offsetOf(*file);
    if (!WriteFile(file->handle, buffer, asked, &stored, file->positional ? &at : nullptr)) {
      return failed(GetLastError(), Place::transfer, file->path, file->characterDevice);
    }
    if (stored == 0) {
      return HostAnswer(FileResult::noSpace, file->path, "nothing more could be written");
    }
    transferred = stored;
    if (file->positional) file->position += stored;
    order_.written(handle);
    return FileResult::ok;
  }

  HostAnswer seek(FileHandle handle, std::uint64_t offset) override {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return FileResult::badSeek;
    if (file->positional) {
      file->position = offset;
      return FileResult::ok;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file->handle, distance, nullptr, FILE_BEGIN)) {
      return failed(GetLastError(), Place::positioning, file->path);
    }
    // A pipe answers "no error" to positioning, but cannot be positioned.
    if (GetFileType(file->handle) == FILE_TYPE_PIPE) return FileResult::badSeek;
    return FileResult::ok;
  }

  HostAnswer size(FileHandle handle, std::uint64_t& lengthInBytes) override {
    lengthInBytes = 0;
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    if (!file->positional) return FileResult::ok;
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file->handle, &length)) return failed(GetLastError(), Place::transfer, file->path);
    lengthInBytes = length.QuadPart > 0 ? static_cast<std::uint64_t>(length.QuadPart) : 0;
    return FileResult::ok;
  }

  HostAnswer truncate(FileHandle handle, std::uint64_t length) override {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    if (length > static_cast<std::uint64_t>(INT64_MAX)) return FileResult::noSpace;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(file->handle, FileEndOfFileInfo, &end, sizeof end)) {
      return failed(GetLastError(), Place::transfer, file->path, file->characterDevice);
    }
    order_.written(handle);
    return FileResult::ok;
  }

  // The file, and everything a commit relies on before it (write_order.h).
  HostAnswer flush(FileHandle handle) override { return order_.settle(handle); }

  // FlushFileBuffers of an open file. A console or a pipe has nothing to
  // put on a disk.
  HostAnswer syncFile(FileHandle handle) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    if (!file->positional) return FileResult::ok;
    if (!FlushFileBuffers(file->handle)) return failed(GetLastError(), Place::transfer, file->path);
    return FileResult::ok;
  }

  // The copy takes the user file's own access list (its DACL): who may
  // read or write it is then the same for both. Access that the user file
  // inherits from its folder is inherited by the copy beside it as well. A
  // file system that keeps no access lists (FAT) has nothing to carry over.
  HostAnswer keepAccessOf(FileHandle model, FileHandle handle) override {
    OpenFile* from = openFile(model);
    OpenFile* file = openFile(handle);
    if (from == nullptr || file == nullptr) return FileResult::otherFailure;
    // Wine keeps a file's access as the host's mode bits and maps a list
    // onto them loosely (a private list came out group-writable): there the
    // copy keeps the access it was made with.
    if (underWine()) return FileResult::ok;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring modelPath = extendedPath(from->path);
    DWORD error = GetNamedSecurityInfoW(modelPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
      if (isWithoutAccessLists(error)) return FileResult::ok;
      return failed(error, Place::transfer, from->path);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION |
                                ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                    : UNPROTECTED_DACL_SECURITY_INFORMATION);
    std::wstring path = extendedPath(file->path);
    // A copy that already has the same list is left as it is (what the two
    // inherit alike stays inherited).
    PACL copyDacl = nullptr;
    PSECURITY_DESCRIPTOR copyDescriptor = nullptr;
    bool same = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &copyDacl, nullptr, &copyDescriptor) == ERROR_SUCCESS &&
                sameAccessList(dacl, copyDacl);
    if (copyDescriptor != nullptr) LocalFree(copyDescriptor);
    error = dacl == nullptr || same
                ? ERROR_SUCCESS
                : SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    if (error != ERROR_SUCCESS && !isWithoutAccessLists(error)) return failed(error, Place::transfer, file->path);
    return FileResult::ok;
  }

  HostAnswer entryKind(const std::string& fullName, EntryKind& kind) override {
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    DWORD attributes = GetFileAttributesW(extendedPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed(GetLastError(), Place::lastComponent, path);
    // A reparse point (a symbolic link, a junction) is a link of its own,
    // whatever it leads to.
    kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::link
           : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::folder
           : (attributes & FILE_ATTRIBUTE_DEVICE) != 0      ? EntryKind::device
                                                            : EntryKind::regularFile;
    return FileResult::ok;
  }

  HostAnswer removeFile(const std::string& fullName) override {
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    if (!DeleteFileW(extendedPath(path).c_str())) return failed(GetLastError(), Place::lastComponent, path);
    folders_.removed(folderOf(path), entryOf(path), dosEntryOf(path));
    return order_.settle();
  }

  HostAnswer renameFile(const std::string& from, const std::string& to) override {
    std::string fromPath;
    std::string toPath;
    HostAnswer mapped = mapFullName(from, fromPath);
    if (mapped == FileResult::ok) mapped = mapFullName(to, toPath);
    if (mapped != FileResult::ok) return mapped;
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` is refused; with
    // MOVEFILE_WRITE_THROUGH the move is on the disk when it returns.
    if (!MoveFileExW(extendedPath(fromPath).c_str(), extendedPath(toPath).c_str(), MOVEFILE_WRITE_THROUGH)) {
      DWORD error = GetLastError();
      HostAnswer result = failed(error, Place::lastComponent, fromPath);
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return HostAnswer(FileResult::accessDenied, toPath, result.reason());
      }
      return result;
    }
    noteRenamed(fromPath, toPath);
    return order_.settle();
  }

  // MOVEFILE_REPLACE_EXISTING replaces the entry at `to` (a link as a link)
  // and refuses a folder there.
  HostAnswer replaceFile(const std::string& from, const std::string& to) override {
    std::string fromPath;
    std::string toPath;
    HostAnswer mapped = mapFullName(from, fromPath);
    if (mapped == FileResult::ok) mapped = mapFullName(to, toPath);
    if (mapped != FileResult::ok) return mapped;
    if (!MoveFileExW(extendedPath(fromPath).c_str(), extendedPath(toPath).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return failed(GetLastError(), Place::lastComponent, toPath);
    }
    noteRenamed(fromPath, toPath);
    return order_.settle();
  }

  HostAnswer close(FileHandle handle) override {
    auto found = handles_.find(handle);
    if (found == handles_.end()) return FileResult::otherFailure;
    HANDLE file = found->second.handle;
    std::string path = found->second.path;
    // A file the program made or holds is on the disk before it is closed.
    HostAnswer settled = order_.beforeClose(handle);
    handles_.erase(found);
    order_.closed(handle);
    if (!CloseHandle(file)) return failed(GetLastError(), Place::transfer, path);
    return settled;
  }

  std::optional<bool> isSameOpenFile(FileHandle first, FileHandle second) override {
    OpenFile* a = openFile(first);
    OpenFile* b = openFile(second);
    BY_HANDLE_FILE_INFORMATION one;
    BY_HANDLE_FILE_INFORMATION other;
    if (a == nullptr || b == nullptr || !GetFileInformationByHandle(a->handle, &one) ||
        !GetFileInformationByHandle(b->handle, &other)) {
      return false;
    }
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
  }

  HostAnswer hostPath(const std::string& dosName, std::string& path) override {
    std::string rest;
    char drive = driveOfDosName(dosName, currentDrive(), rest);
    const std::string* hostDirectory = drives_.hostDirectoryOf(drive);
    if (hostDirectory == nullptr) return FileResult::pathNotFound;
    std::string directory;
    currentDirectory(drive, directory);
    std::vector<std::string> components;
    if (!componentsFromRoot(directory, rest, std::string(":\0", 2), components)) return FileResult::pathNotFound;
    path = *hostDirectory;
    bool listing = true;  // while the folders on the way exist
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string& component = components[i];
      std::size_t found = kNoMatch;
      const FolderIndex* entries = listing ? lookupFolder(path) : nullptr;
      if (entries != nullptr) {
        ComponentMatch match = entries->match(component);
        if (match.ambiguous()) {
          return HostAnswer(FileResult::ambiguous, "",
                            twinsReason(match, entries->hostNames(), i + 1 == components.size()));
        }
        found = match.index;
      }
      std::wstring longName;
      if (found == kNoMatch && listing && longNameOfShortName(path, component, longName)) {
        path = joinHostPath(path, utf8FromWide(longName));
      } else if (found == kNoMatch) {
        listing = false;
        path = joinHostPath(path, hostSpelling(component));
      } else {
        path = joinHostPath(path, entries->hostNames()[found]);
      }
    }
    return FileResult::ok;
  }

 private:
  // The host path of a full name ("C:\BBS\USERS.DAT"): every folder on the
  // way must be found; a last component that is not found keeps its
  // spelling, the name a new file gets. A name ending in a backslash is the
  // folder itself.
  // `listed`, when given, tells whether the last component was found in its
  // folder's listing.
  HostAnswer mapFullName(const std::string& fullName, std::string& path, bool* listed = nullptr) {
    if (listed != nullptr) *listed = false;
    if (fullName.size() < 3 || fullName[1] != ':' || fullName[2] != '\\') return FileResult::pathNotFound;
    const std::string* hostDirectory = drives_.hostDirectoryOf(fullName[0]);
    if (hostDirectory == nullptr) {
      return HostAnswer(FileResult::pathNotFound, "",
                        unmappedDriveReason(fullName[0]) + ", and the system has no drive " + fullName[0] + ":");
    }
    std::vector<std::string> written;
    splitComponents(fullName.substr(3), false, written);
    std::vector<std::string> components;
    for (const std::string& component : written) {
      if (!component.empty()) components.push_back(component);
    }
    bool directoryForm = fullName.back() == '\\';
    path = *hostDirectory;
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string& component = components[i];
      bool last = i + 1 == components.size() && !directoryForm;
      if (isUnsafeComponent(component)) return last ? FileResult::fileNotFound : FileResult::pathNotFound;
      const FolderIndex* entries = lookupFolder(path);
      bool readable = entries != nullptr;
      DWORD error = GetLastError();
      // A folder we may pass through but not list: the name as spelled.
      if (!readable && error != ERROR_ACCESS_DENIED) {
        // A file in a folder's place is no folder on the way.
        if (error == ERROR_DIRECTORY || error == ERROR_FILE_NOT_FOUND) return FileResult::pathNotFound;
        return failed(error, Place::onTheWay, path);
      }
      ComponentMatch match = readable ? entries->match(component) : ComponentMatch{};
      if (match.ambiguous()) {
        path.clear();
        return HostAnswer(FileResult::ambiguous, "", twinsReason(match, entries->hostNames(), last));
      }
      std::size_t found = match.index;
      std::wstring longName;
      if (found != kNoMatch) {
        path = joinHostPath(path, entries->hostNames()[found]);
        if (last && listed != nullptr) *listed = true;
      } else if (readable && longNameOfShortName(path, component, longName)) {
        path = joinHostPath(path, utf8FromWide(longName));
      } else if (last || !readable) {
        path = joinHostPath(path, hostSpelling(component));
      } else {
        return FileResult::pathNotFound;
      }
    }
    return FileResult::ok;
  }

  // A handle opened here. A file on disk keeps its position in `position`;
  // anything else (a device, a pipe) uses the system's own.
  struct OpenFile {
    HANDLE handle;
    bool positional;
    bool characterDevice;
    std::uint64_t position;
    std::string path;  // the host path it was opened by, for a failure's account
  };

  // A failure with the host's account of it.
  static HostAnswer failed(DWORD error, Place place, const std::string& path, bool characterDevice = false) {
    return HostAnswer(resultOfError(error, place, characterDevice), path, systemText(error));
  }

  // The sharing of a hold: others may read the file, no one else may write
  // it.
  static constexpr DWORD kHoldSharing = FILE_SHARE_READ;

  // A hold refused by another program's sharing, with who keeps it out,
  // found by two more opens let go at once: one for writing that shares
  // everything fails when someone keeps writers out, one for reading that
  // keeps writers out fails when someone has the file open for writing. A
  // run's hold does both.
  HostAnswer refusedHold(const std::string& path) {
    std::wstring wide = extendedPath(path);
    auto refused = [&](DWORD access, DWORD share) {
      HANDLE probe = CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
      }
      return GetLastError() == ERROR_SHARING_VIOLATION;
    };
    bool keepsWritersOut = refused(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    bool writing = refused(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    std::string reason = keepsWritersOut && writing ? "held by another run"
                         : writing                  ? "open for writing in another program"
                         : keepsWritersOut          ? "open in another program that lets no one else write it"
                                                    : systemText(ERROR_SHARING_VIOLATION);
    return HostAnswer(FileResult::sharingViolation, path, reason);
  }

  static DWORD desiredAccess(OpenAccess access) {
    return access == OpenAccess::readWrite   ? GENERIC_READ | GENERIC_WRITE
           : access == OpenAccess::writeOnly ? GENERIC_WRITE
                                             : GENERIC_READ;
  }

  static OVERLAPPED offsetOf(const OpenFile& file) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(file.position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(file.position >> 32);
    return at;
  }

  OpenFile* openFile(FileHandle handle) {
    auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : &found->second;
  }

  // A file of this program's own renamed: the folders' indexes follow.
  void noteRenamed(const std::string& fromPath, const std::string& toPath) {
    folders_.removed(folderOf(fromPath), entryOf(fromPath), dosEntryOf(fromPath));
    folders_.added(folderOf(toPath), entryOf(toPath), dosEntryOf(toPath));
  }

  // The entries of folder `path`; nullptr (GetLastError set) when it
  // cannot be listed.
  const FolderIndex* lookupFolder(const std::string& path) {
    const FolderIndex* index = folders_.lookup(path);
    if (index == nullptr) SetLastError(static_cast<DWORD>(folderHost_->listingError()));
    return index;
  }

  std::unique_ptr<FolderHost> folderHost_;
  FolderIndexes folders_;
  DriveMap drives_;
  std::map<FileHandle, OpenFile> handles_;
  FileHandle nextHandle_ = 5;
  WriteOrder order_;
};

}  // namespace

namespace {

// The file a link at `path` names, so that it is replaced and the link
// stays; `path` itself when it is no link.
std::string linkedFile(const std::string& path) {
  std::error_code failure;
  if (!std::filesystem::is_symlink(path, failure)) return path;
  std::filesystem::path linked = std::filesystem::canonical(path, failure);
  return failure ? path : linked.string();
}

}  // namespace

bool replaceHostFile(const std::string& givenPath, const std::string& bytes, std::string& reason) {
  const std::string path = linkedFile(givenPath);
  // The tools hand over their arguments as the C runtime got them.
  std::wstring wide = std::filesystem::path(path).wstring();
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "cannot replace " + path + ": " + systemText(ERROR_DIRECTORY);
    return false;
  }
  std::string temporary;
  std::wstring wideTemporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = path + ".tmp" + (attempt == 0 ? std::string() : std::to_string(attempt));
    wideTemporary = wide + L".tmp" + (attempt == 0 ? std::wstring() : std::to_wstring(attempt));
    file = createExclusive(wideTemporary, 0);
    DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      reason = "cannot create " + temporary + ": " + systemText(error);
      return false;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    reason = "cannot create a temporary file beside " + path + ": too many exist";
    return false;
  }
  DWORD error = 0;
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    std::size_t left = bytes.size() - done;
    DWORD asked = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD stored = 0;
    if (!WriteFile(file, bytes.data() + done, asked, &stored, nullptr)) {
      error = GetLastError();
    } else if (stored == 0) {
      error = ERROR_DISK_FULL;
    }
    done += stored;
  }
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0 &&
      !MoveFileExW(wideTemporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    DeleteFileW(wideTemporary.c_str());
    reason = "cannot rename " + temporary + " to " + path + ": " + systemText(error);
    return false;
  }
  if (error != 0) {
    DeleteFileW(wideTemporary.c_str());
    reason = "cannot write " + temporary + ": " + systemText(error);
    return false;
  }
  return true;
}

std::unique_ptr<HostFiles> createHostFiles(const std::vector<std::string>& environment) {
  return std::make_unique<WindowsHostFiles>(environment);
}

}  // namespace platform
