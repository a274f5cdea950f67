#pragma once
// What the tests of programs started by this process read back from
// qv_start_reporter: they place a copy of it at a path of their own, make
// the FIFO "<path>.done" (PrepareStartReport), start it their way, wait for
// its line on the FIFO (AwaitStartReport, bounded, no sleep) and read
// "<path>.out" (ReadStartReports).
//
// Thread safety: one test thread.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// One start of the reporter.
struct CStartReport {
  std::vector<std::string> arguments;
  std::vector<int> descriptors;
};

// Copies the reporter to path and makes "<path>.done"; the FIFO's read end
// (open, not blocking) in *doneFd. False when any of it failed.
inline bool PrepareStartReport(const std::string& reporter, const std::string& path, int* doneFd) {
  std::error_code error;
  if (!std::filesystem::copy_file(reporter, path, std::filesystem::copy_options::overwrite_existing, error)) {
    return false;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
  if (error || mkfifo((path + ".done").c_str(), 0600) != 0) return false;
  *doneFd = open((path + ".done").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return *doneFd >= 0;
}

// Waits at most waitMs for the reporter's line on doneFd; true when it came.
inline bool AwaitStartReport(int doneFd, int waitMs) {
  pollfd entry{doneFd, POLLIN, 0};
  if (poll(&entry, 1, waitMs) != 1 || (entry.revents & POLLIN) == 0) return false;
  char buffer[16];
  return read(doneFd, buffer, sizeof buffer) > 0;
}

// Every report in "<path>.out", in order.
inline std::vector<CStartReport> ReadStartReports(const std::string& path) {
  std::vector<CStartReport> reports;
  std::ifstream in(path + ".out");
  std::string line;
  CStartReport current;
  while (std::getline(in, line)) {
    if (line.rfind("arg ", 0) == 0) {
      current.arguments.push_back(line.substr(4));
    } else if (line.rfind("fd ", 0) == 0) {
      current.descriptors.push_back(std::atoi(line.c_str() + 3));
    } else if (line == "end") {
      reports.push_back(current);
      current = CStartReport();
    }
  }
  return reports;
}
