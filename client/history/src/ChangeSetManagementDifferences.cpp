// Show Differences of the change-set management windows: what the selected
// entry's activities changed, collected on the request runner and shown in
// the project comparison window the frame's window factory runs.
#include <QApplication>
#include <memory>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/app/ProjectComparisonWindows.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/CurrentDatabaseScope.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/ChangeSetDifferences.h"
#include "client/history/ChangeSetManagementCommands.h"
#include "client/history/HistoryStrings.h"
#include "foundation/CoreList.h"
#include "platform/gui/UserPrompts.h"

using Commands = CChangeSetManagementCommands;

namespace {

// An omitted second text goes in as an empty string, so each call hands over two buffers. The
// local copies keep those buffers alive until the formatting is done.
CCoreString Formatted(int32_t id, const CCoreString& first, const CCoreString& second = CCoreString()) {
  CCoreString text;
  CCoreString a(first);
  CCoreString b(second);
  (void)text.FormatWithString(HistoryText(id), a.GetBuffer(), b.GetBuffer());
  return text;
}

// Copies the child pointers as they stand at the call, so a caller can expand entries while
// looping without walking the linked list itself. The cast is unchecked: each payload in the list
// must be a display control entry.
std::vector<CChangeSetDisplayControlEntry*> ChildrenOf(CChangeSetDisplayControlEntry* entry) {
  std::vector<CChangeSetDisplayControlEntry*> children;
  for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr; element = element->GetNext()) {
    children.push_back(static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload()));
  }
  return children;
}

// These are the kinds whose captions CompareEntry takes from the change set, so ShowDifferences
// pairs this test with a null check on GetChangeSet. Activity entries are tested separately.
bool HasChangeSetKind(const CChangeSetDisplayControlEntry* entry) {
  const int32_t kind = entry->GetKind();
  return kind == kEntryChangeSet || kind == kEntryDatabaseSubEntry || kind == kEntryAssociatedChangeSet;
}

}  // namespace

// Returns true when a request was started, not when a window was shown. From DisableControls on,
// each way out must enable the controls again: cancelling does it directly, a failed start through
// EndShowDifferences, and a started request through its completion.
bool Commands::ShowDifferences() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  CMainFrame* frame = m_host.HostFrame();
  // These checks come before DisableControls, so returning here leaves the controls as they were
  // and shows no message.
  if (!m_host.HostConnected() || entry == nullptr || frame == nullptr || Manager() == nullptr ||
      !CanShowDifferences()) {
    return false;
  }
  DisableControls();
  // CollectEntryActivities reads this member later, so it is set afresh on each run. It stays true
  // whenever the question below is not asked, which means associated change sets are then
  // included.
  m_includeAssociated = true;
  if (entry->HasAssociatedEntries() && m_tree.CountActivities(entry, false) > 0) {
    CCoreString name;
    if ((entry->GetKind() == kEntryChangeSet || entry->GetKind() == kEntryAssociatedChangeSet) &&
        entry->GetChangeSet() != nullptr) {
      name = m_host.ChangeSetQuestionName(entry->GetChangeSet());
    } else if (entry->GetKind() == kEntryDatabaseSubEntry && entry->GetDatabase() != nullptr) {
      name = entry->GetDatabase()->GetName();
    }
    // Without a name there is nothing to put into the question, so it is skipped and the
    // associated change sets stay included.
    if (!name.IsEmpty()) {
      const int answer = frame->ShowMessage(m_host.HostWindow(), Formatted(kStringIncludeAssociatedQuestion, name),
                                            kMbYesNoCancel | kMbIconQuestion);
      // Cancelling is no failure, so this does not go through EndShowDifferences(false), which
      // would report missing activity data.
      if (answer == kIdCancel) {
        EnableControls();
        return false;
      }
      m_includeAssociated = answer == kIdYes;
    }
  }
  bool started = false;
  // An activity that checked in a file is compared as two versions of that file. Other activities
  // and the change-set kinds go through the difference collector. Entries of another kind, or
  // without their record, leave started false.
  if (HasChangeSetKind(entry) && entry->GetChangeSet() != nullptr) {
    started = CompareEntry(entry);
  } else if (entry->GetKind() == kEntryActivity && entry->GetActivity() != nullptr) {
    started =
        entry->GetActivity()->kind == kActivityCheckInFile ? CompareCheckedInVersions(entry) : CompareEntry(entry);
  }
  // No request is running here whose completion could finish the command, so it is ended at once,
  // with the message.
  if (!started) EndShowDifferences(false);
  return started;
}

// Common end of the command, reached from a failed start and from both completions. The controls
// come back even when there is no frame to show the message on.
void Commands::EndShowDifferences(bool shown) {
  if (!shown && m_host.HostFrame() != nullptr) {
    (void)m_host.HostFrame()->ShowMessage(m_host.HostWindow(), HistoryText(kStringActivityDataMissing), kMbIconError);
  }
  EnableControls();
}

// Gathers the activities below an entry in tree order, as pointers the list does not own. With two
// direct activities and an associated change set holding three, the result has five entries when
// m_includeAssociated is true and two when it is false.
void Commands::CollectEntryActivities(CChangeSetDisplayControlEntry* entry,
                                      std::vector<CChangeSetActivity*>& activities) {
  // A selected activity entry ends here and yields itself. An entry with neither children nor an
  // activity adds nothing.
  if (entry->GetChildren().GetCount() == 0) {
    if (entry->GetActivity() != nullptr) activities.push_back(entry->GetActivity());
    return;
  }
  for (CChangeSetDisplayControlEntry* child : ChildrenOf(entry)) {
    switch (child->GetKind()) {
      case kEntryDatabaseSubEntry:
        CollectEntryActivities(child, activities);
        break;
      // The children of an associated change set may not be in the tree yet. Without the expansion
      // it would pass for a leaf in the recursive call, and its activities would be missed.
      case kEntryAssociatedChangeSet:
        if (!m_includeAssociated) break;
        (void)m_tree.ExpandEntryIfNeeded(child);
        CollectEntryActivities(child, activities);
        break;
      default:
        if (child->GetActivity() != nullptr) activities.push_back(child->GetActivity());
        break;
    }
  }
}

// Works in two steps: the request collects the differences, then its completion opens the
// comparison window. The caller must have checked that the change-set kinds have a change set and
// that an activity entry has its activity, since the switch below dereferences them unchecked.
bool Commands::CompareEntry(CChangeSetDisplayControlEntry* entry) {
  CMainFrame* frame = m_host.HostFrame();
  if (Manager() == nullptr || frame == nullptr || frame->GetWindowFactory() == nullptr ||
      frame->GetWindowFactory()->GetProjectComparisonWindows() == nullptr) {
    return false;
  }
  CChangeSet* changeSet = entry->GetChangeSet();
  CChangeSetActivity* activity = entry->GetActivity();
  CCoreString text;
  CCoreString title;
  switch (entry->GetKind()) {
    case kEntryChangeSet:
      text = changeSet->GetDisplayName();
      title = Formatted(kStringChangeSetComparisonTitle, text);
      break;
    case kEntryActivity:
      text = activity->path;
      title = Formatted(kStringActivityComparisonTitle, text);
      break;
    case kEntryDatabaseSubEntry:
      text = changeSet->GetDisplayName();
      title = Formatted(kStringDatabaseComparisonTitle,
                        entry->GetDatabase() != nullptr ? entry->GetDatabase()->GetName() : CCoreString());
      break;
    case kEntryAssociatedChangeSet:
      text = changeSet->GetDisplayName();
      title = Formatted(kStringAssociatedComparisonTitle,
                        changeSet->category != nullptr ? changeSet->category->name : CCoreString(), text);
      break;
    default:
      return false;
  }
  CProjectComparisonCaptions captions;
  // Both sides carry the same text and differ only in the before and after wording; the source
  // side is the state before the activity.
  captions.source = Formatted(kStringComparisonSide, text, HistoryText(kStringBeforeActivity));
  captions.target = Formatted(kStringComparisonSide, text, HistoryText(kStringAfterActivity));
  std::vector<CChangeSetActivity*> activities;
  // The tree is walked before the request starts, so the collecting step works from its own copy
  // of the activity list and needs no tree entries.
  CollectEntryActivities(entry, activities);
  CDataManager* manager = Manager();
  CDatabaseInterface* database = entry->GetDatabase();
  // Shared because this function returns before the work is finished: the request fills the
  // vector, and the completion and the engine callback read it.
  auto results = std::make_shared<std::vector<CChangeSetDifference>>();
  // Read before the request starts so that a reload in between can be noticed. If it is 7 here and
  // 8 in the completion, the results are dropped.
  const uint64_t generation = manager->GetChangeSetGeneration();
  // The wait cursor while the changes are collected.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool started = RunInDatabase(
      database,
      [manager, activities, results]() -> int32_t {
        CChangeSetDifferenceCollector collector(manager);
        for (CChangeSetActivity* next : activities) (void)collector.AddActivityChanges(next);
        *results = collector.GetResults();
        return static_cast<int32_t>(results->size());
      },
      [this, database, title, captions, results, generation](int32_t) {
        // Qt stacks override cursors, so the one set above needs exactly one restore: here when
        // the request started, or after RunInDatabase when it did not.
        QApplication::restoreOverrideCursor();
        bool shown = false;
        CMainFrame* owner = m_host.HostFrame();
        // The records the results point into went with a reload.
        if (!results->empty() && owner != nullptr && owner->GetWindowFactory() != nullptr &&
            Manager()->GetChangeSetGeneration() == generation) {
          if (CProjectComparisonWindows* windows = owner->GetWindowFactory()->GetProjectComparisonWindows()) {
            const CCurrentDatabaseScope scope(Manager(), database);
            shown = windows->RunResults(m_host.HostWindow(), title, captions,
                                        [results](CHierarchyComparisonManager& engine) {
                                          (void)CChangeSetDifferenceCollector::FillEngine(*results, engine);
                                        });
          }
        }
        // Empty results, a reload or a window that did not run all leave shown false, and the user
        // then gets the missing-data message.
        EndShowDifferences(shown);
      });
  if (!started) QApplication::restoreOverrideCursor();
  return started;
}

// Looks up the file and its two versions on the request, then has the frame compare them in the
// completion. The shared CFound carries the three pointers from one step to the other.
bool Commands::CompareCheckedInVersions(CChangeSetDisplayControlEntry* entry) {
  CChangeSetActivity* activity = entry->GetActivity();
  CDataManager* manager = Manager();
  if (manager == nullptr || activity == nullptr || activity->kind != kActivityCheckInFile) return false;
  struct CFound {
    CFileEntity* file = nullptr;
    CFileVersionEntity* previous = nullptr;
    CFileVersionEntity* version = nullptr;
  };
  auto found = std::make_shared<CFound>();
  return RunInDatabase(
      entry->GetDatabase(),
      [manager, activity, found]() -> int32_t {
        return CChangeSetDifferenceCollector::FindCheckedInVersions(manager, activity, &found->file, &found->previous,
                                                                    &found->version)
                   ? 1
                   : 0;
      },
      [this, found](int32_t result) {
        // The result is tested first, so the pointers in found are used only after a successful
        // lookup.
        const bool shown = result == 1 && m_host.HostFrame() != nullptr &&
                           m_host.HostFrame()->CompareFileVersions(nullptr, m_host.HostWindow(), found->file,
                                                                   found->previous, found->version);
        EndShowDifferences(shown);
      });
}
