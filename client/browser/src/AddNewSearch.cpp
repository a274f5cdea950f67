/*
 * Compares projects with their working folders on disk and reports files and folders the projects
 * do not contain yet. Run starts ScanProject on the target, which recurses through subprojects,
 * collects new names with FindNewFiles and FindNewSubfolders, and has ScanFolder turn each new
 * folder into a nested entry. Finished trees go to the sink, sorted, one for each topmost project
 * that has something new. KeepRunning is polled throughout, and a stopped search gives up its
 * partial trees instead of delivering them.
 */
#include "client/browser/AddNewSearch.h"

#include <QString>
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "client/browser/BrowserStrings.h"
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreList.h"
#include "foundation/EntityNameRule.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "gui/GuiText.h"
#include "platform/Folder.h"

namespace {

constexpr int32_t kStringEntryText = 8009;

std::string Bytes(const CCoreString& text) {
  CCoreString copy(text);
  return std::string(copy.GetBuffer());
}

// An empty path stays empty, since adding the slash would turn it into the root folder. "/a"
// becomes "/a/", and "/a/" is returned unchanged.
CCoreString WithSeparator(const CCoreString& path) {
  CCoreString result = path;
  if (!result.IsEmpty() && result.GetLastChar() != '/') result += "/";
  return result;
}

// The list hands out untyped elements, so it must hold CCoreString objects only. Null elements are
// skipped, and the texts are copied so the result does not depend on the list.
std::vector<CCoreString> TextsOf(CCoreList& list) {
  std::vector<CCoreString> texts;
  texts.reserve(static_cast<size_t>(list.GetCount()));
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    if (const auto* text = static_cast<const CCoreString*>(list.GetAt(i))) texts.push_back(*text);
  }
  return texts;
}

// Case is ignored as the data layer's name lookups ignore it: ASCII
// letters folded, every other byte as it is.
std::string NameKey(const CCoreString& name) {
  std::string key = Bytes(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

CCoreString EntryText(const CCoreString& name, const CCoreString& where) {
  return FromQString(BrowserFormat(kStringEntryText, {ToQString(name), ToQString(where)}), false);
}

// Both values are needed, because an inode number is unique only within its device.
bool SameFolder(const PlatformPathInfo& a, const PlatformPathInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

// Shares ownership of the flag, so it stays valid for as long as the search exists; the search can
// read it but not change it.
CAddNewSearch::CAddNewSearch(CAddNewSearchInput input, std::shared_ptr<const std::atomic<bool>> keepRunning)
    : m_input(std::move(input)), m_keepRunning(std::move(keepRunning)) {}

// A name that is not wide must be valid UTF-8 from start to end before the entity name rule is
// asked. The loop advances one sequence at a time: "aé" has 3 bytes, so left goes 3, 2, 0. An
// empty name skips the loop and is left to the rule.
bool CAddNewSearch::IsOfferableName(const CCoreString& name) {
  if (!name.IsWide()) {
    const std::string bytes = Bytes(name);
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
    int64_t left = static_cast<int64_t>(bytes.size());
    while (left > 0) {
      const int32_t step = ValidUtf8SequenceLength(at, left);
      if (step <= 0) return false;
      at += step;
      left -= step;
    }
  }
  return CEntityNameRule::IsValidNewName(name);
}

// The user's pattern narrows the listing only in include mode. When excluding, everything is
// listed here and RemoveExcludedFiles applies the pattern afterwards; with includeAll the pattern
// plays no part in the listing.
CCoreString CAddNewSearch::GetSearchPattern() const {
  if (!m_input.include || m_input.includeAll) return CCoreString("*.*");
  return m_input.pattern;
}

void CAddNewSearch::RemoveExcludedFiles(std::vector<CCoreString>& names) const {
  CAddFolderToProjectParameters parameters;
  parameters.patterns = m_input.pattern;
  // Exclude mode applies only when both include and includeAll are off, matching the cases in
  // GetSearchPattern.
  parameters.patternMode = !m_input.include && !m_input.includeAll ? CAddFolderToProjectParameters::kModeExclude
                                                                   : CAddFolderToProjectParameters::kModeInclude;
  (void)parameters.ExcludeFiles(names);
}

std::vector<CCoreString> CAddNewSearch::ListSelectedFiles(const CCoreString& folder) const {
  CCoreList found;
  (void)FindFilesInFolder(folder, GetSearchPattern(), found, true);
  std::vector<CCoreString> names;
  if (found.GetCount() == 0) return names;
  const std::string base = Bytes(WithSeparator(folder));
  // What each entry is, from one more listing: only links need a look of
  // their own.
  std::vector<PlatformFolderEntry> entries;
  (void)PlatformListFolder(base, &entries);
  std::unordered_map<std::string, PlatformPathKind> kinds;
  kinds.reserve(entries.size());
  for (const PlatformFolderEntry& entry : entries) kinds.emplace(entry.name, entry.kind);
  // The listing runs once per pattern: a name two patterns match is
  // offered once.
  std::unordered_set<std::string> seen;
  for (const CCoreString& name : TextsOf(found)) {
    const std::string text = Bytes(name);
    if (!seen.insert(text).second) continue;
    // Devices, pipes and sockets cannot become versions (reading a pipe
    // would never end).
    const auto kind = kinds.find(text);
    // The two listings are taken at different moments, so a name may be in the first and not in
    // the second. Such a name is skipped, because its kind is unknown.
    if (kind == kinds.end() || kind->second == PlatformPathKind::kMissing) continue;
    if (kind->second != PlatformPathKind::kFile) {
      PlatformPathInfo info;
      // Anything not listed as a plain file is looked up by its full path and kept only if that
      // lookup reports a file.
      if (PlatformGetPathInfo(base + text, true, &info) != PlatformFileResult::kOk ||
          info.kind != PlatformPathKind::kFile) {
        continue;
      }
    }
    names.push_back(name);
  }
  RemoveExcludedFiles(names);
  return names;
}

// Appends the names on disk that no live file of the project uses. Names are compared through
// NameKey, so "Readme.txt" on disk is not new when the project has "README.TXT".
void CAddNewSearch::FindNewFiles(CProjectEntity* project, std::vector<CCoreString>& names) {
  const std::vector<CCoreString> listed = ListSelectedFiles(project->effectiveWorkingFolder);
  if (listed.empty()) return;
  // The names themselves, not a hash of them: two names count as one only
  // when they are equal ignoring case.
  std::unordered_set<std::string> present;
  for (const auto& file : project->GetFiles()) {
    // Stopping here leaves names untouched; going on with a partly filled set would report
    // existing files as new.
    if (!KeepRunning()) return;
    // A deleted file does not occupy its name, so a file on disk with that name is offered again.
    if (file != nullptr && file->deleted == 0) present.insert(NameKey(file->name));
  }
  for (const CCoreString& name : listed) {
    if (!KeepRunning()) return;
    if (present.count(NameKey(name)) == 0) names.push_back(name);
  }
}

void CAddNewSearch::FindNewSubfolders(CProjectEntity* project, std::vector<CCoreString>& paths) {
  CCoreList found;
  (void)FindSubfolders(project->effectiveWorkingFolder, found);
  if (found.GetCount() == 0) return;
  // Hidden subprojects count too: their names are taken.
  std::unordered_set<std::string> present;
  for (const auto& child : project->GetSubprojects()) {
    if (child != nullptr && child->deleted == 0) present.insert(NameKey(child->name));
  }
  for (const CCoreString& path : TextsOf(found)) {
    if (!KeepRunning()) return;
    // Only the last part of the path is compared with the subproject names, but the full path is
    // what gets returned.
    if (present.count(NameKey(GetFileNameWithExtension(path))) == 0) paths.push_back(path);
  }
}

// Builds the entry tree for a folder that has no project, depth first. Returns null when the path
// is empty or not a folder, when the search is stopped, or when nothing was found in it.
std::unique_ptr<CAddNewDialogProjectResultEntry> CAddNewSearch::ScanFolder(const CCoreString& path) {
  if (path.IsEmpty()) return nullptr;
  struct CFrame {
    std::unique_ptr<CAddNewDialogProjectResultEntry> entry;
    std::vector<CCoreString> subfolders;
    size_t next = 0;
    PlatformPathInfo info;
  };
  // Makes the frame for one folder: its entry is filled with files at once, while its subfolders
  // are only listed and get opened later, one by one, by the loop below.
  const auto open = [this](const CCoreString& folder, bool parentOfferable, const PlatformPathInfo& info) {
    CFrame frame;
    frame.info = info;
    frame.entry = std::make_unique<CAddNewDialogProjectResultEntry>();
    CAddNewDialogProjectResultEntry& entry = *frame.entry;
    entry.name = GetFileNameWithExtension(folder);
    entry.path = WithSeparator(folder);
    entry.text = EntryText(entry.name, entry.path);
    // Below a folder that cannot become a project nothing can be added.
    entry.offerable = parentOfferable && IsOfferableName(entry.name);
    for (const CCoreString& name : ListSelectedFiles(entry.path)) {
      if (!KeepRunning()) break;
      (void)entry.AddFile(entry.path + name, entry.offerable && IsOfferableName(name));
    }
    CCoreList subfolders;
    (void)FindSubfolders(entry.path, subfolders);
    frame.subfolders = TextsOf(subfolders);
    return frame;
  };
  PlatformPathInfo rootInfo;
  if (PlatformGetPathInfo(Bytes(path), false, &rootInfo) != PlatformFileResult::kOk ||
      rootInfo.kind != PlatformPathKind::kFolder) {
    return nullptr;
  }
  // The walk keeps its own stack: the folders on the current path.
  std::vector<CFrame> stack;
  stack.push_back(open(path, true, rootInfo));
  std::unique_ptr<CAddNewDialogProjectResultEntry> result;
  while (!stack.empty()) {
    if (!KeepRunning()) return nullptr;
    CFrame& top = stack.back();
    if (top.next < top.subfolders.size()) {
      // The path and the flag are copied out of the frame because pushing onto the stack can move
      // the frames, after which top is no longer valid. The loop fetches top anew on each turn.
      const CCoreString next = top.subfolders[top.next++];
      const bool offerable = top.entry->offerable;
      PlatformPathInfo info;
      if (PlatformGetPathInfo(Bytes(next), false, &info) != PlatformFileResult::kOk ||
          info.kind != PlatformPathKind::kFolder) {
        continue;
      }
      // A folder with the same identity as one already on the stack would lead back into itself
      // without end, so it is not opened.
      const bool onPath =
          std::any_of(stack.begin(), stack.end(), [&](const CFrame& frame) { return SameFolder(frame.info, info); });
      if (!onPath) stack.push_back(open(next, offerable, info));
      continue;
    }
    // The entry is moved out before its frame is popped, as the pop would destroy it.
    std::unique_ptr<CAddNewDialogProjectResultEntry> done = std::move(top.entry);
    stack.pop_back();
    // Folders are finished from the innermost outwards, so empty chains vanish: with a/b/c and no
    // files, c is dropped, then b, then a. One file in b keeps b and a, while c still goes.
    if (done->IsEmpty()) continue;
    if (stack.empty()) {
      result = std::move(done);
    } else {
      (void)stack.back().entry->AddSubproject(std::move(done));
    }
  }
  return result;
}

// Returns whether this project or one below it produced an entry. A project without full access or
// visibility ends the descent, so its subprojects are not scanned either.
bool CAddNewSearch::ScanProject(CProjectEntity* project, CAddNewDialogProjectResultEntry* parent, const Sink& sink) {
  if (project == nullptr || !KeepRunning() || !project->HasFullAccess() || !project->IsVisible()) return false;
  (void)project->EnsureLoaded();
  bool any = false;
  // Subprojects attach to the nearest ancestor that has an entry. If this project has nothing new,
  // they get the parent passed in; if that is null, each subproject with something new starts a
  // tree of its own.
  CAddNewDialogProjectResultEntry* childParent = parent;
  std::unique_ptr<CAddNewDialogProjectResultEntry> root;
  const CCoreString folder = project->effectiveWorkingFolder;
  if (!folder.IsEmpty()) {
    std::vector<CCoreString> files;
    std::vector<CCoreString> folders;
    FindNewFiles(project, files);
    if (m_input.includeSubfolders) FindNewSubfolders(project, folders);
    if (KeepRunning() && (!files.empty() || !folders.empty())) {
      auto entry = std::make_unique<CAddNewDialogProjectResultEntry>();
      entry->project = project;
      entry->name = project->name;
      entry->text = EntryText(project->name, folder);
      for (const CCoreString& name : files) {
        if (!KeepRunning()) break;
        (void)entry->AddFile(WithSeparator(folder) + name, IsOfferableName(name));
      }
      for (const CCoreString& path : folders) {
        // ScanFolder returns null for a folder with nothing to offer, and AddSubproject ignores
        // it.
        if (!KeepRunning()) break;
        (void)entry->AddSubproject(ScanFolder(path));
      }
      if (!entry->IsEmpty()) {
        // The raw pointer stays valid after the move below, because only ownership changes hands
        // and the entry itself stays where it is.
        childParent = entry.get();
        any = true;
        if (parent != nullptr) {
          (void)parent->AddSubproject(std::move(entry));
        } else {
          root = std::move(entry);
        }
      }
    }
  }
  // The pointers are gathered first, so no iterator into the project's list is held while the
  // recursive calls load further projects. Null children are rejected by ScanProject.
  std::vector<CProjectEntity*> children;
  for (const auto& child : project->GetSubprojects()) children.push_back(child.get());
  for (CProjectEntity* child : children) {
    if (!KeepRunning()) break;
    if (ScanProject(child, childParent, sink)) any = true;
  }
  // The root is delivered only after the subprojects were scanned, since they add their entries to
  // it. One sort here covers the whole tree.
  if (root != nullptr && KeepRunning()) {
    root->SortFiles();
    sink(std::move(root));
  }
  return any;
}

bool CAddNewSearch::Run(CProjectEntity* target, const Sink& sink) {
  if (target == nullptr) return false;
  bool any = false;
  // Wraps the sink to record whether a tree was really delivered. ScanProject's own result can be
  // true for a tree that a stop kept back, so it is not used.
  const Sink counted = [&any, &sink](std::unique_ptr<CAddNewDialogProjectResultEntry> entry) {
    any = true;
    sink(std::move(entry));
  };
  (void)ScanProject(target, nullptr, counted);
  return any && KeepRunning();
}
