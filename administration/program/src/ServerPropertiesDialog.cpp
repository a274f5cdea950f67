/*
 * Builds a dialog of framed groups, with a label and a field for each row, from a list of groups
 * given at run time. The constructor fills maps keyed by id, which Field, Group, SetField and
 * NestGroup look up later. RunFetch sends a request through the shared request runner and hands
 * the result to a callback. StartRunTime shows the run time at once and then on a timer, which
 * stops when the dialog is confirmed or destroyed.
 */
#include "administration/program/ServerPropertiesDialog.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/StaticField.h"
#include "platform/Clock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

constexpr int32_t kRetrievingString = 6224;
constexpr int kMargin = 10;
constexpr int kRowHeight = 20;
constexpr int kLabelWidth = 240;
constexpr int kValueWidth = 190;
constexpr int kGroupTop = 18;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

}  // namespace

CServerPropertiesDialog::CServerPropertiesDialog(QWidget* parent, int templateId, const char* caption,
                                                 int32_t helpTopic, std::vector<CGroup> groups, int runTimeId)
    : CAdminNonResizableDialog(templateId, parent),
      m_helpTopic(helpTopic),
      m_runTimeId(runTimeId),
      m_groups(std::move(groups)),
      m_timer(this, [this] { ShowRunTime(); }) {
  setWindowTitle(QString::fromUtf8(caption));
  m_timer.SetPeriod(kRunTimePeriodMs);
  const int groupWidth = kLabelWidth + kValueWidth + 2 * kMargin;
  int y = kMargin;
  for (const CGroup& group : m_groups) {
    // The caption takes 18 pixels, each row 20 and the foot 5, so a group of three rows is 18 + 60
    // + 5 = 83 high.
    const int height = kGroupTop + static_cast<int>(group.rows.size()) * kRowHeight + kMargin / 2;
    auto* box = new CGroupBox();
    box->setParent(this);
    box->setObjectName(QString::number(group.id));
    box->setGeometry(kMargin, y, groupWidth, height);
    box->setWindowTitle(QString::fromUtf8(group.caption));
    m_groupBoxes[group.id] = box;
    int rowY = y + kGroupTop;
    for (const CRow& row : group.rows) {
      // Label and field are children of the dialog, not of the frame, so rowY counts from the
      // dialog's top edge.
      auto* label = new QLabel(QString::fromUtf8(row.label), this);
      label->setGeometry(2 * kMargin, rowY, kLabelWidth - kMargin, kRowHeight - 4);
      auto* field = new CStaticField(this);
      field->setObjectName(QString::number(row.id));
      field->setGeometry(kMargin + kLabelWidth, rowY, kValueWidth, kRowHeight - 4);
      m_fields[row.id] = field;
      m_labels[row.id] = label;
      rowY += kRowHeight;
    }
    y += height + kMargin;
  }
  const int width = groupWidth + 2 * kMargin;
  // At a width of 470, OK starts at 300 and Help at 385, which leaves ten pixels between them.
  m_ok = MakeDialogButton(this, "OK", kDialogOkId,
                          QRect(width - 2 * (kButtonWidth + kMargin), y, kButtonWidth, kButtonHeight));
  m_ok->setDefault(true);
  m_help = MakeDialogButton(this, "&Help", kHelpId, QRect(width - kButtonWidth - kMargin, y, kButtonWidth, kButtonHeight));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(m_helpTopic); });
  setFixedSize(width, y + kButtonHeight + kMargin);
  for (const auto& [id, box] : m_groupBoxes) {
    (void)box->InitializeFromDialogItem(this, GetFrame());
    // Frames and rows are siblings, so the frames go to the back and leave the labels and fields
    // in view.
    box->lower();
  }
}

// The timer's callback uses this object, so it is disabled before the members go.
CServerPropertiesDialog::~CServerPropertiesDialog() { m_timer.Disable(); }

CStaticField* CServerPropertiesDialog::Field(int id) const {
  const auto found = m_fields.find(id);
  return found != m_fields.end() ? found->second : nullptr;
}

CGroupBox* CServerPropertiesDialog::Group(int id) const {
  const auto found = m_groupBoxes.find(id);
  return found != m_groupBoxes.end() ? found->second : nullptr;
}

void CServerPropertiesDialog::SetField(int id, const CCoreString& text) {
  if (CStaticField* field = Field(id)) {
    field->SetText(text);
  }
}

void CServerPropertiesDialog::RunFetch(std::function<bool()> fetch, std::function<void(bool)> done) {
  CMainFrame* frame = GetFrame();
  // Without a connection, or with a busy runner, the call ends with neither fetch nor done being
  // run.
  if (frame == nullptr || !frame->IsConnected()) {
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (runner.IsBusy()) {
    return;
  }
  (void)frame->SetMessagePaneTextById(kRetrievingString);
  const bool started = runner.Run<bool>(this, std::move(fetch), [frame, done](bool fetched) {
    (void)frame->ClearMessagePane();
    done(fetched);
  });
  // The callback that clears the pane does not come for a request that never started, so the text
  // is cleared here.
  if (!started) {
    (void)frame->ClearMessagePane();
  }
}

void CServerPropertiesDialog::StartRunTime(uint64_t startTime) {
  m_startTime = startTime;
  ShowRunTime();
  m_timer.Enable();
}

void CServerPropertiesDialog::NestGroup(int id, int into, int dx, int dy) {
  // Both boxes must be known by id, otherwise nothing moves. Apart from the nested group only the
  // buttons shift, so other groups keep their place.
  CGroupBox* box = Group(id);
  CGroupBox* outer = Group(into);
  if (box == nullptr || outer == nullptr) {
    return;
  }
  // Inside the outer frame, below its own rows, indented by the margin;
  // (dx, dy) moves it from there, as far as the outer frame allows.
  const QRect inner(outer->x() + kMargin, outer->geometry().bottom() + kMargin / 2, outer->width() - 2 * kMargin,
                    box->height());
  // A negative dx counts as 0 and dy stops at -10, which keeps the box from leaving the outer
  // frame to the left or rising far into its rows.
  const QRect moved = inner.translated(std::max(dx, 0), std::max(dy, -kMargin));
  const QPoint shift = moved.topLeft() - box->pos();
  outer->resize(outer->width(), moved.bottom() - outer->y() + kMargin);
  // Qt hides a widget when its parent changes, hence the show() below. Its position now counts
  // from the outer frame, hence mapFrom.
  box->setParent(outer);
  box->setGeometry(QRect(outer->mapFrom(this, moved.topLeft()), moved.size()));
  box->show();
  for (const CGroup& group : m_groups) {
    if (group.id != id) {
      continue;
    }
    for (const CRow& row : group.rows) {
      for (QWidget* widget : {static_cast<QWidget*>(m_fields[row.id]), m_labels[row.id]}) {
        widget->move(widget->pos() + shift);
        // With dx 0 a field moves from x 250 to 260 and shrinks from 190 to 180, so its right edge
        // stays at 440, inside the narrower frame.
        widget->setGeometry(widget->geometry().adjusted(0, 0, widget == m_fields[row.id] ? -kMargin : 0, 0));
        widget->raise();
      }
    }
  }
  const int bottom = outer->geometry().bottom() + kMargin;
  m_ok->move(m_ok->x(), bottom);
  m_help->move(m_help->x(), bottom);
  setFixedSize(width(), bottom + m_ok->height() + kMargin);
}

void CServerPropertiesDialog::ShowRunTime() {
  SetField(m_runTimeId, FormatRunTime(m_startTime, PlatformGetClock().GetSystemFileTime()));
}

void CServerPropertiesDialog::OnOK() {
  m_timer.Disable();
  CAdminNonResizableDialog::OnOK();
}
