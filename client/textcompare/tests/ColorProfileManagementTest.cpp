/*
 * Drives the colorization profile management dialog and the dialogs it opens with simulated
 * clicks, keys and command calls, then checks the tree, the profile manager and the options file.
 * ManagementDialogTest adds to the shared fixture, which holds the manager, the options and a
 * frame that records help topics; Open builds the dialog over them, and the helpers read its tree
 * or select a row. The answers to modal dialogs, menus and message boxes are scripted before the
 * action that raises them, because that action does not return until they are closed. Edits reach
 * the manager first, so several tests read the file's bytes or load it again to see when they are
 * saved.
 */
#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTreeWidgetItem>

#include "ColorProfileTestFixture.h"
#include "client/textcompare/ColorProfileAddEditDialog.h"
#include "client/textcompare/ColorProfileAddKeywordDialog.h"
#include "client/textcompare/ColorProfileCommand.h"
#include "client/textcompare/ColorProfileCopyProfileDialog.h"
#include "client/textcompare/ColorProfileManagementDialog.h"
#include "client/textcompare/ColorProfilePictures.h"
#include "gui/ImageLists.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace {

using color_profile_test::ColorProfileTest;
using Style = CFileColorProfileEntry::Style;

// The type a delete question must carry: the second button, No, is the default, so a hasty Enter
// deletes nothing.
constexpr uint32_t kQuestion = kMbYesNo | kMbIconError | kMbDefButton2;

// The dialog is a member of the derived class, so it is destroyed before the manager, options and
// frame of the base class whose addresses it was given.
class ManagementDialogTest : public ColorProfileTest {
 protected:
  // May be called again in one test. The new dialog is built before the assignment destroys the
  // old one, so the two exist side by side for a moment. ProcessPosted then runs what show has
  // queued, before a test reads geometry or rows.
  CColorProfileManagementDialog& Open() {
    m_dialog = std::make_unique<CColorProfileManagementDialog>(m_manager.get(), m_options.get(), nullptr);
    m_dialog->SetOwnerFrame(&m_frame);
    m_dialog->show();
    ProcessPosted();
    return *m_dialog;
  }
  [[nodiscard]] QStringList Rows() const {
    QStringList rows;
    CColorProfileDisplay& tree = m_dialog->GetTree();
    for (int row = 0; row < tree.topLevelItemCount(); ++row) rows << tree.topLevelItem(row)->text(0);
    return rows;
  }
  // The comparison is exact and case-sensitive, and an unknown name gives null.
  [[nodiscard]] QTreeWidgetItem* Row(const QString& name) const {
    CColorProfileDisplay& tree = m_dialog->GetTree();
    for (int row = 0; row < tree.topLevelItemCount(); ++row) {
      if (tree.topLevelItem(row)->text(0) == name) return tree.topLevelItem(row);
    }
    return nullptr;
  }
  void Select(const QString& name) {
    CColorProfileDisplay& tree = m_dialog->GetTree();
    QTreeWidgetItem* item = Row(name);
    // A failed ASSERT leaves just this helper. The calling test goes on with whatever was selected
    // before.
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(tree.SelectEntry(tree.FindEntryByItem(item)));
    // Brings the command states in line with the new selection before a test reads them through
    // Enabled or executes a command.
    m_dialog->GetCommandTarget()->UpdateAll();
  }
  [[nodiscard]] bool Enabled(int command) const { return m_dialog->GetCommandTarget()->StateOf(command).enabled; }
  // Gives the middle of the row's label, for clicks on the tree's viewport. A label from 20 to 60
  // across is hit at 40.
  [[nodiscard]] QPoint LabelPoint(const QString& name) const {
    CPixelRect rect;
    EXPECT_TRUE(m_dialog->GetTree().GetItemRect(Row(name), true, rect));
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  }
  // Runs the copy dialog of the selected profile with name and extensions.
  static void ExpectCopy(const QString& name, const QString& extensions, bool clickOk = true) {
    // The lambda runs later, when the dialog opens, so it captures name and extensions by value;
    // references would be dead once ExpectCopy has returned.
    TestGuiEnvironment().ExpectDialog("4035", [=](QDialog& shown) {
      auto& copy = static_cast<CColorProfileCopyProfileDialog&>(shown);
      copy.m_name.setText(name);
      copy.m_extensions.setText(extensions);
      if (clickOk) copy.m_ok.click();
      // A refused OK leaves the dialog open. Cancelling it then lets the command that opened it
      // return.
      if (copy.isVisible()) copy.m_cancel.click();
    });
  }

  std::unique_ptr<CColorProfileManagementDialog> m_dialog;
};

TEST_F(ManagementDialogTest, TheTreeListsTheProfilesInNaturalOrder) {
  CColorProfileManagementDialog& dialog = Open();
  EXPECT_EQ(dialog.windowTitle(), "Colorization Profile Management");
  EXPECT_EQ(Rows().size(), 9);
  EXPECT_TRUE(Rows().contains("C/C++"));
  EXPECT_EQ(dialog.GetTree().GetNoDataText(), nullptr);
  EXPECT_EQ(dialog.minimumSize(), QSize(360, 320));
  // The tree fills the dialog below the toolbar, 12 px free all round.
  const QRect tree = dialog.GetTree().geometry();
  EXPECT_EQ(tree.left(), 12);
  // QRect::right() is the last pixel inside, hence the extra 1: in a dialog 360 wide, a tree 336
  // wide starting at 12 has right() 347, and 360 - 1 - 347 = 12.
  EXPECT_EQ(dialog.width() - 1 - tree.right(), 12);
  EXPECT_EQ(dialog.height() - 1 - tree.bottom(), 12);
  SaveScreenshot(dialog, "colour-profiles");
  // The dialog is closed before KeepOnly removes the profiles its rows stand for; the next Open
  // fills a new tree.
  dialog.OnCancel();

  KeepOnly({"p10", "P2", "a", "p1"});
  Open();
  // Digits compare as numbers and case is ignored, so P2 stands between p1 and p10. Plain
  // character order would give P2, a, p1, p10.
  EXPECT_EQ(Rows(), (QStringList{"a", "p1", "P2", "p10"}));
}

TEST_F(ManagementDialogTest, ADoubleClickOnARowEditsItsProfile) {
  Open();
  CColorProfileDisplay& tree = m_dialog->GetTree();
  TestGuiEnvironment().ExpectDialog("4033", [](QDialog& shown) {
    auto& edit = static_cast<CColorProfileAddEditDialog&>(shown);
    EXPECT_EQ(edit.windowTitle(), "Edit Colorization Profile");
    // The name shows that the click reached the intended row; the Edit title sets this apart from
    // adding, which uses the same dialog number.
    EXPECT_EQ(edit.m_name.text(), "Java");
    edit.m_extensions.setText("*.java");
    edit.m_ok.click();
  });
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, LabelPoint("Java"));
  ProcessPosted();
  EXPECT_EQ(Profile("Java")->GetFilePatterns(), "*.java");
  EXPECT_TRUE(m_dialog->IsChanged());
}

TEST_F(ManagementDialogTest, EditCopyAndDeleteNeedASelectedRow) {
  Open();
  // After a delete no row is selected.
  Select("PHP");
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete profile 'PHP'?", kIdYes);
  // Deleting is the way to a tree that has rows but no selection, which the checks below depend
  // on.
  ASSERT_TRUE(m_dialog->GetCommandTarget()->Execute(CColorProfileManagementDialog::kCommandDelete));
  ASSERT_EQ(m_dialog->GetTree().GetSelectedProfileEntry(), nullptr);
  QMenu before;
  m_dialog->GetTree().FillPopup(before);
  EXPECT_TRUE(Enabled(CColorProfileManagementDialog::kCommandAdd));
  for (const int command : {CColorProfileManagementDialog::kCommandEdit, CColorProfileManagementDialog::kCommandCopy,
                            CColorProfileManagementDialog::kCommandDelete}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(Enabled(command));
  }
  ASSERT_EQ(before.actions().size(), 4);
  // The menu order is Add, Edit, Copy, Delete, which is not the numeric order of the commands.
  const int order[] = {6046, 6049, 6047, 6048};
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(before.actions()[index]->data().toInt(), order[index]);
    // Add, at index 0, needs no row and so stays enabled.
    EXPECT_EQ(before.actions()[index]->isEnabled(), index == 0);
  }
  EXPECT_EQ(before.actions()[1]->text(), "&Edit...");

  Select("HTML");
  QMenu after;
  m_dialog->GetTree().FillPopup(after);
  for (QAction* action : after.actions()) EXPECT_TRUE(action->isEnabled());
  EXPECT_TRUE(Enabled(CColorProfileManagementDialog::kCommandDelete));

  // The right button shows the popup, and the choice reaches the dialog.
  TestGuiEnvironment().ExpectMenu(6048, {{6046, "&Add..."}, {6049, "&Edit..."}, {6047, "&Copy..."}, {6048, "&Delete"}});
  // Scripted after the menu because choosing Delete there raises this question; No must keep the
  // profile.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete profile 'HTML'?", kIdNo);
  QTest::mouseClick(m_dialog->GetTree().viewport(), Qt::RightButton, Qt::NoModifier, LabelPoint("HTML"));
  ProcessPosted();
  EXPECT_NE(Profile("HTML"), nullptr);
}

TEST_F(ManagementDialogTest, TheDeleteKeyAsksAndTheEmptyTreeSaysSo) {
  KeepOnly({"only", "other"});
  Open();
  CColorProfileDisplay& tree = m_dialog->GetTree();
  Select("only");
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete profile 'only'?", kIdNo);
  QTest::keyClick(&tree, Qt::Key_Delete);
  EXPECT_EQ(Rows(), (QStringList{"only", "other"}));
  EXPECT_EQ(MessageBoxes().back().type, kQuestion);
  // The row is selected anew on each pass, since a delete leaves nothing selected.
  for (const char* name : {"only", "other"}) {
    Select(name);
    TestGuiEnvironment().ExpectMessageBox(QString("Are you sure you want to delete profile '%1'?").arg(name), kIdYes);
    QTest::keyClick(&tree, Qt::Key_Delete);
  }
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_EQ(m_manager->GetProfileCount(), 0);
  const CColorProfileDisplayControlNoDataText* text = tree.GetNoDataText();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->objectName(), "133");
  EXPECT_EQ(text->text(), "There are no colorization profiles to display");
  EXPECT_TRUE(text->isVisible());
  // The text covers the whole viewport, and it has to follow when the dialog is resized below.
  EXPECT_EQ(text->size(), tree.viewport()->size());
  SaveScreenshot(*m_dialog, "colour-profiles-empty");
  m_dialog->resize(m_dialog->width() + 40, m_dialog->height() + 30);
  ProcessPosted();
  EXPECT_EQ(tree.GetNoDataText()->size(), tree.viewport()->size());

  TestGuiEnvironment().ExpectDialog("4033", [](QDialog& shown) {
    auto& add = static_cast<CColorProfileAddEditDialog&>(shown);
    add.m_name.setText("fresh");
    add.m_extensions.setText("*.fresh");
    add.m_ok.click();
  });
  ASSERT_TRUE(m_dialog->GetCommandTarget()->Execute(CColorProfileManagementDialog::kCommandAdd));
  EXPECT_EQ(Rows(), (QStringList{"fresh"}));
  // The first profile takes the empty text away, so the pointer held in text is not used past this
  // point.
  EXPECT_EQ(tree.GetNoDataText(), nullptr);
}

TEST_F(ManagementDialogTest, ClosingAfterAChangeSavesTheProfilesAndOnlyThen) {
  const std::vector<uint8_t> before = FileBytes();
  ASSERT_FALSE(before.empty());
  Open();
  QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
  ProcessPosted();
  EXPECT_FALSE(m_dialog->isVisible());
  // Byte equality shows that closing without a change did not write the file. The placement
  // checked next is read from the options in memory.
  EXPECT_EQ(FileBytes(), before);
  // The layout and the placement are kept in the options all the same.
  int32_t left = 0, top = 0, width = 0, height = 0;
  EXPECT_TRUE(m_options->GetClientWindowPosition(EClientWindow::kColorizationProfileDialog, left, top, width, height));
  EXPECT_EQ(QSize(width, height), m_dialog->size());

  Open();
  EXPECT_EQ(m_dialog->size(), QSize(width, height));
  Select("PHP");
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete profile 'PHP'?", kIdYes);
  ASSERT_TRUE(m_dialog->GetCommandTarget()->Execute(CColorProfileManagementDialog::kCommandDelete));
  // The delete has changed the manager but not the file; the write comes with the close below.
  EXPECT_EQ(FileBytes(), before);
  m_dialog->close();
  ProcessPosted();
  EXPECT_NE(FileBytes(), before);
  // ReloadedProfiles keeps its options in m_reloadedOptions, and the returned manager points to
  // them. A second call here would replace them under this manager.
  const auto reloaded = ReloadedProfiles();
  EXPECT_EQ(reloaded->GetProfileCount(), 8);
  EXPECT_EQ(FindIn(*reloaded, "PHP"), nullptr);
  // The toolbar's layout went under key 16 of option 80 of the same file.
  CColorProfileManagementDialog later(reloaded.get(), m_reloadedOptions.get(), nullptr);
  later.SetOwnerFrame(&m_frame);
  later.show();
  ProcessPosted();
  // This dialog runs on the reloaded options, so a layout can be restored here just because the
  // close above wrote it to the file.
  EXPECT_TRUE(later.RestoreToolBarLayout(CColorProfileManagementDialog::kToolBarLayoutKey,
                                         CColorProfileManagementDialog::kToolBarTitle));
  EXPECT_TRUE(
      m_reloadedOptions->GetClientWindowPosition(EClientWindow::kColorizationProfileDialog, left, top, width, height));
}

TEST_F(ManagementDialogTest, CopyRefusesUsedNamesAndExtensions) {
  Open();
  Select("C/C++");
  const int32_t count = m_manager->GetProfileCount();
  // The name differs from the built-in Java in case alone and is still refused. The copy dialog is
  // scripted first because its OK is what raises the message box.
  ExpectCopy("java", "*.new");
  TestGuiEnvironment().ExpectMessageBox("The profile name 'java' already exists.", kIdOk);
  ASSERT_TRUE(m_dialog->GetCommandTarget()->Execute(CColorProfileManagementDialog::kCommandCopy));
  // One used extension is enough to refuse the list although *.new is free, and the message quotes
  // the whole list as typed.
  ExpectCopy("C++ Copy", "*.new, *.HPP");
  TestGuiEnvironment().ExpectMessageBox("Another profile is already using the file extension '*.new, *.HPP'.", kIdOk);
  ASSERT_TRUE(m_dialog->GetCommandTarget()->Execute(CColorProfileManagementDialog::kCommandCopy));
  ExpectCopy("C++ Copy", "*.xml");
  TestGuiEnvironment().ExpectMessageBox("Another profile is already using the file extension '*.xml'.", kIdOk);
  ASSERT_TRUE(m_dialog->GetCommandTarget()->Execute(CColorProfileManagementDialog::kCommandCopy));
  for (const CPromptRecord& box : MessageBoxes()) EXPECT_EQ(box.type, kMbOk | kMbIconError);
  EXPECT_EQ(m_manager->GetProfileCount(), count);
  EXPECT_FALSE(m_dialog->IsChanged());
}

TEST_F(ManagementDialogTest, AGoodCopyHasEveryFieldOfItsSourceAndIsSavedAtOnce) {
  Open();
  Select("Java");
  TestGuiEnvironment().ExpectDialog("4035", [](QDialog& shown) {
    auto& copy = static_cast<CColorProfileCopyProfileDialog&>(shown);
    EXPECT_EQ(copy.windowTitle(), "Copy Colorization Profile");
    EXPECT_EQ(copy.m_source.text(), "Java");
    // OK needs both fields: it stays disabled with neither or with the name alone, and is enabled
    // once extensions are typed too.
    EXPECT_FALSE(copy.m_ok.isEnabled());
    copy.m_name.setText("Kotlin");
    EXPECT_FALSE(copy.m_ok.isEnabled());
    copy.m_extensions.setText("*.kt");
    EXPECT_TRUE(copy.m_ok.isEnabled());
    SaveScreenshot(copy, "colour-profile-copy");
    copy.m_ok.click();
  });
  ASSERT_TRUE(m_dialog->GetCommandTarget()->Execute(CColorProfileManagementDialog::kCommandCopy));
  EXPECT_TRUE(m_dialog->IsChanged());
  EXPECT_TRUE(Rows().contains("Kotlin"));
  const CFileColorProfileEntry* source = Profile("Java");
  const CFileColorProfileEntry* copy = Profile("Kotlin");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetFilePatterns(), "*.kt");
  EXPECT_NE(copy->GetId(), source->GetId());
  // The expected entry starts as a full copy of the source and then takes the three values a copy
  // may change: id, name and patterns. A difference in another compared field fails the test.
  CFileColorProfileEntry expected;
  expected.CopyFrom(*source);
  expected.SetId(copy->GetId());
  expected.SetName("Kotlin");
  expected.SetFilePatterns("*.kt");
  EXPECT_TRUE(copy->HasSameFields(expected));
  // Saved before the management dialog closes.
  const auto reloaded = ReloadedProfiles();
  const CFileColorProfileEntry* stored = FindIn(*reloaded, "Kotlin");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetKeywords(), source->GetKeywords());
}

TEST_F(ManagementDialogTest, EveryPictureCellIsDrawn) {
  // The pictures are drawn from SVG, so without that support the cell checks below would say
  // nothing useful.
  ASSERT_TRUE(CThemePictures::SvgSupported());
  EXPECT_EQ(RegisterColorProfilePictures(), 0);
  for (const CThemePicture& picture : ColorProfilePictureTable()) {
    SCOPED_TRACE(picture.number);
    CImageStrip cells;
    ASSERT_TRUE(LoadBitmapIntoImageList(picture.number, cells, 16));
    // The strip must have as many cells as the table lists, or the loop would pass over a cell
    // that was left out.
    ASSERT_EQ(cells.Count(), static_cast<int>(picture.cells.size()));
    for (int cell = 0; cell < cells.Count(); ++cell) {
      SCOPED_TRACE(cell);
      EXPECT_FALSE(CThemePictures::IsBlank(cells.Image(cell), QRect(0, 0, 16, 16)));
    }
  }
  // The disabled strip is not the normal one.
  EXPECT_NE(CResourceImages::Bitmap(kProfileToolBarDisabled), CResourceImages::Bitmap(kProfileToolBarNormal));
}

}  // namespace

namespace {

TEST_F(ManagementDialogTest, TheCommandRunsTheDialogOverTheFrame) {
  CColorProfileCommand command;
  // Without profiles the command returns 0 and opens nothing; no dialog has been scripted yet to
  // answer one.
  EXPECT_EQ(command.Run(m_frame), 0);
  command.SetProfiles(m_manager.get(), m_options.get());
  TestGuiEnvironment().ExpectDialog("4036", [this](QDialog& shown) {
    auto& dialog = static_cast<CColorProfileManagementDialog&>(shown);
    EXPECT_EQ(dialog.GetOwnerFrame(), &m_frame);
    EXPECT_EQ(dialog.GetTree().topLevelItemCount(), m_manager->GetProfileCount());
    EXPECT_NE(dialog.GetToolBar(), nullptr);
    EXPECT_EQ(dialog.GetToolBar()->windowTitle(), "Colorization Profile Toolbar");
    dialog.reject();
  });
  EXPECT_EQ(command.Run(m_frame), kDialogCancelId);
}

}  // namespace

namespace {

TEST_F(ManagementDialogTest, EachDialogsHelpOpensItsTopic) {
  CColorProfileAddEditDialog add(m_manager.get(), nullptr, nullptr);
  // The same class serves both uses: a null profile means adding, a given one editing, and each
  // has its own help topic.
  CColorProfileAddEditDialog edit(m_manager.get(), Profile("HTML"), nullptr);
  CColorProfileAddKeywordDialog keyword(nullptr);
  CColorProfileCopyProfileDialog copy(m_manager.get(), Profile("HTML"), nullptr);
  const struct {
    QDialog* dialog;
    QPushButton* help;
    int topic;
  } cases[] = {{&add, &add.m_help, 1051},
               {&edit, &edit.m_help, 1058},
               {&keyword, &keyword.m_help, 1052},
               {&copy, &copy.m_help, 1103}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.topic);
    // The topic goes to the owner frame, so the frame is set before Help is clicked. The cast is
    // needed because the table holds plain QDialog pointers.
    static_cast<CDialogBase*>(test.dialog)->SetOwnerFrame(&m_frame);
    test.dialog->show();
    ProcessPosted();
    test.help->click();
    ASSERT_FALSE(m_frame.topics.empty());
    EXPECT_EQ(m_frame.topics.back(), test.topic);
  }
  Open();
  ASSERT_TRUE(m_dialog->GetCommandTarget()->Execute(kHelpCommandId));
  EXPECT_EQ(m_frame.topics.back(), 1055);
  // Four dialogs from the table and the management dialog make five, so no click may ask for its
  // topic twice.
  EXPECT_EQ(m_frame.topics.size(), 5u);
}

}  // namespace
