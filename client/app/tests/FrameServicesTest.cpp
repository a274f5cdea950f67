// The frame's services: message boxes, comparisons through the recording
// launcher and project windows, folder checks, names with host,
// association and the staging of viewed files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ClientAppFixture.h"
#include "client/app/ClientStrings.h"
#include "client/app/ViewedFileManager.h"
#include "client/data/ClientDataBase.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/MessageBoxDialog.h"
#include "gui/StaticField.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"

namespace {

using namespace client_app_test;

QString Q(const CCoreString& text) { return ToQString(text); }
CCoreString C(const QString& text) { return FromQString(text, false); }

// A launcher that records each call and whether the views were enabled
// while it ran.
class CRecordingLauncher : public CComparisonLauncher {
 public:
  // One call as the frame made it. The entities are kept as bare addresses in the order of the
  // arguments, so a two-version call has the file at 0, the older version at 1 and the newer at 2.
  // The merge calls with an output text leave the list empty.
  struct Call {
    std::string kind;
    CComparisonRequest request;
    std::vector<const void*> entities;
    bool viewsEnabled = true;
    CCoreString baseTitle;
  };

  // The two text arguments are not kept; a disk comparison is known by its kind and request alone.
  bool CompareDiskFiles(const CComparisonRequest& request, const CCoreString&, const CCoreString&) override {
    return Record("disk", request, {});
  }
  bool CompareWithWorkingCopy(const CComparisonRequest& request, CFileEntity* file) override {
    return Record("local", request, {file});
  }
  bool CompareThreeVersions(const CComparisonRequest& request, CFileEntity* f1, CFileVersionEntity* v1, CFileEntity* f2,
                            CFileVersionEntity* v2, CFileEntity* f3, CFileVersionEntity* v3) override {
    return Record("three", request, {f1, v1, f2, v2, f3, v3});
  }
  bool CompareTwoVersions(const CComparisonRequest& request, CFileEntity* file, CFileVersionEntity* older,
                          CFileVersionEntity* newer) override {
    return Record("two", request, {file, older, newer});
  }
  bool ViewSingleVersion(const CComparisonRequest& request, CFileEntity* file, CFileVersionEntity* version,
                         int32_t) override {
    return Record("single", request, {file, version});
  }
  bool CompareMergeVersions(const CComparisonRequest& request, CFileEntity* f1, CFileVersionEntity* v1, CFileEntity* f2,
                            CFileVersionEntity* v2, CFileEntity* f3, CFileVersionEntity* v3) override {
    return Record("merge", request, {f1, v1, f2, v2, f3, v3});
  }
  bool MergeTwoWay(const CComparisonRequest& request, CMergeDataEntity*, CFileEntity*, CFileVersionEntity*,
                   CFileEntity*, CFileVersionEntity*, CFileEntity*, CFileVersionEntity*, CCoreString&,
                   const CCoreString& baseTitle, int32_t) override {
    Record("merge2", request, {});
    // Record has just pushed this call's entry, so back() is the one the title belongs to.
    calls.back().baseTitle = baseTitle;
    return true;
  }
  bool MergeThreeWay(const CComparisonRequest& request, CMergeDataEntity*, CFileEntity*, CFileVersionEntity*,
                     CFileEntity*, CFileVersionEntity*, CFileEntity*, CFileVersionEntity*, CCoreString&,
                     const CCoreString& baseTitle, int32_t) override {
    Record("merge3", request, {});
    calls.back().baseTitle = baseTitle;
    return true;
  }

  // Set by FrameServicesTest::Frame. Record reads the views through it, so it has to be set before
  // the first comparison.
  CMainFrame* frame = nullptr;
  std::vector<Call> calls;

 private:
  // Notes the call and then runs the request's completion at once, so a comparison is over when
  // the frame's method returns. The state of the views is read before the completion, which makes
  // it the state during the comparison. A missing view counts as not enabled.
  bool Record(const std::string& kind, const CComparisonRequest& request, std::vector<const void*> entities) {
    bool enabled = true;
    for (CBaseView* view : {frame->GetProjectView(), frame->GetFileView()}) {
      enabled = enabled && view != nullptr && view->isEnabled();
    }
    calls.push_back(Call{kind, request, std::move(entities), enabled, {}});
    // The window has closed.
    if (request.completion) request.completion(true);
    return true;
  }
};

// Stands in for the project comparison windows: a run is noted with its kind and captions and
// reported as successful at once. Only the two-way run has times; the others leave both at 0.
class CRecordingProjectWindows : public CProjectComparisonWindows {
 public:
  struct Run {
    std::string kind;
    CProjectComparisonCaptions captions;
    QVFileTime timeA = 0;
    QVFileTime timeB = 0;
  };
  bool RunTwoWay(QWidget*, CProjectEntity*, const CProjectComparisonCaptions& captions, QVFileTime timeA,
                 QVFileTime timeB) override {
    runs.push_back(Run{"two", captions, timeA, timeB});
    return true;
  }
  bool RunTwoWayWithWorkingFolder(QWidget*, CProjectEntity*, const CProjectComparisonCaptions& captions) override {
    runs.push_back(Run{"local", captions, 0, 0});
    return true;
  }
  bool RunThreeWay(QWidget*, CProjectEntity*, CProjectEntity*, const CProjectComparisonCaptions& captions) override {
    runs.push_back(Run{"three", captions, 0, 0});
    return true;
  }
  bool RunDifferenceForPeriod(QWidget*, CProjectEntity*) override {
    runs.push_back(Run{"period", {}, 0, 0});
    return true;
  }
  // Leaves no entry in runs. Both flags are written, so the caller reads a definite "not
  // completed, no refresh" along with the false result.
  bool RunMerge(QWidget*, QVFileTime, CProjectEntity*, CProjectEntity*, CProjectEntity*, const CCoreString&,
                bool* completed, bool* refresh) override {
    *completed = false;
    *refresh = false;
    return false;
  }
  std::vector<Run> runs;
};

// Answers from its public fields, which a test changes to play the user's part. As it starts,
// there are change sets but RunSelection hands back none.
class CRecordingSelection : public CChangeSetSelection {
 public:
  bool HasChangeSets() override { return hasSets; }
  CChangeSet* RunSelection(QWidget*) override { return chosen; }
  CCoreString GetSelectionName() override { return name; }
  bool hasSets = true;
  CChangeSet* chosen = nullptr;
  CCoreString name;
};

// Joins the recording services to the client fixture. The factory holds plain pointers to the
// members below; the base class's TearDown destroys the frame before these members go, so the
// pointers stay good for the frame's whole life.
class FrameServicesTest : public ClientAppTest {
 protected:
  void SetUp() override {
    ClientAppTest::SetUp();
    m_factory.launcher = &m_launcher;
    m_factory.projectWindows = &m_windows;
    m_factory.selection = &m_selection;
    m_project.name = "Proj";
    m_file.name = "a.txt";
    m_file.project = &m_project;
  }
  // To be used here instead of MakeFrame, because the launcher needs the frame before it can
  // record a call.
  CMainFrame& Frame() {
    CMainFrame& frame = MakeFrame();
    m_launcher.frame = &frame;
    return frame;
  }
  // A version of the test's file with its number and check-in day.
  CFileVersionEntity& AddVersion(int32_t number, int day) {
    auto version = std::make_unique<CFileVersionEntity>();
    version->versionNumber = number;
    // Counts whole days of 86400 seconds from a fixed moment, so a higher day is a later check-in:
    // day 3 gives 1700259200.
    version->checkInTime = UnixTimeToFileTime(1700000000 + int64_t{day} * 86400);
    version->file = &m_file;
    // Moving the unique_ptr does not move the version itself, so the reference holds for as long
    // as m_file keeps the version.
    CFileVersionEntity& added = *version;
    EXPECT_TRUE(m_file.AddVersionEntity(std::move(version)));
    return added;
  }
  // Builds the expected title with the same time formatter and flags throughout, so the tests need
  // not spell out a date layout.
  static QString Title(const CFileVersionEntity& version) {
    return QString("Version %1 - %2")
        .arg(version.versionNumber)
        .arg(Q(FormatFileTimeText(version.checkInTime, true, false)));
  }
  [[nodiscard]] const std::vector<CPromptRecord>& Prompts() const {
    return TestGuiEnvironment().ScriptedPrompts().Records();
  }

  CRecordingLauncher m_launcher;
  CRecordingProjectWindows m_windows;
  CRecordingSelection m_selection;
  CProjectEntity m_project;
  CFileEntity m_file;
};

TEST_F(FrameServicesTest, MessageBoxesNeedTextAndCaption) {
  CMainFrame& frame = Frame();
  // An empty text or an empty caption gives 0 without a box; the empty record list below proves
  // that nothing was asked.
  EXPECT_EQ(frame.ShowMessage(nullptr, CCoreString(), kMbIconError), 0);
  EXPECT_EQ(frame.ShowMessageBox(nullptr, "text", CCoreString(), kMbIconError), 0);
  EXPECT_EQ(frame.ShowMessageBox(nullptr, CCoreString(), "caption", kMbIconError), 0);
  EXPECT_TRUE(Prompts().empty());
  // The answer is scripted before the call that opens the box, since that call returns only with
  // an answer.
  TestGuiEnvironment().ExpectMessageBox("Something failed.", kIdYes);
  // Style 20 is the error style 16 plus 4, which asks for Yes and No; the next test shows the
  // buttons of both.
  EXPECT_EQ(frame.ShowMessage(nullptr, "Something failed.", 20), kIdYes);
  ASSERT_EQ(Prompts().size(), 1u);
  EXPECT_EQ(Prompts()[0].caption, "Quindralvestone Client");
  EXPECT_EQ(Prompts()[0].type, 20u);
  TestGuiEnvironment().ExpectMessageBox("The selected versions are identical.", kIdOk);
  EXPECT_EQ(frame.ShowMessageResource(nullptr, kStringVersionsIdentical, kMbIconInformation), kIdOk);
}

// The real box over the frame: each style's icon and buttons.
TEST_F(FrameServicesTest, EachStyleShowsItsIconAndButtons) {
  CMainFrame& frame = Frame();
  struct Case {
    uint32_t style;
    int bitmap;
    QStringList buttons;
    int press;
    int result;
  };
  const CMessageBoxResources resources = ClientMessageBoxResources();
  // The last two values of a case are the button to press, counted from 0 among the visible ones,
  // and the expected result. For style 20, button 1 is "&No"; for 0x217 it is "&Yes to All".
  const std::vector<Case> cases = {
      {16, resources.errorBitmap, {"&OK"}, 0, kIdOk},
      {20, resources.errorBitmap, {"&Yes", "&No"}, 1, kIdNo},
      {48, resources.warningBitmap, {"&OK"}, 0, kIdOk},
      {64, resources.informationBitmap, {"&OK"}, 0, kIdOk},
      {0x217, resources.questionBitmap, {"&Yes", "&Yes to All", "&No"}, 1, kIdYesToAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    QStringList shown;
    int bitmap = -1;
    // The callback runs inside RunMessageBox below, while the box is open, and its click is what
    // ends the box. The locals it fills are therefore ready for the checks after that call.
    TestGuiEnvironment().ExpectDialog("CMessageBoxDialog", [&](QDialog& dialog) {
      auto& box = static_cast<CMessageBoxDialog&>(dialog);
      (void)ShowActive(box);
      bitmap = box.BitmapNumber();
      QPushButton* pressed = nullptr;
      int visible = 0;
      for (int i = 0; i < 3; ++i) {
        if (box.Button(i)->isVisible()) {
          shown << box.Button(i)->text();
          // The old count is compared before it goes up, and hidden buttons don't raise it, so
          // press means the position the user sees.
          if (visible++ == c.press) {
            pressed = box.Button(i);
          }
        }
      }
      (void)SaveScreenshot(
          box,
          QString("client_message_box_%1").arg(c.style == 0x217 ? QString("yes_to_all") : QString::number(c.style)));
      ASSERT_NE(pressed, nullptr);
      pressed->click();
    });
    EXPECT_EQ(RunMessageBox(&frame, "The folder '/opt/qv' is in the installation folder and cannot be used.",
                            Q(ClientText(kStringMessageCaption)), c.style, true),
              c.result);
    EXPECT_EQ(shown, c.buttons);
    if (c.style != 0x217) {
      EXPECT_EQ(bitmap, c.bitmap);
    }
  }
}

TEST_F(FrameServicesTest, TwoVersionsGoOlderLeftWithTheirTitles) {
  CMainFrame& frame = Frame();
  CFileVersionEntity& v3 = AddVersion(3, 3);
  CFileVersionEntity& v5 = AddVersion(5, 5);
  // A made-up address: the test compares only the pointer, and the launcher never looks behind it.
  auto* pane = reinterpret_cast<CComparisonCallingPane*>(0x1);
  // The versions go in newer first, 5 and then 3. The checks below want 3 at entity 1 and 5 at
  // entity 2, so the frame has to sort them and their titles together.
  ASSERT_TRUE(frame.CompareFileVersions(pane, nullptr, &m_file, &v5, &v3));
  ASSERT_EQ(m_launcher.calls.size(), 1u);
  const CRecordingLauncher::Call& call = m_launcher.calls[0];
  EXPECT_EQ(call.kind, "two");
  EXPECT_EQ(call.request.pane, pane);
  EXPECT_EQ(call.entities[1], &v3);
  EXPECT_EQ(call.entities[2], &v5);
  EXPECT_EQ(Q(call.request.titles[0]), Title(v3));
  EXPECT_EQ(Q(call.request.titles[1]), Title(v5));
  // This was read while the launcher ran; the two checks below read the views after the
  // completion, when they must be on again.
  EXPECT_FALSE(call.viewsEnabled);
  EXPECT_TRUE(frame.GetProjectView()->isEnabled());
  EXPECT_TRUE(frame.GetFileView()->isEnabled());

  TestGuiEnvironment().ExpectMessageBox("The selected versions are identical.", kIdOk);
  // The same version on both sides gives an information box and must not reach the launcher, so
  // the number of calls stays at 1.
  EXPECT_FALSE(frame.CompareFileVersions(nullptr, nullptr, &m_file, &v5, &v5));
  EXPECT_EQ(Prompts().back().type, kMbIconInformation);
  EXPECT_EQ(m_launcher.calls.size(), 1u);
  EXPECT_FALSE(frame.CompareFileVersions(nullptr, nullptr, nullptr, &v5, &v3));

  // The launcher is taken from the factory after the frame was built and used, and the next
  // comparison must fail, so the frame can't rely on a pointer it fetched earlier.
  m_factory.launcher = nullptr;
  EXPECT_FALSE(frame.CompareFileVersions(nullptr, nullptr, &m_file, &v5, &v3));
}

TEST_F(FrameServicesTest, VersionTitlesAndThreeVersions) {
  CMainFrame& frame = Frame();
  CFileVersionEntity& v1 = AddVersion(1, 1);
  CFileVersionEntity& v2 = AddVersion(2, 2);
  // Both titles start with a text of their own, so the checks below prove that they were replaced.
  CCoreString title1 = "given";
  CCoreString title2 = "given";
  // A null second version stands for the local copy, whose title starts with "Local - ". The other
  // side is then titled "Latest Version", here v1 although version 2 is in the file as well.
  CMainFrame::BuildVersionTitles(&v1, nullptr, title1, title2);
  EXPECT_EQ(Q(title1), "Latest Version - " + Q(FormatFileTimeText(v1.checkInTime, true, false)));
  EXPECT_TRUE(Q(title2).startsWith("Local - "));
  EXPECT_TRUE(CMainFrame::FormatVersionNumber(nullptr).IsEmpty());

  TestGuiEnvironment().ExpectMessageBox("The selected versions are identical.", kIdOk);
  // The first and the third version are the same. One equal pair is enough for the refusal, even
  // with a different version between them.
  EXPECT_FALSE(frame.CompareThreeFileVersions(nullptr, nullptr, &m_file, &v1, &m_file, &v2, &m_file, &v1));
  ASSERT_TRUE(frame.CompareThreeFileVersions(nullptr, nullptr, &m_file, &v1, &m_file, &v2, &m_file, &AddVersion(3, 3)));
  EXPECT_EQ(m_launcher.calls.back().kind, "three");
  EXPECT_EQ(Q(m_launcher.calls.back().request.titles[1]), Title(v2));
}

TEST_F(FrameServicesTest, FileMergeTitlesFollowTheBranchAncestor) {
  CMainFrame& frame = Frame();
  // The two marks tell the projects apart: branchBase is set on the one that was branched from,
  // branch on the one that is a branch.
  CProjectEntity base;
  base.name = "Base";
  base.branchBase = 1;
  CProjectEntity branch;
  branch.name = "Branch";
  branch.branch = 1;
  CFileEntity fileA;
  fileA.project = &base;
  CFileEntity fileC;
  fileC.project = &base;
  CFileVersionEntity& version = AddVersion(1, 1);
  CCoreString merged = "/tmp/merged";
  // A made-up address again; the recording launcher ignores the merge data.
  CMergeDataEntity* merge = reinterpret_cast<CMergeDataEntity*>(0x1);

  // The last argument is true here and false in the next call, and the launcher records a
  // three-way and a two-way merge to match.
  ASSERT_TRUE(frame.OpenFileMerge(nullptr, nullptr, merge, &fileA, &version, nullptr, nullptr, &fileC, &version, merged,
                                  0, true));
  EXPECT_EQ(m_launcher.calls.back().kind, "merge3");
  // The first word in the brackets is the project's name, as the merged version's title below
  // shows too.
  EXPECT_EQ(Q(m_launcher.calls.back().baseTitle), "[Base - Base]");
  EXPECT_EQ(Q(m_launcher.calls.back().request.titles[3]), "[Base - Merged Version]");

  // C's ancestor is a branch: A's is used.
  fileC.project = &branch;
  ASSERT_TRUE(frame.OpenFileMerge(nullptr, nullptr, merge, &fileA, &version, nullptr, nullptr, &fileC, &version, merged,
                                  0, false));
  EXPECT_EQ(m_launcher.calls.back().kind, "merge2");
  EXPECT_EQ(Q(m_launcher.calls.back().baseTitle), "[Base - Base]");

  CProjectEntity plain;
  CFileEntity loose;
  loose.project = &plain;
  // Neither branch mark was set on this file's project and there is no file C to turn to, so the
  // merge is refused.
  EXPECT_FALSE(frame.OpenFileMerge(nullptr, nullptr, merge, &loose, &version, nullptr, nullptr, nullptr, nullptr,
                                   merged, 0, false));
  CCoreString empty;
  // File A would do here; the empty path for the merged file is what makes the call fail.
  EXPECT_FALSE(frame.OpenFileMerge(nullptr, nullptr, merge, &fileA, &version, nullptr, nullptr, nullptr, nullptr, empty,
                                   0, false));
}

TEST_F(FrameServicesTest, ProjectComparisonsCaptionsAndOrder) {
  CMainFrame& frame = Frame();
  CLabelEntity early;
  early.name = "L1";
  early.time = UnixTimeToFileTime(1700000000);
  CLabelEntity late;
  late.name = "L2";
  late.time = UnixTimeToFileTime(1700086400);

  // The later label is passed first. The captions and timeA show that the frame puts the earlier
  // one on the source side, whatever the order of the arguments.
  ASSERT_TRUE(frame.CompareProjectVersions(nullptr, &m_project, &late, &early));
  EXPECT_EQ(Q(m_windows.runs.back().captions.source), "Proj [L1]");
  EXPECT_EQ(Q(m_windows.runs.back().captions.target), "Proj [L2]");
  EXPECT_EQ(m_windows.runs.back().timeA, early.time);
  // A null second label stands for the latest version.
  ASSERT_TRUE(frame.CompareLabels(nullptr, &m_project, &early, nullptr));
  EXPECT_EQ(Q(m_windows.runs.back().captions.target), "Proj [Latest Version]");
  EXPECT_FALSE(frame.CompareProjectVersions(nullptr, &m_project, &early, &early));
  EXPECT_FALSE(frame.CompareProjectVersions(nullptr, nullptr, &early, nullptr));

  CTemporaryFolder folder;
  // The folder is named but not yet made, so the first call below meets a missing folder and the
  // one after mkpath an empty one. Both must end in the same message.
  m_project.effectiveWorkingFolder = C(QString::fromStdString(folder.PathOf("work")) + "/");
  const size_t before = m_windows.runs.size();
  // The "*" stands for the part of the path that differs from run to run.
  TestGuiEnvironment().ExpectMessageBox("The working folder '*work/' is empty.", kIdOk);
  EXPECT_FALSE(frame.CompareProjectWithLocal(nullptr, &m_project));
  EXPECT_EQ(Prompts().back().type, kMbIconError);
  QDir().mkpath(Q(m_project.effectiveWorkingFolder));
  TestGuiEnvironment().ExpectMessageBox("The working folder '*work/' is empty.", kIdOk);
  EXPECT_FALSE(frame.CompareProjectWithLocal(nullptr, &m_project));
  // Neither refused call may have opened a comparison window.
  EXPECT_EQ(m_windows.runs.size(), before);
  // One file is enough for the folder to count as not empty.
  std::ofstream(folder.PathOf("work/f.txt")) << "x";
  ASSERT_TRUE(frame.CompareProjectWithLocal(nullptr, &m_project));
  EXPECT_EQ(Q(m_windows.runs.back().captions.source), "Proj [Latest Version]");
  EXPECT_EQ(Q(m_windows.runs.back().captions.target), "Proj (Local)");

  CProjectEntity branch;
  branch.name = "Br";
  // The branch goes to the source side and the project it came from to the target side, with that
  // project's base between them.
  ASSERT_TRUE(frame.CompareBranchToBase(nullptr, &m_project, &branch));
  EXPECT_EQ(Q(m_windows.runs.back().captions.source), "Br [Latest Version]");
  EXPECT_EQ(Q(m_windows.runs.back().captions.base), "Proj [Base]");
  EXPECT_EQ(Q(m_windows.runs.back().captions.target), "Proj [Latest Version]");
}

TEST_F(FrameServicesTest, ValidateFolderRefusesTheProgramFolder) {
  CMainFrame& frame = Frame();
  // Takes off a trailing slash. With one left, QFileInfo::path() below would give the program
  // folder itself instead of its parent.
  const QString program = QDir::cleanPath(Q(GetModuleFolder()));
  CTemporaryFolder temp;
  const QString link = QString::fromStdString(temp.PathOf("link"));
  // A second way to the same folder, so that comparing the texts of the paths would not be enough
  // to refuse it.
  ASSERT_TRUE(QFile::link(program, link));
  struct Case {
    QString path;
    bool result;
    QString message;
  };
  // The program folder is refused along with what lies below it, even where that does not exist
  // yet, as "below/deeper" and "new" behind the link. Its parent is allowed. An empty path is
  // refused without a message.
  const std::vector<Case> cases = {
      {program, false, "The folder '*' is in the installation folder and cannot be used."},
      {program + "/below/deeper", false, "The folder '*' is in the installation folder and cannot be used."},
      {link, false, "The folder '*' is in the installation folder and cannot be used."},
      {link + "/new", false, "The folder '*' is in the installation folder and cannot be used."},
      {QFileInfo(program).path(), true, {}},
      {"rel/path", false, "The drive specified in 'rel/path' could not be found."},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const size_t before = Prompts().size();
    if (!c.message.isEmpty()) {
      TestGuiEnvironment().ExpectMessageBox(c.message, kIdOk);
    }
    // Called twice with the same path: the flag decides only whether a message appears, so the
    // result is equal and the second call adds no prompt.
    EXPECT_EQ(frame.ValidateFolder(C(c.path), true), c.result);
    EXPECT_EQ(Prompts().size(), before + (c.message.isEmpty() ? 0 : 1));
    EXPECT_EQ(frame.ValidateFolder(C(c.path), false), c.result);
    EXPECT_EQ(Prompts().size(), before + (c.message.isEmpty() ? 0 : 1));
  }
}

TEST_F(FrameServicesTest, NamesWithHost) {
  CMainFrame& frame = Frame();
  // Logged out the system's domain is empty.
  ASSERT_TRUE(frame.GetDomainName().IsEmpty());
  struct Case {
    const char* domain;
    const char* result;
  };
  // Without a domain the name stands alone, with no empty brackets after it.
  for (const Case& c : {Case{"", "ann"}, Case{"EAST", "ann (EAST)"}}) {
    SCOPED_TRACE(c.domain);
    CClientDataDBUser user;
    user.userName = "ann";
    user.domainText = c.domain;
    EXPECT_EQ(Q(frame.FormatNameWithHost(&user)), c.result);
  }
  EXPECT_TRUE(frame.FormatNameWithHost(nullptr).IsEmpty());

  struct Row {
    const char* domain;
    const char* system;
    const char* result;
  };
  // The user's domain is compared with the system's without regard to case, so "east" in "EAST"
  // adds nothing. A user without a domain is "Remote" only if the system has one, and a different
  // domain is shown as the user has it.
  for (const Row& row : {Row{"east", "EAST", "ann"}, Row{"", "EAST", "ann (Remote)"}, Row{"", "", "ann"},
                         Row{"west", "EAST", "ann (west)"}}) {
    SCOPED_TRACE(std::string(row.domain) + "/" + row.system);
    CClientDataDBUser user;
    user.userName = "ann";
    user.domainText = row.domain;
    EXPECT_EQ(Q(CMainFrame::FormatNameWithDomain(&user, row.system)), row.result);
  }
}

TEST_F(FrameServicesTest, AssociationPlaceholdersLoggedOut) {
  CMainFrame& frame = Frame();
  CProjectEntity workspace;
  workspace.projectType = kProjectTypeWorkspace;
  CProjectEntity below;
  // The type is set on the parent alone, so the refusal below must come from looking upwards from
  // this project.
  below.parent = &workspace;
  EXPECT_TRUE(CMainFrame::IsAssociationAllowedForProject(nullptr));
  EXPECT_TRUE(CMainFrame::IsAssociationAllowedForProject(&m_project));
  EXPECT_FALSE(CMainFrame::IsAssociationAllowedForProject(&workspace));
  EXPECT_FALSE(CMainFrame::IsAssociationAllowedForProject(&below));

  CStaticField field;
  field.resize(300, 22);
  // The recording selection reports change sets at the start, which makes association available
  // but not required.
  EXPECT_TRUE(frame.IsAssociationAvailable());
  EXPECT_FALSE(frame.IsAssociationRequired());
  EXPECT_TRUE(frame.ShowAssociationPlaceholder(&field));
  EXPECT_EQ(field.FullText(), "No Change Set Selected");
  // Black goes with a selection that is not required; the red used for a required one is tried in
  // a later test.
  EXPECT_EQ(field.TextColour(), QColor(0, 0, 0));
  m_selection.hasSets = false;
  EXPECT_FALSE(frame.IsAssociationAvailable());
  // No selection service at all counts the same as one without change sets. The placeholder is
  // still shown, with the same text.
  m_factory.selection = nullptr;
  EXPECT_FALSE(frame.IsAssociationAvailable());
  EXPECT_TRUE(frame.ShowAssociationPlaceholder(&field));
  EXPECT_EQ(field.FullText(), "No Change Set Selected");
  // With no selection service there is nothing to choose from, so the result is null.
  EXPECT_EQ(frame.SelectAssociatedItem(&field, nullptr), nullptr);
  EXPECT_FALSE(frame.SetupWorkItemControls(&frame));
  // Logged out, no token can be made, and the stored one stays empty.
  EXPECT_FALSE(frame.CreateVeltmarkSessionToken());
  EXPECT_TRUE(frame.GetVeltmarkSessionToken().IsEmpty());
}

TEST_F(FrameServicesTest, PlaceholderTexts) {
  struct Case {
    bool veltmark;
    bool available;
    bool required;
    const char* text;
  };
  // The Veltmark wording needs both of the first two flags: {true, false, false} still gives the
  // change set text. With association available, the third flag switches to the text in angle
  // brackets.
  for (const Case& c :
       {Case{false, false, false, "No Change Set Selected"}, Case{true, false, false, "No Change Set Selected"},
        Case{false, true, false, "No Change Set Selected"},
        Case{false, true, true, "<< Change Set Selection Required >>"},
        Case{true, true, false, "No Veltmark Item Selected"},
        Case{true, true, true, "<< Veltmark Item Selection Required >>"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Q(ClientText(CMainFrame::AssociationPlaceholderId(c.veltmark, c.available, c.required))), c.text);
  }
}

TEST_F(FrameServicesTest, RedPlaceholderIsShot) {
  CStaticField field;
  field.resize(320, 22);
  field.SetText(ClientText(kStringChangeSetRequired));
  field.SetTextColour(QColor(255, 0, 0));
  ASSERT_TRUE(ShowActive(field));
  // The colour given to the field has to arrive in the palette's text role. The screenshot's
  // result is dropped, so a picture that can't be saved does not fail the test.
  EXPECT_EQ(field.palette().color(QPalette::Text), QColor(255, 0, 0));
  (void)SaveScreenshot(field, "client_association_placeholder_required");
}

// --- staging -----------------------------------------------------------------------

class StagingTest : public FrameServicesTest {
 protected:
  void SetUp() override {
    FrameServicesTest::SetUp();
    // Just a path below the temporary folder; the code under test has to make the folder itself.
    m_staging = QString::fromStdString(m_temp.PathOf("staging"));
  }
  // A failed ASSERT leaves only this helper, so the calling test goes on with the failure
  // recorded.
  void SetStaging(CMainFrame& frame, const QString& folder) {
    ASSERT_TRUE(frame.GetClientOptions()->SetFileViewStagingFolder(C(folder)));
  }

  // Lives longer than the frame, which TearDown destroys first, so the manager can still empty the
  // staging folder before the temporary folder goes.
  CTemporaryFolder m_temp;
  QString m_staging;
};

TEST_F(StagingTest, PathIsTheOptionPlusTheTime) {
  CMainFrame& frame = Frame();
  const QString defaultFolder = Q(GetUserDataFolder()) + "StagedData/";
  EXPECT_EQ(Q(frame.GetStagingFolder()), defaultFolder);
  const QString built = Q(frame.GetViewedFileManager().BuildStagingPath());
  EXPECT_TRUE(built.startsWith(defaultFolder + "File_")) << built.toStdString();
  EXPECT_TRUE(built.endsWith("/"));
  // Cuts the time out of the path: 5 characters for "File_" after the default folder, and the
  // closing slash at the end.
  const QString stamp = built.mid(defaultFolder.size() + 5).chopped(1);
  // Six underscores part the stamp into seven pieces, and it closes with the half of the day.
  EXPECT_EQ(stamp.count('_'), 6) << stamp.toStdString();
  EXPECT_TRUE(stamp.endsWith("AM") || stamp.endsWith("PM"));

  // Order 1 puts the day before the month. It is set back to 0 right after the one call that needs
  // it, so what follows sees the usual order.
  SetDateOrder(1);
  const QString dayFirst = Q(frame.GetViewedFileManager().BuildStagingPath());
  SetDateOrder(0);
  const QVFileTime now = GetCurrentUtcFileTime();
  // Day and month are padded to two digits, so the 5th of March has to start with "05_03_".
  EXPECT_TRUE(dayFirst.mid(defaultFolder.size() + 5)
                  .startsWith(QString("%1_%2_")
                                  .arg(GetLocalDayOfMonth(now), 2, 10, QChar('0'))
                                  .arg(GetLocalMonth(now), 2, 10, QChar('0'))))
      << dayFirst.toStdString();

  for (const CCoreString& special : {GetUserDataFolder(), GetCommonDataFolder(), GetModuleFolder()}) {
    SCOPED_TRACE(special.GetLength());
    SetStaging(frame, Q(special));
    // A special folder comes back unchanged, without a "File_" part, and the manager has to refuse
    // to empty it.
    EXPECT_EQ(Q(frame.GetViewedFileManager().BuildStagingPath()), Q(special));
    EXPECT_FALSE(frame.GetViewedFileManager().EmptyStagingFolder());
  }
}

TEST_F(StagingTest, ViewFoldersAreNewMarkedAndPrivate) {
  CMainFrame& frame = Frame();
  SetStaging(frame, m_staging);
  CViewedFileManager& manager = frame.GetViewedFileManager();
  const QString first = Q(manager.CreateViewFolder());
  // Made straight after the first. If both fall in the same second, the time alone would give the
  // same name, and the second folder must get a suffix.
  const QString second = Q(manager.CreateViewFolder());
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_NE(first, second);
  for (const QString& folder : {first, second}) {
    EXPECT_TRUE(QFileInfo(folder + ".qvviewed").isFile());
    // The slash is cut off so that the folder itself is looked at. An empty set of permissions
    // means that none of the three bits is on.
    EXPECT_EQ(QFileInfo(folder.chopped(1)).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
  }
}

TEST_F(StagingTest, TheEndDeletesOnlyMarkedFolders) {
  namespace fs = std::filesystem;
  const fs::path staging = m_staging.toStdString();
  const fs::path outside = m_temp.PathOf("outside");
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  QString made;
  {
    CMainFrame& frame = Frame();
    SetStaging(frame, m_staging);
    made = Q(frame.GetViewedFileManager().CreateViewFolder());
    ASSERT_FALSE(made.isEmpty());
    std::ofstream(made.toStdString() + "copy.txt") << "x";
    // Read-only like the copies the frame makes for viewing, so the clean-up has to cope with such
    // files.
    fs::permissions(made.toStdString() + "copy.txt", fs::perms::owner_read);
    // Has the right prefix but no marker, so it must survive.
    fs::create_directories(staging / "File_x");
    std::ofstream(staging / "other.txt") << "other";
    // A link with the right prefix. Following it would put the outside folder and its keep.txt at
    // risk, so both are checked at the end.
    fs::create_directory_symlink(outside, staging / "File_link");
    // Destroying the frame destroys its manager, whose destructor does the clean-up. The reference
    // above is dead from here on, which is why the block ends.
    m_frame.reset();
  }
  EXPECT_FALSE(fs::exists(made.toStdString()));
  EXPECT_TRUE(fs::exists(staging / "File_x"));
  EXPECT_TRUE(fs::exists(staging / "other.txt"));
  EXPECT_TRUE(fs::is_symlink(staging / "File_link"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

// Option 25 that names no usable folder: nothing is written anywhere.
TEST_F(StagingTest, MalformedStagingOptionGivesNoFolder) {
  namespace fs = std::filesystem;
  CMainFrame& frame = Frame();
  const fs::path target = m_temp.PathOf("target");
  fs::create_directories(target);
  std::ofstream(m_temp.PathOf("afile")) << "x";
  fs::create_directory_symlink(target, m_temp.PathOf("alink"));
  // A file, a path without a root, and a link to a real folder: three settings for which
  // CreateViewFolder must return an empty path.
  for (const QString& folder : {QString::fromStdString(m_temp.PathOf("afile")), QString("relative/staging"),
                                QString::fromStdString(m_temp.PathOf("alink"))}) {
    SCOPED_TRACE(folder.toStdString());
    SetStaging(frame, folder);
    EXPECT_TRUE(frame.GetViewedFileManager().CreateViewFolder().IsEmpty());
    TestGuiEnvironment().ExpectMessageBox("An error occurred attempting to view file 'n.txt'.", kIdOk);
    const char bytes[] = "abc";
    // The 3 leaves out the closing zero of the array. Without a view folder the call must fail
    // with the message scripted above.
    EXPECT_FALSE(frame.ViewBufferInShell(bytes, 3, "n.txt"));
  }
  // Nothing may have been written through the link, nor, as the next check shows, below the
  // current directory.
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().empty());
}

TEST_F(StagingTest, BuffersAreWrittenReadOnlyAndOpened) {
  CMainFrame& frame = Frame();
  SetStaging(frame, m_staging);
  const char bytes[] = "hello";
  // No bytes and no buffer are both refused. The single opened address counted below shows that
  // neither call opened anything.
  EXPECT_FALSE(frame.ViewBufferInShell(bytes, 0, "a.txt"));
  EXPECT_FALSE(frame.ViewBufferInShell(nullptr, 5, "a.txt"));
  ASSERT_TRUE(frame.ViewBufferInShell(bytes, 5, "a.txt"));
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), 1u);
  const QFileInfo opened(TestGuiEnvironment().OpenedUrls()[0].toLocalFile());
  EXPECT_TRUE(opened.absoluteFilePath().startsWith(m_staging + "/File_"));
  // The viewed copy must have no write or execute bit for anyone.
  EXPECT_EQ(opened.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther | QFile::ExeOwner |
                                    QFile::ExeGroup | QFile::ExeOther),
            QFile::Permissions());
  EXPECT_EQ(opened.size(), 5);

  // A text model writes itself the same way.
  class CText : public CSavableText {
   public:
    // The frame picks the path and the model writes the file, so the name given to ViewTextInShell
    // has to show up at the end of the opened address.
    bool WriteToPath(const CCoreString& path) override {
      std::ofstream(ToQString(path).toStdString()) << "text";
      return true;
    }
  } text;
  ASSERT_TRUE(frame.ViewTextInShell(&text, "t.txt"));
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), 2u);
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls()[1].toLocalFile().endsWith("/t.txt"));
  EXPECT_FALSE(frame.ViewTextInShell(nullptr, "t.txt"));

  // A name that would leave the folder, or a script, is not opened.
  for (const char* name : {"..", "a/b", "x\x01y", "x.desktop"}) {
    SCOPED_TRACE(name);
    // The "*" takes the place of the file name, which changes with each round.
    TestGuiEnvironment().ExpectMessageBox("An error occurred attempting to view file '*'.", kIdOk);
    EXPECT_FALSE(frame.ViewBufferInShell(bytes, 5, name));
  }
  TestGuiEnvironment().ExpectMessageBox("An error occurred attempting to view file 's.sh'.", kIdOk);
  const char script[] = "#!/bin/sh\necho hi\n";
  // The size is reduced by one to leave out the closing zero of the array.
  EXPECT_FALSE(frame.ViewBufferInShell(script, sizeof(script) - 1, "s.sh"));
  // Still the two from before: none of the refused names led to an opened file.
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().size(), 2u);
}

}  // namespace

namespace {

// Names from the server that are no safe step below the staging folder.
TEST_F(StagingTest, ServerNamesThatLeaveTheFolderAreNotWritten) {
  CMainFrame& frame = Frame();
  SetStaging(frame, m_staging);
  // The calls below pass no version, so the file needs one of its own to be found.
  AddVersion(1, 1);
  for (const char* name : {"..", "a/b", "x\x01y"}) {
    SCOPED_TRACE(name);
    m_file.name = name;
    // Starts as true, so a false at the end proves that the callback ran and reported the failure.
    bool result = true;
    TestGuiEnvironment().ExpectMessageBox("An error occurred attempting to view file '*'.", kIdOk);
    // The call itself succeeds, as it only starts the viewing. The refusal of the name comes later
    // through the callback, once the pending and posted work below has run.
    ASSERT_TRUE(
        frame.ViewFileVersion(&m_file, nullptr, GetCurrentUtcFileTime(), [&result](bool viewed) { result = viewed; }));
    (void)TestGuiEnvironment().RunPending();
    ProcessPosted();
    EXPECT_FALSE(result);
  }
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().empty());
  // Only the marked view folders exist below the staging folder.
  for (const QFileInfo& entry : QDir(m_staging).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    EXPECT_TRUE(entry.isDir() && entry.fileName().startsWith("File_")) << entry.fileName().toStdString();
    // The marker as the only entry means that the view folder was made but no copy was written
    // into it. Hidden entries are listed because the marker's name starts with a dot.
    EXPECT_EQ(QDir(entry.absoluteFilePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{".qvviewed"});
  }
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_staging).path() + "/y"));
}

TEST_F(FrameServicesTest, ClientWindowPositionsAreKept) {
  CMainFrame& frame = Frame();
  int32_t left = -1, top = -1, width = -1, height = -1;
  // A window without a stored position gives false and leaves the variables alone, so left still
  // has its -1.
  EXPECT_FALSE(frame.GetClientWindowPosition(33, left, top, width, height));
  EXPECT_EQ(left, -1);
  ASSERT_TRUE(frame.SetClientWindowPosition(33, 10, 20, 300, 200));
  ASSERT_TRUE(frame.GetClientWindowPosition(33, left, top, width, height));
  // Compared as lists, so the four values have to come back in the order they were given, and a
  // failure prints them together.
  EXPECT_EQ((std::vector<int32_t>{left, top, width, height}), (std::vector<int32_t>{10, 20, 300, 200}));
}

TEST_F(FrameServicesTest, ChallengeMaskDefaultsWhenMissing) {
  CMainFrame& frame = Frame();
  // Nothing has been stored in the fresh options file yet, so the default must come back; the
  // value set below then takes its place.
  EXPECT_EQ(frame.GetChallengeMask(), kDefaultChallengeMask);
  ASSERT_TRUE(frame.GetClientOptions()->SetInteger(kOptionChallengeMask, 0x1234));
  EXPECT_EQ(frame.GetChallengeMask(), 0x1234u);
  // The option's kind is fixed: a text under its id is never stored.
  EXPECT_FALSE(frame.GetClientOptions()->SetString(kOptionChallengeMask, "0x99"));
}

}  // namespace
