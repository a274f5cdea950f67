// The change-set Find over a small tree made in the test (logged in to the
// real servers, as the dialog works only while connected): contains-or-
// wildcard matching, Next and Previous wrapping, the no-match message,
// activities always searched below a change set, children loaded through
// the runner before the walk goes on, a check box click emptying the found
// list, and the options kept.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "BrowserServerFixture.h"
#include "client/browser/ChangeSetTreeInterface.h"
#include "client/browser/FindChangeSetDialog.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreList.h"
#include "gui/BaseTreeControlEntry.h"
#include "gui/StaticField.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Runs the change-set Find dialog over a small tree of hand-made entries. The dialog sees the
// entries through the tree interface, which CSmallTree answers from the child lists kept in each
// entry. Children held back in m_later join m_kids when a request completes, so a test has to let
// the runner finish before it looks at the results. The fixture logs in and builds the same tree
// for each test, and each test opens its own dialog on it.
class CSmallEntry : public CBaseTreeControlEntry {
 public:
  CSmallEntry(int32_t kind, const char* text) : m_kind(kind), m_text(text) {}
  // 0 is the database, 1 a category, 2 a change set and 3 an activity.
  int32_t m_kind;
  CCoreString m_text;
  std::vector<CSmallEntry*> m_kids;
  // Children that arrive only when asked for.
  std::vector<CSmallEntry*> m_later;
};

// A tree widget that shows the entries and answers the interface.
class CSmallTree : public QTreeWidget, public CChangeSetTreeInterface {
 public:
  // Children go before their parents.
  ~CSmallTree() override {
    while (!m_entries.empty()) m_entries.pop_back();
  }
  CSmallEntry* Add(CSmallEntry* parent, int32_t kind, const char* text, bool later = false) {
    m_entries.push_back(std::make_unique<CSmallEntry>(kind, text));
    // The raw pointer stays good while m_entries grows, because the vector moves the unique_ptr
    // and not the entry.
    CSmallEntry* made = m_entries.back().get();
    made->SetParent(parent);
    if (parent == nullptr) {
      m_roots.push_back(made);
    } else if (later) {
      parent->m_later.push_back(made);
    } else {
      parent->m_kids.push_back(made);
    }
    // An entry gets an item at once only if its parent has one. "Other" is added as later and has
    // none, so "bc tweak" below it goes into m_kids but stays without an item until the load shows
    // both.
    if (!later && (parent == nullptr || parent->GetItemHandle() != nullptr)) Show(made);
    return made;
  }
  // The parent must already have its item, since the new one is attached to it and the parent is
  // then expanded.
  void Show(CSmallEntry* entry) {
    auto* parent = static_cast<CSmallEntry*>(entry->GetParent());
    auto* item = parent == nullptr ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parent->GetItemHandle());
    item->setText(0, ToQString(entry->m_text));
    entry->SetItemHandle(item);
    if (parent != nullptr) parent->GetItemHandle()->setExpanded(true);
  }

  int32_t GetEntryKind(const CBaseTreeControlEntry* entry) const override {
    return entry != nullptr ? static_cast<const CSmallEntry*>(entry)->m_kind : -1;
  }
  CCoreString GetEntryMatchText(const CBaseTreeControlEntry* entry) const override {
    return entry != nullptr ? static_cast<const CSmallEntry*>(entry)->m_text : CCoreString();
  }
  CBaseTreeControlEntry* GetEntryParent(const CBaseTreeControlEntry* entry) const override {
    return entry != nullptr ? entry->GetParent() : nullptr;
  }
  // Gives m_kids alone; children still in m_later stay unseen until LoadEntryChildren has brought
  // them over.
  std::vector<CBaseTreeControlEntry*> GetEntryChildren(CBaseTreeControlEntry* entry) const override {
    auto* own = static_cast<CSmallEntry*>(entry);
    return {own->m_kids.begin(), own->m_kids.end()};
  }
  // False means there is nothing left to fetch and no request was made, so loads counts real
  // requests only.
  bool LoadEntryChildren(CBaseTreeControlEntry* entry) override {
    auto* own = static_cast<CSmallEntry*>(entry);
    if (own->m_later.empty()) return false;
    ++loads;
    return GuiEnvironment().Requests().Run<bool>(
        this, [] { return true; },
        [this, own](bool) {
          // A child is shown before its own children because Show needs the parent's item. This
          // reaches two levels, enough for "Other" and "bc tweak".
          for (CSmallEntry* kid : own->m_later) {
            own->m_kids.push_back(kid);
            Show(kid);
            for (CSmallEntry* grand : kid->m_kids) Show(grand);
          }
          // Emptied so that a second call finds nothing to load and cannot add the same children
          // twice.
          own->m_later.clear();
        });
  }
  // Copies the pointers out, sorts them by text without regard to case and refills the list.
  // Entries with equal texts keep their order.
  bool SortEntryList(CCoreList* list) override {
    std::vector<CSmallEntry*> entries;
    for (void* payload = list->IterFirst(); payload != nullptr; payload = list->IterNext()) {
      entries.push_back(static_cast<CSmallEntry*>(payload));
    }
    (void)list->IterEnd();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CSmallEntry* a, const CSmallEntry* b) {
                       return ToQString(a->m_text).compare(ToQString(b->m_text), Qt::CaseInsensitive) < 0;
                     });
    (void)list->RemoveAll();
    for (CSmallEntry* entry : entries) (void)list->AddTail(entry);
    return true;
  }
  // Looks exactly two levels below each root, where the change sets of the top categories are. A
  // change set still waiting in m_later is not collected.
  bool CollectRootChangeSetEntries(CCoreList* list) override {
    for (CSmallEntry* root : m_roots) {
      for (CSmallEntry* kid : root->m_kids) {
        for (CSmallEntry* grand : kid->m_kids) {
          if (grand->m_kind == 2) (void)list->AddTail(grand);
        }
      }
    }
    return list->GetCount() > 0;
  }
  bool CollectCategoryEntries(CCoreList* list) override {
    for (CSmallEntry* root : m_roots) Categories(root, list);
    return list->GetCount() > 0;
  }
  bool SelectAndShowEntry(CBaseTreeControlEntry* entry) override {
    // An entry without an item cannot be shown; the earlier selection then stays as it was.
    if (entry == nullptr || entry->GetItemHandle() == nullptr) return false;
    setCurrentItem(entry->GetItemHandle());
    scrollToItem(entry->GetItemHandle());
    selected = entry;
    return true;
  }
  [[nodiscard]] QString Selected() const {
    return selected != nullptr ? ToQString(static_cast<CSmallEntry*>(selected)->m_text) : QString();
  }

  CBaseTreeControlEntry* selected = nullptr;
  int loads = 0;

 private:
  // Adds a category before the ones nested in it. Other kinds are passed over together with all
  // below them, and the roots themselves are not added.
  void Categories(CSmallEntry* entry, CCoreList* list) {
    for (CSmallEntry* kid : entry->m_kids) {
      if (kid->m_kind != 1) continue;
      (void)list->AddTail(kid);
      Categories(kid, list);
    }
  }

  // The only owner of the entries; m_roots, the child lists and the fixture's members just point
  // into it.
  std::vector<std::unique_ptr<CSmallEntry>> m_entries;
  std::vector<CSmallEntry*> m_roots;
};

class FindChangeSetDialogTest : public BrowserServerTest {
 protected:
  void SetUp() override {
    BrowserServerTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // asked for here before logging in.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(LogIn());
    m_database = m_tree.Add(nullptr, 0, "Alpha");
    m_release = m_tree.Add(m_database, 1, "Release");
    m_abz = m_tree.Add(m_release, 2, "Abz");
    (void)m_tree.Add(m_abz, 3, "aXYZ");
    (void)m_tree.Add(m_release, 2, "ABCD");
    m_fix = m_tree.Add(m_database, 1, "Fix");
    // The one entry that arrives late, so a full walk makes a single load.
    m_other = m_tree.Add(m_fix, 2, "Other", true);
    (void)m_tree.Add(m_other, 3, "bc tweak");
    m_tree.resize(260, 240);
    m_tree.show();
  }
  // Everything is handed over before show; last becomes the text in the name box.
  void Open(CFindChangeSetDialog& dialog, CBaseTreeControlEntry* start, const char* last) {
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetDataManager(&Manager());
    dialog.SetTree(&m_tree);
    dialog.SetStartEntry(start);
    dialog.SetLastSearchText(last);
    dialog.SetCommunicationsAvailable(false);
    dialog.show();
    ProcessPosted();
  }
  // Types text, presses Find First and lets the loads run.
  void FindFirst(CFindChangeSetDialog& dialog, const char* text) {
    dialog.NameEdit()->setText(text);
    // The button is off while the name box is empty, so the text has to be set first.
    ASSERT_TRUE(dialog.FindFirstButton()->isEnabled());
    dialog.FindFirstButton()->click();
    RunAll();
    // After all requests have run the walk must have ended and not be waiting for children.
    EXPECT_FALSE(dialog.IsSearching());
  }
  [[nodiscard]] static QStringList Found(const CFindChangeSetDialog& dialog) {
    QStringList texts;
    for (CBaseTreeControlEntry* entry : dialog.GetFoundEntries()) {
      texts << ToQString(static_cast<CSmallEntry*>(entry)->m_text);
    }
    return texts;
  }

  CSmallTree m_tree;
  CSmallEntry* m_database = nullptr;
  CSmallEntry* m_release = nullptr;
  CSmallEntry* m_abz = nullptr;
  CSmallEntry* m_fix = nullptr;
  CSmallEntry* m_other = nullptr;
};

TEST_F(FindChangeSetDialogTest, TextsMatchByContainingOrAsAWildcardInAnyCase) {
  // A question mark stands for one character: "?ix" fits "Fix", but "x?" does not, as nothing
  // follows the x. An empty text matches nothing.
  const struct {
    const char* entry;
    const char* text;
    bool matches;
  } cases[] = {
      {"Abz", "a*z", true},   {"aXYZ", "a*z", true},   {"ABCD", "bc", true},     {"ABCD", "a*z", false},
      {"Fix", "fi", true},    {"Fix", "x?", false},    {"Fix", "?ix", true},     {"Fix", "", false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(std::string(item.entry) + " / " + item.text);
    EXPECT_EQ(CFindChangeSetDialog::TextMatches(item.entry, item.text), item.matches);
  }
}

TEST_F(FindChangeSetDialogTest, FindFirstWalksTheCategoriesAndNextAndPreviousWrapAround) {
  CFindChangeSetDialog dialog;
  // The search starts at Release, yet Fix is loaded too, because the parent-only box is off.
  Open(dialog, m_release, "a*z");
  EXPECT_EQ(dialog.NameEdit()->text(), "a*z");
  EXPECT_EQ(dialog.ParentField()->FullText(), "Release");
  // Below a category activities are searched only when asked for.
  EXPECT_FALSE(dialog.IncludeActivityBox()->isChecked());
  EXPECT_TRUE(dialog.IncludeActivityBox()->isEnabled());
  dialog.IncludeActivityBox()->click();
  FindFirst(dialog, "a*z");
  EXPECT_EQ(m_tree.loads, 1);  // Fix's change set came through the runner
  EXPECT_EQ(Found(dialog), (QStringList{"Abz", "aXYZ"}));
  EXPECT_EQ(m_tree.Selected(), "Abz");
  EXPECT_TRUE(dialog.NextButton()->isEnabled());
  dialog.NextButton()->click();
  EXPECT_EQ(m_tree.Selected(), "aXYZ");
  // With two hits, Next from the second returns to the first, and Previous from the first goes to
  // the second.
  dialog.NextButton()->click();
  EXPECT_EQ(m_tree.Selected(), "Abz");
  dialog.PreviousButton()->click();
  EXPECT_EQ(m_tree.Selected(), "aXYZ");
  (void)SaveScreenshot(dialog, "find_change_set_dialog");
  (void)SaveScreenshot(m_tree, "find_change_set_tree_selected");

  FindFirst(dialog, "bc");
  // "bc tweak" lies below Fix and "ABCD" below Release, so Fix's hit comes first although Release
  // was added first.
  EXPECT_EQ(Found(dialog), (QStringList{"bc tweak", "ABCD"}));
  // A click on a box forgets what was found.
  dialog.ParentOnlyBox()->click();
  EXPECT_TRUE(dialog.GetFoundEntries().empty());
  EXPECT_FALSE(dialog.NextButton()->isEnabled());
  EXPECT_FALSE(dialog.PreviousButton()->isEnabled());
  FindFirst(dialog, "bc");
  // With the parent-only box on, the search stays below Release and "bc tweak" drops out. A single
  // hit leaves Next disabled.
  EXPECT_EQ(Found(dialog), (QStringList{"ABCD"}));
  EXPECT_FALSE(dialog.NextButton()->isEnabled());

  // The answer has to be scripted before the search, since the message comes up while FindFirst
  // runs.
  TestGuiEnvironment().ExpectMessageBox("No matches were found for 'nothing'.", kIdOk);
  FindFirst(dialog, "nothing");
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, kMbIconWarning);
  EXPECT_EQ(ToQString(dialog.GetLastSearchText()), "nothing");

  // Closing stores the options. Each box was clicked once from its unchecked state, so both are
  // read back as true.
  dialog.OnCancel();
  bool value = false;
  CClientInterfaceOptions* options = m_frame->GetClientOptions();
  ASSERT_TRUE(options->GetBoolean(kOptionFindChangeSetParentOnly, value));
  EXPECT_TRUE(value);
  ASSERT_TRUE(options->GetBoolean(kOptionFindChangeSetIncludeActivity, value));
  EXPECT_TRUE(value);
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_TRUE(options->GetClientWindowPosition(EClientWindow::kFindChangeSetDialog, left, top, w, h));
}

TEST_F(FindChangeSetDialogTest, BelowAChangeSetActivitiesAreAlwaysSearched) {
  CFindChangeSetDialog dialog;
  Open(dialog, m_abz, "");
  EXPECT_TRUE(dialog.IncludeActivityBox()->isChecked());
  EXPECT_FALSE(dialog.IncludeActivityBox()->isEnabled());
  EXPECT_FALSE(dialog.FindFirstButton()->isEnabled());
  // setChecked does not emit clicked, unlike the click() used above; nothing has been found yet
  // that a click could clear.
  dialog.ParentOnlyBox()->setChecked(true);
  FindFirst(dialog, "xyz");
  EXPECT_EQ(Found(dialog), (QStringList{"aXYZ"}));
  EXPECT_EQ(m_tree.Selected(), "aXYZ");
  dialog.OnCancel();
}

}  // namespace
}  // namespace browser_test
