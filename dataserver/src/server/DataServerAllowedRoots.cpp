/*
 * Translates between wire paths of the form "a:\x\y" and real paths below a list of allowed root
 * folders. Load builds that list from a text file in the data folder, or from a default folder,
 * and a root's position in it becomes its drive letter, so reordering the entries changes what
 * existing wire paths mean. ResolveWirePath first checks the spelling of a wire path and then
 * checks on disk that links do not lead out of the root, while ToWirePath goes the other way on
 * text alone. Until Load has succeeded the list is empty and both directions refuse.
 */
#include "dataserver/DataServerAllowedRoots.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/PathHelpers.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace {

constexpr const char* kRootsFileName = "QVDataServer.roots";
// Must end in a separator, because Load stores this default root without passing it through
// WithTrailingSeparator.
constexpr const char* kDefaultRootName = "databases/";

// The narrow text of s; false for text that narrowing would change (a wide
// character above U+007F) or that holds a zero character, so that a wire
// path never maps to a folder other than the one it spells.
bool ExactNarrowText(const CCoreString& s, std::string* out) {
  out->clear();
  if (s.HasNonAsciiChars()) {
    return false;
  }
  CCoreString copy(s);
  const int32_t length = copy.GetLength();
  const char* buffer = copy.GetBuffer();
  // strlen stops at the first zero character, so a shorter result than GetLength reveals one
  // inside the text.
  if (std::strlen(buffer) != static_cast<size_t>(length)) {
    return false;
  }
  out->assign(buffer, static_cast<size_t>(length));
  return true;
}

// Roots are stored in this form so that a plain prefix comparison ends at a folder boundary:
// "/r/db/" does not match "/r/db2/x", while "/r/db" would.
std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || path.back() != kPathSeparator) {
    path.push_back(kPathSeparator);
  }
  return path;
}

// Splits rest at separator; false when a component is empty, "." or "..".
// One separator at the end is allowed and dropped.
bool SplitComponents(std::string_view rest, char separator, std::vector<std::string_view>* components) {
  components->clear();
  if (rest.empty()) {
    return true;
  }
  // Only one separator is dropped: "x/y/" gives x and y, but "x//" still ends in an empty
  // component and fails, as does a lone separator.
  if (rest.back() == separator) {
    rest.remove_suffix(1);
  }
  size_t start = 0;
  while (true) {
    const size_t end = rest.find(separator, start);
    const std::string_view component = rest.substr(start, end == std::string_view::npos ? rest.npos : end - start);
    if (component.empty() || component == "." || component == "..") {
      return false;
    }
    components->push_back(component);
    if (end == std::string_view::npos) {
      return true;
    }
    start = end + 1;
  }
}

// The deepest part of path (a path below root, root itself counted as
// existing only when it does) that exists as an entry of any kind, links
// not followed; empty when not even root exists.
std::string DeepestExistingEntry(std::string path, const std::string& root) {
  // Walks upwards one component at a time. With root "/r/" and path "/r/a/b" it tries "/r/a/b",
  // "/r/a" and "/r/", then gives up because the path is no longer than the root.
  while (true) {
    PlatformPathInfo info;
    // Links are not followed, so a link with a missing target still counts as an entry and is
    // itself handed to the canonical check, instead of being skipped in favour of its
    // harmless-looking parent.
    if (PlatformGetPathInfo(path, false, &info) == PlatformFileResult::kOk &&
        info.kind != PlatformPathKind::kMissing) {
      return path;
    }
    if (path.size() <= root.size()) {
      return std::string();
    }
    const size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos || slash + 1 < root.size()) {
      return std::string();
    }
    // Keeps the separator when the parent is the root, whose stored form
    // ends in one.
    path.resize(slash + 1 == root.size() ? root.size() : slash);
  }
}

// Both arguments must be canonical paths. An empty one stands for a failed lookup and counts as
// outside.
bool IsInsideCanonical(const std::string& canonical, const std::string& rootCanonical) {
  if (canonical.empty() || rootCanonical.empty()) {
    return false;
  }
  if (canonical == rootCanonical) {
    return true;
  }
  const std::string prefix = WithTrailingSeparator(rootCanonical);
  return canonical.compare(0, prefix.size(), prefix) == 0;
}

// Dropping '\r' lets a file with CRLF line ends read the same as one with plain '\n'.
std::string_view TrimBlanks(std::string_view line) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!line.empty() && isBlank(line.front())) {
    line.remove_prefix(1);
  }
  while (!line.empty() && isBlank(line.back())) {
    line.remove_suffix(1);
  }
  return line;
}

void SetProblem(std::string* problem, std::string text) {
  if (problem != nullptr) {
    *problem = std::move(text);
  }
}

// Reads the roots file into *roots; a missing file gives none.
bool ReadRootsFile(const std::string& filePath, std::vector<std::string>* roots, std::string* problem) {
  roots->clear();
  CPlatformFile file;
  const PlatformFileResult opened = CPlatformFile::Open(filePath, PlatformFileMode::kSharedRead, &file);
  if (opened == PlatformFileResult::kNotFound) {
    return true;
  }
  uint64_t size = 0;
  if (opened != PlatformFileResult::kOk || file.GetSize(&size) != PlatformFileResult::kOk) {
    SetProblem(problem, "the allowed folders file \"" + filePath + "\" cannot be read");
    return false;
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > CDataServerAllowedRoots::kMaxFileBytes) {
    SetProblem(problem, "the allowed folders file \"" + filePath + "\" is larger than " +
                            std::to_string(CDataServerAllowedRoots::kMaxFileBytes) + " bytes");
    return false;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  // A short read counts as a failure, since a cut-off list could lose roots or shorten the last
  // one.
  if (file.Read(bytes.data(), bytes.size(), &done) != PlatformFileResult::kOk || done != bytes.size()) {
    SetProblem(problem, "the allowed folders file \"" + filePath + "\" cannot be read");
    return false;
  }
  std::string_view rest(bytes);
  int lineNumber = 0;
  while (!rest.empty()) {
    ++lineNumber;
    const size_t end = rest.find('\n');
    const std::string_view line = TrimBlanks(rest.substr(0, end));
    // The last line may lack a '\n'; the whole rest is then consumed, which ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::string where = "line " + std::to_string(lineNumber) + " of \"" + filePath + "\"";
    // Relative entries are refused because their meaning would depend on the working folder. The
    // message shows the line only up to a zero character.
    if (line.find('\0') != std::string_view::npos || line.front() != kPathSeparator) {
      SetProblem(problem, where + ": the allowed folder \"" + std::string(line.substr(0, line.find('\0'))) +
                              "\" is not an absolute path");
      return false;
    }
    if (roots->size() == CDataServerAllowedRoots::kMaxRoots) {
      SetProblem(problem, where + ": more than " + std::to_string(CDataServerAllowedRoots::kMaxRoots) +
                              " allowed folders");
      return false;
    }
    // Neither existence nor duplicates are checked here. A root that is missing on disk keeps its
    // letter, and ResolveWirePath refuses it for as long as it is missing.
    roots->push_back(WithTrailingSeparator(std::string(line)));
  }
  return true;
}

}  // namespace

// The old roots are dropped first and new ones stored only after every step has passed, so a
// failed Load leaves no roots at all.
bool CDataServerAllowedRoots::Load(const CCoreString& dataFolder, std::string* problem) {
  m_roots.clear();
  std::string folder;
  if (!ExactNarrowText(dataFolder, &folder) || folder.empty()) {
    SetProblem(problem, "no data folder is given");
    return false;
  }
  if (folder.front() != kPathSeparator) {
    // The default root is kept in option 38 and compared as text: it must
    // not depend on the working folder of a later run.
    const std::string absolute = PlatformGetCanonicalPath(folder);
    if (absolute.empty()) {
      SetProblem(problem, "the data folder \"" + folder + "\" does not exist");
      return false;
    }
    folder = absolute;
  }
  folder = WithTrailingSeparator(folder);

  std::vector<std::string> roots;
  if (!ReadRootsFile(folder + kRootsFileName, &roots, problem)) {
    return false;
  }
  // Also reached when the file exists but holds only blank lines and comments.
  if (roots.empty()) {
    const std::string root = folder + kDefaultRootName;
    CreateFolderPath(CCoreString(root.c_str()));
    // Existence decides, not the outcome of the creation call, so a folder that was already there
    // is accepted as well.
    if (!PathExists(CCoreString(root.c_str()))) {
      SetProblem(problem, "the database folder \"" + root + "\" cannot be made");
      return false;
    }
    roots.push_back(root);
  }
  for (const std::string& root : roots) {
    m_roots.emplace_back(root.c_str());
  }
  return true;
}

// Works on text only. With three roots, "C:\x\y" picks index 2 and gives the components x and y,
// while "d:\" is refused. The outputs stay empty on failure.
bool CDataServerAllowedRoots::SplitWirePath(const CCoreString& wire, std::string* root,
                                            std::vector<std::string>* components) const {
  root->clear();
  components->clear();
  std::string text;
  if (!ExactNarrowText(wire, &text) || text.size() < 3 || text[1] != ':' || text[2] != '\\') {
    return false;
  }
  char letter = text[0];
  if (letter >= 'A' && letter <= 'Z') {
    letter = static_cast<char>(letter - 'A' + 'a');
  }
  if (letter < 'a' || letter > 'z' || static_cast<size_t>(letter - 'a') >= m_roots.size()) {
    return false;
  }
  const std::string_view rest = std::string_view(text).substr(3);
  std::vector<std::string_view> parts;
  // A native separator inside a component would become an extra folder level after mapping, so
  // "a:\x/../y" could slip past the ".." test if it were not refused here.
  if (rest.find(kPathSeparator) != std::string_view::npos || !SplitComponents(rest, '\\', &parts)) {
    return false;
  }
  CCoreString rootText(m_roots[static_cast<size_t>(letter - 'a')]);
  *root = rootText.GetBuffer();
  for (const std::string_view part : parts) {
    components->emplace_back(part);
  }
  return true;
}

// The result is the mapped path, not its canonical form, and it need not exist yet, so a caller
// can use it for something still to be created.
bool CDataServerAllowedRoots::ResolveWirePath(const CCoreString& wire, CCoreString* path) const {
  *path = CCoreString();
  std::string root;
  std::vector<std::string> components;
  if (!SplitWirePath(wire, &root, &components)) {
    return false;
  }
  std::string mapped = root;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) {
      mapped.push_back(kPathSeparator);
    }
    mapped.append(components[i]);
  }

  // The root may itself be reached through a link, so it is made canonical too; otherwise valid
  // paths below it would seem to lie outside.
  const std::string rootCanonical = PlatformGetCanonicalPath(root);
  // A path that does not exist yet cannot be judged as a whole, so its deepest existing part is
  // tested for links that lead out of the root.
  const std::string existing = DeepestExistingEntry(mapped, root);
  if (existing.empty() || !IsInsideCanonical(PlatformGetCanonicalPath(existing), rootCanonical)) {
    return false;
  }
  *path = CCoreString(mapped.c_str());
  return true;
}

// Does not touch the disk. The first matching root wins: with "/r/" before "/r/db/", the path
// "/r/db/x" becomes "a:\db\x". Empty text means the path has no wire form.
CCoreString CDataServerAllowedRoots::ToWirePath(const CCoreString& path) const {
  std::string text;
  if (!ExactNarrowText(path, &text) || text.empty()) {
    return CCoreString();
  }
  for (size_t i = 0; i < m_roots.size(); ++i) {
    CCoreString rootText(m_roots[i]);
    const std::string root(rootText.GetBuffer());
    std::string_view rest;
    // Accepts the root spelled without its final separator, which the prefix test below would
    // miss.
    if (text + kPathSeparator == root) {
      rest = std::string_view();
    } else if (text.compare(0, root.size(), root) == 0) {
      rest = std::string_view(text).substr(root.size());
    } else {
      continue;
    }
    std::vector<std::string_view> components;
    // A backslash within a native name would read as a separator on the wire and name a different
    // entry, so such a path has no wire form.
    if (rest.find('\\') != std::string_view::npos || !SplitComponents(rest, kPathSeparator, &components)) {
      return CCoreString();
    }
    std::string wire;
    wire.push_back(static_cast<char>('a' + i));
    wire.append(":\\");
    for (size_t c = 0; c < components.size(); ++c) {
      if (c > 0) {
        wire.push_back('\\');
      }
      wire.append(components[c]);
    }
    return CCoreString(wire.c_str());
  }
  return CCoreString();
}
