// The file status search's matching over files in memory (holders,
// creators, creation times, local copies in a temporary working folder)
// and the rules of the Checked Out boxes.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/browser/FileStatusSearchCriteria.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "support/TemporaryFolder.h"

namespace {

// Checks the search's matching on five files built in memory and the rules that tie the Checked
// Out boxes together, with no server or window. SetUp gives the files different mixes of holder,
// creator, age and local copy, so the names that pass tell which condition decided. Found joins
// those names in insertion order, and the table of cases compares the joined string. Cases start
// from NoCriterion, or from the default criteria where Checked Out is wanted.
class FileStatusSearchCriteriaTest : public testing::Test {
 protected:
  void SetUp() override {
    m_project.effectiveWorkingFolder = m_work.GetPathString();
    Add("a.txt", 0, -1, 7, 100);
    Add("b.txt", 1, 7, 7, 100);
    Add("c.txt", 1, 8, 8, 100);
    Add("d.dat", 0, -1, 8, 300);
    // Apart from its name and the deleted mark this file equals a.txt, so its absence from the
    // expected strings shows that deleted files are left out.
    Add("e.txt", 0, -1, 7, 100)->deleted = 1;
    // The one local copy in the folder. The files have no versions, so it can match none and c.txt
    // counts as edited, while the others count as missing.
    std::ofstream(m_work.PathOf("c.txt")) << "a copy that no version has";
  }
  CFileEntity* Add(const char* name, uint8_t checkedOut, int64_t holder, int64_t creator, QVFileTime created) {
    auto file = std::make_unique<CFileEntity>();
    file->name = name;
    file->checkedOut = checkedOut;
    file->holderId = holder;
    file->creatorId = creator;
    file->creationTime = created;
    file->project = &m_project;
    m_files.push_back(std::move(file));
    // The pointer stays valid when the vector grows, because the vector moves the unique_ptr and
    // not the file.
    return m_files.back().get();
  }
  // The names that match, in order.
  std::string Found(const CFileStatusSearchCriteria& criteria) {
    std::string found;
    for (const auto& file : m_files) {
      if (MatchesCriteria(file.get(), criteria, 1000)) found += std::string(file->name.GetBuffer()) + " ";
    }
    return found;
  }

  CTemporaryFolder m_work{"status-search"};
  CProjectEntity m_project;
  std::vector<std::unique_ptr<CFileEntity>> m_files;
};

CFileStatusSearchCriteria NoCriterion() {
  CFileStatusSearchCriteria c;
  c.checkedOut = c.edited = c.notEdited = false;
  return c;
}

TEST_F(FileStatusSearchCriteriaTest, EachCriterionAndTheUserFilter) {
  struct CCase {
    const char* what;
    CFileStatusSearchCriteria criteria;
    const char* found;
  };
  std::vector<CCase> cases;
  cases.push_back({"no criterion: the name alone", NoCriterion(), "a.txt b.txt c.txt d.dat "});
  {
    CFileStatusSearchCriteria c = NoCriterion();
    c.pattern = "*.txt";
    cases.push_back({"the pattern", c, "a.txt b.txt c.txt "});
  }
  {
    CFileStatusSearchCriteria c = NoCriterion();
    c.checkedOut = c.edited = true;
    cases.push_back({"checked out and edited: a differing copy or none", c, "b.txt c.txt "});
  }
  {
    CFileStatusSearchCriteria c = NoCriterion();
    // b.txt is checked out without a copy, so it passes here and under Edited alike. c.txt has a
    // differing copy and drops out.
    c.checkedOut = c.notEdited = true;
    cases.push_back({"checked out, not edited: no copy still counts", c, "b.txt "});
  }
  {
    CFileStatusSearchCriteria c;
    c.userId = 7;
    cases.push_back({"checked out by user 7", c, "b.txt "});
  }
  {
    CFileStatusSearchCriteria c = NoCriterion();
    c.notCheckedOut = true;
    cases.push_back({"not checked out, no version: every user passes", c, "a.txt d.dat "});
  }
  {
    CFileStatusSearchCriteria c = NoCriterion();
    c.missing = true;
    cases.push_back({"missing copies", c, "a.txt b.txt d.dat "});
  }
  {
    CFileStatusSearchCriteria c = NoCriterion();
    c.fileDate = c.dateAdded = true;
    // With the limit at 200, d.dat (created at 300 by user 8) passes; the files created at 100 do
    // not.
    c.limit = 200;
    c.userId = 8;
    cases.push_back({"added at or after the limit by the user", c, "d.dat "});
  }
  {
    CFileStatusSearchCriteria c = NoCriterion();
    // a.txt was created at 100, before the limit, but passes as not checked out; having no
    // version, it is not held back by user 8. b.txt and c.txt are old and checked out, so neither
    // condition takes them.
    c.fileDate = c.dateAdded = c.notCheckedOut = true;
    c.limit = 200;
    c.userId = 8;
    cases.push_back({"earlier files only through a status criterion", c, "a.txt d.dat "});
  }
  {
    // Regression: File Date with Checked Out matched files nobody held.
    CFileStatusSearchCriteria c;
    c.fileDate = c.dateAdded = true;
    c.limit = 0;
    cases.push_back({"file date with checked out: only checked-out files", c, "b.txt c.txt "});
    // The earlier case holds its own copy of the criteria, so changing c here affects just the
    // next one.
    c.userId = 8;
    cases.push_back({"file date with checked out: of the chosen user", c, "c.txt "});
  }
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Found(c.criteria), c.found);
  }
  EXPECT_FALSE(MatchesCriteria(nullptr, NoCriterion(), 0));
}

TEST(FileStatusSearchCheckRulesTest, TheSubBoxesFollowCheckedOutAndOneStaysChecked) {
  CCheckedOutBoxes boxes;
  boxes.checkedOut = false;
  ApplyCheckRules(boxes, ECheckedOutBox::kCheckedOut);
  EXPECT_FALSE(boxes.edited);
  EXPECT_FALSE(boxes.notEdited);
  EXPECT_FALSE(boxes.SubBoxesEnabled());
  boxes.checkedOut = true;
  ApplyCheckRules(boxes, ECheckedOutBox::kCheckedOut);
  EXPECT_TRUE(boxes.edited);
  EXPECT_TRUE(boxes.notEdited);
  // Clearing Edited leaves Not Edited on. Clearing that one too turns Edited back on, so Checked
  // Out keeps at least one sub-box.
  boxes.edited = false;
  ApplyCheckRules(boxes, ECheckedOutBox::kEdited);
  EXPECT_TRUE(boxes.notEdited);
  boxes.notEdited = false;
  ApplyCheckRules(boxes, ECheckedOutBox::kNotEdited);
  EXPECT_TRUE(boxes.edited);
}

}  // namespace
