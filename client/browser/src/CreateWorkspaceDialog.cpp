/*
 * Creates a workspace from a parent project, taken either at one selected label or at the current
 * time. The parent and view must be set before use; OnInitDialog fills the fields, starts the
 * label request and restores the saved window placement. OnOK sends the creation as a second
 * request, whose completion refreshes the tree, selects the new workspace and stores it in
 * m_workspace. m_idle is false while a request is pending and holds back OnOK, UpdateOK and the
 * window's close button. Cancelling saves the window placement before the dialog ends.
 */
#include "client/browser/CreateWorkspaceDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "BranchingStrings.h"
#include "IdleRequest.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/BranchDialog.h"
#include "client/browser/ProjectView.h"
#include "client/data/CreateWorkspaceParameters.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/EntityNames.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreTime.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/Clock.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The one key under which the window placement is both read in OnInitDialog and written in
// SaveWindowPlacement.
constexpr int32_t kPlacementOption = static_cast<int32_t>(EClientWindow::kCreateWorkspaceDialog);

// Passes the creation's answer from the request to its completion. The created project is looked
// up only when result is 0 and stays null otherwise.
struct CWorkspaceOutcome {
  int32_t result = 0;
  CProjectEntity* created = nullptr;
};

}  // namespace

CCreateWorkspaceHistoryViewControl::~CCreateWorkspaceHistoryViewControl() = default;

CCreateWorkspaceDialog::CCreateWorkspaceDialog(QWidget* parent) : CClientResizableDialog(parent, kTemplateId) {
  RegisterBranchingStrings();
  setObjectName(QStringLiteral("CCreateWorkspaceDialog"));
  setWindowTitle(QStringLiteral("Create Workspace"));
  SetTemplateSize(281, 249);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, int top) {
    (new QLabel(QString::fromLatin1(text), this))->setGeometry(units.Rect(7, top, 200, 8));
  };
  label("Workspace Parent Project:", 7);
  m_parentField = new CStaticField(this);
  m_parentField->setObjectName(QString::number(kParentFieldId));
  m_parentField->setGeometry(units.Rect(7, 17, 267, 12));
  label("Workspace Name:", 34);
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(7, 44, 267, 13));
  label("Description", 62);
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  m_descriptionEdit->setGeometry(units.Rect(7, 72, 267, 36));
  m_currentTime = new QCheckBox(QStringLiteral("Use &Current Time"), this);
  m_currentTime->setObjectName(QString::number(kCurrentTimeId));
  m_currentTime->setGeometry(units.Rect(7, 113, 120, 10));
  m_listHost = new QWidget(this);
  m_listHost->setGeometry(units.Rect(7, 130, 267, 92));
  m_listHost->hide();
  m_ok = MakeDialogButton(this, "Create &Workspace", kDialogOkId, units.Rect(110, 228, 60, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(174, 228, 48, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(226, 228, 48, 14));
  resize(units.Rect(0, 0, 281, 249).size());
  setTabOrder(m_nameEdit, m_descriptionEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
  // No time is stored when the box changes; OnOK reads the clock if the box is checked then.
  connect(m_currentTime, &QCheckBox::clicked, this, [this] { UpdateOK(); });
}

// The rows refer to elements owned by m_labels, so the list is emptied first.
CCreateWorkspaceDialog::~CCreateWorkspaceDialog() {
  (void)m_list.ResetContents();
  m_labels.clear();
}

bool CCreateWorkspaceDialog::OnInitDialog() {
  const bool started = CClientResizableDialog::OnInitDialog();
  m_parentField->SetFocusColouring(false);
  m_parentField->SetText(CCoreString());
  m_nameEdit->clear();
  m_descriptionEdit->clear();
  m_currentTime->setChecked(false);
  if (m_parent != nullptr) {
    if (GetMainFrame() != nullptr) SetOptions(GetMainFrame()->GetOptions());
    (void)SetIcon(1000);
    // The size the dialog has here becomes its lower limit. It is set before the saved placement
    // is applied, because the clamping below reads it back.
    SetMinimumSize(width(), height());
    m_parentField->SetText(m_parent->name);
    m_nameEdit->setText(ToQString(m_parent->name));
    m_nameEdit->selectAll();
    m_nameEdit->setFocus();
    m_list.SetOwnerFrame(GetMainFrame());
    m_list.SetNotify([this] {
      RepositionBars();
      UpdateOK();
    });
    (void)m_list.CreateInParentDefault(m_listHost);
    m_listHost->show();
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_nameEdit, m_descriptionEdit, m_parentField, m_currentTime}) {
      (void)RegisterControl(control);
    }
    FillLabelList();
    int32_t left = 0;
    int32_t top = 0;
    int32_t w = 0;
    int32_t h = 0;
    CMainFrame* frame = GetMainFrame();
    // A saved placement counts only with a positive width and height. Its size is raised to the
    // minimum where needed: a saved width of 300 with a minimum of 420 opens at 420.
    if (frame != nullptr && frame->GetClientWindowPosition(kPlacementOption, left, top, w, h) && w > 0 && h > 0) {
      setGeometry(left, top, std::max(w, minimumWidth()), std::max(h, minimumHeight()));
    } else {
      // The first layout follows a size change.
      resize(width() + 1, height());
    }
    OnResized();
  }
  UpdateOK();
  return started;
}

// Requests the parent's labels and fills the list when they arrive. A parent without labels ends
// the dialog after a message, even though the current time could be checked, so the list is never
// left empty for the user.
void CCreateWorkspaceDialog::FillLabelList() {
  if (m_parent == nullptr || GetMainFrame() == nullptr) return;
  m_idle = false;
  SetControlsEnabled(false);
  CProjectEntity* parent = m_parent;
  QPointer<CCreateWorkspaceDialog> self(this);
  auto done = [self](std::vector<CLabelEntity*> labels) {
    if (self == nullptr) return;
    self->m_idle = true;
    self->SetControlsEnabled(true);
    bool any = false;
    for (CLabelEntity* label : labels) {
      auto element = std::make_unique<CFileHistoryElementLabel>();
      element->entity = label;
      if (self->m_list.AddHistoryElement(element.get())) {
        // The list holds only a raw pointer, so an accepted element must live on in m_labels for
        // as long as its row exists.
        self->m_labels.push_back(std::move(element));
        any = true;
      }
    }
    if (!any) {
      CMainFrame* frame = self->GetMainFrame();
      if (frame != nullptr) {
        (void)frame->ShowMessage(
            self, FromQString(ClientFormat(kStringNoHistoryLabels, {ToQString(self->m_parent->name)}), false),
            kMbIconInformation);
      }
      // Tested again because the dialog may have been destroyed by the time the message is
      // dismissed.
      if (self != nullptr) self->OnCancel();
      return;
    }
    self->m_list.ResetSortAscending();
    (void)self->m_list.AutoSizeAllColumns();
    self->m_list.Redraw();
    self->UpdateOK();
  };
  RunWhenIdle<std::vector<CLabelEntity*>>(
      this,
      [parent] {
        std::vector<CLabelEntity*> labels;
        (void)parent->EnsureLoaded();
        // A failed fetch is handled as an empty list, so it ends in the same message and cancel as
        // a parent without labels.
        if (!parent->GetLabels(&labels)) labels.clear();
        for (CLabelEntity* label : labels) {
          // GetUserName is called here for its effect alone, inside the request; the probe just
          // lends it the label and is then thrown away.
          CFileHistoryElementLabel probe;
          probe.entity = label;
          (void)probe.GetUserName();
        }
        return labels;
      },
      done);
}

// Turns the copy of the parent's name and the inputs on or off together. The create button is only
// switched off here, so UpdateOK has to follow once the controls are enabled again.
void CCreateWorkspaceDialog::SetControlsEnabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_nameEdit, m_descriptionEdit, m_currentTime, m_cancel, m_help, m_parentField}) {
    control->setEnabled(enabled);
  }
  m_list.setEnabled(enabled && !m_currentTime->isChecked());
  if (!enabled) m_ok->setEnabled(false);
}

CLabelEntity* CCreateWorkspaceDialog::SelectedLabel() const {
  const std::vector<CHistoryViewEntry*> rows = m_list.GetSelectedHistoryEntries();
  // Exactly one row must be selected. The test of the element's kind is also what makes the
  // static_cast below valid.
  if (rows.size() != 1 || rows.front()->element == nullptr || rows.front()->element->kind != kFileHistoryKindLabel) {
    return nullptr;
  }
  return static_cast<CFileHistoryElementLabel*>(rows.front()->element)->GetLabel();
}

// Beyond the general name rule, the name must not belong to an existing workspace or match the
// parent's name without regard to case. OnInitDialog offers the parent's name as a start, so the
// create button stays off until the user changes it: for a parent "Core", "core" is refused too.
bool CCreateWorkspaceDialog::IsNameValid() const {
  CMainFrame* frame = GetMainFrame();
  if (m_parent == nullptr || frame == nullptr || !IsAcceptableBranchName(m_nameEdit->text())) return false;
  const CCoreString name = TrimmedBranchName(m_nameEdit->text());
  return !frame->IsWorkspaceNameInUse(name) && !EntityNamesEqualNoCase(name, m_parent->name);
}

// Keeps the two ways of choosing a point apart: checking the box clears and disables the list, and
// unchecking it gives the list back once no request is pending. The create button then needs a
// point, a valid name and an idle dialog.
void CCreateWorkspaceDialog::UpdateOK() {
  if (m_currentTime->isChecked()) {
    // This method runs on every name change, so the list is cleared and redrawn only if something
    // is selected.
    if (m_list.m_selectedCount > 0) {
      (void)m_list.ClearSelection();
      m_list.Redraw();
    }
    m_list.setEnabled(false);
  } else {
    m_list.setEnabled(m_idle);
  }
  const bool point = m_currentTime->isChecked() || SelectedLabel() != nullptr;
  m_ok->setEnabled(m_idle && point && IsNameValid());
}

void CCreateWorkspaceDialog::OnOK() {
  if (!m_idle) return;
  // Label, texts and validity are all read before SetControlsEnabled changes the controls. A
  // checked box wins over any selected row.
  CLabelEntity* label = m_currentTime->isChecked() ? nullptr : SelectedLabel();
  const CCoreString description = FromQString(m_descriptionEdit->toPlainText(), false);
  const CCoreString name = TrimmedBranchName(m_nameEdit->text());
  const bool valid = IsNameValid();
  const bool useNow = m_currentTime->isChecked();
  SetControlsEnabled(false);
  CMainFrame* frame = GetMainFrame();
  // If anything required is absent the dialog is closed without a request, and m_workspace is not
  // set.
  if ((label == nullptr && !useNow) || frame == nullptr || m_view == nullptr || m_parent == nullptr || !valid) {
    AcceptAndClose();
    return;
  }
  // The request keeps its own share of the parameters, as it can run after this method has
  // returned.
  auto parameters = std::make_shared<CCreateWorkspaceParameters>();
  parameters->sourceProject = m_parent;
  parameters->SetWorkspaceName(name);
  parameters->description = description;
  parameters->sourceLabel = label;
  // The label's own time goes with the label; without one, the clock is read at the moment of
  // accepting.
  parameters->time = label != nullptr ? label->time : GetCurrentUtcFileTime();
  parameters->labelName = FromQString(ClientFormat(kStringWorkspaceLabel, {ToQString(name)}), false);
  parameters->labelComment =
      FromQString(ClientFormat(kStringWorkspaceComment, {ToQString(name), ToQString(m_parent->name)}), false);
  CClientDataManager* manager = &frame->GetDataManager();
  m_idle = false;
  auto work = [manager, parameters] {
    CWorkspaceOutcome outcome;
    parameters->userId = manager->GetUserId();
    outcome.result = manager->CreateWorkspace(parameters.get());
    // The new project's id is read from the parameters object after CreateWorkspace has succeeded,
    // so no lookup by name is needed.
    if (outcome.result == 0) outcome.created = manager->FindProjectById(parameters->newProjectId);
    return outcome;
  };
  QPointer<CCreateWorkspaceDialog> self(this);
  CProjectView* view = m_view;
  CProjectEntity* parent = m_parent;
  auto done = [self, frame, view, parent, name](CWorkspaceOutcome outcome) {
    if (self == nullptr) return;
    self->m_idle = true;
    if (outcome.result != 0) {
      // A result of 1 reports missing rights and names the parent; any other nonzero result names
      // the workspace that could not be made.
      const QString text = outcome.result == 1 ? ClientFormat(kStringWorkspaceNoRights, {ToQString(parent->name)})
                                               : ClientFormat(kStringWorkspaceFailed, {ToQString(name)});
      (void)frame->ShowMessage(self, FromQString(text, false), kMbIconError);
      // The dialog stays open with its input kept. m_idle is already true here, so UpdateOK can
      // enable the create button again.
      self->SetControlsEnabled(true);
      self->UpdateOK();
      return;
    }
    // The creation fetched the parent's labels again: no row may point at
    // the freed ones.
    (void)self->m_list.ResetContents();
    self->m_labels.clear();
    if (CProjectEntity* created = outcome.created) {
      // The parent's reload selects the parent in its completion; the
      // workspace is selected after it.
      view->RefreshProject(parent);
      // The view may go away before the queued selection runs, so it is held by a guarded pointer
      // of its own, separate from the dialog's.
      QPointer<CProjectView> shown(view);
      GuiEnvironment().Requests().WhenIdle(view, [shown, created] {
        if (shown == nullptr || !shown->SelectProject(created)) return;
        if (CProjectTreeControlEntry* entry = shown->FindTreeItem(created)) entry->GetItemHandle()->setExpanded(true);
      });
      self->m_workspace = created;
    }
    self->AcceptAndClose();
  };
  RunWhenIdle<CWorkspaceOutcome>(this, work, done);
}

// Hides the window and saves its placement before the base class ends the dialog. There is no test
// of m_idle here: closeEvent makes it, and the cancel button is disabled during a request.
void CCreateWorkspaceDialog::OnCancel() {
  SetControlsEnabled(false);
  m_ok->setEnabled(false);
  hide();
  SaveWindowPlacement();
  OnClosing();
  CClientResizableDialog::OnCancel();
}

// Refuses Qt's own closing so that OnCancel does the work and the placement gets saved. During a
// request the close button has no effect.
void CCreateWorkspaceDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (m_idle) OnCancel();
}

void CCreateWorkspaceDialog::SaveWindowPlacement() {
  CMainFrame* frame = GetMainFrame();
  // A minimized window is skipped so that the last normal placement stays on record.
  if (frame == nullptr || m_parent == nullptr || isMinimized()) return;
  const QRect placed = geometry();
  (void)frame->SetClientWindowPosition(kPlacementOption, placed.x(), placed.y(), placed.width(), placed.height());
}

// Lays out the dialog for its current size: the fields stretch to the right edge, the buttons go
// to the bottom right and the list takes the space between. It does nothing while the list host is
// hidden, which in Qt includes a host whose dialog is not shown.
void CCreateWorkspaceDialog::OnResized() {
  if (m_parent == nullptr || !m_listHost->isVisible()) return;
  const int right = width() - kEdgeGap;
  for (QWidget* control : std::initializer_list<QWidget*>{m_parentField, m_nameEdit, m_descriptionEdit}) {
    (void)SetControlRight(control, right);
  }
  int offset = kEdgeGap;
  // Placed from the right edge inwards, so help ends up outermost and the create button innermost.
  for (QPushButton* button : {m_help, m_cancel, m_ok}) {
    (void)PlaceAtBottomRight(button, offset);
    offset += kEdgeGap;
  }
  const int top = m_currentTime->geometry().bottom() + 1 + kEdgeGap;
  // Relies on the loop above having already moved the create button. With that button's top at 460
  // and the list's top at 230, the bottom is 436 and the height 206; a window too low for the list
  // gives 0 instead of a negative height.
  const int bottom = m_ok->geometry().top() - 24;
  m_listHost->setGeometry(kEdgeGap, top, std::max(0, right - kEdgeGap), std::max(0, bottom - top));
  m_list.setGeometry(0, 0, m_listHost->width(), m_listHost->height());
}
