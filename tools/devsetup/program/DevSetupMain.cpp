// qv_dev_setup: prepares the data folders of a developer's run on loopback
// (./run.sh). See devsetup/DevSetup.h.

#include <iostream>
#include <string>
#include <vector>

#include "devsetup/DevSetup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunDevSetup(arguments, std::cout, std::cerr);
}
