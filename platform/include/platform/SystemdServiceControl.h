#pragma once
// CSystemdServiceControl: the services of this computer as systemd units,
// for a caller that chose systemd (the setup tool's --systemd) where
// systemd runs and the caller is root. Every entry stays in the service
// registry, so that the data folders of placed servers are found there; an
// entry whose unit file "<unit folder><prefix><name>.service" exists is
// controlled through systemctl, every other entry through the registry.
//
// The unit: Type=notify (the shell sends READY=1 when it accepts stop),
// ExecStart the program in the foreground with --data-dir and
// --status-file, User the entry's account, Environment its variables,
// 120 s to start and to stop, KillMode=mixed, Restart=no, wanted by
// multi-user.target and enabled for start auto. systemctl always runs from
// an argv array, never through a shell.
//
// States from `systemctl show` (LoadState, ActiveState, MainPID):
// activating 2, active 4 accepting stop, deactivating 3, inactive or
// failed 1; LoadState not-found is not installed.
//
// Thread safety: one object per thread.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ServiceControl.h"
#include "platform/ServiceRegistry.h"

struct CSystemdSettings {
  // Ends with '/'.
  std::string unitFolder = "/etc/systemd/system/";
  // Put before every unit name (tests give one of their own).
  std::string unitPrefix;
  std::string systemctl = "/usr/bin/systemctl";
};

// True when systemd is process 1 (/run/systemd/system exists) and the
// caller is root: only then may entries be placed as units.
[[nodiscard]] bool PlatformIsSystemdUsable();

// The unit file's text for entry, whose status file is statusFile.
[[nodiscard]] std::string FormatSystemdUnit(const CServiceEntry& entry, const std::string& statusFile);

class CSystemdServiceControl final : public CServiceControl {
 public:
  // REQUIRES: registryRoot is an absolute folder.
  explicit CSystemdServiceControl(std::string registryRoot, CSystemdSettings settings = {});

  EServiceResult Query(const std::string& name, CServiceStatus* out) override;
  // Creates the registry entry, then the unit (enabled for start auto);
  // kAccessDenied where systemd cannot be used. Nothing stays of a
  // creation that failed.
  EServiceResult Create(const CServiceEntry& entry) override;
  EServiceResult Delete(const std::string& name) override;
  EServiceResult Start(const std::string& name, uint32_t timeoutMs, CServiceStatus* status = nullptr) override;
  EServiceResult Stop(const std::string& name) override;
  EServiceResult WaitForStop(const std::string& name, uint32_t timeoutMs) override;
  EServiceResult Terminate(const std::string& name) override;
  EServiceResult List(std::vector<std::string>* names) override;
  bool CheckFullAccess() override;

  [[nodiscard]] std::string UnitName(const std::string& name) const;
  [[nodiscard]] std::string UnitPath(const std::string& name) const;

 private:
  // True when name has a unit file here.
  [[nodiscard]] bool IsUnit(const std::string& name) const;
  // Runs systemctl with arguments within timeoutMs; its exit status, -1
  // when it could not run or did not end (it is then killed). *lines, when
  // not null, gets its output lines.
  int32_t RunSystemctl(const std::vector<std::string>& arguments, uint32_t timeoutMs,
                       std::vector<std::string>* lines = nullptr);
  [[nodiscard]] EServiceResult QueryUnit(const std::string& name, CServiceStatus* out);

  std::string m_root;
  CSystemdSettings m_settings;
  CServiceRegistry m_registry;
};
