#pragma once
// Folder operations of the platform layer: making the folders that a file
// path needs, looking at paths, listing folders, removing and trashing
// trees, the special folders and private temporary files. The foundation's
// file interface creates the folder of a file before it creates the file;
// its path and folder helpers are built on the rest.
//
// Thread safety: every function may run on any thread; two threads making
// the same folders at once both succeed. Nothing locks the file system: an
// entry that appears or vanishes during a listing may or may not be in it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

// Permission bits of the folders this layer creates: owner only, like the
// files (kPlatformPrivateFileMode) they hold.
inline constexpr uint32_t kPlatformPrivateFolderMode = 0700;

// Makes the folder at path and every missing folder above it, each with the
// permission bits permissions (less the umask). kOk when the folder exists
// afterwards, also when it existed before; a file where a folder of the path
// should be gives kNotFound, as opening a file through it does. An empty
// path gives kNotFound. Folders made before a failure stay.
[[nodiscard]] PlatformFileResult PlatformCreateFolder(const std::string& path,
                                                      uint32_t permissions = kPlatformPrivateFolderMode);

// --- What a path names, listings and trees -------------------------------
// The foundation's path, folder and file-system helpers are built on what
// follows. Queries about one path follow a symbolic link the way opening
// the path would, where they say so; listings report a link as a link, and
// nothing that walks or removes a tree ever goes through one.

enum class PlatformPathKind {
  kMissing,  // nothing there, or the path cannot be looked at
  kFile,     // a regular file
  kFolder,
  kLink,     // a symbolic link (only where links are not followed)
  kOther,    // device, pipe or socket
};

struct PlatformPathInfo {
  PlatformPathKind kind = PlatformPathKind::kMissing;
  uint64_t size = 0;
  // Creation is the birth time where the file system keeps one, else the
  // last write time.
  QVFileTime creation = 0;
  QVFileTime lastAccess = 0;
  QVFileTime lastWrite = 0;
  // The owner may write (the owner's write permission bit is set).
  bool ownerWritable = false;
  // Two paths name the same entry when both fields are equal.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Looks at path: at the link's target when followLinks is set, else at a
// link itself. On failure *out is the default record (kMissing) and the
// result says why. REQUIRES: out is not null.
[[nodiscard]] PlatformFileResult PlatformGetPathInfo(const std::string& path, bool followLinks,
                                                     PlatformPathInfo* out);

// The absolute path of path with every link, "." and ".." resolved
// (realpath); empty when path does not exist.
[[nodiscard]] std::string PlatformGetCanonicalPath(const std::string& path);

// Read-only clears every write permission bit; writable adds the owner's.
// The other bits stay. A symbolic link is never followed: kAccessDenied.
[[nodiscard]] PlatformFileResult PlatformSetReadOnly(const std::string& path, bool readOnly);

struct PlatformFolderEntry {
  std::string name;
  // As the entry itself is: a link is kLink whatever it points to; an entry
  // that vanished while it was listed is kMissing.
  PlatformPathKind kind = PlatformPathKind::kMissing;
};

// The entries of folder, "." and ".." left out, in the order the file
// system gives; folder itself may be a link to a folder. *out is emptied
// first and stays empty on failure. REQUIRES: out is not null.
[[nodiscard]] PlatformFileResult PlatformListFolder(const std::string& folder,
                                                    std::vector<PlatformFolderEntry>* out);

enum class PlatformRemoveTreeResult {
  kRemoved,     // the folder and everything in it are gone
  kIncomplete,  // some entries (and the folders holding them) stayed
  kRefused,     // a protected folder (PlatformIsProtectedFolder); nothing touched
  kNotFolder,   // nothing there, a file, or a symbolic link; nothing touched
};

// True for the root, the home folder (HOME and the user database's) and
// the running program's folder, and for every folder that contains one of
// them: the folders a tree removal must never take. Compared after links
// in the path are resolved, so "/tmp/.." is the root.
[[nodiscard]] bool PlatformIsProtectedFolder(const std::string& folder);

// Removes folder with everything below it, working through folder handles
// so that a symbolic link inside the tree is removed as a link and never
// followed, and a folder of another file system mounted inside the tree
// is left alone. Folders without write permission are made writable for
// their owner first. A tree deeper than the open-file limit stays in part.
[[nodiscard]] PlatformRemoveTreeResult PlatformRemoveFolderTree(const std::string& folder);

// Folders below a root, each resolved inside the root in the same walk
// that uses it: the root is opened, then every component below it relative
// to the folder before and with O_NOFOLLOW, so that a symbolic link
// anywhere below the root, also one swapped in between a check and this
// call, ends the walk and nothing outside the root is reached. components
// are the names below root, in order; an empty one, ".", ".." or one with
// a '/' is refused (kAccessDenied), as is a component that is a link or no
// folder. kNotFound: a component does not exist.
//
// Makes the folder of components below root, and every missing one above
// it, with permissions. The last one must be made by this call: one that is
// there already gives kOther, as does an empty components (the root).
[[nodiscard]] PlatformFileResult PlatformCreateFolderBeneath(const std::string& root,
                                                             const std::vector<std::string>& components,
                                                             uint32_t permissions = 0700);
// Renames the entry from below fromRoot into to below toRoot (neither
// empty); an entry at to is never replaced (kAccessDenied). The last
// component of from may be a link: the link is renamed.
[[nodiscard]] PlatformFileResult PlatformRenameBeneath(const std::string& fromRoot,
                                                       const std::vector<std::string>& from,
                                                       const std::string& toRoot, const std::vector<std::string>& to);
// Removes the folder of components below root with everything in it, as
// PlatformRemoveFolderTree does. kNotFolder also for an empty components
// or a walk that met a link.
[[nodiscard]] PlatformRemoveTreeResult PlatformRemoveFolderTreeBeneath(const std::string& root,
                                                                      const std::vector<std::string>& components);

// An entry below a root held open by its descriptor, as the walks below
// give it. GetPath names the entry through the descriptor
// ("/proc/self/fd/<n>"), for interfaces that take paths: what lies below
// that path is looked up from the held entry itself, so a component above
// it swapped for a link after the walk leads nowhere else. The path is good
// while the object lives. Move-only; it closes the descriptor.
class CPlatformHeldEntry {
 public:
  CPlatformHeldEntry() = default;
  // Takes fd (a descriptor, or -1 for none).
  explicit CPlatformHeldEntry(int fd) : m_fd(fd) {}
  ~CPlatformHeldEntry() { Close(); }
  CPlatformHeldEntry(CPlatformHeldEntry&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  CPlatformHeldEntry& operator=(CPlatformHeldEntry&& other) noexcept;
  CPlatformHeldEntry(const CPlatformHeldEntry&) = delete;
  CPlatformHeldEntry& operator=(const CPlatformHeldEntry&) = delete;

  [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
  // Empty when nothing is held.
  [[nodiscard]] std::string GetPath() const;
  void Close();

 private:
  int m_fd = -1;
};

// Holds the folder of components below root, reached by the walk above; no
// components: the root itself. With makeMissing, a missing folder on the
// way, the last one too, is made with permissions, and *made (when not
// null) tells whether this call made the last one. On failure *out holds
// nothing. REQUIRES: out is not null.
[[nodiscard]] PlatformFileResult PlatformOpenFolderBeneath(const std::string& root,
                                                           const std::vector<std::string>& components, bool makeMissing,
                                                           CPlatformHeldEntry* out, bool* made = nullptr,
                                                           uint32_t permissions = 0700);
// Holds the regular file of components (not empty) below root for reading,
// reached by the walk; the file itself is not followed either: a link or
// anything but a regular file gives kAccessDenied. REQUIRES: out is not null.
[[nodiscard]] PlatformFileResult PlatformOpenFileBeneath(const std::string& root,
                                                         const std::vector<std::string>& components,
                                                         CPlatformHeldEntry* out);
// Removes the folder of components (not empty) below root when it is
// empty, reached by the walk; a folder that is not empty stays (kOther).
[[nodiscard]] PlatformFileResult PlatformRemoveEmptyFolderBeneath(const std::string& root,
                                                                  const std::vector<std::string>& components);

// Moves a file or folder into the user's trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) the way desktops expect: the entry under files/
// and its origin and deletion time under info/. A path on another file
// system than the trash gives kOther and stays where it is.
[[nodiscard]] PlatformFileResult PlatformMoveToTrash(const std::string& path);

// --- Special folders and temporary files -------------------------------------

// The user's home folder: HOME when it is an absolute path, else the user
// database's entry of the effective user; empty when neither is known.
[[nodiscard]] std::string PlatformGetHomeFolder();

// The folder below which the installation keeps its shared data, without a
// trailing '/': QV_SYSTEM_DATA_DIR when set, else /var/lib/quindralvestone.
[[nodiscard]] std::string PlatformGetSystemDataBase();

// The folder below which the user's data is kept, without a trailing '/':
// QV_USER_DATA_DIR when set, else XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share; empty when there is no home folder.
[[nodiscard]] std::string PlatformGetUserDataBase();

// Makes folder (and what is missing above it) when it does not exist and
// makes sure nobody else can use it: it must be a real folder, not a link,
// owned by the effective user; access for group and others is taken away.
// kAccessDenied for a link or a folder of another user.
[[nodiscard]] PlatformFileResult PlatformEnsurePrivateFolder(const std::string& folder);

// Creates a new empty file named folder/prefix + six random characters +
// suffix (mkstemps, kPlatformPrivateFileMode) and closes it; its path goes
// to *path, which is emptied first. REQUIRES: path is not null.
[[nodiscard]] PlatformFileResult PlatformCreateUniqueFile(const std::string& folder, const std::string& prefix,
                                                          const std::string& suffix, std::string* path);
