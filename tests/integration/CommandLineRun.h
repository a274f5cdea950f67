#pragma once
// Runs QVCommandLine as a child process against the servers of a
// CTestServerSide and splits what it printed into its result lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "integration/TestServerSide.h"
#include "platform/ChildProcess.h"
#include "support/TemporaryFolder.h"

struct SCommandLineRun {
  int32_t status = -1;
  std::string raw;
  // The texts of the result lines, stamps and line ends checked and cut.
  std::vector<std::string> lines;
  bool wellFormed = true;
};

// The output's lines: each "[" stamp "]: " text "\r\n".
inline void SplitCommandLineOutput(SCommandLineRun* run) {
  static const std::regex kLine(R"(\[(\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d) (AM|PM)\]: (.*)\r)");
  size_t start = 0;
  while (start < run->raw.size()) {
    const size_t end = run->raw.find('\n', start);
    if (end == std::string::npos) {
      run->wellFormed = false;
      break;
    }
    const std::string line = run->raw.substr(start, end - start);
    std::smatch match;
    if (!std::regex_match(line, match, kLine) || std::stoi(match[1]) < 1 || std::stoi(match[1]) > 12 ||
        std::stoi(match[4]) < 1 || std::stoi(match[4]) > 12) {
      run->wellFormed = false;
    }
    run->lines.push_back(match.size() > 8 ? match[8].str() : line);
    start = end + 1;
  }
}

// Runs the program with arguments, its user data in folder's "user" and
// its output in folder's "output.txt", so that the bytes are seen as
// written. environment entries come after the defaults and override them.
inline SCommandLineRun RunCommandLine(const CTemporaryFolder& folder, const CTestServerSide& side,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment = {}) {
  constexpr uint32_t kRunBoundMs = 120000;
  const std::string output = folder.PathOf("output.txt");
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > '" + output + "'", QV_COMMAND_LINE_PATH};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  std::vector<std::string> variables = {"QV_USER_DATA_DIR=" + folder.PathOf("user"),
                                        "QV_KEY_SETTINGS=" + side.GetKeySettingsPath(), "QV_PASSWORD="};
  variables.insert(variables.end(), environment.begin(), environment.end());
  SCommandLineRun run;
  CPlatformChildProcess child;
  if (!CPlatformChildProcess::Start("/bin/sh", shell, variables, &child) ||
      !child.WaitForExit(kRunBoundMs, &run.status)) {
    ADD_FAILURE() << "the program did not run";
    return run;
  }
  const std::vector<uint8_t> bytes = folder.ReadFile("output.txt");
  run.raw.assign(bytes.begin(), bytes.end());
  SplitCommandLineOutput(&run);
  EXPECT_TRUE(run.wellFormed) << run.raw;
  return run;
}

// Writes text into folder's file name (its folders made, a read-only copy
// made writable first, as a get or a check-in leaves it); its path.
inline std::string WriteCommandLineFile(const CTemporaryFolder& folder, const std::string& name,
                                        const std::string& text) {
  const std::string path = folder.PathOf(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (std::filesystem::exists(path)) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  EXPECT_TRUE(folder.WriteFile(name, std::vector<uint8_t>(text.begin(), text.end())));
  return path;
}
