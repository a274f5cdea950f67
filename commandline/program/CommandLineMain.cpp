/*
 * Passes the process arguments straight to RunCommandLineProgram and returns its result as the
 * exit code.
 */
#include "commandline/CommandLineInterface.h"

int main(int argc, char** argv) { return RunCommandLineProgram(argc, argv); }
