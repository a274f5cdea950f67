#pragma once
// CAddNewSearch: the search of the "Add New Projects and Files" dialog for
// files and folders in the working folders of a project subtree that the
// repository does not hold yet. It runs as work of the request runner (it
// loads projects through the data layer), reads only the snapshot of the
// dialog's inputs it was made with, and hands every finished root result
// entry to its sink; it never touches a widget. Every loop polls the
// keep-running flag, which the dialog clears to cancel.
//
// Candidates: in the working folder of every project of the subtree that
// the user has full access to, every regular file that the pattern
// selects and whose name is not that of a file of the project (case
// ignored; deleted files do not count), and, with subfolders included,
// every subfolder that is not a subproject, searched to its last level. A
// new folder without any selected file at or below it is not offered.
// Folder links are never followed, and a folder already on the current
// path (same device and inode) is not entered again; the walk keeps its
// own stack, so depth costs no call stack. A deleted or hidden project is
// skipped with its subtree, as is one without full access; a project
// without a working folder contributes nothing of its own.
//
// Thread safety: one search on one thread; the keep-running flag from any.

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>
#include <string>
#include <vector>

#include "client/browser/AddNewDialogResultEntry.h"
#include "foundation/CoreString.h"

class CProjectEntity;

// What the dialog's controls said when Search was pressed.
struct CAddNewSearchInput {
  CCoreString pattern;
  bool include = true;
  bool includeSubfolders = true;
  bool includeAll = false;
};

class CAddNewSearch {
 public:
  using Sink = std::function<void(std::unique_ptr<CAddNewDialogProjectResultEntry>)>;

  CAddNewSearch(CAddNewSearchInput input, std::shared_ptr<const std::atomic<bool>> keepRunning);

  // Searches target's subtree; each root entry goes to sink sorted, once
  // its subtree is complete. True when any entry went to the sink.
  bool Run(CProjectEntity* target, const Sink& sink);

  // The listing pattern: the user's patterns, or "*.*" in Exclude mode
  // and with Include All.
  [[nodiscard]] CCoreString GetSearchPattern() const;
  // In Exclude mode (without Include All) every name that matches one of
  // the patterns goes.
  void RemoveExcludedFiles(std::vector<CCoreString>& names) const;
  // The regular files of folder that the pattern selects, each once,
  // in listing order.
  [[nodiscard]] std::vector<CCoreString> ListSelectedFiles(const CCoreString& folder) const;
  // The new folder at path (its name the last part) with everything
  // selected below it; null when nothing selected is below it or the
  // search was cancelled.
  [[nodiscard]] std::unique_ptr<CAddNewDialogProjectResultEntry> ScanFolder(const CCoreString& path);

  // True when name may become a repository name: valid UTF-8 that the
  // shared name rule accepts.
  [[nodiscard]] static bool IsOfferableName(const CCoreString& name);

 private:
  [[nodiscard]] bool KeepRunning() const { return m_keepRunning->load(); }
  bool ScanProject(CProjectEntity* project, CAddNewDialogProjectResultEntry* parent, const Sink& sink);
  void FindNewFiles(CProjectEntity* project, std::vector<CCoreString>& names);
  void FindNewSubfolders(CProjectEntity* project, std::vector<CCoreString>& paths);

  CAddNewSearchInput m_input;
  std::shared_ptr<const std::atomic<bool>> m_keepRunning;
};
