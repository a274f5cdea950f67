// The property sheet bases and the rename history list, without a server.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "ClientAppFixture.h"
#include "client/app/PropertySheetDialog.h"
#include "client/app/RenamesViewControl.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/RenameDataEntity.h"
#include "foundation/CoreTime.h"
#include "support/gui/GuiTestPixels.h"

namespace client_app_test {
namespace {

// A sheet with one plain page, as the derived sheets make theirs.
class CTestSheet : public CPropertySheetDialog {
 public:
  // The base constructor runs before page exists, so the page can only be handed over and added in
  // this body. OnInitDialog() reaches the sheet through GetSheet(), which is why SetSheet() comes
  // before AddMainPage(). A virtual call made here resolves to this class's own override.
  explicit CTestSheet(bool showCancel, bool editable) : CPropertySheetDialog(8332) {
    SetShowCancel(showCancel);
    SetDescriptionEditable(editable);
    page.SetSheet(this);
    AddMainPage();
  }
  class CMainPage : public CPropertyPageBase {
   public:
    CMainPage() : CPropertyPageBase(4056, QStringLiteral("Properties")) {}
    // Adds the description page while the main page initialises, so a sheet given one page through
    // AddPage() ends up with two tabs.
    bool OnInitDialog() override { return GetSheet()->AddDescriptionPage(this, CCoreString("the old text")); }
  };
  void AddMainPage() override { (void)AddPage(&page); }
  void OnOK() override {
    // Counted before the base class handles OK, so the tests can tell a close that went through OK
    // from one that went through Cancel.
    ++writes;
    CPropertySheetDialog::OnOK();
  }
  CMainPage page;
  int writes = 0;
};

using PropertySheetTest = ClientAppTest;

TEST_F(PropertySheetTest, CancelFollowsTheEditAndTheButtonsStandRightAligned) {
  RegisterClientStrings();
  CTestSheet sheet(true, true);
  sheet.show();
  ASSERT_EQ(sheet.Tabs()->count(), 2);
  EXPECT_EQ(sheet.Tabs()->tabText(1), QStringLiteral("Description"));
  EXPECT_FALSE(sheet.CancelButton()->isEnabled());
  EXPECT_FALSE(sheet.IsModified());
  // No close box; no Apply button.
  EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(sheet.findChild<QPushButton*>(QStringLiteral("12321")), nullptr);
  const int right = sheet.width() - CPropertySheetDialog::kEdge;
  // QRect::right() is left + width - 1, so 1 is added to get the true edge before comparing it
  // with a width or with the next button's left.
  EXPECT_EQ(sheet.HelpButton()->geometry().right() + 1, right);
  EXPECT_EQ(sheet.CancelButton()->geometry().right() + 1 + CPropertySheetDialog::kButtonGap,
            sheet.HelpButton()->geometry().left());
  EXPECT_EQ(sheet.OkButton()->geometry().right() + 1 + CPropertySheetDialog::kButtonGap,
            sheet.CancelButton()->geometry().left());
  // Return inserts a line; typing marks the sheet modified at once.
  QPlainTextEdit* edit = sheet.GetDescriptionPage()->Edit();
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("the old text"));
  EXPECT_EQ(edit->geometry(), sheet.GetDescriptionPage()->rect().adjusted(12, 12, -12, -12));
  edit->setPlainText("a new\ntext");
  EXPECT_TRUE(sheet.IsModified());
  EXPECT_TRUE(sheet.CancelButton()->isEnabled());
  EXPECT_EQ(ToQString(sheet.GetDescriptionPage()->GetDescription()), QStringLiteral("a new\ntext"));
  sheet.CancelButton()->click();
  // Cancel closes with 2 and never passes through OnOK(), so the edited text counts as no write.
  EXPECT_EQ(sheet.result(), 2);
  EXPECT_EQ(sheet.writes, 0);
  // A null page is refused with false.
  EXPECT_FALSE(sheet.AddPage(nullptr));
}

TEST_F(PropertySheetTest, WithoutCancelOkStandsWhereCancelWouldAndAReadOnlyDescriptionIsDisabled) {
  RegisterClientStrings();
  CTestSheet withCancel(true, true);
  withCancel.show();
  CTestSheet sheet(false, false);
  sheet.show();
  // A child of a window that is not shown also reports itself invisible. The check on the Help
  // button below proves that the sheet is up and that Cancel alone is hidden.
  EXPECT_FALSE(sheet.CancelButton()->isVisible());
  EXPECT_TRUE(sheet.HelpButton()->isVisible());
  // The sheet with a Cancel button serves as the ruler: OK must take exactly the rectangle that
  // Cancel has there.
  EXPECT_EQ(sheet.OkButton()->geometry(), withCancel.CancelButton()->geometry());
  EXPECT_FALSE(sheet.GetDescriptionPage()->Edit()->isEnabled());
  sheet.Tabs()->setCurrentIndex(1);
  (void)SaveScreenshot(sheet, "property_sheet_description_read_only");
  sheet.OkButton()->click();
  EXPECT_EQ(sheet.result(), 1);
  EXPECT_EQ(sheet.writes, 1);
}

TEST_F(PropertySheetTest, TheRenameListSortsByTimeInEitherDateOrderAndNamesUnknownUsers) {
  CMainFrame& frame = MakeFrame();
  QWidget page;
  page.resize(400, 300);
  CRenamesViewControl list;
  list.SetMainFrame(&frame);
  ASSERT_TRUE(list.CreateInParentDefault(&page));
  ASSERT_EQ(list.GetColumnCount(), 3);
  // The expected title and m_kind of each column in order; only the date column has kind 1.
  const std::pair<QString, int32_t> columns[] = {{"Date", 1}, {"Name", 0}, {"User", 0}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ToQString(list.GetColumn(i)->m_title), columns[i].first);
    EXPECT_EQ(list.GetColumn(i)->m_kind, columns[i].second);
  }
  SetDateOrder(1);
  // 4 March and 3 April 2024, 10:00 UTC: "04/03/..." and "03/04/...".
  const QVFileTime march = 133541784000000000ull;
  // File times count 100 ns units, so a second is 10,000,000. Thirty days from early March lands
  // in April with a day number one lower, so sorting day-first text would put the two rows the
  // wrong way round.
  const QVFileTime april = march + 30ull * 24 * 3600 * 10000000ull;
  CRenameDataEntity first;
  first.time = march;
  first.secondId = 12345;
  CRenameDataEntity second;
  second.time = april;
  second.secondId = 12345;
  ASSERT_TRUE(list.AddRename(&first, CCoreString("b.txt")));
  ASSERT_TRUE(list.AddRename(&second, CCoreString("c.txt")));
  list.ResetAndRebuild();
  // Set back before the next assertion, since a failing ASSERT leaves the test at once and would
  // skip it.
  SetDateOrder(0);
  ASSERT_EQ(list.GetRowCount(), 2);
  // Descending by time, so the later rename leads although it was added second.
  EXPECT_EQ(ToQString(list.GetEntry(0)->GetColumnText(1)), QStringLiteral("c.txt"));
  EXPECT_EQ(ToQString(list.GetEntry(1)->GetColumnText(1)), QStringLiteral("b.txt"));
  // Not connected: the data manager's fallback, and the row is added.
  EXPECT_EQ(ToQString(list.GetEntry(0)->GetColumnText(2)), QString::fromLatin1(CDataManager::kUnknownUserName));
  EXPECT_TRUE(list.IsSortDescending());
  EXPECT_EQ(list.GetSortColumn(), 0);

  // A file without renames: one row, its creation.
  CRenamesViewControl creation;
  creation.SetMainFrame(&frame);
  ASSERT_TRUE(creation.CreateInParentDefault(&page));
  CFileEntity file;
  file.name = "made.txt";
  file.creationTime = march;
  file.creatorId = 7;
  ASSERT_TRUE(creation.AddFileRenames(&file));
  ASSERT_EQ(creation.GetRowCount(), 1);
  EXPECT_EQ(ToQString(creation.GetEntry(0)->GetColumnText(1)), QStringLiteral("made.txt"));
  // The expected text comes from the formatter itself, so the check does not depend on a fixed
  // date layout.
  EXPECT_EQ(ToQString(creation.GetEntry(0)->GetColumnText(0)), ToQString(FormatFileTimeText(march, true, false)));
  // Without a frame nothing is added.
  CRenamesViewControl alone;
  EXPECT_FALSE(alone.AddRename(&first, CCoreString("x")));
}

}  // namespace
}  // namespace client_app_test
