/*
 * Turns a staging folder path into one canonical form and checks whether other paths lie below it.
 * CanonicalStagingFolder yields an absolute path with links resolved and a slash at the end, the
 * form of root that IsPathBelowRoot needs for its prefix test. The slash keeps "/a/bc" from
 * passing as below "/a/b".
 */
#include "StagingPaths.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "client/engines/EntityNames.h"

namespace {

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find('/', start);
    const size_t stop = end == std::string::npos ? path.size() : end;
    if (stop > start) parts.push_back(path.substr(start, stop - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

bool IsComponent(const std::string& part) {
  // A CCoreString from these bytes would end at a NUL; the check sees them all.
  if (part.find('\0') != std::string::npos) return false;
  return IsAcceptableEntityName(CCoreString(part.c_str()));
}

// With a null buffer realpath allocates the result, which has to be released with free.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

// The folder need not exist yet: the longest existing prefix is resolved and the missing parts are
// appended. If "/tmp" links to "/private/tmp" and "x" is missing, "/tmp/x" becomes
// "/private/tmp/x/". Empty means refused.
std::string CanonicalStagingFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || folder.find('\0') != std::string::npos) return {};
  const std::vector<std::string> parts = SplitComponents(folder);
  // Counts down to 0, which stands for "/" alone.
  for (size_t existing = parts.size() + 1; existing-- > 0;) {
    std::string prefix = "/";
    for (size_t n = 0; n < existing; ++n) prefix += (n == 0 ? "" : "/") + parts[n];
    struct stat info {};
    if (stat(prefix.c_str(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode)) return {};
    std::string result = RealPath(prefix);
    if (result.empty()) return {};
    if (result.back() != '/') result += '/';
    for (size_t n = existing; n < parts.size(); ++n) {
      if (!IsComponent(parts[n])) return {};
      result += parts[n] + "/";
    }
    return result;
  }
  return {};
}

bool IsPathBelowRoot(const std::string& root, const std::string& path, bool orAtRoot) {
  if (root.empty() || root.back() != '/' || path.compare(0, root.size(), root) != 0) {
    // The root itself may come without its separator.
    return orAtRoot && !root.empty() && path + "/" == root;
  }
  const std::vector<std::string> parts = SplitComponents(path.substr(root.size()));
  // "a//b" and the like are not paths staging makes.
  if (path.find("//", root.size() - 1) != std::string::npos) return false;
  if (parts.empty()) return orAtRoot;
  std::string walked = root;
  // Below a missing component nothing can exist, so the link check stops there while the name
  // check goes on.
  bool exists = true;
  for (const std::string& part : parts) {
    if (!IsComponent(part)) return false;
    walked += part;
    if (exists) {
      struct stat info {};
      if (lstat(walked.c_str(), &info) != 0) {
        exists = false;
      } else if (S_ISLNK(info.st_mode)) {
        return false;
      }
    }
    walked += '/';
  }
  return true;
}

// lstat does not follow links, so a link to a regular file gives false.
bool IsRegularFileNoFollow(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
