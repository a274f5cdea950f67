/*
 * Ties fixed-size dialogs to the main frame: SetFrame also passes it to the base as owner, and
 * ShowHelp returns false until a frame is set.
 */
#include "administration/program/AdminNonResizableDialog.h"

#include "administration/program/MainFrame.h"

CAdminNonResizableDialog::CAdminNonResizableDialog(int templateId, QWidget* parent)
    : CNonResizableDialog(templateId, parent) {}

CAdminNonResizableDialog::~CAdminNonResizableDialog() = default;

void CAdminNonResizableDialog::SetFrame(CMainFrame* frame) {
  m_frame = frame;
  SetOwnerFrame(frame);
}

bool CAdminNonResizableDialog::ShowHelp(int32_t topic) { return m_frame != nullptr && m_frame->ShowHelpTopic(topic); }
