/*
 * Passes the arguments after the program name to RunSetupTool and exits with its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "setup/QVSetupTool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunSetupTool(arguments, std::cerr);
}
