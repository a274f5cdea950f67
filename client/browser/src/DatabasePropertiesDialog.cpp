// The database properties sheet: its page's fields, filled from the data
// manager and, for the totals, from one request to the server.
#include "client/browser/DatabasePropertiesDialog.h"

#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <memory>

#include "PropertyFields.h"
#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "foundation/CoreTime.h"
#include "gui/StaticField.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

// These ids are looked up through BrowserText when the page is filled, so the status and rights
// wording comes from the browser's strings and not from this code.
constexpr int32_t kStringOffline = 8219;
constexpr int32_t kStringOnline = 8220;
constexpr int32_t kStringFull = 8221;
constexpr int32_t kStringNone = 8222;
constexpr int32_t kStringReadOnly = 8223;
constexpr int32_t kStringReadWrite = 8224;

constexpr int kGap = 8;
constexpr int kGroupHeader = 22;
constexpr int kRowStep = 24;
constexpr int kLabelWidth = 140;
// 12 on both sides, 140 for the label and 208 for the rest make 372. The constructor starts the
// labels at kGap + 12, which is the left one of those margins.
constexpr int kGroupWidth = 2 * 12 + kLabelWidth + 208;

struct CRow {
  const char* label;
  int id;
};

// The order here is the order on screen and the index into m_fields. The array's size is the
// page's kFieldCount, so a new row needs that constant raised as well: one initialiser too many
// does not compile, and one too few leaves a row with a null label and id 0.
constexpr std::array<CRow, CDatabasePropertiesPage::kFieldCount> kRows = {{
    {"Database Name:", CDatabasePropertiesPage::kNameId},
    {"Creation Time:", CDatabasePropertiesPage::kCreationTimeId},
    {"Total Subprojects:", CDatabasePropertiesPage::kTotalSubprojectsId},
    {"Total Files:", CDatabasePropertiesPage::kTotalFilesId},
    {"Total Labels:", CDatabasePropertiesPage::kTotalLabelsId},
    {"Total Files Checked Out:", CDatabasePropertiesPage::kTotalCheckedOutId},
    {"User Rights:", CDatabasePropertiesPage::kRightsId},
    {"Status:", CDatabasePropertiesPage::kStatusId},
}};

}  // namespace

CDatabasePropertiesPage::CDatabasePropertiesPage() : CPropertyPageBase(kTemplateId, QStringLiteral("Properties")) {
  (void)m_group.CreateInParent(this, kGroupId);
  m_group.SetCaption(QStringLiteral("Database Information"));
  // With eight rows this is 22 + 8 * 24 + 6 = 220, so the group grows by itself when a row is
  // added.
  const int height = kGroupHeader + static_cast<int>(kRows.size()) * kRowStep + 6;
  m_group.setGeometry(kGap, kGap, kGroupWidth, height);
  int top = kGap + kGroupHeader;
  for (size_t i = 0; i < kRows.size(); ++i) {
    // The tops run 30, 54, 78 and so on: kGap plus the header, then one kRowStep per row.
    m_fields[i] = AddPropertyField(this, kRows[i].label, kRows[i].id, top, kGap + 12, kLabelWidth);
    top += kRowStep;
  }
  // The fields are created on the page and not in the group, yet they lie inside its rectangle.
  // Lowering the group keeps it from covering them.
  m_group.lower();
  // The dialog's constructor reads this minimum size to fit its tabs around the page, so it has to
  // be set before the page is added there.
  setMinimumSize(kGroupWidth + 2 * kGap, height + 2 * kGap);
}

CDatabasePropertiesPage::~CDatabasePropertiesPage() = default;

// Finds a field by its object name, which must be the id in decimal. An id without a field gives
// null, and the callers here use the result directly, so they may pass just the ids listed in
// kRows.
CStaticField* CDatabasePropertiesPage::Field(int id) const {
  for (CStaticField* field : m_fields) {
    if (field != nullptr && field->objectName() == QString::number(id)) return field;
  }
  return nullptr;
}

// The scale runs downwards: 0 is full access and 3 is none. A level outside 0 to 3 gives an empty
// text.
CCoreString CDatabasePropertiesPage::RightsText(int32_t right) {
  switch (right) {
    case 0:
      return BrowserText(kStringFull);
    case 1:
      return BrowserText(kStringReadWrite);
    case 2:
      return BrowserText(kStringReadOnly);
    case 3:
      return BrowserText(kStringNone);
    default:
      return CCoreString();
  }
}

void CDatabasePropertiesPage::ShowTotals(const CDatabaseTotals& totals) {
  Field(kTotalSubprojectsId)->SetText(FormatNumberWithSeparators(totals.projects));
  Field(kTotalFilesId)->SetText(FormatNumberWithSeparators(totals.files));
  Field(kTotalLabelsId)->SetText(FormatNumberWithSeparators(totals.labels));
  Field(kTotalCheckedOutId)->SetText(FormatNumberWithSeparators(totals.checkedOut));
}

bool CDatabasePropertiesPage::OnInitDialog() {
  (void)m_group.InitializeFromDialogItem(this, GetMainFrame());
  m_group.SetBackgroundColor(QColor(254, 254, 254));
  // Clearing comes before the early return below, so a page without a frame or sheet shows blank
  // values.
  for (CStaticField* field : m_fields) field->SetText(CCoreString());
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || GetSheet() == nullptr) return true;
  CClientDataManager* manager = &frame->GetDataManager();
  Field(kNameId)->SetText(manager->GetDatabaseName());
  (void)GetSheet()->AddDescriptionPage(this, manager->GetDatabaseDescription());
  const bool online = manager->IsCurrentDatabaseOnline();
  Field(kStatusId)->SetText(BrowserText(online ? kStringOnline : kStringOffline));
  Field(kRightsId)->SetText(RightsText(manager->GetDatabaseAccessLevel()));
  Field(kCreationTimeId)->SetText(FormatFileTimeText(manager->GetDatabaseCreationTime(), true, true));
  // Zeros stand in the totals until the server answers. Offline or without a login no request is
  // made and they remain.
  ShowTotals({});
  if (!online || !manager->IsLoggedIn()) return true;
  (void)GuiEnvironment().Requests().Run<std::shared_ptr<CDatabaseTotals>>(
      this,
      [manager] {
        // This part runs as the request's work, so it touches no widget and hands its numbers over
        // in an object of its own.
        auto totals = std::make_shared<CDatabaseTotals>();
        // A negative count is shown as zero: -1 becomes 0, while 12 stays 12.
        totals->projects = std::max<int64_t>(0, manager->GetDatabaseProjectCount());
        totals->files = std::max<int64_t>(0, manager->GetDatabaseFileCount());
        totals->labels = std::max<int64_t>(0, manager->GetDatabaseLabelCount());
        totals->checkedOut = std::max<int64_t>(0, manager->GetDatabaseCheckedOutFileCount());
        return totals;
      },
      [self = QPointer<CDatabasePropertiesPage>(this)](std::shared_ptr<CDatabaseTotals> totals) {
        // The sheet can be closed before the answer arrives. The QPointer is null once the page is
        // destroyed, and the totals are then dropped.
        if (self != nullptr) self->ShowTotals(*totals);
      });
  return true;
}

CDatabasePropertiesDialog::CDatabasePropertiesDialog(QWidget* parent) : CPropertySheetDialog(kCaptionId, parent) {
  setObjectName(QStringLiteral("CDatabasePropertiesDialog"));
  // The caption is the browser's text.
  setWindowTitle(BrowserQText(kCaptionId));
  // The description page is added later, in the main page's OnInitDialog, so this setting is in
  // place before it.
  SetDescriptionEditable(false);
  AddMainPage();
  // The tabs hold the page's group whole.
  const QSize page = m_mainPage.minimumSize();
  // The difference between the outer size and the contents is what the tab widget's own frame
  // takes up, and it is added to the page's width below.
  const QSize frame = Tabs()->size() - Tabs()->contentsRect().size();
  Tabs()->setGeometry(kEdge, kEdge, page.width() + frame.width() + 4,
                      page.height() + Tabs()->tabBar()->sizeHint().height() + 8);
  // QRect::bottom() is the last row inside the rectangle, so adding 9 leaves eight free rows: with
  // a bottom of 99 the buttons start at 108.
  const int top = Tabs()->geometry().bottom() + 9;
  for (QPushButton* button : {OkButton(), CancelButton(), HelpButton()}) button->move(button->x(), top);
  setFixedSize(Tabs()->width() + 2 * kEdge, top + kButtonHeight + kEdge);
}

CDatabasePropertiesDialog::~CDatabasePropertiesDialog() = default;

void CDatabasePropertiesDialog::AddMainPage() { (void)AddPage(&m_mainPage); }

void CDatabasePropertiesDialog::OnHelp() {
  if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
}

bool CDatabasePropertiesDialog::OnInitDialog() { return CPropertySheetDialog::OnInitDialog(); }
