/*
 * Runs the client once: registers the texts, links parser, processor and data manager to one
 * owner, parses the arguments and runs the commands. The exit code is 0 only if all of them
 * succeeded, otherwise -1.
 */
#include "commandline/CommandLineInterface.h"

#include "commandline/CommandLineStrings.h"

void CCommandLineInterface::Initialise() {
  m_parser.SetOwner(this);
  m_processor.SetOwner(this);
  m_dataManager.SetOwner(this);
}

CClientInterfaceOptions& CCommandLineInterface::GetOptions() { return m_dataManager.GetServerInterface().GetOptions(); }

int32_t RunCommandLineProgram(int argc, const char* const* argv) {
  RegisterCommandLineStrings();
  int32_t exitCode = -1;
  {
    CCommandLineInterface program;
    program.Initialise();
    if (program.GetParser().Parse(argc, argv) && program.GetProcessor().ProcessCommands(program.GetParser())) {
      exitCode = 0;
    }
    // Also reached after a failure, while the program object still exists.
    program.GetDataManager().Disconnect();
  }
  return exitCode;
}
