/*
 * Turns a command line into one call of a setup part or check. RunDevSetup looks up the first
 * argument in kParts, compares the number of the others with the row's count and calls the row's
 * function, which hands them on by position. The outcome comes back with two strings: the report
 * goes to out on success, the problem to err on failure. The usage is printed from the same table,
 * so a new part needs a run function and a row but no change to the dispatch.
 */
#include "devsetup/DevSetup.h"

#include <exception>
#include <ostream>
#include <string>

#include "devsetup/DevSetupCPServer.h"
#include "devsetup/DevSetupCentralServer.h"
#include "devsetup/DevSetupDataServer.h"
#include "devsetup/DevSetupReachCheck.h"

namespace {

struct DevSetupPart {
  const char* name;
  // The arguments after the part's name, for the usage; their number is
  // the part's.
  const char* arguments;
  // RunDevSetup checks this count before it calls run, which is why the run functions index their
  // arguments without a check of their own.
  size_t argumentCount;
  const char* summary;
  EDevSetupOutcome (*run)(const std::vector<std::string>& arguments, std::string* report, std::string* problem);
};

EDevSetupOutcome RunDataServerPart(const std::vector<std::string>& arguments, std::string* report,
                                   std::string* problem) {
  return SetUpDataServerFolder(arguments[0], report, problem);
}

EDevSetupOutcome RunCentralServerPart(const std::vector<std::string>& arguments, std::string* report,
                                      std::string* problem) {
  return SetUpCentralServerFolder(arguments[0], arguments[1], arguments[2], report, problem);
}

EDevSetupOutcome RunCPServerPart(const std::vector<std::string>& arguments, std::string* report,
                                 std::string* problem) {
  return SetUpCPServerFolder(arguments[0], arguments[1], report, problem);
}

EDevSetupOutcome RunReachCheck(const std::vector<std::string>& arguments, std::string* report, std::string* problem) {
  int32_t port = 0;
  // stoi throws when the text does not start with a number and when the number does not fit an
  // int; both become a problem text here instead of ending the tool.
  try {
    port = std::stoi(arguments[1]);
  } catch (const std::exception&) {
    *problem = "not a port: " + arguments[1];
    return EDevSetupOutcome::kFailed;
  }
  return CheckReach(arguments[0], port, report, problem);
}

// One row a server part; each takes its data folder first.
constexpr DevSetupPart kParts[] = {
    {"dataserver", "<folder>", 1, "the data server's options file and the database \"Default\"",
     &RunDataServerPart},
    {"centralserver", "<folder> <data server folder> <credentials file>", 3,
     "the central server's options and settings, its administrator and first user", &RunCentralServerPart},
    {"cpserver", "<folder> <data server folder>", 2, "the connection point server's options file",
     &RunCPServerPart},
    {"reachcheck", "<credentials file> <client port>", 2,
     "the first user logs in through the connection point server, lists the databases and logs out",
     &RunReachCheck},
};

void WriteUsage(std::ostream& err) {
  err << "usage: qv_dev_setup <part> <folder> ...\n";
  for (const DevSetupPart& part : kParts) {
    err << "  " << part.name << " " << part.arguments << "   " << part.summary << "\n";
  }
}

}  // namespace

int RunDevSetup(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) {
    WriteUsage(err);
    return kDevSetupExitUsage;
  }
  for (const DevSetupPart& part : kParts) {
    if (arguments[0] != part.name) {
      continue;
    }
    // The extra one is the part's name: "cpserver" takes 2 arguments, so the whole command must
    // have 3.
    if (arguments.size() != part.argumentCount + 1) {
      WriteUsage(err);
      return kDevSetupExitUsage;
    }
    std::string report;
    std::string problem;
    const std::vector<std::string> partArguments(arguments.begin() + 1, arguments.end());
    // kNothingChanged counts as success like kCreated, so a second run also exits with 0.
    if (part.run(partArguments, &report, &problem) == EDevSetupOutcome::kFailed) {
      err << "qv_dev_setup " << part.name << ": " << problem << "\n";
      return kDevSetupExitFailed;
    }
    out << report;
    return kDevSetupExitDone;
  }
  // A matching row always returns inside the loop, so this point means that no name matched.
  err << "qv_dev_setup: unknown part " << arguments[0] << "\n";
  WriteUsage(err);
  return kDevSetupExitUsage;
}
