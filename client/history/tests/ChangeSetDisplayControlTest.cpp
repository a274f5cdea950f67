/*
 * Exercises the change-set tree against a scripted peer and checks which entries it shows, with
 * what text, in what order, and when it sends requests. A test first puts categories, change sets
 * and activities into the databases, then sets filters or a change set to reveal, and last fills
 * the tree and opens entries level by level. Filling and expanding are queued work, so results can
 * be read after the pending work has run. Associations are answered from a map the fixture holds,
 * while most other data is placed in the client directly. The later tests deal with who owns a
 * change set and with entries that outlive a reload.
 */
#include "client/history/ChangeSetDisplayControl.h"

#include <gtest/gtest.h>

#include <QTreeWidgetItem>
#include <map>
#include <mutex>

#include "ChangeSetTreeFixture.h"
#include "client/history/ChangeSetDisplayControlNoDataText.h"
#include "client/history/HistoryPictures.h"
#include "gui/ThemePictures.h"
#include "platform/gui/ResourceImages.h"
#include "support/gui/GuiTestPixels.h"

namespace history_test {
namespace {

using client_test::kUserId;

class ChangeSetDisplayTest : public ChangeSetTreeTest {
 protected:
  // The answer is worked out at each request, not here, so a test can call Associate at any time
  // before the tree asks. The reply is two bytes, a count and the ids: for a change set associated
  // with 11 it holds 1, 0, the count 1 and then 11.
  void SetUp() override {
    ChangeSetTreeTest::SetUp();
    m_peer.AnswerBy(ToWire(ETransactionType::kListChangeSetAssociations),
                    [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
                      // Held until the payload is built, because ids refers into the map and
                      // Associate could otherwise replace the list while it is being read.
                      std::lock_guard<std::mutex> guard(m_associationsMutex);
                      // Indexing adds an empty list for an id without associations, so such a
                      // change set gets a valid reply with count 0.
                      const std::vector<int64_t>& ids = m_associationsById[request.frame.Int64At(0)];
                      CTestPayload payload;
                      payload.Byte(1).Byte(0).Int32(static_cast<int32_t>(ids.size()));
                      for (int64_t id : ids) payload.Int64(id);
                      return CScriptedAnswer{ToWire(ETransactionType::kListChangeSetAssociationsReply),
                                             payload.Bytes()};
                    });
  }
  // Replaces the list of one change set and records one direction only. For a mutual association
  // both sides need a call of their own.
  void Associate(const CChangeSet* set, std::vector<int64_t> ids) {
    std::lock_guard<std::mutex> guard(m_associationsMutex);
    m_associationsById[set->GetEntityId()] = std::move(ids);
  }

  // Alpha and Beta, each with Release holding Fix.
  void BuildReleaseFix() {
    // The names repeat in both databases but the ids differ (1 and 5, 10 and 20), so the two Fix
    // change sets can be brought together by name and not by id.
    m_alphaRelease = AddCategory(kAlpha, 1, "Release");
    m_betaRelease = AddCategory(kBeta, 5, "Release");
    m_alphaFix = AddChangeSet(m_alphaRelease, 10, "Fix");
    m_betaFix = AddChangeSet(m_betaRelease, 20, "Fix");
  }
  // Compares the displayed text and returns null if no root matches. The entry belongs to the
  // tree, so look it up again after a refill.
  CChangeSetDisplayControlEntry* Root(CChangeSetDisplayControl& tree, const std::string& text) {
    for (CCoreListElement* element = tree.GetRootEntries().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* entry = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      if (ToQString(entry->GetText()).toStdString() == text) return entry;
    }
    return nullptr;
  }
  // Fills, opens Release of the database and expands its Fix.
  CChangeSetDisplayControlEntry* ExpandedFix(CChangeSetDisplayControl& tree, const std::string& database) {
    // A failed fill is reported but does not stop the helper. Release is expanded before Fix is
    // looked up, and Fix before its own children can be read.
    EXPECT_TRUE(Fill(tree));
    CChangeSetDisplayControlEntry* release = ChildNamed(Root(tree, database), "Release");
    Expand(tree, release);
    CChangeSetDisplayControlEntry* fix = ChildNamed(release, "Fix");
    Expand(tree, fix);
    return fix;
  }

  std::mutex m_associationsMutex;
  std::map<int64_t, std::vector<int64_t>> m_associationsById;
  // These four stay null until a test calls BuildReleaseFix.
  CChangeSetCategory* m_alphaRelease = nullptr;
  CChangeSetCategory* m_betaRelease = nullptr;
  CChangeSet* m_alphaFix = nullptr;
  CChangeSet* m_betaFix = nullptr;
};

TEST_F(ChangeSetDisplayTest, SameChangeSetOfTwoDatabasesShowsBelowDatabaseSubEntries) {
  BuildReleaseFix();
  // This category's kind keeps it out of the tree: the check below finds Release alone under
  // Alpha, although Alpha now has two categories.
  AddCategory(kAlpha, 3, "Work Items", nullptr, kCategoryKindUncategorized);
  AddActivity(m_alphaFix, 100, kActivityDeleteFile, "\\Proj\\old.txt");
  AddActivity(m_betaFix, 200, kActivityRenameFile, "\\Proj\\new.txt");
  CChangeSetDisplayControl& tree = Tree();
  CChangeSetDisplayControlEntry* fix = ExpandedFix(tree, "Alpha");
  EXPECT_EQ(ItemTexts(Root(tree, "Alpha")), std::vector<std::string>{"Release"});
  // Both change sets named Fix have an activity, so the one under Alpha gets a level for each
  // database, and each level lists just the activities of its own database.
  ASSERT_EQ(ItemTexts(fix), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(ItemTexts(ChildNamed(fix, "Alpha")), std::vector<std::string>{"\\Proj\\old.txt"});
  EXPECT_EQ(ItemTexts(ChildNamed(fix, "Beta")), std::vector<std::string>{"\\Proj\\new.txt"});
  EXPECT_EQ(ChildNamed(fix, "Beta")->GetKind(), kEntryDatabaseSubEntry);
  // Opens the widget items directly so that the screenshot shows the activities too; the checks
  // above did not need it.
  for (CChangeSetDisplayControlEntry* sub : Children(fix)) sub->GetItemHandle()->setExpanded(true);
  EXPECT_TRUE(SaveScreenshot(tree, "change-set-tree-two-databases"));
}

TEST_F(ChangeSetDisplayTest, OnlyOwnDatabaseWithActivityShowsDirectlyBelowTheChangeSet) {
  BuildReleaseFix();
  // Beta's Fix exists but has no activity, so the database level is left out and the file stands
  // directly below the change set.
  AddActivity(m_alphaFix, 100, kActivityDeleteFile, "\\Proj\\old.txt");
  CChangeSetDisplayControl& tree = Tree();
  CChangeSetDisplayControlEntry* fix = ExpandedFix(tree, "Alpha");
  EXPECT_EQ(ItemTexts(fix), std::vector<std::string>{"\\Proj\\old.txt"});
  EXPECT_EQ(Children(fix).front()->GetKind(), kEntryActivity);
}

TEST_F(ChangeSetDisplayTest, SingleCategoryOfTheCurrentDatabaseOpensExpanded) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  AddChangeSet(release, 10, "Fix");
  CChangeSetDisplayControl& tree = Tree();
  EXPECT_TRUE(Fill(tree));
  CChangeSetDisplayControlEntry* entry = ChildNamed(Root(tree, "Alpha"), "Release");
  ASSERT_NE(entry, nullptr);
  // The test does not expand Release itself, so the fill must have done it. With two categories in
  // Alpha this would not be a check of the single-category rule.
  EXPECT_TRUE(entry->WasExpanded());
  EXPECT_EQ(ItemTexts(entry), std::vector<std::string>{"Fix"});
  // The fill has already loaded Alpha, and a further load is expected to report false.
  EXPECT_FALSE(tree.LoadDatabase(Db(kAlpha)));
}

TEST_F(ChangeSetDisplayTest, RevealingAChangeSetExpandsItsCategoryAndCollapsesTheOthers) {
  BuildReleaseFix();
  AddCategory(kBeta, 6, "Other");
  AddActivity(m_betaFix, 200, kActivityDeleteFile, "\\Proj\\gone.txt");
  CChangeSetDisplayControl& tree = Tree();
  // Has to be set before the fill, which is what carries out the reveal.
  tree.m_changeSetToReveal = m_betaFix;
  // Revealing a change set reads its activities from the peer, so this request needs an answer
  // even though the test placed an activity itself.
  m_peer.Answer(ToWire(ETransactionType::kListChangeSetActivities),
                {ToWire(ETransactionType::kListChangeSetActivitiesReply), client_test::Bytes(8, 0)});
  EXPECT_TRUE(Fill(tree));
  auto* selected = static_cast<CChangeSetDisplayControlEntry*>(tree.GetSelectedEntry());
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->GetChangeSet(), m_betaFix);
  EXPECT_TRUE(ChildNamed(Root(tree, "Beta"), "Release")->WasExpanded());
  // Alpha is a root that the reveal did not need, so it must be closed, while the category on the
  // way to the selected change set was opened.
  EXPECT_FALSE(Root(tree, "Alpha")->IsExpanded());
}

// Regression: a fill or an expansion fetched on the GUI thread.
TEST_F(ChangeSetDisplayTest, FillExpansionAndRevealSendNothingBeforeTheRunnerRuns) {
  BuildReleaseFix();
  // Makes Alpha's Release count as not loaded, so that the fill has something to request. With its
  // change sets already present, an empty request list would prove little.
  m_alphaRelease->changeSetsLoaded = 0;
  m_peer.Answer(ToWire(ETransactionType::kListChangeSets),
                {ToWire(ETransactionType::kListChangeSetsReply), client_test::Bytes(8, 0)});
  m_peer.Answer(ToWire(ETransactionType::kListChangeSetActivities),
                {ToWire(ETransactionType::kListChangeSetActivitiesReply), client_test::Bytes(8, 0)});
  CChangeSetDisplayControl& tree = Tree();
  tree.m_changeSetToReveal = m_betaFix;
  // Called directly and not through Fill, so that the state between queuing and running can be
  // inspected.
  ASSERT_TRUE(tree.RefillTree());
  EXPECT_TRUE(m_peer.GetRequests().empty());
  TestGuiEnvironment().RunPending();
  EXPECT_FALSE(m_peer.GetRequests().empty());
  // Drops the requests of the fill, so that the count at the end covers the expansion alone.
  m_peer.ClearRequests();
  CChangeSetDisplayControlEntry* fix = tree.FindChangeSetEntry(m_betaFix);
  ASSERT_NE(fix, nullptr);
  // The reveal has already opened this entry. Reloading its children, closing it and clearing the
  // loaded mark on its change set bring it back to a state in which an expansion has to fetch
  // again.
  fix->ReloadChildren();
  fix->SetExpanded(false);
  m_betaFix->activitiesLoaded = 0;
  // These two conditions give the next check its meaning: the entry really is unexpanded, and no
  // earlier work is still running that could send or hold back a request.
  ASSERT_FALSE(fix->WasExpanded());
  ASSERT_FALSE(TestGuiEnvironment().ManualRunner().IsBusy());
  ASSERT_TRUE(tree.RequestExpansion(fix));
  EXPECT_TRUE(m_peer.GetRequests().empty());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kListChangeSetActivities)), 1U);
}

// One activity with one nested activity. The expected value is the filter's answer for the outer
// one, which may pass because of the nested one.
struct CFilterCase {
  const char* name;
  int64_t user;
  QVFileTime time;
  int64_t childUser;
  QVFileTime childTime;
  bool shown;
};

// The period runs from kTime to kTime plus two days, and both ends count as inside. An outer
// activity nine days later fails by itself, but a nested one a day after the start lets it
// through. In the last two cases the nested activity has another user and lies outside the period,
// so the result rests on the outer activity alone.
TEST_F(ChangeSetDisplayTest, UserAndPeriodFilters) {
  const CFilterCase cases[] = {
      {"another user's with a nested one of the filter user", kOtherUser, kTime, kUserId, kTime, true},
      {"another user's alone", kOtherUser, kTime, kOtherUser, kTime, false},
      {"the filter user's outside the period", kUserId, kTime + 9 * kDay, kUserId, kTime + 9 * kDay, false},
      {"outside with a nested one inside", kUserId, kTime + 9 * kDay, kUserId, kTime + kDay, true},
      {"at the period's start", kUserId, kTime, -2, kTime + 9 * kDay, true},
      {"at the period's end", kUserId, kTime + 2 * kDay, -2, kTime + 9 * kDay, true},
  };
  CChangeSetDisplayControl& tree = Tree();
  // The filters are set on the tree directly and no fill takes place, since PassesFilter is asked
  // about activities that are in no database.
  tree.m_userFilter = kUserId;
  tree.m_periodFilter = true;
  tree.m_periodStart = kTime;
  tree.m_periodEnd = kTime + 2 * kDay;
  for (const CFilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto activity = MakeActivity(1, kActivityCheckInProject, "p", c.user, c.time);
    EXPECT_TRUE(activity->AddChildActivity(MakeActivity(2, kActivityCheckInFile, "f", c.childUser, c.childTime)));
    EXPECT_EQ(tree.PassesFilter(activity.get()), c.shown);
  }
}

// The name is more than a label: the test searches it for "removed" and "another" to choose the
// data, so rewording a case can change what it checks. A nested case is placed below an
// add-project activity.
struct CTextCase {
  const char* name;
  int32_t kind;
  bool nested;
  std::string expected;
};

TEST_F(ChangeSetDisplayTest, ActivityTextsByKind) {
  CProjectEntity* project = AddRootProject(kAlpha, 500, "Proj");
  AddRootProject(kAlpha, 501, "Target");
  // The file has one version, with id 700 and number 3. An activity that refers to 700 can show
  // "Version 3", while 799 matches no version and gives "Version Unknown".
  AddFile(project, 600, "main.cpp", {{700, 3}});
  CChangeSet* set = AddChangeSet(AddCategory(kAlpha, 1, "Release"), 10, "Fix");
  const CTextCase cases[] = {
      {"check-in of version 3", kActivityCheckInFile, false, "main.cpp (Version 3)"},
      {"check-in of a removed version", kActivityCheckInFile, false, "main.cpp (Version Unknown)"},
      {"another user's workspace merge", kActivityMerge, false, "Workspace merged into Target"},
      {"own workspace merge", kActivityMerge, false, "Source merged into Target"},
      {"add tree", kActivityAddProjectTree, false, "Proj\\tree"},
      {"add project", kActivityAddProject, false, "Proj"},
      {"add project nested", kActivityAddProject, true, "Proj"},
      {"add file", kActivityAddFile, false, "Proj\\main.cpp"},
      {"add file nested", kActivityAddFile, true, "main.cpp"},
      {"delete", kActivityDeleteFile, false, "recorded"},
  };
  int64_t id = 1000;
  for (const CTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids rise in the order of the cases, and a nested case uses two, the outer one first. The
    // seventh case, for example, gets 1007 for the outer activity and 1008 for the nested one.
    CChangeSetActivity* top = AddActivity(set, ++id, c.nested ? kActivityAddProject : c.kind, "recorded");
    CChangeSetActivity* activity = top;
    if (c.nested) {
      // The outer activity names the same project as the nested one. A file added below it is
      // therefore shown as "main.cpp", where the same file at the top level reads "Proj\main.cpp".
      top->projectId = 500;
      activity = AddChild(top, ++id, c.kind, "recorded");
    }
    // What this field refers to depends on the kind: the file 600 for an added file, the project
    // 500 for the others, and for a check-in it is overwritten below with the version id.
    activity->projectId = c.kind == kActivityAddFile ? 600 : 500;
    // Only the last folder of the path is shown, after the project's name, and the closing
    // backslash does not count as an empty folder: the text becomes "Proj\tree".
    if (c.kind == kActivityAddProjectTree) activity->SetPath("C:\\work\\tree\\");
    if (c.kind == kActivityCheckInFile) {
      activity->fileId = 600;
      activity->projectId = std::string(c.name).find("removed") != std::string::npos ? 799 : 700;
    }
    if (c.kind == kActivityMerge) {
      // The value is the target project, 501, shown as "Target". The id is the user: for the
      // current user the recorded name "Source" appears in the text, for another user the plain
      // word "Workspace" stands in its place.
      activity->mergeData.value = 501;
      activity->mergeData.texts[0] = "Source";
      activity->mergeData.firstValue = 3;
      activity->mergeData.id = std::string(c.name).find("another") != std::string::npos ? kOtherUser : kUserId;
    }
  }
  CChangeSetDisplayControl& tree = Tree();
  CChangeSetDisplayControlEntry* fix = ExpandedFix(tree, "Alpha");
  ASSERT_NE(fix, nullptr);
  ASSERT_EQ(Children(fix).size(), std::size(cases));
  std::vector<CChangeSetDisplayControlEntry*> byId(Children(fix));
  // The tree shows activities in its own order, so they are put back in id order to line up with
  // the cases. Outer ids rise with the case index, which makes byId[i] belong to cases[i].
  std::sort(byId.begin(), byId.end(),
            [](auto* a, auto* b) { return a->GetActivity()->GetEntityId() < b->GetActivity()->GetEntityId(); });
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    CChangeSetDisplayControlEntry* entry = byId[i];
    // For a nested case the text under test is that of the single child, which exists only after
    // the outer entry is expanded.
    if (cases[i].nested) {
      Expand(tree, entry);
      ASSERT_EQ(Children(entry).size(), 1U);
      entry = Children(entry).front();
    }
    EXPECT_EQ(ToQString(entry->GetText()).toStdString(), cases[i].expected);
  }
}

TEST_F(ChangeSetDisplayTest, SortingByNaturalNamesTimesAndFullTexts) {
  // Numbers within names compare by value, giving 2, 9, 10. A character-by-character comparison
  // would put "Release 10" first, and the ids run the opposite way, so neither can pass by
  // accident.
  for (const auto& [id, name] : std::vector<std::pair<int64_t, std::string>>{
           {1, "Release 10"}, {2, "Release 9"}, {3, "Release 2"}}) {
    AddCategory(kAlpha, id, name);
  }
  CChangeSet* set = AddChangeSet(AddCategory(kBeta, 5, "Only"), 20, "Fix");
  // The file c.txt is a day earlier than kTime and comes first. The other two share the default
  // time and are ordered by text, although b.txt was added first and has the lower id.
  AddActivity(set, 201, kActivityDeleteFile, "b.txt");
  AddActivity(set, 202, kActivityDeleteFile, "a.txt");
  AddActivity(set, 203, kActivityDeleteFile, "c.txt", kUserId, kTime - kDay);
  CChangeSetDisplayControl& tree = Tree();
  EXPECT_TRUE(Fill(tree));
  EXPECT_EQ(ItemTexts(Root(tree, "Alpha")), (std::vector<std::string>{"Release 2", "Release 9", "Release 10"}));
  CChangeSetDisplayControlEntry* only = ChildNamed(Root(tree, "Beta"), "Only");
  Expand(tree, only);
  CChangeSetDisplayControlEntry* fix = ChildNamed(only, "Fix");
  Expand(tree, fix);
  EXPECT_EQ(ItemTexts(fix), (std::vector<std::string>{"c.txt", "a.txt", "b.txt"}));

  EXPECT_EQ(ToQString(fix->GetFullText()).toStdString(), "Beta/Only/Fix");
  // The change set is altered in place after the fill. The entry's full text follows without a
  // refill, because it is built from the change set when asked for.
  set->workItemId = 4;
  set->workItemNumber = 12;
  set->workItemText = "Crash";
  EXPECT_TRUE(CChangeSetDisplayControl::SetWorkItemDisplayText(set));
  EXPECT_EQ(ToQString(set->displayText).toStdString(), "(12) Crash");
  // Once it is a work item, the display text leads, the database follows and the category is no
  // longer part of the text.
  EXPECT_EQ(ToQString(fix->GetFullText()).toStdString(), "(12) Crash/Beta");

  CCoreList list;
  std::vector<CChangeSetDisplayControlEntry*> activities = Children(fix);
  // Added from last to first as b, a, c, so the list does not start out in the expected order.
  // SortEntryList goes by text alone: c.txt ends up last here although its earlier time puts it
  // first in the tree.
  for (auto it = activities.rbegin(); it != activities.rend(); ++it) ASSERT_TRUE(list.AddTail(*it));
  EXPECT_TRUE(tree.SortEntryList(&list));
  std::vector<std::string> sorted;
  for (CCoreListElement* element = list.MoveFirst(); element != nullptr; element = element->GetNext()) {
    sorted.push_back(ToQString(static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload())->GetText())
                         .toStdString());
  }
  EXPECT_EQ(sorted, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(ChangeSetDisplayTest, RepliesAsTheDataLayerGivesThem) {
  // Together with the status for the file access check below, this leaves the ids 996 to 999
  // without a name. The entries must then fall back to what the activity itself records.
  m_peer.AnswerStatus(ToWire(ETransactionType::kListProjectAncestors), 0);
  CChangeSet* set = AddChangeSet(AddCategory(kAlpha, 1, "Release"), 10, "Fix");
  CChangeSet* empty = AddChangeSet(m_client->FindDatabaseInterface(kAlpha)->GetCategories().Find(1), 11, "Empty");
  AddActivity(set, 101, 0, "kind zero");
  AddActivity(set, 102, 11, "kind eleven");
  AddActivity(set, 103, kActivityAddProject, "\\Gone")->projectId = 999;
  AddActivity(set, 104, kActivityMerge, "merge recorded")->mergeData.value = 998;
  // An added tree whose project is not found takes the database's name in front of its last
  // folder, hence "Alpha\tree".
  AddActivity(set, 105, kActivityAddProjectTree, "C:\\x\\tree")->projectId = 997;
  AddActivity(set, 106, kActivityCheckInFile, "\\Lost.txt")->fileId = 996;
  m_peer.AnswerStatus(ToWire(ETransactionType::kCheckFileProjectAccess), 0);
  CChangeSetDisplayControl& tree = Tree();
  CChangeSetDisplayControlEntry* fix = ExpandedFix(tree, "Alpha");
  std::vector<std::string> texts = ItemTexts(fix);
  // Order is not the subject here, so the texts are sorted. Capitals come before the backslash and
  // the backslash before small letters, which gives the order expected below.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Alpha\\tree", "\\Gone", "\\Lost.txt", "kind eleven", "kind zero",
                                             "merge recorded"}));
  for (CChangeSetDisplayControlEntry* entry : Children(fix)) {
    int32_t image = 0;
    int32_t selected = 0;
    entry->GetImages(image, selected);
    // Kinds 0 and 11 have no text rule of their own: they show the recorded text and share the
    // picture pair 2 and 3.
    if (entry->GetActivity()->kind == 0 || entry->GetActivity()->kind == 11) {
      EXPECT_EQ(image, 2);
      EXPECT_EQ(selected, 3);
    }
  }
  CChangeSetDisplayControlEntry* emptyEntry = ChildNamed(static_cast<CChangeSetDisplayControlEntry*>(fix->GetParent()), "Empty");
  ASSERT_NE(emptyEntry, nullptr);
  // With no activities there is nothing to expand, so the item must not be forced to show an
  // expander.
  EXPECT_NE(emptyEntry->GetItemHandle()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(empty->workItemId, -1);
  EXPECT_FALSE(emptyEntry->IsWorkItemChangeSet());
  // A change set with work item id -1 is not a work item. The call reports false and the entry
  // keeps the plain name.
  EXPECT_FALSE(CChangeSetDisplayControl::SetWorkItemDisplayText(empty));
  EXPECT_EQ(ToQString(emptyEntry->GetText()).toStdString(), "Empty");
}

TEST_F(ChangeSetDisplayTest, AssociationsAreShownOnceBelowARoot) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* a = AddChangeSet(release, 10, "A");
  CChangeSet* b = AddChangeSet(release, 11, "B");
  AddActivity(a, 100, kActivityDeleteFile, "\\P\\a.txt");
  AddActivity(b, 110, kActivityDeleteFile, "\\P\\b.txt");
  // The association is mutual, so following it without a limit would nest A below B below A and so
  // on. B appears below A, but when B is expanded there it lists its own file and does not lead
  // back to A.
  Associate(a, {11});
  Associate(b, {10});
  CChangeSetDisplayControl& tree = Tree();
  EXPECT_TRUE(Fill(tree));
  CChangeSetDisplayControlEntry* releaseEntry = ChildNamed(Root(tree, "Alpha"), "Release");
  CChangeSetDisplayControlEntry* aEntry = ChildNamed(releaseEntry, "A");
  Expand(tree, aEntry);
  // Activities come before associated change sets, and an associated one is named with its
  // category, as "Release/B".
  EXPECT_EQ(ItemTexts(aEntry), (std::vector<std::string>{"\\P\\a.txt", "Release/B"}));
  CChangeSetDisplayControlEntry* bBelow = ChildNamed(aEntry, "Release/B");
  ASSERT_NE(bBelow, nullptr);
  EXPECT_EQ(bBelow->GetKind(), kEntryAssociatedChangeSet);
  Expand(tree, bBelow);
  EXPECT_EQ(ItemTexts(bBelow), std::vector<std::string>{"\\P\\b.txt"});
  bBelow->GetItemHandle()->setExpanded(true);
  EXPECT_TRUE(SaveScreenshot(tree, "change-set-tree-associations"));

  // Without a category there is no "category/name" text to build, and the result is empty instead
  // of just the name.
  CChangeSet loose;
  loose.name = "Loose";
  EXPECT_EQ(ToQString(CChangeSetDisplayControl::AssociatedText(&loose)).toStdString(), "");
}

TEST_F(ChangeSetDisplayTest, TheSearchReachesTheTreeThroughItsInterface) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  AddCategory(kAlpha, 2, "Fix", release);
  AddCategory(kAlpha, 3, "Archive");
  CChangeSetDisplayControl& tree = Tree();
  EXPECT_TRUE(Fill(tree));
  // From here the calls go through the interface type, as the search makes them, so entries come
  // back as base entries and their kind has to be asked for.
  CChangeSetTreeInterface& search = tree;
  CCoreList categories;
  EXPECT_TRUE(search.CollectCategoryEntries(&categories));
  std::vector<std::string> texts;
  for (CCoreListElement* element = categories.MoveFirst(); element != nullptr; element = element->GetNext()) {
    auto* entry = static_cast<CBaseTreeControlEntry*>(element->GetPayload());
    EXPECT_EQ(search.GetEntryKind(entry), kEntryCategory);
    texts.push_back(ToQString(search.GetEntryMatchText(entry)).toStdString());
  }
  // A category is followed by its subcategories before the next sibling, and the order is not
  // alphabetical. The database is set off by a slash, nested categories by three bars.
  EXPECT_EQ(texts, (std::vector<std::string>{"Alpha/Release", "Alpha/Release|||Fix", "Alpha/Archive"}));
  // Index 1 is Fix, the nested category in the list above. Its parent is a category too, which
  // would not hold for Release, whose parent is the database.
  auto* fix = static_cast<CBaseTreeControlEntry*>(categories.GetAt(1));
  EXPECT_EQ(search.GetEntryKind(search.GetEntryParent(fix)), kEntryCategory);
  EXPECT_TRUE(search.SelectAndShowEntry(fix));
  EXPECT_EQ(tree.GetSelectedEntry(), fix);
  CCoreList roots;
  // The change sets of this tree would hang below categories, none at the root, so there is
  // nothing to collect and the call reports false.
  EXPECT_FALSE(search.CollectRootChangeSetEntries(&roots));
}

TEST_F(ChangeSetDisplayTest, EveryPictureCellIsDrawn) {
  ASSERT_TRUE(CThemePictures::SvgSupported());
  // The strip can be fetched only once the pictures are registered.
  RegisterHistoryPictures();
  const QImage strip = CResourceImages::Bitmap(kPictureChangeSetTree);
  ASSERT_EQ(strip.width(), 16 * kChangeSetTreeCells);
  for (int cell = 0; cell < kChangeSetTreeCells; ++cell) {
    SCOPED_TRACE(cell);
    // Each cell of 16 by 16 pixels is tested alone, so one undrawn picture is reported by its
    // index and not hidden by its neighbours.
    EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 16, 0, 16, 16)));
  }
}

TEST_F(ChangeSetDisplayTest, NoDataTextOnAnEmptyTree) {
  CChangeSetDisplayControl& tree = Tree();
  // Without a data manager the fill reports false, and the tree shows its message across the width
  // of the viewport.
  tree.SetDataManager(nullptr);
  EXPECT_FALSE(Fill(tree));
  CChangeSetDisplayControlNoDataText* text = tree.GetNoDataText();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(ToQString(text->GetText()).toStdString(), "There are no Change Set items to display.");
  EXPECT_EQ(text->geometry().top(), 0);
  EXPECT_EQ(text->width(), tree.viewport()->width());
  EXPECT_TRUE(SaveScreenshot(tree, "change-set-tree-no-data"));
  AddCategory(kAlpha, 1, "Release");
  tree.SetDataManager(m_client.get());
  EXPECT_TRUE(Fill(tree));
  // A fill that finds entries must take the message away again, not merely hide it behind them.
  EXPECT_EQ(tree.GetNoDataText(), nullptr);

  CChangeSetDisplayControl& workItems = NewTree();
  auto* item = new CChangeSet();
  item->name = "Item";
  ASSERT_TRUE(workItems.ShowWorkItemChangeSet(item));
  TestGuiEnvironment().RunPending();
  CChangeSetDisplayControl& empty = NewTree();
  empty.SetDataManager(nullptr);
  auto* other = new CChangeSet();
  ASSERT_TRUE(empty.ShowWorkItemChangeSet(other));
  TestGuiEnvironment().RunPending();
  // Emptying the tree is followed by an explicit update of the message. The tree remembers that it
  // was showing a work item, so the wording differs from the general one above.
  ASSERT_TRUE(empty.DeleteAllEntries());
  empty.UpdateNoDataText();
  ASSERT_NE(empty.GetNoDataText(), nullptr);
  EXPECT_EQ(ToQString(empty.GetNoDataText()->GetText()).toStdString(), "There is no activity for the Veltmark item.");
}

// Regression: every entry whose change set had no category freed it, and a
// kind-5 entry of an uncategorised associated change set freed a data-layer
// record.
TEST_F(ChangeSetDisplayTest, OnlyTheOwningRootEntryDestroysItsChangeSet) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* categorised = AddChangeSet(release, 10, "Fix");
  // Lives on the stack, so an entry that tried to delete it would corrupt memory. The one from
  // AddChangeSet belongs to the data layer and must outlive the entries as well.
  CChangeSet uncategorised;
  uncategorised.name = "Loose";
  CChangeSetDisplayControl& tree = Tree();
  EXPECT_TRUE(Fill(tree));
  CChangeSetDisplayControlEntry* fix = ChildNamed(ChildNamed(Root(tree, "Alpha"), "Release"), "Fix");
  ASSERT_NE(fix, nullptr);
  CChangeSetDisplayControlEntry* loose = tree.AddAssociatedChangeSetEntry(&uncategorised, fix);
  ASSERT_NE(loose, nullptr);
  EXPECT_FALSE(loose->OwnsChangeSet());
  EXPECT_FALSE(fix->OwnsChangeSet());

  // Handed over to the tree by AddRootChangeSet and not deleted here. This root entry is the one
  // that owns its change set, so clearing the tree destroys it.
  auto* owned = new CChangeSet();
  owned->name = "Work item";
  ASSERT_TRUE(tree.AddRootChangeSet(owned));
  TestGuiEnvironment().RunPending();
  EXPECT_TRUE(tree.DeleteAllEntries());
  // Reading both names after the entries are gone shows that the two records the tree did not own
  // are still alive.
  EXPECT_EQ(categorised->name, CCoreString("Fix"));
  EXPECT_EQ(uncategorised.name, CCoreString("Loose"));
}

// Regression: a tree kept pointing to categories and change sets that a
// reload by another tree had freed.
TEST_F(ChangeSetDisplayTest, ATreeRefillsAfterAnotherReloadedTheChangeSets) {
  BuildReleaseFix();
  CChangeSetDisplayControl& first = Tree();
  CChangeSetDisplayControl& second = NewTree();
  EXPECT_TRUE(Fill(first));
  EXPECT_TRUE(Fill(second));
  // Kept across the reload on purpose: afterwards the entry still exists, but the category it
  // points to does not.
  CChangeSetDisplayControlEntry* release = ChildNamed(Root(second, "Beta"), "Release");
  ASSERT_NE(release, nullptr);
  // The reloaded list is empty for Beta, which is why Release is expected to be missing at the
  // end.
  m_peer.Answer(ToWire(ETransactionType::kListChangeSetCategories),
                {ToWire(ETransactionType::kListChangeSetCategoriesReply), client_test::Bytes(8, 0)});
  ASSERT_TRUE(m_client->SelectDatabase(kBeta));
  const uint64_t generation = m_client->GetChangeSetGeneration();
  (void)m_client->ReloadChangeSets();
  EXPECT_NE(m_client->GetChangeSetGeneration(), generation);
  // The changed generation tells the tree that its entries are out of date. It must refuse the
  // expansion without touching the freed category, and refill in the pending work. From then on
  // the release pointer may not be used.
  EXPECT_FALSE(second.RequestExpansion(release));
  TestGuiEnvironment().RunPending();
  EXPECT_NE(Root(second, "Beta"), nullptr);
  EXPECT_EQ(ChildNamed(Root(second, "Beta"), "Release"), nullptr);
}

}  // namespace
}  // namespace history_test
