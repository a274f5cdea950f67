// QVServiceControl: the services of this computer from the command line
// (platform/ServiceControlCommand.h says which commands and exit statuses).

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ServiceControlCommand.h"

int main(int argc, char** argv) {
  CServiceControlCommand command;
  const int status = command.Run(std::vector<std::string>(argv + 1, argv + argc));
  std::fputs(command.GetOutput().c_str(), stdout);
  std::fputs(command.GetError().c_str(), stderr);
  return status;
}
