/*
 * Builds the entities, trees and lookups that the tree tests share. SetUp logs in and empties the
 * peer's request log; the Add helpers then pass each entity to its owner by unique_ptr and return
 * a borrowed raw pointer. Owners come before what they hold, since a helper needs the owner's
 * pointer or the id of a logged-in database. Trees come from NewTree, live in m_trees and are
 * rebuilt by Fill, which also runs the pending work. Children, ItemTexts and ChildNamed then read
 * the result back, from the entry list or from the Qt items.
 */
#pragma once
// The fixture of the change-set views' tests: a real data manager logged in
// against a scripted peer with two online databases, Alpha (7) and Beta (8),
// whose categories, change sets, activities, projects and files the tests
// build in memory through the data layer's public operations (loaded flags
// set, so that nothing is fetched unless a test scripts it), and a
// change-set tree on that data manager.
//
// Thread safety: the test's thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/ChangeSetDisplayControl.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiText.h"
#include "support/ClientPeerLogIn.h"
#include "support/gui/TestGuiEnvironment.h"

namespace history_test {

inline constexpr int64_t kAlpha = 7;
inline constexpr int64_t kBeta = 8;
inline constexpr int64_t kOtherUser = 77;
// A day in ticks of 100 nanoseconds: 86,400 seconds times 10,000,000.
inline constexpr QVFileTime kDay = 864000000000LL;
inline constexpr QVFileTime kTime = 133000000000000000LL;

class ChangeSetTreeTest : public ::testing::Test, protected client_test::CClientPeerSession {
 protected:
  // The hook runs between session start and log-in because Client() may return a data manager that
  // the hook has just made. The log-in's own requests are cleared last, so a test counts from
  // zero.
  void SetUp() override {
    RegisterHistoryStrings();
    StartSession();
    AfterSessionStart();
    LogInToOnlineDatabases(Client(), {{kAlpha, "Alpha"}, {kBeta, "Beta"}});
    m_peer.ClearRequests();
  }
  // Each tree was given a raw pointer to the data manager, so the trees go before the session
  // ends.
  void TearDown() override {
    m_trees.clear();
    StopSession();
  }

  // Between the session's start and the log-in: where a fixture makes a
  // data manager of its own.
  virtual void AfterSessionStart() {}
  // The data manager the entities and trees use; it logs in at SetUp.
  virtual CDataManager& Client() { return *m_client; }
  CDatabaseInterface* Db(int64_t id) { return Client().FindDatabaseInterface(id); }

  // Adds a category that counts as loaded. Only the parent's id is stored here, -1 for a root
  // category, so LinkTree has to follow the add to turn ids into links, and the entries are
  // recounted after that.
  CChangeSetCategory* AddCategory(int64_t database, int64_t id, const std::string& name,
                                  CChangeSetCategory* parent = nullptr, int32_t kind = 0) {
    auto category = std::make_unique<CChangeSetCategory>();
    category->SetEntityId(id);
    category->name = name.c_str();
    category->databaseId = database;
    category->databaseInterface = Db(database);
    category->parentId = parent != nullptr ? parent->GetEntityId() : -1;
    category->kind = kind;
    category->changeSetsLoaded = 1;
    category->creationTime = kTime;
    // Taken before the move, which leaves the unique_ptr null.
    CChangeSetCategory* raw = category.get();
    EXPECT_TRUE(Db(database)->GetCategories().Add(std::move(category)));
    Db(database)->GetCategories().LinkTree();
    raw->RecountEntries();
    return raw;
  }
  // The set is marked as loaded even while it is empty, so that showing it needs no answer from
  // the peer.
  static CChangeSet* AddChangeSet(CChangeSetCategory* category, int64_t id, const std::string& name) {
    auto set = std::make_unique<CChangeSet>();
    set->SetEntityId(id);
    set->name = name.c_str();
    set->activitiesLoaded = 1;
    set->creationTime = kTime;
    CChangeSet* raw = set.get();
    EXPECT_TRUE(category->AddChangeSet(std::move(set)));
    return raw;
  }
  // Shared by AddActivity and AddChild, which differ in the owner they hand the result to.
  static std::unique_ptr<CChangeSetActivity> MakeActivity(int64_t id, int32_t kind, const std::string& path,
                                                          int64_t user, QVFileTime time) {
    auto activity = std::make_unique<CChangeSetActivity>();
    activity->SetEntityId(id);
    activity->kind = kind;
    activity->SetPath(path.c_str());
    activity->userId = user;
    activity->time = time;
    return activity;
  }
  // By default the activity belongs to the logged-in user and happens at kTime. The loaded flag is
  // set again after the add, so this also works on a change set that AddChangeSet did not make.
  static CChangeSetActivity* AddActivity(CChangeSet* set, int64_t id, int32_t kind, const std::string& path,
                                         int64_t user = client_test::kUserId, QVFileTime time = kTime) {
    auto activity = MakeActivity(id, kind, path, user, time);
    CChangeSetActivity* raw = activity.get();
    EXPECT_TRUE(set->AddActivity(std::move(activity)));
    set->activitiesLoaded = 1;
    return raw;
  }
  static CChangeSetActivity* AddChild(CChangeSetActivity* parent, int64_t id, int32_t kind, const std::string& path,
                                      int64_t user = client_test::kUserId, QVFileTime time = kTime) {
    auto activity = MakeActivity(id, kind, path, user, time);
    CChangeSetActivity* raw = activity.get();
    EXPECT_TRUE(parent->AddChildActivity(std::move(activity)));
    return raw;
  }
  // The project is created a day before kTime, so it is older than an activity with the default
  // time. AddRootProject takes ownership first; RegisterProject then gets the raw pointer.
  CProjectEntity* AddRootProject(int64_t database, int64_t id, const std::string& name) {
    auto root = Db(database)->NewProjectEntity(name.c_str(), kTime - kDay, "");
    root->SetEntityId(id);
    root->loaded = 1;
    CProjectEntity* raw = root.get();
    EXPECT_TRUE(Db(database)->AddRootProject(std::move(root)));
    Db(database)->RegisterProject(raw);
    return raw;
  }
  // Each pair is a version's entity id and its version number: {{500, 1}, {501, 2}} gives two
  // versions. They are attached while the file is still owned here, so the project receives it
  // complete.
  static CFileEntity* AddFile(CProjectEntity* project, int64_t id, const std::string& name,
                              const std::vector<std::pair<int64_t, int32_t>>& versions = {}) {
    auto file = std::make_unique<CFileEntity>();
    file->SetEntityId(id);
    file->name = name.c_str();
    CFileEntity* raw = file.get();
    for (const auto& [versionId, number] : versions) {
      auto version = std::make_unique<CFileVersionEntity>();
      version->SetEntityId(versionId);
      version->versionNumber = number;
      EXPECT_TRUE(raw->AddVersionEntity(std::move(version)));
    }
    EXPECT_TRUE(project->AddFileEntity(std::move(file)));
    return raw;
  }

  // A tree on the data manager, created, 420 x 320 and shown.
  CChangeSetDisplayControl& Tree() {
    // Made on first use and then reused; trees added later by NewTree go behind it, so the front
    // stays the same tree.
    if (m_trees.empty()) NewTree();
    return *m_trees.front();
  }
  // The returned reference stays valid while m_trees grows, as the vector moves the pointers and
  // not the trees. It ends with TearDown.
  CChangeSetDisplayControl& NewTree() {
    auto tree = std::make_unique<CChangeSetDisplayControl>();
    EXPECT_TRUE(tree->CreateControl());
    tree->SetDataManager(&Client());
    tree->resize(420, 320);
    tree->show();
    m_trees.push_back(std::move(tree));
    return *m_trees.back();
  }
  // RefillTree's own result is checked apart from the fill's outcome, which is read only after the
  // pending work has run.
  bool Fill(CChangeSetDisplayControl& tree) {
    EXPECT_TRUE(tree.RefillTree());
    TestGuiEnvironment().RunPending();
    return tree.GetLastFillResult();
  }
  bool Fill() { return Fill(Tree()); }
  // A null entry fails the test but leaves only this helper, so the caller continues after it.
  static void Expand(CChangeSetDisplayControl& tree, CChangeSetDisplayControlEntry* entry) {
    ASSERT_NE(entry, nullptr);
    tree.RequestExpansion(entry);
    TestGuiEnvironment().RunPending();
  }

  // Follows the entry's own list, whose order need not be that of the Qt items; ItemTexts is the
  // one to use for what the user sees.
  static std::vector<CChangeSetDisplayControlEntry*> Children(CChangeSetDisplayControlEntry* entry) {
    std::vector<CChangeSetDisplayControlEntry*> children;
    if (entry == nullptr) return children;
    for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      children.push_back(static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload()));
    }
    return children;
  }
  // The texts of the entry's items in the tree's order.
  static std::vector<std::string> ItemTexts(CChangeSetDisplayControlEntry* entry) {
    std::vector<std::string> texts;
    // An entry without a Qt item gives an empty list, just like one without children, so an empty
    // result alone does not tell them apart.
    if (entry == nullptr || entry->GetItemHandle() == nullptr) return texts;
    for (int i = 0; i < entry->GetItemHandle()->childCount(); ++i) {
      texts.push_back(entry->GetItemHandle()->child(i)->text(0).toStdString());
    }
    return texts;
  }
  // Takes the first exact match, with case. A null entry has no children and gives null, so
  // lookups can be nested without a check in between.
  static CChangeSetDisplayControlEntry* ChildNamed(CChangeSetDisplayControlEntry* entry, const std::string& text) {
    for (CChangeSetDisplayControlEntry* child : Children(entry)) {
      if (ToQString(child->GetText()).toStdString() == text) return child;
    }
    return nullptr;
  }

  std::vector<std::unique_ptr<CChangeSetDisplayControl>> m_trees;
};

}  // namespace history_test
