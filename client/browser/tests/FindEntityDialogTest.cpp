// Find Project and Find File against the real servers: whole-name matching
// in any case, the end-of-matches message and the start over, the file walk
// through the subprojects in sorted order with each file selected in the
// file view, and the text kept in option 17.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "BrowserServerFixture.h"
#include "client/browser/FileListControl.h"
#include "client/browser/FindEntityDialog.h"
#include "client/data/FileEntity.h"
#include "foundation/ApplicationOptions.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Drives the find dialog by key strokes and button presses, and reads the outcome mainly from what
// the project view and file view have selected. The tests build the tree first, then log in, open
// Tools and open the dialog on the project selected there. A message box is scripted before the
// press that raises it and verified after. Press also runs the posted work, so a selection can be
// read as soon as it returns.
class FindEntityDialogTest : public BrowserServerTest {
 protected:
  void SetUp() override { SetUpWithFiles(1100); }

  // bob's "Tools" with Lib (d.txt), lib-old and Docs, and the files a.txt,
  // c.dll and b.txt of Tools itself.
  void MakeTree() {
    CProjectEntity* tools = MakeRoot(m_alpha, "Tools");
    // A fatal assertion leaves MakeTree alone, not the calling test. The test then stops at its
    // own check of OpenTools when there is no Tools entry.
    ASSERT_NE(tools, nullptr);
    CProjectEntity* lib = MakeSub(tools, "Lib");
    ASSERT_NE(lib, nullptr);
    (void)MakeSub(tools, "lib-old");
    (void)MakeSub(tools, "Docs");
    const QString source = QString::fromStdString(m_cache.GetPath()) + "/source/";
    ASSERT_TRUE(QDir().mkpath(source));
    // AddFile takes the path of a local file, so the content is written and the file closed before
    // the project gets it. The result is streamed into the assertion and tells why an add failed.
    const auto add = [&](CProjectEntity* project, const char* name) {
      QFile file(source + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      (void)file.write(QByteArray("content of ") + name);
      file.close();
      int32_t result = -1;
      ASSERT_NE(project->AddFile(name, FromQString(source + name, false), "", &result), nullptr) << result;
    };
    // For '*.TXT' the walk must pass over c.dll, and it must leave Tools to reach d.txt in Lib.
    add(tools, "a.txt");
    add(tools, "c.dll");
    add(tools, "b.txt");
    add(lib, "d.txt");
  }
  // Selects Tools as a click in the tree would, and runs the posted work before reading the
  // selection. EXPECT with an explicit return is used because gtest's ASSERT macros need a
  // function returning void.
  CProjectEntity* OpenTools() {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Tools");
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr) return nullptr;
    View().OnTreeEntryClicked(entry);
    RunAll();
    return View().GetSelectedProject();
  }
  // The frame, view, start project and mode are all set before show. A null start searches the
  // whole database instead of one project and what lies below it.
  void Open(CFindEntityDialog& dialog, CProjectEntity* start, bool fileMode) {
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetProjectView(&View());
    dialog.SetStartProject(start);
    dialog.SetMode(fileMode ? CFindEntityDialog::kFileMode : CFindEntityDialog::kProjectMode);
    dialog.show();
    ProcessPosted();
  }
  void Type(CFindEntityDialog& dialog, const char* text) {
    // keyClicks inserts into the text already there, so the old text is cleared first. Typing
    // "nothing" over "*LIB*" would otherwise join the two.
    dialog.NameEdit()->clear();
    QTest::keyClicks(dialog.NameEdit(), text);
  }
  // Presses the button and delivers the step.
  static void Press(QPushButton* button) {
    // Qt ignores click() on a disabled button, so without this check a press that did nothing
    // could go unnoticed.
    ASSERT_TRUE(button->isEnabled());
    button->click();
    RunAll();
  }
  [[nodiscard]] QString SelectedProjectName() {
    CProjectEntity* project = View().GetSelectedProject();
    return project != nullptr ? ToQString(project->name) : QString();
  }
  [[nodiscard]] QString SelectedFileName() {
    // An empty name stands for no selected file and for several, so a comparison with a file name
    // also proves that exactly one is selected.
    const std::vector<CFileEntity*> files = m_factory.fileView->GetList().GetSelectedFiles();
    return files.size() == 1 ? ToQString(files.front()->name) : QString();
  }
  // Needs at least one recorded prompt, so call it after a scripted box was shown.
  [[nodiscard]] const CPromptRecord& LastPrompt() {
    return TestGuiEnvironment().ScriptedPrompts().Records().back();
  }
};

TEST_F(FindEntityDialogTest, FindProjectMatchesWholeNamesInAnyCaseAndStartsOverAfterTheLastMatch) {
  MakeTree();
  ASSERT_TRUE(LogIn());
  ASSERT_NE(OpenTools(), nullptr);
  CFindEntityDialog dialog(CFindEntityDialog::kCaptionFindProject);
  Open(dialog, View().GetSelectedProject(), false);
  EXPECT_EQ(dialog.windowTitle(), "Find Project");
  EXPECT_FALSE(dialog.FindButton()->isEnabled());
  EXPECT_FALSE(dialog.NextButton()->isEnabled());

  // A plain text is a whole name: "LIB" is Lib alone, never lib-old.
  Type(dialog, "LIB");
  EXPECT_TRUE(dialog.FindButton()->isEnabled());
  // Text alone enables Find; Next stays disabled until a search has found something.
  EXPECT_FALSE(dialog.NextButton()->isEnabled());
  Press(dialog.FindButton());
  EXPECT_EQ(SelectedProjectName(), "Lib");
  EXPECT_TRUE(dialog.NextButton()->isEnabled());
  TestGuiEnvironment().ExpectMessageBox("No more matches exist for 'LIB'.", kIdOk);
  Press(dialog.NextButton());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(LastPrompt().type, kMbIconInformation);
  // Running past the last match disables Next again, and the Find below starts over at Lib.
  EXPECT_FALSE(dialog.NextButton()->isEnabled());
  Press(dialog.FindButton());
  EXPECT_EQ(SelectedProjectName(), "Lib");

  // Stars find parts, in the tree's sorted order.
  Type(dialog, "*LIB*");
  Press(dialog.FindButton());
  EXPECT_EQ(SelectedProjectName(), "Lib");
  Press(dialog.NextButton());
  EXPECT_EQ(SelectedProjectName(), "lib-old");
  (void)SaveScreenshot(dialog, "find_project_dialog");

  Type(dialog, "nothing");
  TestGuiEnvironment().ExpectMessageBox("No project matching 'nothing' was found.", kIdOk);
  Press(dialog.FindButton());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(dialog.GetFoundProjectId(), -1);

  CCoreString kept;
  // Read before OnCancel, so the option must already hold the text after the search, without the
  // dialog being closed.
  ASSERT_TRUE(m_frame->GetClientOptions()->GetString(kOptionFindEntityText, kept));
  EXPECT_EQ(ToQString(kept), "nothing");
  dialog.OnCancel();

  // The whole database, and the text offered again.
  CFindEntityDialog again(CFindEntityDialog::kCaptionFindProject);
  // With no start project the root Tools itself can be found, here by its name in small letters.
  Open(again, nullptr, false);
  EXPECT_EQ(again.NameEdit()->text(), "nothing");
  Type(again, "tools");
  Press(again.FindButton());
  EXPECT_EQ(SelectedProjectName(), "Tools");
  again.OnCancel();
}

TEST_F(FindEntityDialogTest, FindFileWalksTheProjectThenItsSubprojectsAndSelectsEachFile) {
  MakeTree();
  ASSERT_TRUE(LogIn());
  ASSERT_NE(OpenTools(), nullptr);
  CFindEntityDialog dialog(CFindEntityDialog::kCaptionFindFile);
  Open(dialog, View().GetSelectedProject(), true);
  EXPECT_EQ(dialog.windowTitle(), "Find File");
  Type(dialog, "*.TXT");
  Press(dialog.FindButton());
  QStringList found{SelectedFileName()};
  (void)SaveScreenshot(*m_frame, "find_file_selected_in_view");
  Press(dialog.NextButton());
  found << SelectedFileName();
  Press(dialog.NextButton());
  found << SelectedFileName();
  // Tools' own files come first, a.txt and b.txt, then d.txt from Lib. Three presses give three
  // names, and a step that selected nothing would leave an empty string in the list.
  EXPECT_EQ(found, (QStringList{"a.txt", "b.txt", "d.txt"}));
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  // Finding d.txt also moved the project view from Tools to Lib, the project that holds the file.
  EXPECT_EQ(ToQString(View().GetSelectedProject()->name), "Lib");

  TestGuiEnvironment().ExpectMessageBox("No more matches exist for '*.TXT'.", kIdOk);
  Press(dialog.NextButton());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // After the end the next step begins with the first file again.
  Press(dialog.FindButton());
  EXPECT_EQ(SelectedFileName(), "a.txt");

  Type(dialog, "*.exe");
  TestGuiEnvironment().ExpectMessageBox("No file matching '*.exe' was found.", kIdOk);
  Press(dialog.FindButton());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(LastPrompt().type, kMbIconInformation);
  EXPECT_EQ(dialog.GetFoundFile(), nullptr);
  dialog.OnCancel();
}

}  // namespace
}  // namespace browser_test
