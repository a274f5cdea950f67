#include "devsetup/DevSetup.h"

#include <ostream>

#include "devsetup/DevSetupDataServer.h"

namespace {

struct DevSetupPart {
  const char* name;
  const char* summary;
  EDevSetupOutcome (*run)(const std::string& folder, std::string* report, std::string* problem);
};

// One row a server part; each takes its data folder.
constexpr DevSetupPart kParts[] = {
    {"dataserver", "the data server's options file and the database \"Default\"", &SetUpDataServerFolder},
};

void WriteUsage(std::ostream& err) {
  err << "usage: qv_dev_setup <part> <folder>\n";
  for (const DevSetupPart& part : kParts) {
    err << "  " << part.name << " <folder>   " << part.summary << "\n";
  }
}

}  // namespace

int RunDevSetup(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 2) {
    WriteUsage(err);
    return kDevSetupExitUsage;
  }
  for (const DevSetupPart& part : kParts) {
    if (arguments[0] != part.name) {
      continue;
    }
    std::string report;
    std::string problem;
    if (part.run(arguments[1], &report, &problem) == EDevSetupOutcome::kFailed) {
      err << "qv_dev_setup " << part.name << ": " << problem << "\n";
      return kDevSetupExitFailed;
    }
    out << report;
    return kDevSetupExitDone;
  }
  err << "qv_dev_setup: unknown part " << arguments[0] << "\n";
  WriteUsage(err);
  return kDevSetupExitUsage;
}
