#pragma once
// CCommandLineInterface: the program object of QVCommandLine. It owns the
// parser of the argument vector, the processor and the data manager, whose
// connection holds the options file ("QVClient.cfg" of the user's data
// folder). RunCommandLineProgram is the whole program: main only returns
// its result.
//
// Thread safety: the program's one thread.

#include <cstdint>

#include "commandline/CommandClientInterface.h"
#include "commandline/CommandLineParser.h"
#include "commandline/CommandProcessor.h"

class CClientInterfaceOptions;

class CCommandLineInterface {
 public:
  CCommandLineInterface() = default;
  virtual ~CCommandLineInterface() = default;

  CCommandLineInterface(const CCommandLineInterface&) = delete;
  CCommandLineInterface& operator=(const CCommandLineInterface&) = delete;

  // Points the parser's, the processor's and the data manager's owner here.
  void Initialise();

  [[nodiscard]] CCommandLineParser& GetParser() { return m_parser; }
  [[nodiscard]] CCommandProcessor& GetProcessor() { return m_processor; }
  [[nodiscard]] CCommandClientInterface& GetDataManager() { return m_dataManager; }
  [[nodiscard]] CClientInterfaceOptions& GetOptions();

 private:
  CCommandLineParser m_parser;
  CCommandProcessor m_processor;
  CCommandClientInterface m_dataManager;
};

// Registers the string table, runs the commands of the argument vector and
// disconnects. 0 when there was a command and every command succeeded,
// else -1 (nothing is printed without a command).
[[nodiscard]] int32_t RunCommandLineProgram(int argc, const char* const* argv);
