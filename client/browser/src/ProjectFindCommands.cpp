// The project view's find commands: Find Project, Find File and File
// Status Search, each opening its dialog over the selected project (or the
// current database).
#include <QAction>

#include "client/browser/BrowserStrings.h"
#include "client/browser/FileStatusSearchDialog.h"
#include "client/browser/FileView.h"
#include "client/browser/FindEntityDialog.h"
#include "client/browser/ProjectView.h"

namespace {

constexpr int kCommandFindProject = 6110;
constexpr int kCommandFindFile = 6109;
constexpr int kCommandFileStatusSearch = 6105;

}  // namespace

// Adds the three commands to the view's own table, where the pane's toolbar finds them by id. They
// share one state callback, so they are enabled and disabled together.
void CProjectView::AddFindCommands() {
  for (const int id : {kCommandFileStatusSearch, kCommandFindFile, kCommandFindProject}) {
    QAction* action = Commands().Add(
        id,
        [this, id] {
          if (id == kCommandFindProject) {
            OnFindProject();
          } else if (id == kCommandFindFile) {
            OnFindFile();
          } else {
            // The final branch stands for the file status search, so an id added to the loop above
            // needs its own test before it.
            OnFileStatusSearch();
          }
        },
        [this] { return OnUpdateFind(); });
    action->setText(BrowserCaption(id));
    action->setIconText(BrowserCaption(id));
  }
  // Ctrl+S starts the file status search here, not a save.
  Commands().SetKey(kCommandFileStatusSearch, Qt::Key_S, Qt::ControlModifier);
  Commands().SetKey(kCommandFindFile, Qt::Key_F, Qt::ControlModifier);
  Commands().SetKey(kCommandFindProject, Qt::Key_P, Qt::ControlModifier);
}

// The frame must accept commands, and the database must be both available and online.
CCommandState CProjectView::OnUpdateFind() const {
  return {AreFrameCommandsEnabled() && IsCurrentDatabaseAvailable() && IsSelectedDatabaseOnline(), false};
}

void CProjectView::OnFindProject() { (void)RunFindEntityDialog(this, false); }

// The flag selects what the shared dialog looks for: true for files, false for projects.
void CProjectView::OnFindFile() { (void)RunFindEntityDialog(this, true); }

void CProjectView::OnFileStatusSearch() { (void)RunFileStatusSearchDialog(this); }

void CProjectView::ResetFileList() {
  // The cast gives null when there is no file view or it is of another type, and the call then
  // does nothing.
  if (auto* files = dynamic_cast<CFileView*>(GetFileView())) files->ResetList();
}
