// qv_start_reporter: a program that tests start to see how it was started.
// It appends to "<its path>.out" one report: "argc N", each argument as
// "arg <text>", each open descriptor as "fd <n>", then "end"; then it opens
// "<its path>.done" (a FIFO the test reads) and writes one line, so that the
// test knows the report is whole without waiting for time.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return 1;
  const std::string self = argv[0];
  std::string report = "argc " + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) report += "arg " + std::string(argv[i]) + "\n";
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 1;
  const int own = dirfd(folder);
  for (dirent* entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) report += "fd " + std::to_string(fd) + "\n";
  }
  closedir(folder);
  report += "end\n";
  const int out = open((self + ".out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0 || write(out, report.data(), report.size()) != static_cast<ssize_t>(report.size())) return 1;
  close(out);
  const int done = open((self + ".done").c_str(), O_WRONLY | O_CLOEXEC);
  if (done < 0) return 1;
  const char line[] = "done\n";
  const bool written = write(done, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1);
  close(done);
  return written ? 0 : 1;
}
