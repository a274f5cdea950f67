/*
 * Lets the user pick a point in time, either by typing it or by clicking a label of a project in a
 * history list. Choose is the entry point: it seeds a dialog with the caller's time, runs it
 * modally and writes the time back on OK. OnInitDialog swaps the constructor's placeholders for
 * the real time field and list, then LoadLabels fills the list through an idle request whose
 * completion may arrive after the dialog is gone. A click on a label copies its time into m_time
 * and the field, and OnOK reads the field back. The list rows point at elements owned by m_labels,
 * so rows must go before elements.
 */
#include "client/browser/ProjectSelectTimeDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "BranchingStrings.h"
#include "IdleRequest.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/DataManager.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/Options.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

CProjectSelectTimeHistoryViewControl::~CProjectSelectTimeHistoryViewControl() = default;

CProjectSelectTimeDialog::CProjectSelectTimeDialog(QWidget* owner)
    : CClientResizableDialog(owner, kTemplateId), m_time(GetCurrentUtcFileTime()) {
  RegisterBranchingStrings();
  setObjectName(QStringLiteral("CProjectSelectTimeDialog"));
  setWindowTitle(QStringLiteral("Select Time"));
  SetTemplateSize(330, 164);
  // Positions below are in dialog units, so they scale with the template font. They hold only
  // until OnResized lays the controls out again in pixels.
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(273, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(273, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(273, 41, 50, 14));
  m_nameLabel = new QLabel(QStringLiteral("Project:"), this);
  m_nameLabel->setObjectName(QString::number(kNameLabelId));
  m_nameLabel->setGeometry(units.Rect(7, 9, 40, 8));
  m_nameField = new CStaticField(this);
  m_nameField->setObjectName(QString::number(kNameFieldId));
  m_nameField->setGeometry(units.Rect(50, 7, 216, 12));
  m_placeholder = new QListWidget(this);
  m_placeholder->setObjectName(QString::number(kPlaceholderId));
  m_placeholder->setGeometry(units.Rect(7, 23, 259, 110));
  m_timeLabel = new QLabel(QStringLiteral("Selected Time:"), this);
  m_timeLabel->setObjectName(QString::number(kTimeLabelId));
  m_timeLabel->setGeometry(units.Rect(7, 143, 50, 8));
  m_timePlaceholder = new QLineEdit(this);
  m_timePlaceholder->setObjectName(QString::number(kTimeFieldId));
  m_timePlaceholder->setGeometry(units.Rect(60, 141, 120, 13));
  // Parent for the list control. It stays hidden until OnInitDialog has created the list inside it
  // and given it the placeholder's rectangle.
  m_listHost = new QWidget(this);
  m_listHost->hide();
  resize(units.Rect(0, 0, 330, 164).size());
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    const int32_t topic = HelpTopicFor(m_captionId);
    if (m_frame != nullptr && topic != 0) (void)m_frame->ShowHelpTopic(topic);
  });
}

// The rows hold raw pointers to the elements in m_labels, so the list is emptied before the
// elements are destroyed.
CProjectSelectTimeDialog::~CProjectSelectTimeDialog() {
  (void)m_list.ResetContents();
  m_labels.clear();
}

void CProjectSelectTimeDialog::SetMainFrame(CMainFrame* frame) {
  m_frame = frame;
  SetOwnerFrame(frame);
}

// A null project is allowed: the dialog then shows the database name and a disabled list, and only
// the time field can be used. *time is both input and output, and it stays untouched unless the
// dialog ends with OK.
bool CProjectSelectTimeDialog::Choose(CMainFrame* frame, CProjectEntity* project, int32_t titleId, QVFileTime* time) {
  if (frame == nullptr || time == nullptr) return false;
  CProjectSelectTimeDialog dialog(frame);
  dialog.SetMainFrame(frame);
  dialog.SetDataManager(&frame->GetDataManager());
  dialog.SetProject(project);
  dialog.SetChosenTime(*time);
  dialog.SetCaptionId(titleId);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId) return false;
  *time = dialog.GetChosenTime();
  return true;
}

// Zero means that the caption has no topic, and the Help button then does nothing.
int32_t CProjectSelectTimeDialog::HelpTopicFor(int32_t captionId) {
  switch (captionId) {
    case kStringSelectEndTimeOfPeriod:
      return 1105;
    case kStringSelectStartTimeOfPeriod:
      return 1106;
    case kStringSelectEndTime:
      return 1030;
    case kStringSelectStartTime:
      return 1031;
    default:
      return 0;
  }
}

// Without a frame this stops after the caption: the list and the time field are never created,
// which is why OnResized also returns early when m_frame is null.
bool CProjectSelectTimeDialog::OnInitDialog() {
  const bool started = CClientResizableDialog::OnInitDialog();
  const QString caption = ToQString(ClientText(m_captionId));
  if (!caption.isEmpty()) setWindowTitle(caption);
  if (m_frame == nullptr) return started;
  SetOptions(m_frame->GetOptions());
  (void)SetIcon(1000);
  SetMinimumSize(width(), height());
  m_timeField.SetHelpFrame(m_frame);
  (void)m_timeField.SetTime(GetCurrentUtcFileTime());
  (void)m_timeField.CreateWithProject(this, m_project, kChildId);
  (void)m_timeField.ReplaceDialogItem(QString::number(kTimeFieldId));
  // The placeholder's rectangle is read before it is hidden and becomes the host's, so the list
  // appears where the template put it.
  const QRect kept = m_placeholder->geometry();
  m_placeholder->hide();
  m_nameField->SetFocusColouring(false);
  if (m_project != nullptr) {
    m_nameField->SetText(m_project->name);
    m_nameLabel->setText(ToQString(ClientText(kStringProjectLabel)));
  } else if (m_manager != nullptr) {
    m_nameField->SetText(m_manager->GetDatabaseName());
    m_nameLabel->setText(ToQString(ClientText(kStringDatabaseLabel)));
  }
  m_list.SetOwnerFrame(m_frame);
  m_list.SetNotify([this] { OnLabelPicked(); });
  (void)m_list.CreateInParentDefault(m_listHost);
  m_listHost->setGeometry(kept);
  m_list.setGeometry(0, 0, kept.width(), kept.height());
  m_listHost->show();
  if (m_project != nullptr) {
    LoadLabels();
  } else {
    // Labels belong to a project, so without one there is nothing to load and the list is only
    // shown greyed.
    m_list.setEnabled(false);
  }
  (void)m_timeField.SetTime(m_time);
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  COptions* options = GetOptions();
  // A stored placement counts only with a positive size, and it is raised to the minimum: a stored
  // width of 200 with a minimum of 500 gives 500. Otherwise the window grows by one pixel, which
  // makes it a real size change for Qt.
  if (options != nullptr && options->GetWindowPosition(kOptionPosition, left, top, w, h) && w > 0 && h > 0) {
    setGeometry(left, top, std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  } else {
    resize(width() + 1, height());
  }
  OnResized();
  return started;
}

void CProjectSelectTimeDialog::LoadLabels() {
  m_loading = true;
  CProjectEntity* project = m_project;
  // Becomes null when the dialog is destroyed, so a late completion returns before it touches any
  // member.
  QPointer<CProjectSelectTimeDialog> self(this);
  auto done = [self](std::vector<CLabelEntity*> labels) {
    if (self == nullptr) return;
    self->m_loading = false;
    bool any = false;
    for (CLabelEntity* label : labels) {
      auto element = std::make_unique<CFileHistoryElementLabel>();
      element->entity = label;
      // The list gets the raw pointer first and m_labels takes ownership next. Moving the
      // unique_ptr does not move the element, so the row's pointer stays valid.
      if (self->m_list.AddHistoryElement(element.get())) any = true;
      self->m_labels.push_back(std::move(element));
    }
    if (any) {
      self->m_list.ResetSortAscending();
      (void)self->m_list.AutoSizeAllColumns();
      self->m_list.Redraw();
    }
  };
  RunWhenIdle<std::vector<CLabelEntity*>>(
      this,
      [project] {
        std::vector<CLabelEntity*> labels;
        (void)project->EnsureLoaded();
        // A failed fetch is treated as an empty list, so the dialog stays usable with the typed
        // time alone.
        if (!project->GetLabels(&labels)) labels.clear();
        for (CLabelEntity* label : labels) {
          // The user name is asked for here and dropped, so that this lookup happens within the
          // request and not first when the rows are filled.
          CFileHistoryElementLabel probe;
          probe.entity = label;
          (void)probe.GetUserName();
        }
        return labels;
      },
      done);
}

void CProjectSelectTimeDialog::OnLabelPicked() {
  if (!IsConnected()) return;
  const std::vector<CHistoryViewEntry*> rows = m_list.GetSelectedHistoryEntries();
  // Only the first selected row counts, and rows that are not labels leave the time as it is.
  if (rows.empty() || rows.front()->element == nullptr || rows.front()->element->kind != kFileHistoryKindLabel) return;
  m_time = rows.front()->element->GetTime();
  (void)m_timeField.SetTime(m_time);
}

void CProjectSelectTimeDialog::OnOK() {
  // The field has the last word: a time typed after picking a label replaces the label's time.
  m_time = m_timeField.GetTime();
  Finish();
}

void CProjectSelectTimeDialog::Finish() {
  // Runs at most once. OnCancel sets the same flag, so a close that arrives after a cancel cannot
  // turn into an OK.
  if (m_finished) return;
  m_finished = true;
  SaveWindowPlacement();
  for (QWidget* control : std::initializer_list<QWidget*>{m_ok, m_cancel, m_help, &m_timeField, &m_list}) {
    control->setEnabled(false);
  }
  CResizableDialog::OnOK();
}

void CProjectSelectTimeDialog::OnCancel() {
  m_finished = true;
  done(kDialogCancelId);
}

void CProjectSelectTimeDialog::closeEvent(QCloseEvent* event) {
  // Qt must not close the window itself, because the dialog ends through Finish, which also stores
  // the placement.
  event->ignore();
  Finish();
}

void CProjectSelectTimeDialog::SaveWindowPlacement() {
  COptions* options = GetOptions();
  if (options == nullptr || m_frame == nullptr || isMinimized()) return;
  const QRect rect = geometry();
  (void)options->SetWindowPosition(kOptionPosition, rect.x(), rect.y(), rect.width(), rect.height());
}

void CProjectSelectTimeDialog::OnResized() {
  if (m_frame == nullptr) return;
  const int w = width();
  const int h = height();
  int top = kEdgeGap;
  for (QPushButton* button : {m_ok, m_cancel, m_help}) {
    button->move(w - kEdgeGap - button->width(), top);
    top += button->height() + kEdgeGap;
  }
  const int buttonsLeft = w - kEdgeGap - m_ok->width();
  m_nameLabel->move(kEdgeGap, 16);
  // QRect::right() is left + width - 1, hence the + 1. A label at x 10 with width 40 has right()
  // 49, so the name starts at 74.
  const int nameLeft = m_nameLabel->geometry().right() + 1 + 24;
  m_nameField->setGeometry(nameLeft, kEdgeGap, std::max(0, buttonsLeft - kEdgeGap - nameLeft), m_nameField->height());
  const int listTop = m_nameField->geometry().bottom() + 1 + 6;
  // Reserves the bottom strip for the time row: with a height of 300 and a field 20 high the list
  // ends at 256, and the time label sits at 272.
  const int listBottom = h - m_timeField.height() - 24;
  m_listHost->setGeometry(kEdgeGap, listTop, std::max(0, buttonsLeft - 2 * kEdgeGap),
                          std::max(0, listBottom - listTop));
  m_list.setGeometry(0, 0, m_listHost->width(), m_listHost->height());
  m_timeLabel->move(kEdgeGap, listBottom + 16);
  m_timeField.move(m_timeLabel->width() + 24, listBottom + kEdgeGap);
}
