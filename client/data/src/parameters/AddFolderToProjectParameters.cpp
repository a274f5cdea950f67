/*
 * Builds a tree of folders with the files in them that pass the include or exclude patterns.
 * ScanFolder makes the folder path end in a separator and hands it to ScanNode, which lists,
 * filters and counts one folder's files and calls itself for the subfolders. The first tree
 * becomes treeRoot. A later one is hung under currentNode, so that must be set first, as
 * StartTreeWalk does.
 */
#include "client/data/AddFolderToProjectParameters.h"

#include <string>
#include <unordered_set>

#include "foundation/CoreList.h"
#include "foundation/PathHelpers.h"
#include "foundation/WildcardParser.h"
#include "platform/Folder.h"
#include "entities/LocalPathText.h"

namespace {

CCoreString WithSeparator(const CCoreString& path) {
  CCoreString result = path;
  if (!result.IsEmpty() && result.GetLastChar() != '/') result += "/";
  return result;
}

bool IsRegularFile(const std::string& path) {
  PlatformPathInfo info;
  return PlatformGetPathInfo(path, true, &info) == PlatformFileResult::kOk && info.kind == PlatformPathKind::kFile;
}

}  // namespace

CAddFolderTreeEntry::CAddFolderTreeEntry() = default;

CAddFolderTreeEntry::~CAddFolderTreeEntry() = default;

// Takes ownership of node. Null is refused instead of stored, so ScanNode can pass on the null it
// gets for a pruned folder.
bool CAddFolderTreeEntry::AddSubfolder(std::unique_ptr<CAddFolderTreeEntry> node) {
  if (node == nullptr) return false;
  subfolders.push_back(std::move(node));
  return true;
}

CAddFolderTreeEntry* CAddFolderTreeEntry::GetFirstSubfolder() {
  m_cursor = 0;
  return GetNextSubfolder();
}

// The cursor is an index kept in the node, so a node supports one walk at a time, and subfolders
// appended during a walk are still reached.
CAddFolderTreeEntry* CAddFolderTreeEntry::GetNextSubfolder() {
  if (m_cursor >= subfolders.size()) return nullptr;
  return subfolders[m_cursor++].get();
}

CAddFolderToProjectParameters::CAddFolderToProjectParameters() = default;

CAddFolderToProjectParameters::~CAddFolderToProjectParameters() = default;

CCoreString CAddFolderToProjectParameters::GetPatternText() const {
  if (patternMode == kModeInclude) return patterns;
  if (patternMode == kModeExclude) return "*.*";
  return CCoreString();
}

bool CAddFolderToProjectParameters::StartTreeWalk() {
  currentNode = treeRoot.get();
  return currentNode != nullptr;
}

// Does nothing outside exclude mode, where ListFiles has searched with *.* and the patterns still
// have to be applied. True means at least one name was removed.
bool CAddFolderToProjectParameters::ExcludeFiles(std::vector<CCoreString>& names) const {
  if (patternMode != kModeExclude || names.empty()) return false;
  std::vector<CCoreString> each;
  // TakeNextListItem shortens the list it reads, so a copy is used up and patterns stays whole for
  // the next folder.
  CCoreString list = patterns;
  while (!list.IsEmpty()) {
    CCoreString pattern = TakeNextListItem(list);
    if (!pattern.IsEmpty()) each.push_back(pattern);
  }
  CWildcardParser parser;
  const size_t before = names.size();
  std::erase_if(names, [&](const CCoreString& name) {
    for (const CCoreString& pattern : each) {
      if (parser.Matches(name, pattern)) return true;
    }
    return false;
  });
  return names.size() != before;
}

void CAddFolderToProjectParameters::ListFiles(const CCoreString& path, std::vector<CCoreString>& names) const {
  CCoreList found;
  FindFilesInFolder(path, GetPatternText(), found, true);
  std::unordered_set<std::string> seen;
  const std::string base = LocalPathText(path);
  for (int32_t i = 0; i < found.GetCount(); ++i) {
    const auto* name = static_cast<const CCoreString*>(found.GetAt(i));
    if (name == nullptr) continue;
    const std::string text = LocalPathText(*name);
    // A name found twice is kept once. Joining base and text gives the full path only because path
    // already ends in a separator.
    if (!seen.insert(text).second || !IsRegularFile(base + text)) continue;
    names.push_back(*name);
  }
}

std::unique_ptr<CAddFolderTreeEntry> CAddFolderToProjectParameters::ScanNode(const CCoreString& path,
                                                                             int32_t* found) {
  auto node = std::make_unique<CAddFolderTreeEntry>();
  node->path = path;
  ListFiles(path, node->files);
  ExcludeFiles(node->files);

  int32_t below = 0;
  CCoreList subfolders;
  FindSubfolders(path, subfolders);
  for (int32_t i = 0; i < subfolders.GetCount(); ++i) {
    const auto* subfolder = static_cast<const CCoreString*>(subfolders.GetAt(i));
    if (subfolder == nullptr) continue;
    folder = WithSeparator(*subfolder);
    node->AddSubfolder(ScanNode(folder, &below));
  }
  folder = path;

  // A pruned folder loses nothing from the counts: it has no files, and a subfolder that had some
  // would have been kept.
  if (includeEmptyFolders == 0 && node->subfolders.empty() && node->files.empty()) return nullptr;
  const auto own = static_cast<int32_t>(node->files.size());
  fileCount += own;
  *found += below + own;
  return node;
}

int32_t CAddFolderToProjectParameters::ScanFolder() {
  if (folder.IsEmpty()) return 0;
  folder = WithSeparator(folder);
  int32_t found = 0;
  std::unique_ptr<CAddFolderTreeEntry> node = ScanNode(folder, &found);
  if (node == nullptr) return found;
  if (treeRoot == nullptr) {
    treeRoot = std::move(node);
  } else if (currentNode != nullptr) {
    currentNode->AddSubfolder(std::move(node));
  }
  return found;
}
