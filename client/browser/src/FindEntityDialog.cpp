/*
 * Finds projects or files by name pattern and shows each hit in the project view. OnFind and
 * OnNext both go through Step, which checks the state, stores the search text and hands over to
 * StepProjects or StepFiles. These run the matching as a request on the view and take the result
 * back in a second callback, which updates the saved position and the buttons. m_running is set
 * from Step until that callback, so one search runs at a time. RunFindEntityDialog sets the view,
 * start project and mode after construction, since the constructor resets them.
 */
#include "client/browser/FindEntityDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProjectView.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/WildcardParser.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// What a project step hands from the request thread back to the dialog.
struct SProjectStep {
  // Project ids in visiting order; the dialog keeps them so that Next can go on through the same
  // list.
  std::vector<int64_t> candidates;
  // Index into candidates of the last match, or -1 when there is none.
  int64_t position = -1;
  CProjectEntity* found = nullptr;
};

// Appends the ids of top and its visible descendants; a null or hidden top adds nothing.
void CollectVisible(CProjectEntity* top, std::vector<int64_t>& ids) {
  if (top == nullptr || !top->IsVisible()) return;
  // VisitTree loads what it needs and unloads it again once the subtree is
  // collected; it goes down only through visible children.
  (void)top->VisitTree([&ids](CProjectEntity& project) {
    ids.push_back(project.GetEntityId());
    return true;
  });
}

}  // namespace

CFindEntityDialog::CFindEntityDialog(int captionId, QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_captionId(captionId) {
  RegisterBrowserStrings();
  setObjectName(QStringLiteral("CFindEntityDialog"));
  setWindowTitle(QStringLiteral("Find Entity"));
  SetTemplateSize(236, 58);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* label = new QLabel(QStringLiteral("Name"), this);
  label->setGeometry(units.Rect(7, 9, 24, 8));
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(kNameId));
  m_edit->setGeometry(units.Rect(33, 7, 196, 13));
  m_find = MakeDialogButton(this, "&Find", kFindId, units.Rect(7, 37, 50, 14));
  m_find->setDefault(true);
  m_next = MakeDialogButton(this, "&Next", kNextId, units.Rect(63, 37, 50, 14));
  m_close = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(123, 37, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(179, 37, 50, 14));
  connect(m_find, &QPushButton::clicked, this, [this] { OnFind(); });
  connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(m_mode == kFileMode ? kFileHelp : kProjectHelp);
  });
  // textEdited fires for typing but not for setText, so OnInitDialog sets m_searchText itself.
  connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!IsConnected()) return;
    m_searchText = FromQString(text, false);
    UpdateButtons();
  });
  ResetFindState();
}

CFindEntityDialog::~CFindEntityDialog() = default;

void CFindEntityDialog::ResetFindState() {
  m_mode = kProjectMode;
  m_view = nullptr;
  m_searchText = CCoreString();
  m_startProject = nullptr;
  m_foundFile = nullptr;
  m_foundProjectId = -1;
  m_position = -1;
}

bool CFindEntityDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_candidates.clear();
  setWindowTitle(BrowserQText(m_captionId));
  if (CMainFrame* frame = GetMainFrame(); frame != nullptr && frame->GetClientOptions() != nullptr) {
    CCoreString last;
    if (frame->GetClientOptions()->GetString(kOptionFindEntityText, last)) m_searchText = last;
  }
  m_edit->setText(ToQString(m_searchText));
  m_edit->setFocus();
  m_edit->selectAll();
  UpdateButtons();
  return started;
}

void CFindEntityDialog::EnableButtons(bool enabled) {
  for (QPushButton* button : {m_find, m_next, m_close, m_help}) button->setEnabled(enabled);
}

void CFindEntityDialog::UpdateButtons() {
  // The buttons stay as Step left them until the result callback clears m_running.
  if (m_running) return;
  const bool hasText = !m_searchText.IsEmpty();
  m_close->setEnabled(true);
  m_help->setEnabled(true);
  m_find->setEnabled(hasText);
  m_next->setEnabled(hasText && (m_foundProjectId != -1 || m_foundFile != nullptr));
}

void CFindEntityDialog::OnFind() { Step(true); }
void CFindEntityDialog::OnNext() { Step(false); }

// Starts from the beginning when forget is true, otherwise goes on after the last hit. The checks
// come before EnableButtons(false) because an early return after it would leave the buttons
// disabled. The text is stored before the search, so it is kept even when nothing matches.
void CFindEntityDialog::Step(bool forget) {
  if (!IsConnected() || m_running || m_view == nullptr || m_view->GetDataManager() == nullptr) return;
  m_searchText = FromQString(m_edit->text(), false);
  if (m_searchText.IsEmpty()) return;
  EnableButtons(false);
  if (forget) {
    m_foundProjectId = -1;
    m_position = -1;
    m_foundFile = nullptr;
  }
  if (CMainFrame* frame = GetMainFrame(); frame != nullptr && frame->GetClientOptions() != nullptr) {
    (void)frame->GetClientOptions()->SetString(kOptionFindEntityText, m_searchText);
  }
  m_running = true;
  if (m_mode == kFileMode) {
    StepFiles();
  } else {
    StepProjects();
  }
}

// Looks for the next project whose name matches. The first callback works on local copies and the
// shared step without touching dialog members, because it runs on the request thread; the second
// one writes the result to the dialog.
void CFindEntityDialog::StepProjects() {
  auto step = std::make_shared<SProjectStep>();
  step->candidates = m_candidates;
  // A fresh search starts from -1, so index 0 is tried first. After a hit at index 2, the next
  // step starts at 3.
  step->position = m_foundProjectId == -1 ? -1 : m_position;
  CClientDataManager* manager = m_view->GetDataManager();
  CProjectEntity* start = m_startProject;
  CCoreString pattern = m_searchText;
  QPointer<CFindEntityDialog> self(this);
  m_view->Request<std::shared_ptr<SProjectStep>>(
      [step, manager, start, pattern]() mutable {
        // The ids are collected once and reused by later steps until OnInitDialog clears them.
        // With a start project only its own subtree is collected, otherwise the trees of the
        // visible root projects.
        if (step->candidates.empty()) {
          if (start != nullptr) {
            CollectVisible(start, step->candidates);
          } else if (CDatabaseInterface* database = manager->GetDatabaseInterface()) {
            for (const auto& root : database->GetRootProjects()) CollectVisible(root.get(), step->candidates);
          }
          step->position = -1;
        }
        // Pattern and name are both lowered, so case makes no difference to the match.
        CCoreString lowered = pattern;
        (void)lowered.MakeLower();
        CWildcardParser parser;
        const auto count = static_cast<int64_t>(step->candidates.size());
        int64_t index = step->position + 1;
        step->position = -1;
        for (; index < count; ++index) {
          CCoreString name = manager->GetProjectNameText(step->candidates[static_cast<size_t>(index)]);
          (void)name.MakeLower();
          if (!parser.Matches(name, lowered)) continue;
          step->found = manager->FindProjectById(step->candidates[static_cast<size_t>(index)]);
          // A matching id for which no project is found is passed over, and the loop goes on.
          if (step->found != nullptr) {
            step->position = index;
            break;
          }
        }
        return step;
      },
      [self](std::shared_ptr<SProjectStep> result) {
        // The dialog may have been destroyed while the request was running.
        if (self == nullptr) return;
        self->m_running = false;
        self->m_candidates = std::move(result->candidates);
        self->m_position = result->position;
        if (result->found != nullptr) {
          (void)self->m_view->SelectProject(result->found);
          self->m_foundProjectId = result->found->GetEntityId();
        } else {
          // Read before the reset, because it chooses between the message for no match at all and
          // the one for no further match.
          const bool before = self->m_foundProjectId != -1;
          self->m_foundProjectId = -1;
          self->ShowNoMatch(8360, 8359, before);
        }
        self->UpdateButtons();
      });
}

// Looks for the next matching file, using the last hit as the cursor. A null cursor means a fresh
// search, which also resets the view's file list and sorts the subprojects. The file returned
// becomes the cursor of the next step through m_foundFile.
void CFindEntityDialog::StepFiles() {
  CClientDataManager* manager = m_view->GetDataManager();
  CProjectEntity* start = m_startProject;
  CCoreString pattern = m_searchText;
  CFileEntity* cursor = m_foundFile;
  if (cursor == nullptr) m_view->ResetFileList();
  QPointer<CFindEntityDialog> self(this);
  m_view->Request<CFileEntity*>(
      [manager, start, pattern, cursor]() -> CFileEntity* {
        if (cursor == nullptr) {
          if (start != nullptr) {
            (void)start->SortSubprojects();
          } else if (CDatabaseInterface* database = manager->GetDatabaseInterface()) {
            for (const auto& root : database->GetRootProjects()) (void)root->SortSubprojects();
          }
        }
        if (start != nullptr) {
          // The finder takes the cursor by address, so it gets a local copy; any change made to it
          // is dropped.
          const CFileEntity* position = cursor;
          return start->FindFileByPattern(pattern, &position);
        }
        CFileEntity* position = cursor;
        return manager->FindNextFileByPattern(pattern, &position);
      },
      [self](CFileEntity* found) {
        if (self == nullptr) return;
        self->m_running = false;
        if (found != nullptr) {
          (void)self->m_view->GoToFile(found);
          self->m_foundFile = found;
        } else {
          const bool before = self->m_foundFile != nullptr;
          self->m_foundFile = nullptr;
          self->ShowNoMatch(8357, 8358, before);
        }
        self->UpdateButtons();
      });
}

// firstId is used when nothing had been found before, moreId when the previous step had a hit.
void CFindEntityDialog::ShowNoMatch(int32_t firstId, int32_t moreId, bool foundBefore) {
  const QString text = BrowserFormat(foundBefore ? moreId : firstId, {ToQString(m_searchText)});
  (void)GuiEnvironment().Prompts().ShowMessageBox(this, text, ToQString(ClientText(kStringMessageCaption)),
                                                  kMbIconInformation);
}

void CFindEntityDialog::OnCancel() {
  m_searchText = FromQString(m_edit->text(), false);
  EnableButtons(false);
  CClientNonResizableDialog::OnCancel();
}

// Returns false only if the view or its frame is missing; otherwise true, whether or not anything
// was found.
bool RunFindEntityDialog(CProjectView* view, bool fileMode) {
  if (view == nullptr || view->GetFrame() == nullptr) return false;
  CFindEntityDialog dialog(fileMode ? CFindEntityDialog::kCaptionFindFile : CFindEntityDialog::kCaptionFindProject,
                           view);
  dialog.SetOwnerFrame(view->GetFrame());
  dialog.SetProjectView(view);
  dialog.SetStartProject(view->GetSelectedProject());
  dialog.SetMode(fileMode ? CFindEntityDialog::kFileMode : CFindEntityDialog::kProjectMode);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  return true;
}
