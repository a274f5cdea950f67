/*
 * Carries out one service command given as a list of arguments and returns an exit code. Run takes
 * the registry root, checks the name and options against a table, and handles list, check-access,
 * autostart and create itself; RunNamed does the commands on an existing service. Both act through
 * a CServiceRegistry, whose failures Fail turns into a message and, by way of ExitFor, an exit
 * code. Text gathers in m_output and m_error, which Run clears at its start, and is left there for
 * the caller.
 */
#include "platform/ServiceControlCommand.h"

#include <cstdlib>
#include <map>

#include "KeyValueLines.h"
#include "platform/ServiceRegistry.h"

namespace {

// Start's wait when --wait is not given.
constexpr uint32_t kDefaultStartWaitMs = 30000;

const char* kUsage =
    "usage: QVServiceControl [--registry DIR] list | query NAME | start NAME [--wait MS] | stop NAME [--wait MS] | "
    "terminate NAME | delete NAME [--wait MS] | check-access | autostart | create NAME --program P --data-dir D "
    "[--display T] [--description T] [--start auto|demand] [--account A]";

// There is no default case, so a compiler can warn when an enumerator is left out; the last return
// serves values outside the enum.
const char* ResultText(EServiceResult result) {
  switch (result) {
    case EServiceResult::kOk:
      return "done";
    case EServiceResult::kNotInstalled:
      return "the service is not installed";
    case EServiceResult::kExists:
      return "the service exists already";
    case EServiceResult::kMarkedForDelete:
      return "the service is marked for deletion";
    case EServiceResult::kAccessDenied:
      return "access denied";
    case EServiceResult::kAlreadyRunning:
      return "the service is running already";
    case EServiceResult::kNotRunning:
      return "the service is not running";
    case EServiceResult::kStartFailed:
      return "the service did not start";
    case EServiceResult::kTimedOut:
      return "timed out";
    case EServiceResult::kUnreachable:
      return "the computer cannot be reached";
    case EServiceResult::kInvalid:
      return "invalid service or entry";
  }
  return "failed";
}

// Results without a code of their own, such as kExists or kStartFailed, share
// kServiceControlFailed and can be told apart only by the message.
int ExitFor(EServiceResult result) {
  switch (result) {
    case EServiceResult::kOk:
      return kServiceControlDone;
    case EServiceResult::kNotRunning:
      return kServiceControlStopped;
    case EServiceResult::kNotInstalled:
      return kServiceControlNotInstalled;
    case EServiceResult::kAccessDenied:
      return kServiceControlAccessDenied;
    case EServiceResult::kTimedOut:
      return kServiceControlTimedOut;
    default:
      return kServiceControlFailed;
  }
}

// Leaves *out unchanged on failure. The narrowing relies on the UINT32_MAX bound given to the
// parser.
bool ParseWait(const std::string& text, uint32_t* out) {
  uint64_t value = 0;
  if (!PlatformParseDecimal(text, UINT32_MAX, &value)) {
    return false;
  }
  *out = static_cast<uint32_t>(value);
  return true;
}

const char* Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

// Returns the exit code, so a caller can report and leave in one statement.
int CServiceControlCommand::Usage(const std::string& what) {
  m_error += "QVServiceControl: " + what + "; " + kUsage + "\n";
  return kServiceControlUsage;
}

// For commands that take no service name, Run passes the registry root as name.
int CServiceControlCommand::Fail(EServiceResult result, const std::string& name) {
  m_error += "QVServiceControl: " + name + ": " + ResultText(result) + "\n";
  return ExitFor(result);
}

// Writes one line per service. The state is printed as the enum's number, so renumbering the enum
// changes what readers of this output see.
void CServiceControlCommand::PrintStatus(const std::string& name, const CServiceStatus& status) {
  m_output += "name=" + name + " installed=" + Flag(status.installed) +
              " state=" + std::to_string(static_cast<unsigned>(status.state)) +
              " accepts_stop=" + Flag(status.acceptsStop) + " pid=" + std::to_string(static_cast<int>(status.pid)) +
              " exit=" + std::to_string(static_cast<unsigned>(status.exitCode)) +
              " specific=" + std::to_string(static_cast<unsigned>(status.serviceSpecificExitCode)) +
              " marked=" + Flag(status.markedForDelete) + "\n";
}

int CServiceControlCommand::Run(const std::vector<std::string>& given) {
  m_output.clear();
  m_error.clear();
  std::vector<std::string> arguments = given;
  std::string root;
  // Recognised only in first place; later on, --registry is refused as an unexpected argument. An
  // empty folder falls back to the chosen default root.
  if (arguments.size() >= 2 && arguments[0] == "--registry") {
    root = arguments[1];
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (root.empty()) {
    root = ChooseServiceRegistryRoot();
  }
  if (arguments.empty()) {
    return Usage("no command");
  }
  const std::string command = arguments[0];
  // Doubles as the list of known commands. A new command needs an entry here and, if it takes no
  // service name, an exception in takesName below.
  static const std::map<std::string, std::vector<std::string>> kOptions = {
      {"list", {}},          {"check-access", {}},   {"autostart", {}}, {"query", {}},
      {"start", {"--wait"}}, {"stop", {"--wait"}},   {"terminate", {}}, {"delete", {"--wait"}},
      {"create", {"--program", "--data-dir", "--display", "--description", "--start", "--account"}}};
  const auto known = kOptions.find(command);
  if (known == kOptions.end()) {
    return Usage("unknown command " + command);
  }
  const bool takesName = command != "list" && command != "check-access" && command != "autostart";
  size_t next = 1;
  std::string name;
  if (takesName) {
    // A leading dash is taken for an option standing where the name belongs, so start --wait 5000
    // fails here instead of looking for a service called --wait.
    if (arguments.size() < 2 || arguments[1].empty() || arguments[1][0] == '-') {
      return Usage(command + " needs a service name");
    }
    name = arguments[1];
    next = 2;
  }
  std::map<std::string, std::string> options;
  // Options come in pairs of name and value. For stop App --wait 5000, next begins at 2, the value
  // is read from index 3, and the loop ends at 4. An option the command does not list, one without
  // a value and a repeated one are usage errors; a value that begins with a dash is accepted.
  for (; next < arguments.size(); next += 2) {
    const std::string& option = arguments[next];
    bool allowed = false;
    for (const std::string& candidate : known->second) {
      allowed = allowed || candidate == option;
    }
    if (!allowed || next + 1 >= arguments.size() || options.count(option) != 0) {
      return Usage("unexpected argument " + option);
    }
    options[option] = arguments[next + 1];
  }
  uint32_t waitMs = 0;
  // Kept apart from waitMs because --wait 0 differs from no --wait: start then passes 0 instead of
  // the default.
  const bool waits = options.count("--wait") != 0;
  if (waits && !ParseWait(options["--wait"], &waitMs)) {
    return Usage("--wait needs a number of milliseconds");
  }

  CServiceRegistry registry(root);
  if (command == "list") {
    std::vector<std::string> names;
    if (const EServiceResult listed = registry.List(&names); listed != EServiceResult::kOk) {
      return Fail(listed, root);
    }
    for (const std::string& listedName : names) {
      CServiceStatus status;
      // An entry that cannot be queried is left out, and the command still ends with
      // kServiceControlDone.
      if (registry.Query(listedName, &status) == EServiceResult::kOk) {
        PrintStatus(listedName, status);
      }
    }
    return kServiceControlDone;
  }
  if (command == "check-access") {
    return registry.CheckFullAccess() ? kServiceControlDone : Fail(EServiceResult::kAccessDenied, root);
  }
  if (command == "autostart") {
    // autostart accepts no options, so its wait is fixed at the default of 30000 ms.
    const EServiceResult started = registry.StartAutomatic(kDefaultStartWaitMs);
    return started == EServiceResult::kOk ? kServiceControlDone : Fail(started, root);
  }
  if (command == "create") {
    CServiceEntry entry;
    entry.name = name;
    // operator[] gives an empty text for an option that was not passed, which the check below
    // turns into a usage error for --program and --data-dir. The display name falls back to the
    // service name instead.
    entry.program = options["--program"];
    entry.dataFolder = options["--data-dir"];
    entry.displayName = options.count("--display") != 0 ? options["--display"] : name;
    entry.description = options["--description"];
    entry.account = options["--account"];
    if (entry.program.empty() || entry.dataFolder.empty()) {
      return Usage("create needs --program and --data-dir");
    }
    // Without --start, or with demand, the entry keeps the start type it was constructed with.
    if (options.count("--start") != 0) {
      if (options["--start"] == "auto") {
        entry.startType = EServiceStartType::kAuto;
      } else if (options["--start"] != "demand") {
        return Usage("--start is auto or demand");
      }
    }
    // Copies these variables from the caller's environment into the entry as NAME=value. Unset and
    // empty ones are left out.
    for (const char* variable : {"QV_KEY_SETTINGS", "QV_SYSTEM_DATA_DIR", "QV_SERVICE_DIR"}) {
      if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
        entry.environment.push_back(std::string(variable) + "=" + value);
      }
    }
    const EServiceResult created = registry.Create(entry);
    return created == EServiceResult::kOk ? kServiceControlDone : Fail(created, name);
  }
  return RunNamed(registry, command, name, waits, waitMs);
}

// Expects a command that Run has already checked: one that matches no branch would leave result at
// kOk and return kServiceControlDone.
int CServiceControlCommand::RunNamed(CServiceRegistry& registry, const std::string& command, const std::string& name,
                                     bool waits, uint32_t waitMs) {
  EServiceResult result = EServiceResult::kOk;
  if (command == "query") {
    CServiceStatus status;
    result = registry.Query(name, &status);
    if (result != EServiceResult::kOk) {
      return Fail(result, name);
    }
    PrintStatus(name, status);
    // Any state other than kRunning gives kServiceControlStopped, although the query itself worked
    // and the status was printed.
    return status.state == EPlatformServiceState::kRunning ? kServiceControlDone : kServiceControlStopped;
  }
  if (command == "start") {
    result = registry.Start(name, waits ? waitMs : kDefaultStartWaitMs);
  } else if (command == "stop") {
    result = registry.Stop(name);
    // Without --wait the command ends with the answer of Stop and does not check that the service
    // has gone.
    if (result == EServiceResult::kOk && waits) {
      result = registry.WaitForStop(name, waitMs);
    }
  } else if (command == "terminate") {
    result = registry.Terminate(name);
  } else if (command == "delete") {
    // With --wait the service is stopped first, and a wait that times out is reported without
    // calling Delete. A Stop that does not return kOk, for example because nothing is running,
    // leaves result at kOk, so Delete is still tried and its result is the one reported.
    if (waits) {
      const EServiceResult stopped = registry.Stop(name);
      if (stopped == EServiceResult::kOk) {
        result = registry.WaitForStop(name, waitMs);
      }
    }
    if (result == EServiceResult::kOk) {
      result = registry.Delete(name);
    }
  }
  return result == EServiceResult::kOk ? kServiceControlDone : Fail(result, name);
}
