/*
 * Copies the global settings between this object's members and an options store, in either
 * direction. Reading keeps a flag's current value when the store lacks it, and writing passes
 * every member on. Without a store both return false.
 */
#include "foundation/GlobalOptions.h"

#include "foundation/Options.h"

bool CGlobalOptions::ReadFromOptions() {
  if (m_options == nullptr) return false;
  // Uses |= and not ||, so a hit does not skip the getters after it.
  bool found = false;
  found |= m_options->GetRequireUserWorkspaces(m_requireUserWorkspaces);
  found |= m_options->GetRequireExplicitLogIn(m_requireExplicitLogIn);
  found |= m_options->GetRequireCheckInComments(m_requireCheckInComments);
  found |= m_options->GetRequireChangeSetAssociation(m_requireChangeSetAssociation);
  found |= m_options->GetAllowPasswordChange(m_allowPasswordChange);
  // The integers are zeroed first, so a missing one reads as 0; neither counts toward found.
  m_dateOrder = 0;
  (void)m_options->GetGlobalDateOrder(m_dateOrder);
  m_additionalInteger = 0;
  (void)m_options->GetGlobalAdditionalInteger(m_additionalInteger);
  return found;
}

bool CGlobalOptions::WriteToOptions() {
  if (m_options == nullptr) return false;
  // True once at least one value was stored.
  bool written = false;
  written |= m_options->SetRequireUserWorkspaces(m_requireUserWorkspaces);
  written |= m_options->SetRequireExplicitLogIn(m_requireExplicitLogIn);
  written |= m_options->SetRequireCheckInComments(m_requireCheckInComments);
  written |= m_options->SetRequireChangeSetAssociation(m_requireChangeSetAssociation);
  written |= m_options->SetAllowPasswordChange(m_allowPasswordChange);
  written |= m_options->SetGlobalDateOrder(m_dateOrder);
  written |= m_options->SetGlobalAdditionalText(m_additionalText);
  written |= m_options->SetGlobalAdditionalInteger(m_additionalInteger);
  return written;
}
