/*
 * Creates, lists, inspects and removes folders, moves entries to the trash and works out where
 * per-user and system data live. Two styles of access run side by side: calls that take one path,
 * and the ...Beneath calls, which take a root and a list of names and walk down through
 * OpenBeneath one descriptor at a time, following no link below the root. Tree removal in both
 * styles ends in RemoveContents, which checks each subfolder's identity after opening it. ScopedFd
 * and CPlatformHeldEntry own descriptors. Plain-path failures mostly go through
 * PlatformFileResultFromErrno and walk failures through FromWalkErrno, which judge some errors
 * differently.
 */
#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "FileErrno.h"
#include "UserDatabase.h"
#include "WriteAll.h"
#include "platform/Process.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// One level; a folder that exists already (perhaps made by another thread
// a moment ago) is success.
PlatformFileResult MakeOne(const std::string& path, uint32_t permissions) {
  if (mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0) {
    return PlatformFileResult::kOk;
  }
  const int error = errno;
  if (error == EEXIST) {
    // A file or other object under that name cannot serve as a folder, hence kNotFound rather than
    // success.
    return IsFolder(path) ? PlatformFileResult::kOk : PlatformFileResult::kNotFound;
  }
  return PlatformFileResultFromErrno(error);
}

}  // namespace

PlatformFileResult PlatformCreateFolder(const std::string& path, uint32_t permissions) {
  if (path.empty()) {
    return PlatformFileResult::kNotFound;
  }
  if (IsFolder(path)) {
    return PlatformFileResult::kOk;
  }
  // Level by level from the top; the root and empty components ("a//b")
  // are skipped.
  size_t end = 0;
  while (end != std::string::npos) {
    // Searching from end + 1 steps over a leading slash. For "/a//b" the levels are "/a" (made),
    // "/a/" (skipped for its last slash) and "/a//b" (made); by then find has returned npos and
    // the loop ends.
    end = path.find('/', end + 1);
    const std::string level = path.substr(0, end);
    if (level.empty() || level.back() == '/') {
      continue;
    }
    if (const PlatformFileResult made = MakeOne(level, permissions); made != PlatformFileResult::kOk) {
      return made;
    }
  }
  return PlatformFileResult::kOk;
}

// --- What a path names, listings and trees -------------------------------

namespace {

PlatformPathKind KindOfMode(uint32_t mode) {
  if (S_ISREG(mode)) {
    return PlatformPathKind::kFile;
  }
  if (S_ISDIR(mode)) {
    return PlatformPathKind::kFolder;
  }
  if (S_ISLNK(mode)) {
    return PlatformPathKind::kLink;
  }
  return PlatformPathKind::kOther;
}

// Using readdir's type saves a stat per entry; DT_UNKNOWN must be sorted out by the caller, as it
// would come back as kOther here.
PlatformPathKind KindOfDirentType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return PlatformPathKind::kFile;
    case DT_DIR:
      return PlatformPathKind::kFolder;
    case DT_LNK:
      return PlatformPathKind::kLink;
    default:
      return PlatformPathKind::kOther;
  }
}

QVFileTime FromStatxTime(const struct statx_timestamp& time) {
  return PlatformUnixToFileTime(time.tv_sec, time.tv_nsec < 1000000000 ? time.tv_nsec : 0);
}

// Closes a descriptor on every path out of a scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : m_fd(fd) {}
  ~ScopedFd() {
    if (m_fd >= 0) {
      close(m_fd);
    }
  }
  // A copy would close the same descriptor number twice, perhaps after another open had reused it.
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  [[nodiscard]] int Get() const { return m_fd; }

 private:
  int m_fd;
};

std::string WithoutTrailingSlashes(std::string path) {
  // The size test keeps "/" whole: "a//" becomes "a" and "///" becomes "/".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::string Canonical(const std::string& path) {
  if (path.empty()) {
    return std::string();
  }
  // realpath resolves links and needs the whole path to exist; on failure the empty string
  // returned here is what callers test for. It allocates the result, so free releases it.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// True when outer is inner or one of the folders above it; both canonical.
bool ContainsOrEquals(const std::string& outer, const std::string& inner) {
  // The general test would fail here: for "/home" it looks for a slash at index 1 and finds 'h'.
  if (outer == "/") {
    return true;
  }
  // The character after the match must be a slash, or "/home/a" would seem to contain "/home/ab".
  return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// Names in the folder open at fd, "." and ".." left out; false when the
// folder cannot be read to its end.
bool ReadNames(int fd, std::vector<std::string>* names) {
  // closedir closes the descriptor it was given, so the listing gets a duplicate and the caller's
  // fd stays open.
  const int listFd = dup(fd);
  if (listFd < 0) {
    return false;
  }
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    close(listFd);
    return false;
  }
  // A duplicate shares the read position with fd, so an earlier listing could have left it at the
  // end.
  rewinddir(dir);
  bool complete = true;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      complete = errno == 0;
      break;
    }
    const std::string name(entry->d_name);
    if (name != "." && name != "..") {
      names->push_back(name);
    }
  }
  closedir(dir);
  return complete;
}

// Empties the folder open at fd, which lies on device. Every step works
// relative to a folder descriptor and opens subfolders with O_NOFOLLOW, so
// a link swapped in at any moment is removed as a link or left alone.
bool RemoveContents(int fd, dev_t device) {
  struct stat self {};
  if (fstat(fd, &self) != 0) {
    return false;
  }
  // Reading and changing a folder take read, write and search permission.
  if ((self.st_mode & S_IRWXU) != S_IRWXU && self.st_uid == geteuid()) {
    (void)fchmod(fd, (self.st_mode & 07777) | S_IRWXU);
  }
  // The names are gathered before anything is removed, because deleting during a readdir scan can
  // make it miss entries.
  std::vector<std::string> names;
  bool complete = ReadNames(fd, &names);
  for (const std::string& name : names) {
    struct stat status {};
    if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished meanwhile is as good as removed; other errors mark the folder
      // incomplete but the loop goes on, so as much as possible is deleted.
      complete = complete && errno == ENOENT;
      continue;
    }
    if (!S_ISDIR(status.st_mode)) {
      if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
        complete = false;
      }
      continue;
    }
    // Another device means something is mounted here; its contents are left alone, and so the
    // folder around it cannot be removed either.
    if (status.st_dev != device) {
      complete = false;
      continue;
    }
    const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      complete = false;
      continue;
    }
    bool childComplete = false;
    {
      const ScopedFd childFd(child);
      struct stat opened {};
      // The entry may have been replaced since it was looked at.
      childComplete = fstat(child, &opened) == 0 && opened.st_dev == device && opened.st_ino == status.st_ino &&
                      RemoveContents(child, device);
    }
    // A subfolder is removed only after its contents are gone; the block above has closed its
    // descriptor by now.
    if (!childComplete || unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
      complete = false;
    }
  }
  return complete;
}

// Only an absolute value counts; an unset, empty or relative one gives the empty string.
std::string EnvironmentPath(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr || value[0] != '/') {
    return std::string();
  }
  return WithoutTrailingSlashes(value);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Path= of a trash info file: the path with every byte but the unreserved
// ones and '/' escaped.
std::string EscapeForTrash(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    // Unsigned, because bytes above 127 could otherwise be negative and print as more than two hex
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '_' || byte == '.' || byte == '~' || byte == '/';
    if (plain) {
      escaped += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      escaped += hex;
    }
  }
  return escaped;
}

}  // namespace

PlatformFileResult PlatformGetPathInfo(const std::string& path, bool followLinks, PlatformPathInfo* out) {
  *out = PlatformPathInfo();
  if (path.empty()) {
    return PlatformFileResult::kNotFound;
  }
  struct statx extended {};
  const unsigned int mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  // Without followLinks a link is described itself and comes back as kLink.
  if (statx(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, mask, &extended) != 0) {
    return PlatformFileResultFromErrno(errno);
  }
  out->kind = KindOfMode(extended.stx_mode);
  out->size = extended.stx_size;
  out->lastAccess = FromStatxTime(extended.stx_atime);
  out->lastWrite = FromStatxTime(extended.stx_mtime);
  out->creation = (extended.stx_mask & STATX_BTIME) != 0 ? FromStatxTime(extended.stx_btime) : out->lastWrite;
  out->ownerWritable = (extended.stx_mode & S_IWUSR) != 0;
  out->device = makedev(extended.stx_dev_major, extended.stx_dev_minor);
  out->inode = extended.stx_ino;
  return PlatformFileResult::kOk;
}

std::string PlatformGetCanonicalPath(const std::string& path) { return Canonical(path); }

PlatformFileResult PlatformSetReadOnly(const std::string& path, bool readOnly) {
  if (path.empty()) {
    return PlatformFileResult::kNotFound;
  }
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return PlatformFileResultFromErrno(errno);
  }
  if (S_ISLNK(status.st_mode)) {
    return PlatformFileResult::kAccessDenied;
  }
  mode_t mode = status.st_mode & 07777;
  // Setting takes all three write bits and clearing gives back only the owner's, so a round trip
  // can lose some: 0664 becomes 0444 and then 0644.
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  // No following: a link put in place since the lstat is refused, not
  // changed through.
  if (fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    // EOPNOTSUPP is how fchmodat declines to change a link's mode, so it reads as a refusal.
    return error == EOPNOTSUPP ? PlatformFileResult::kAccessDenied : PlatformFileResultFromErrno(error);
  }
  return PlatformFileResult::kOk;
}

PlatformFileResult PlatformListFolder(const std::string& folder, std::vector<PlatformFolderEntry>* out) {
  out->clear();
  if (folder.empty()) {
    return PlatformFileResult::kNotFound;
  }
  const ScopedFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) {
    return PlatformFileResultFromErrno(errno);
  }
  // Two descriptors are needed: closedir consumes the duplicate, while fd serves the fstatat calls
  // below.
  const int listFd = dup(fd.Get());
  DIR* dir = listFd < 0 ? nullptr : fdopendir(listFd);
  if (dir == nullptr) {
    const int error = errno;
    if (listFd >= 0) {
      close(listFd);
    }
    return PlatformFileResultFromErrno(error);
  }
  PlatformFileResult result = PlatformFileResult::kOk;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        result = PlatformFileResultFromErrno(errno);
      }
      break;
    }
    PlatformFolderEntry item;
    item.name = entry->d_name;
    if (item.name == "." || item.name == "..") {
      continue;
    }
    if (entry->d_type != DT_UNKNOWN) {
      item.kind = KindOfDirentType(entry->d_type);
    } else {
      struct stat status {};
      // When this fails too, the entry is still listed, with its kind left at the default.
      if (fstatat(fd.Get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        item.kind = KindOfMode(status.st_mode);
      }
    }
    out->push_back(std::move(item));
  }
  closedir(dir);
  // A listing cut off by an error is dropped, so a caller cannot mistake part of a folder for all
  // of it.
  if (result != PlatformFileResult::kOk) {
    out->clear();
  }
  return result;
}

// True for a folder that is, or lies above, the root, a home folder or the program's folder. With
// home "/home/a", "/home" is protected and "/home/a/docs" is not.
bool PlatformIsProtectedFolder(const std::string& folder) {
  const std::string target = Canonical(folder);
  if (target.empty()) {
    return false;
  }
  std::string userName;
  std::string databaseHome;
  (void)PlatformLookUpEffectiveUser(&userName, &databaseHome);
  std::string programFolder = PlatformGetProgramPath();
  const size_t slash = programFolder.rfind('/');
  // The slash is kept so that a program directly under the root yields "/" and not an empty
  // string, which would be skipped.
  programFolder = slash == std::string::npos ? std::string() : programFolder.substr(0, slash + 1);
  // HOME and the user database can disagree, so both are guarded. An unset one is empty, and
  // Canonical turns it into an empty string that is passed over.
  for (const std::string& guarded : {std::string("/"), EnvironmentPath("HOME"), databaseHome, programFolder}) {
    const std::string canonical = Canonical(guarded);
    if (!canonical.empty() && ContainsOrEquals(target, canonical)) {
      return true;
    }
  }
  return false;
}

// The tests that can refuse run before the first deletion: kind, protected folders, then identity
// after opening. kIncomplete means that some entries may already be gone.
PlatformRemoveTreeResult PlatformRemoveFolderTree(const std::string& folder) {
  // A trailing slash would make the system follow a link in the last place.
  const std::string path = WithoutTrailingSlashes(folder);
  struct stat status {};
  if (path.empty() || lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return PlatformRemoveTreeResult::kNotFolder;
  }
  if (PlatformIsProtectedFolder(path)) {
    return PlatformRemoveTreeResult::kRefused;
  }
  // The last part is no link (lstat above), so resolving the path changes
  // only the folders above it.
  const std::string canonical = Canonical(path);
  const size_t slash = canonical.rfind('/');
  if (canonical.size() < 2 || slash == std::string::npos) {
    return PlatformRemoveTreeResult::kNotFolder;
  }
  const std::string parent = slash == 0 ? std::string("/") : canonical.substr(0, slash);
  const std::string name = canonical.substr(slash + 1);
  // The final removal works relative to this descriptor, so renaming a folder higher up does not
  // redirect it.
  const ScopedFd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFd.Get() < 0) {
    return PlatformRemoveTreeResult::kNotFolder;
  }
  bool complete = false;
  {
    const ScopedFd fd(openat(parentFd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    // The device and inode must match the earlier lstat; otherwise a different folder now has this
    // name and was not the one checked.
    if (fd.Get() < 0 || fstat(fd.Get(), &opened) != 0 || opened.st_ino != status.st_ino ||
        opened.st_dev != status.st_dev) {
      return PlatformRemoveTreeResult::kNotFolder;
    }
    complete = RemoveContents(fd.Get(), opened.st_dev);
  }
  if (!complete || unlinkat(parentFd.Get(), name.c_str(), AT_REMOVEDIR) != 0) {
    return PlatformRemoveTreeResult::kIncomplete;
  }
  return PlatformRemoveTreeResult::kRemoved;
}

namespace {

// One component has to stay one level: ".." would climb out of the root, and in "a/b" O_NOFOLLOW
// would guard only "b".
bool IsPlainComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// ELOOP and ENOTDIR mean a link or a non-folder stands in the way, which a walk treats as
// kAccessDenied; PlatformFileResultFromErrno gives kOther and kNotFound for them.
PlatformFileResult FromWalkErrno(int error) {
  switch (error) {
    case ENOENT:
      return PlatformFileResult::kNotFound;
    case ELOOP:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EEXIST:
      return PlatformFileResult::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return PlatformFileResult::kDiskFull;
    default:
      return PlatformFileResult::kOther;
  }
}

// Opens root, then components [0, count) below it, each relative to the
// one before and never through a link; with create, a missing one is made
// first. *fd receives the last folder's descriptor (the caller closes it).
PlatformFileResult OpenBeneath(const std::string& root, const std::vector<std::string>& components, size_t count,
                               bool create, uint32_t permissions, int* fd) {
  *fd = -1;
  // All names are checked first, so a bad one later in the list does not leave folders made for
  // the earlier ones.
  for (size_t i = 0; i < count; ++i) {
    if (!IsPlainComponent(components[i])) {
      return PlatformFileResult::kAccessDenied;
    }
  }
  // The root is opened without O_NOFOLLOW, so it may itself be reached through a link; with count
  // 0 it is the folder returned.
  int current = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) {
    return FromWalkErrno(errno);
  }
  for (size_t i = 0; i < count; ++i) {
    const char* name = components[i].c_str();
    // EEXIST is no failure here: the openat that follows finds out whether the existing entry is a
    // real folder.
    if (create && mkdirat(current, name, static_cast<mode_t>(permissions)) != 0 && errno != EEXIST) {
      const int error = errno;
      close(current);
      return FromWalkErrno(error);
    }
    const int next = openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    // Closed before the test, so each turn holds on to a single level and a failed openat leaks
    // nothing; errno was saved since close may change it.
    close(current);
    if (next < 0) {
      return FromWalkErrno(error);
    }
    current = next;
  }
  *fd = current;
  return PlatformFileResult::kOk;
}

}  // namespace

PlatformFileResult PlatformCreateFolderBeneath(const std::string& root, const std::vector<std::string>& components,
                                               uint32_t permissions) {
  if (components.empty()) {
    return PlatformFileResult::kOther;
  }
  if (!IsPlainComponent(components.back())) {
    return PlatformFileResult::kAccessDenied;
  }
  int fd = -1;
  // Missing parents are made, but the last folder must be new; its EEXIST becomes kOther below,
  // where FromWalkErrno would say kAccessDenied.
  const PlatformFileResult result = OpenBeneath(root, components, components.size() - 1, true, permissions, &fd);
  const ScopedFd parent(fd);
  if (result != PlatformFileResult::kOk) {
    return result;
  }
  if (mkdirat(fd, components.back().c_str(), static_cast<mode_t>(permissions)) != 0) {
    return errno == EEXIST ? PlatformFileResult::kOther : FromWalkErrno(errno);
  }
  return PlatformFileResult::kOk;
}

PlatformFileResult PlatformRenameBeneath(const std::string& fromRoot, const std::vector<std::string>& from,
                                         const std::string& toRoot, const std::vector<std::string>& to) {
  if (from.empty() || to.empty() || !IsPlainComponent(from.back()) || !IsPlainComponent(to.back())) {
    return PlatformFileResult::kAccessDenied;
  }
  int fromFd = -1;
  int toFd = -1;
  PlatformFileResult result = OpenBeneath(fromRoot, from, from.size() - 1, false, 0, &fromFd);
  const ScopedFd fromParent(fromFd);
  if (result != PlatformFileResult::kOk) {
    return result;
  }
  result = OpenBeneath(toRoot, to, to.size() - 1, false, 0, &toFd);
  const ScopedFd toParent(toFd);
  if (result != PlatformFileResult::kOk) {
    return result;
  }
  // An existing target is not replaced and gives kAccessDenied through FromWalkErrno; roots on
  // different file systems give kOther.
  if (renameat2(fromParent.Get(), from.back().c_str(), toParent.Get(), to.back().c_str(), RENAME_NOREPLACE) != 0) {
    return FromWalkErrno(errno);
  }
  return PlatformFileResult::kOk;
}

PlatformRemoveTreeResult PlatformRemoveFolderTreeBeneath(const std::string& root,
                                                         const std::vector<std::string>& components) {
  if (components.empty() || !IsPlainComponent(components.back())) {
    return PlatformRemoveTreeResult::kNotFolder;
  }
  int parentFd = -1;
  // Whatever stops the walk is reported as kNotFolder, as nothing has been removed yet.
  if (OpenBeneath(root, components, components.size() - 1, false, 0, &parentFd) != PlatformFileResult::kOk) {
    return PlatformRemoveTreeResult::kNotFolder;
  }
  const ScopedFd parent(parentFd);
  const char* name = components.back().c_str();
  bool complete = false;
  {
    const ScopedFd fd(openat(parent.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (fd.Get() < 0 || fstat(fd.Get(), &opened) != 0) {
      return PlatformRemoveTreeResult::kNotFolder;
    }
    complete = RemoveContents(fd.Get(), opened.st_dev);
  }
  if (!complete || unlinkat(parent.Get(), name, AT_REMOVEDIR) != 0) {
    return PlatformRemoveTreeResult::kIncomplete;
  }
  return PlatformRemoveTreeResult::kRemoved;
}

CPlatformHeldEntry& CPlatformHeldEntry::operator=(CPlatformHeldEntry&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

std::string CPlatformHeldEntry::GetPath() const {
  // The /proc name leads to the held object itself even if it has been renamed since, but only in
  // this process and while it is held.
  return m_fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(m_fd);
}

void CPlatformHeldEntry::Close() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
}

PlatformFileResult PlatformOpenFolderBeneath(const std::string& root, const std::vector<std::string>& components,
                                             bool makeMissing, CPlatformHeldEntry* out, bool* made,
                                             uint32_t permissions) {
  *out = CPlatformHeldEntry();
  if (made != nullptr) {
    *made = false;
  }
  // An empty list names the root itself, which is opened but not made, even with makeMissing.
  if (components.empty()) {
    int fd = -1;
    const PlatformFileResult result = OpenBeneath(root, components, 0, false, 0, &fd);
    *out = CPlatformHeldEntry(fd);
    return result;
  }
  if (!IsPlainComponent(components.back())) {
    return PlatformFileResult::kAccessDenied;
  }
  int parentFd = -1;
  const PlatformFileResult result =
      OpenBeneath(root, components, components.size() - 1, makeMissing, permissions, &parentFd);
  const ScopedFd parent(parentFd);
  if (result != PlatformFileResult::kOk) {
    return result;
  }
  const char* name = components.back().c_str();
  bool madeHere = false;
  if (makeMissing) {
    // Only the last folder counts for made; parents created on the way are not reported.
    madeHere = mkdirat(parent.Get(), name, static_cast<mode_t>(permissions)) == 0;
    if (!madeHere && errno != EEXIST) {
      return FromWalkErrno(errno);
    }
  }
  // Whether just made or already there, the entry must open as a real folder, so a link or file
  // under that name fails here.
  const int fd = openat(parent.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return FromWalkErrno(errno);
  }
  *out = CPlatformHeldEntry(fd);
  if (made != nullptr) {
    *made = madeHere;
  }
  return PlatformFileResult::kOk;
}

PlatformFileResult PlatformOpenFileBeneath(const std::string& root, const std::vector<std::string>& components,
                                           CPlatformHeldEntry* out) {
  *out = CPlatformHeldEntry();
  if (components.empty() || !IsPlainComponent(components.back())) {
    return PlatformFileResult::kAccessDenied;
  }
  int parentFd = -1;
  const PlatformFileResult result = OpenBeneath(root, components, components.size() - 1, false, 0, &parentFd);
  const ScopedFd parent(parentFd);
  if (result != PlatformFileResult::kOk) {
    return result;
  }
  // O_NONBLOCK: a pipe put there must not hold the open.
  const int fd = openat(parent.Get(), components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return FromWalkErrno(errno);
  }
  CPlatformHeldEntry file(fd);
  struct stat status {};
  // The kind is tested on the open descriptor, so it cannot change between test and use.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return PlatformFileResult::kAccessDenied;
  }
  *out = std::move(file);
  return PlatformFileResult::kOk;
}

PlatformFileResult PlatformRemoveEmptyFolderBeneath(const std::string& root,
                                                    const std::vector<std::string>& components) {
  if (components.empty() || !IsPlainComponent(components.back())) {
    return PlatformFileResult::kAccessDenied;
  }
  int parentFd = -1;
  const PlatformFileResult result = OpenBeneath(root, components, components.size() - 1, false, 0, &parentFd);
  const ScopedFd parent(parentFd);
  if (result != PlatformFileResult::kOk) {
    return result;
  }
  if (unlinkat(parent.Get(), components.back().c_str(), AT_REMOVEDIR) != 0) {
    // File systems may report a folder with entries as either of these; both become kOther, apart
    // from a refusal.
    return errno == ENOTEMPTY || errno == EEXIST ? PlatformFileResult::kOther : FromWalkErrno(errno);
  }
  return PlatformFileResult::kOk;
}

// Reserves a name by creating its info file, then renames the source into the files folder. A
// failure after the reservation removes the info file again, so that no record is left without its
// entry.
PlatformFileResult PlatformMoveToTrash(const std::string& path) {
  std::string source = WithoutTrailingSlashes(path);
  struct stat status {};
  if (source.empty() || lstat(source.c_str(), &status) != 0) {
    return PlatformFileResult::kNotFound;
  }
  if (source[0] != '/') {
    std::unique_ptr<char, decltype(&free)> current(getcwd(nullptr, 0), &free);
    if (!current) {
      return PlatformFileResultFromErrno(errno);
    }
    source = JoinPath(current.get(), source);
  }
  std::string dataHome = EnvironmentPath("XDG_DATA_HOME");
  if (dataHome.empty()) {
    const std::string home = PlatformGetHomeFolder();
    if (home.empty()) {
      return PlatformFileResult::kNotFound;
    }
    dataHome = JoinPath(home, ".local/share");
  }
  const std::string filesFolder = JoinPath(dataHome, "Trash/files");
  const std::string infoFolder = JoinPath(dataHome, "Trash/info");
  for (const std::string& needed : {filesFolder, infoFolder}) {
    if (const PlatformFileResult made = PlatformCreateFolder(needed); made != PlatformFileResult::kOk) {
      return made;
    }
  }
  const std::string name = source.substr(source.rfind('/') + 1);
  // Source "/" gives an empty name and "a/.." gives ".."; neither can name an entry in the trash.
  if (name.empty() || name == "." || name == "..") {
    return PlatformFileResult::kAccessDenied;
  }
  char deletionDate[32] = {};
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr ||
      strftime(deletionDate, sizeof deletionDate, "%Y-%m-%dT%H:%M:%S", &local) == 0) {
    return PlatformFileResult::kOther;
  }
  // The info file is made first and exclusively: it reserves the name.
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    // A second "a.txt" is stored as "a.txt.2", the next as "a.txt.3".
    const std::string trashName = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::string infoPath = JoinPath(infoFolder, trashName + ".trashinfo");
    const std::string target = JoinPath(filesFolder, trashName);
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPlatformPrivateFileMode);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return PlatformFileResultFromErrno(errno);
    }
    struct stat existing {};
    // An entry without an info file may be left over under this name; rename could overwrite it,
    // so the reservation is given up and the next number tried.
    if (lstat(target.c_str(), &existing) == 0) {
      close(fd);
      unlink(infoPath.c_str());
      continue;
    }
    const std::string info =
        "[Trash Info]\nPath=" + EscapeForTrash(source) + "\nDeletionDate=" + deletionDate + "\n";
    const bool written = PlatformWriteAll(fd, info.data(), info.size());
    close(fd);
    if (!written) {
      unlink(infoPath.c_str());
      return PlatformFileResult::kDiskFull;
    }
    if (rename(source.c_str(), target.c_str()) != 0) {
      const int error = errno;
      unlink(infoPath.c_str());
      // Nothing is copied across file systems: EXDEV ends in kOther and the source stays where it
      // was.
      return error == EXDEV ? PlatformFileResult::kOther : PlatformFileResultFromErrno(error);
    }
    return PlatformFileResult::kOk;
  }
  return PlatformFileResult::kOther;
}

// --- Special folders and temporary files -------------------------------------

std::string PlatformGetHomeFolder() {
  std::string home = EnvironmentPath("HOME");
  if (!home.empty()) {
    return home;
  }
  std::string name;
  // The user database is asked only when HOME is unset or not absolute.
  if (PlatformLookUpEffectiveUser(&name, &home) && !home.empty() && home[0] == '/') {
    return WithoutTrailingSlashes(home);
  }
  return std::string();
}

std::string PlatformGetSystemDataBase() {
  const std::string moved = EnvironmentPath("QV_SYSTEM_DATA_DIR");
  return moved.empty() ? std::string("/var/lib/quindralvestone") : moved;
}

std::string PlatformGetUserDataBase() {
  if (std::string moved = EnvironmentPath("QV_USER_DATA_DIR"); !moved.empty()) {
    return moved;
  }
  if (std::string dataHome = EnvironmentPath("XDG_DATA_HOME"); !dataHome.empty()) {
    return dataHome;
  }
  // Last in the order; without a home folder the result is empty, which callers must check.
  const std::string home = PlatformGetHomeFolder();
  return home.empty() ? std::string() : JoinPath(home, ".local/share");
}

PlatformFileResult PlatformEnsurePrivateFolder(const std::string& folder) {
  if (const PlatformFileResult made = PlatformCreateFolder(folder, kPlatformPrivateFolderMode);
      made != PlatformFileResult::kOk) {
    return made;
  }
  // Without the slashes the last component is the folder itself, so O_NOFOLLOW refuses a link
  // there. Owner and mode are then checked on this one descriptor.
  const ScopedFd fd(open(WithoutTrailingSlashes(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    // The folder exists (made above), so these mean a link stands there.
    const int error = errno;
    return error == ELOOP || error == ENOTDIR ? PlatformFileResult::kAccessDenied : PlatformFileResultFromErrno(error);
  }
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0) {
    return PlatformFileResultFromErrno(errno);
  }
  if (status.st_uid != geteuid()) {
    return PlatformFileResult::kAccessDenied;
  }
  // Removes group and other access and makes sure of the owner's: 0755 becomes 0700 and 02750
  // becomes 02700. A folder already closed to others is left alone.
  if ((status.st_mode & 077) != 0 && fchmod(fd.Get(), (status.st_mode & 07700) | S_IRWXU) != 0) {
    return PlatformFileResultFromErrno(errno);
  }
  return PlatformFileResult::kOk;
}

PlatformFileResult PlatformCreateUniqueFile(const std::string& folder, const std::string& prefix,
                                            const std::string& suffix, std::string* path) {
  path->clear();
  if (folder.empty()) {
    return PlatformFileResult::kNotFound;
  }
  if (prefix.find('/') != std::string::npos || suffix.find('/') != std::string::npos) {
    return PlatformFileResult::kOther;
  }
  // mkostemps needs the suffix length to find the six X before it, and it writes the chosen name
  // into pattern.
  std::string pattern = JoinPath(folder, prefix + "XXXXXX" + suffix);
  // mkstemps makes the file with mode 0600.
  const int fd = mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    return PlatformFileResultFromErrno(errno);
  }
  // The empty file stays, which keeps the name taken; removing it is left to the caller.
  close(fd);
  *path = pattern;
  return PlatformFileResult::kOk;
}
