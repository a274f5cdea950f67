#pragma once
// The fixture of the browser's tests without a server: the entities of
// ProjectTreeTest (a data manager that never connects, database "Main"),
// a project view over them without a frame, and verbs that show the
// database and projects as tree entries the way the view's requests do.
//
// Thread safety: the test's thread.

#include <gtest/gtest.h>

#include <memory>

#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProjectView.h"
#include "client/data/AccumulationDataEntity.h"
#include "support/ProjectTreeFixture.h"

namespace browser_test {

class BrowserTest : public client_test::ProjectTreeTest {
 protected:
  BrowserTest() {
    RegisterBrowserStrings();
    (void)RegisterBrowserPictures();
    view = std::make_unique<CProjectView>();
    view->resize(300, 400);
  }
  ~BrowserTest() override { view.reset(); }

  // Totals fetched with these counts.
  static void Totals(CProjectEntity* project, int32_t files, int32_t byAll, int32_t byMe, int32_t fifth = 0) {
    project->totals = std::make_unique<CAccumulationDataEntity>();
    project->totals->fileCount = files;
    project->totals->checkedOutByAllUsers = byAll;
    project->totals->checkedOutByCurrentUser = byMe;
    project->totals->fifthTotal = fifth;
  }

  // The database's top-level entry.
  CProjectTreeControlEntry* DatabaseEntry(CDatabaseInterface& db) {
    auto entry = std::make_unique<CProjectTreeControlEntry>();
    entry->SetOwnerView(view.get());
    entry->SetDatabase(&db);
    EXPECT_NE(view->GetTree().InsertEntry(entry.get(), nullptr, db.GetName(), nullptr), nullptr);
    return entry.release();
  }
  CProjectTreeControlEntry* Show(CProjectEntity* project, CProjectTreeControlEntry* parent) {
    EXPECT_NE(view->GetTree().AddProjectEntry(project, parent), nullptr);
    return view->GetTree().FindProjectEntry(project);
  }

  std::unique_ptr<CProjectView> view;
};

}  // namespace browser_test
