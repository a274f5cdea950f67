#pragma once
// Path, folder and file-system helpers that every program links: path texts,
// pattern lists of file names, existence and attributes of files and
// folders, the program's own folder, the product's shared and per-user data
// folders, unique temporary file names, and the creation and deletion of
// whole folder trees. The client data layer, the merge engines, the options
// files, the data server and the setup tool build their file handling on
// them. They keep no state; failures come back as false, an empty text or a
// false status, never as a reason (the platform layer has those).
//
// Paths are narrow texts with '/' as the one separator (kPathSeparator);
// every helper that adds, drops or looks for a trailing separator uses it.
// A folder path given here may or may not end in a separator; folders that
// come back end in one. Drive letters and UNC roots do not exist here: their
// helpers answer false or the empty text.
//
// Pattern list: file-name patterns ('*' any run, '?' one character, matched
// case-insensitively by CWildcardParser) separated by blanks, ';' or ',';
// "*.*" stands for every name.
//
// String lists: results are appended to a caller-owned CCoreList of
// CCoreString values. An empty list without a value type is made one
// (UseStringValues); a list holding other values is left alone and nothing
// is added.
//
// Links: questions about one path (exists, size, read-only) follow a
// symbolic link as opening the path would; listings, tree walks and tree
// deletion never go through one, and a link counts as a file, not a folder.
//
// Thread safety: every function may run on any thread at the same time; the
// file system is not locked, so an entry that appears or vanishes during a
// listing may or may not be in the result.

#include <cstdint>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

inline constexpr char kPathSeparator = '/';

// The folder that the product keeps below the shared and the user's
// application-data folders.
inline constexpr const char* kProductFolderName = "Quindralvestone";

// --- Path texts ---------------------------------------------------------------

// Adds kPathSeparator when path does not end in one; false when it did (or
// path is empty, which stays empty).
bool AddTrailingPathSeparator(CCoreString& path);
// Drops every trailing kPathSeparator but the one of the root "/"; false
// when there was none to drop.
bool RemoveTrailingPathSeparators(CCoreString& path);

// The folder (with a separator added when it has none) followed by name;
// empty when folder is empty.
[[nodiscard]] CCoreString ReplaceFileNameInPath(const CCoreString& folder, const CCoreString& name);
// The last part of path after trailing separators are dropped, so a folder
// path gives its last folder name; empty for an empty path and for "/".
[[nodiscard]] CCoreString GetFileNameWithExtension(const CCoreString& path);
// The folder part with its trailing separator, after trailing separators are
// dropped (a folder path gives its parent); "/" for the root and for
// "/name"; empty for a bare name.
[[nodiscard]] CCoreString GetParentFolder(const CCoreString& path);
// The file name without its extension (same rule); a name beginning with
// its only '.' has an empty title.
[[nodiscard]] CCoreString GetFileTitle(const CCoreString& path);
// The extension with its leading '.' (from the name's last '.'); empty when
// the name has no '.'.
[[nodiscard]] CCoreString GetFileExtension(const CCoreString& path);

// UNC paths do not exist here: always false.
[[nodiscard]] bool IsUncPath(const CCoreString& path);
// Always the empty text.
[[nodiscard]] CCoreString GetUncRoot(const CCoreString& path);
// True for an absolute path (its root "/" exists); false for an empty or a
// relative path.
[[nodiscard]] bool PathRootExists(const CCoreString& path);

// The folder of the running program's own file, with a trailing separator;
// empty when the program's path cannot be read.
[[nodiscard]] CCoreString GetModuleFolder();
// The shared application-data folder followed by kProductFolderName and a
// separator: below QV_SYSTEM_DATA_DIR when set, else below
// /var/lib/quindralvestone. Whether the folder exists is not checked.
[[nodiscard]] CCoreString GetCommonDataFolder();
// The same below the user's data folder: QV_USER_DATA_DIR when set, else
// XDG_DATA_HOME, else ~/.local/share; empty when there is no home folder.
[[nodiscard]] CCoreString GetUserDataFolder();
// A path in the user data folder, kept private (made when missing; only the
// user may enter it), that names no existing file: prefix, six random
// characters and extension (give it with its '.'). The file is created there
// to claim the name and removed again. Empty when no such path could be made;
// there is no other folder to fall back on.
[[nodiscard]] CCoreString GetUniqueTempFilePath(const CCoreString& prefix, const CCoreString& extension);
// True when folder is the program's folder, a folder that contains it, or a
// folder inside it: the folders the dialogs and the tree merge refuse as
// working or staging folders. Links are resolved where the folder exists.
[[nodiscard]] bool IsProgramFolderOrAncestor(const CCoreString& folder);

// --- Pattern lists and folder listings -----------------------------------------

// Takes the next item off the front of list and returns it: leading ',', ';'
// and blanks are dropped; the item ends at the first blank (else the first
// ';', else the first ','); ',' and ';' inside the item become blanks; item
// and the rest of the list are trimmed. Without a separator the item is the
// whole rest and list becomes empty.
[[nodiscard]] CCoreString TakeNextListItem(CCoreString& list);
// True when name matches one pattern of patterns; true for an empty list,
// false for a list without any pattern (",,;").
[[nodiscard]] bool MatchesPatternList(const CCoreString& name, const CCoreString& patterns);
// For every pattern of patterns in turn, appends each entry of folder that
// is not a folder and matches it: its bare name when bareNames is set, else
// folder joined with the name. A name that matches two patterns comes twice.
// True when anything was added.
bool FindFilesInFolder(const CCoreString& folder, const CCoreString& patterns, CCoreList& list, bool bareNames);
// Appends the full path (no trailing separator) of every subfolder of folder
// for which IsSystemFile is false; links to folders are not subfolders. True
// when anything was added.
bool FindSubfolders(const CCoreString& folder, CCoreList& list);
// Appends the full path of every file of folder and then, depth first, of
// the files below each subfolder; true when any file was added at any level.
bool FindFilesInTree(const CCoreString& folder, CCoreList& list);

// --- Existence, attributes, size and checksum -----------------------------------

// True when path is not empty and names a file or folder.
[[nodiscard]] bool PathExists(const CCoreString& path);
// True when path names something that exists and is not a folder.
[[nodiscard]] bool FileExists(const CCoreString& path);
// True when folder holds a subfolder (not a link to one).
[[nodiscard]] bool HasSubfolders(const CCoreString& folder);
// True when folder holds an entry that is not a folder.
[[nodiscard]] bool HasFiles(const CCoreString& folder);
// False for an empty path; otherwise true when the folder has neither files
// nor subfolders, also when it does not exist.
[[nodiscard]] bool IsFolderEmpty(const CCoreString& folder);
// True for what the programs must leave alone: devices, pipes and sockets,
// and a path that cannot be looked at (so a subfolder that vanishes while it
// is listed is skipped). False for an empty path.
[[nodiscard]] bool IsSystemFile(const CCoreString& path);
// True when the owner may not write the file (its write bit is clear), and
// for a path that cannot be looked at; false for an empty path.
[[nodiscard]] bool IsFileReadOnly(const CCoreString& path);
// True when the file exists and the owner may write it; false for an empty
// or a missing path.
[[nodiscard]] bool IsFileWritable(const CCoreString& path);
// Gives the owner write permission; true on success, false for an empty path
// and for a symbolic link (which is never changed through).
bool MakeFileWritable(const CCoreString& path);
// Takes every write permission away; true on success (same rules).
bool MakeFileReadOnly(const CCoreString& path);
// For a file (not a folder): its 64-bit size and its creation, last-access
// and last-write times in whole seconds (0 for a time not after 1970); true.
// False for an empty or missing path and for a folder, with every output 0.
// A null pointer skips that value.
[[nodiscard]] bool GetFileSizeAndTimes(const CCoreString& path, uint64_t* size, QVFileTime* creation,
                                       QVFileTime* lastAccess, QVFileTime* lastWrite);
// The most GetFileCrc32 reads at once.
inline constexpr uint64_t kFileCrcPieceSize = 10240000;
// The standard CRC-32 of the whole file into *crc (0 for an empty file);
// true. False, with *crc 0, for an empty path, a file that cannot be opened
// and a read that fails or comes short. REQUIRES: crc is not null.
[[nodiscard]] bool GetFileCrc32(const CCoreString& path, uint32_t* crc);

// --- Creating, deleting and changing trees --------------------------------------

// When path does not exist, makes it and every missing folder above it
// (owner-only permissions); true when the folder was made, false when the
// path existed already (nothing changes) or could not be made.
bool CreateFolderPath(const CCoreString& path);
// Removes every file of folder that matches patterns; true when files were
// found, whatever the removals gave; false for an empty folder or pattern
// text. A read-only file is removed too.
bool DeleteMatchingFiles(const CCoreString& folder, const CCoreString& patterns);
// DeleteMatchingFiles with "*.*".
bool DeleteFilesInFolder(const CCoreString& folder);
// Removes folder with everything in it, never through a symbolic link (a
// link inside the tree is removed as a link). Refuses, touching nothing, the
// root, the home folder, the program's folder and every folder that holds
// one of them. False for an empty path or a refused folder, else true; what
// could not be removed stays.
bool DeleteFolderTree(const CCoreString& folder);
// MakeFileWritable on every file FindFilesInTree lists; true when at least
// one call succeeded.
bool MakeFolderTreeWritable(const CCoreString& folder);
// Moves a file or folder into the user's trash, from where it can be taken
// back; true on success, false for an empty path or when it stays in place.
bool DeleteToRecycleBin(const CCoreString& path);
