// Where the server programs lie and how a server that does not stop is
// ended.

#include "administration/library/AdminInterface.h"

#include "foundation/PathHelpers.h"
#include "platform/ServiceControl.h"
#include "AdminServiceText.h"

// Maps a server to its row in the program table, builds program paths from the program folder and
// ends a local server's process. The presence checks go through GetServerProgramPath and a file
// test, so they say nothing about installed services. An enum value without a row yields the first
// row, which keeps the returned reference valid.
const CAdminServerProgram& GetAdminServerProgram(EAdminServer server) {
  for (const CAdminServerProgram& program : kAdminServerPrograms) {
    if (program.server == server) return program;
  }
  return kAdminServerPrograms[0];
}

CCoreString CAdminInterface::GetServerProgramPath(const CCoreString& name) const {
  std::string path = AdminText(m_programFolder);
  // Adds the slash only where it is missing: "/opt/x" and "/opt/x/" both give "/opt/x/name". An
  // empty folder gives "/name".
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += AdminText(name);
  return CCoreString(path.c_str());
}

bool CAdminInterface::IsServerProgramPresent(const CCoreString& name) const {
  return FileExists(GetServerProgramPath(name));
}

bool CAdminInterface::IsCentralServerProgramPresent() const {
  return IsServerProgramPresent(CCoreString(kCentralServerProgramName));
}

bool CAdminInterface::IsCPServerProgramPresent() const {
  return IsServerProgramPresent(CCoreString(kCPServerProgramName));
}

bool CAdminInterface::IsDataServerProgramPresent() const {
  return IsServerProgramPresent(CCoreString(kDataServerProgramName));
}

bool CAdminInterface::IsAnyServerProgramPresent() const {
  // All three are asked, whatever the first answers.
  const bool central = IsCentralServerProgramPresent();
  const bool cp = IsCPServerProgramPresent();
  const bool data = IsDataServerProgramPresent();
  return central || cp || data;
}

bool CAdminInterface::EnableDebugPrivilege() { return true; }

bool CAdminInterface::TerminateServerProcess(const CCoreString& name) {
  EnableDebugPrivilege();
  // Acts on this computer's control alone; StopServerService calls it after a stop has run out of
  // time.
  return m_localServiceControl->Terminate(AdminText(name)) == EServiceResult::kOk;
}
