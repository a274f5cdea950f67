#pragma once
// CAddFolderToProjectParameters: the record of one "add a local folder tree
// to a project": the folder and the file selection that the caller fills,
// the tree of CAddFolderTreeEntry nodes that ScanFolder builds from the disk
// (one per folder that contributes files, with the bare names of its
// selected files), and the counts that the adding walk of the database
// interface keeps in it.
//
// The scan descends only into real subfolders (never through a link), lists
// only regular files (a link to a regular file counts as that file; devices,
// pipes and sockets are left out) and lists a name that matches two
// patterns once.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"

class CEventNotify;
class CProjectEntity;

// One scanned folder: its path, its kept subfolders (owned) and the bare
// names of its selected files.
class CAddFolderTreeEntry {
 public:
  CAddFolderTreeEntry();
  virtual ~CAddFolderTreeEntry();

  CAddFolderTreeEntry(const CAddFolderTreeEntry&) = delete;
  CAddFolderTreeEntry& operator=(const CAddFolderTreeEntry&) = delete;

  // Appends node; false for null.
  bool AddSubfolder(std::unique_ptr<CAddFolderTreeEntry> node);
  // Iteration over the subfolders; null when there is none or at the end.
  [[nodiscard]] CAddFolderTreeEntry* GetFirstSubfolder();
  [[nodiscard]] CAddFolderTreeEntry* GetNextSubfolder();
  void EndSubfolderIteration() { m_cursor = 0; }
  void DeleteSubfolders() { subfolders.clear(); }

  CCoreString path;
  std::vector<std::unique_ptr<CAddFolderTreeEntry>> subfolders;
  std::vector<CCoreString> files;

 private:
  size_t m_cursor = 0;
};

class CAddFolderToProjectParameters {
 public:
  static constexpr int32_t kModeInclude = 0;
  static constexpr int32_t kModeExclude = 1;

  CAddFolderToProjectParameters();
  virtual ~CAddFolderToProjectParameters();

  CAddFolderToProjectParameters(const CAddFolderToProjectParameters&) = delete;
  CAddFolderToProjectParameters& operator=(const CAddFolderToProjectParameters&) = delete;

  // The patterns in mode 0, "*.*" in mode 1, empty in any other mode.
  [[nodiscard]] CCoreString GetPatternText() const;
  // Scans the folder field's tree into the node tree (see the class
  // comment); the number of files found in it. 0 for an empty folder.
  int32_t ScanFolder();
  // In mode 1, removes every name that matches one of the patterns (case
  // ignored); true when any went. Other modes and an empty list: false.
  bool ExcludeFiles(std::vector<CCoreString>& names) const;
  // Sets the current node to the root; false when there is no root.
  bool StartTreeWalk();

  CProjectEntity* targetProject = nullptr;
  CCoreString folder;
  CCoreString patterns;
  uint8_t includeEmptyFolders = 0;
  int32_t addedProjects = 0;
  int32_t addedFiles = 0;
  int32_t failedProjects = 0;
  int32_t failedFiles = 0;
  CEventNotify* progressNotifier = nullptr;
  int32_t depth = 0;
  int32_t patternMode = kModeInclude;
  std::unique_ptr<CAddFolderTreeEntry> treeRoot;
  CAddFolderTreeEntry* currentNode = nullptr;
  int32_t fileCount = 0;

 private:
  // Scans folder into a node; the node when it is kept (null otherwise),
  // with the files found at and below it added to *found.
  std::unique_ptr<CAddFolderTreeEntry> ScanNode(const CCoreString& path, int32_t* found);
  void ListFiles(const CCoreString& path, std::vector<CCoreString>& names) const;
};
