/*
 * Ties resizable dialogs to the main frame, which serves their help and gets the focus back when
 * they are destroyed.
 */
#include "administration/program/AdminResizableDialog.h"

#include "administration/program/MainFrame.h"

CAdminResizableDialog::CAdminResizableDialog(QWidget* parent, int templateId) : CResizableDialog(templateId, parent) {}

CAdminResizableDialog::~CAdminResizableDialog() {
  // The registration ends in the base's destructor, after this.
  if (m_frame != nullptr) {
    m_frame->setFocus();
  }
}

void CAdminResizableDialog::SetFrame(CMainFrame* frame) {
  m_frame = frame;
  SetOwnerFrame(frame);
}

bool CAdminResizableDialog::ShowHelp(int32_t topic) { return m_frame != nullptr && m_frame->ShowHelpTopic(topic); }

void CAdminResizableDialog::done(int result) {
  // The base ends the dialog first; only then is the frame's window brought forward.
  CResizableDialog::done(result);
  if (m_frame != nullptr) {
    m_frame->activateWindow();
  }
}
