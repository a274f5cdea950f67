/*
 * Passes the progress codes of a running operation on to the project view, and for code 5 brings
 * the overwrite answer back as 1 or 0; without an owner view it does nothing.
 */
#include "client/browser/ProgressIndicatorEvent.h"

#include "client/browser/ProjectView.h"
#include "client/data/FileEntity.h"

CProgressIndicatorEvent::~CProgressIndicatorEvent() = default;

void CProgressIndicatorEvent::OnNotify(int32_t code) {
  CProjectView* view = m_ownerView;
  if (view == nullptr) return;
  switch (code) {
    case 1:
    case 3:
      view->OnProgressEvent(this);
      break;
    case 2:
    case 4:
      view->StepProgress();
      break;
    case 5:
      answer = view->AskOverwriteFromRequest(reinterpret_cast<const CFileEntity*>(secondItem)) ? 1 : 0;
      break;
    default:
      if (code >= 6 && code <= 13) {
        view->StepProgress();
        view->OnProgressEvent(this);
      }
      break;
  }
}
