/*
 * Opens the profile management dialog over the main frame and returns its result; without a
 * manager nothing opens and the result is 0.
 */
#include "client/textcompare/ColorProfileCommand.h"

#include "client/app/MainFrame.h"
#include "client/textcompare/ColorProfileManagementDialog.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

int CColorProfileCommand::Run(CMainFrame& frame) {
  if (m_manager == nullptr) {
    return 0;
  }
  CColorProfileManagementDialog dialog(m_manager, m_options, &frame);
  dialog.SetOwnerFrame(&frame);
  return GuiEnvironment().Prompts().RunDialog(dialog);
}
