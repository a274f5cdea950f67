// The services of another computer: the reachability gate in front of it
// and its manager over ssh (CRemoteServiceControl).

#include <memory>

#include "AdminServiceText.h"
#include "administration/library/AdminInterface.h"
#include "administration/library/RemoteServiceControl.h"
#include "platform/IcmpEcho.h"
#include "platform/Network.h"
#include "transport/CommNetHelpers.h"
#include "transport/CommSocket.h"

namespace {

// Decides whether another computer can be reached and hands out a service manager for it.
// OpenRemoteServiceManager validates the host text, resolves it, passes it through
// IsServerHostAvailable and only then builds the ssh control. The caller owns that control, and
// gets null when a check fails. The array has no terminating zero, so sizeof gives the 4 bytes
// that are sent.
constexpr char kEchoData[] = {'T', 'e', 's', 't'};
constexpr uint32_t kEchoWaitMs = 3000;

}  // namespace

bool PingHost(const CCoreString& host) {
  const std::string text = AdminText(host);
  if (text.empty()) {
    return false;
  }
  std::vector<uint32_t> addresses;
  // Only the first resolved address is pinged, even when the name has several.
  if (!PlatformResolveIPv4(text, &addresses) || addresses.empty()) {
    return false;
  }
  return PlatformSendIcmpEcho(addresses.front(), kEchoData, sizeof kEchoData, kEchoWaitMs) ==
         EPlatformEchoResult::kReplied;
}

bool CAdminInterface::PingRemoteHost(const CCoreString& host) { return PingHost(host); }

bool CAdminInterface::IsHostReachable(const CCoreString& host) {
  if (AdminText(host).empty()) {
    return false;
  }
  // A peer that does not speak the transaction protocol still counts.
  CCommSocket socket;
  // Both switches have to be set before Connect, which they are meant to govern.
  socket.SetHandshakeEnabled(false);
  socket.SetActive(false);
  const bool connected = socket.Connect(host, m_remoteServiceSettings.port);
  socket.CloseSocket();
  return connected;
}

bool CAdminInterface::IsServerHostAvailable(const CCoreString& host) {
  if (AdminText(host).empty() || IsThisComputerHost(host)) {
    return true;
  }
  // A host that leaves the ping unanswered counts as available without a connection attempt; false
  // needs an answered ping and a failed connection.
  if (!PingRemoteHost(host)) {
    return true;
  }
  return IsHostReachable(host);
}

bool CAdminInterface::ImpersonateSelf(const CCoreString& /*host*/) { return false; }

std::unique_ptr<CServiceControl> CAdminInterface::OpenRemoteServiceManager(const CCoreString& host) {
  const std::string text = AdminText(host);
  // Checked before anything resolves or starts: the text goes to ssh.
  if (!IsValidRemoteHostText(text) || AdminText(ResolveHostAddress(host)).empty() || !IsServerHostAvailable(host)) {
    return nullptr;
  }
  return MakeRemoteServiceControl(text);
}

std::unique_ptr<CServiceControl> CAdminInterface::MakeRemoteServiceControl(const std::string& host) {
  CRemoteServiceTimings timings;
  // The remote stop wait follows this object's window; the other timings keep their defaults.
  timings.stopWindowMs = m_timings.windowMs;
  return std::make_unique<CRemoteServiceControl>(host, m_remoteServiceSettings, timings);
}

bool CAdminInterface::CanControlRemoteServices(const CCoreString& host) {
  if (AdminText(host).empty()) {
    return false;
  }
  std::unique_ptr<CServiceControl> remote;
  // For this computer's own name the local control is the one asked; remote then stays empty.
  CServiceControl* control = OpenServiceManager(host, &remote);
  return control != nullptr && control->CheckFullAccess();
}
