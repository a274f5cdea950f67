/*
 * Works on path texts and on the files and folders they name. Paths arrive as CCoreString, are
 * handled as std::string and go back through Core. TakeNextListItem cuts up pattern lists for
 * FindFilesInFolder, whose results the delete and make-writable functions then walk. The find
 * functions append to the list they are given and return true only if something was added.
 * Platform error codes are not passed on: a caller sees at most false, an empty text or an empty
 * list.
 */
#include "foundation/PathHelpers.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Checksum.h"
#include "foundation/WildcardParser.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Process.h"

namespace {

std::string Text(const CCoreString& s) {
  CCoreString copy(s);
  return std::string(copy.GetBuffer());
}

CCoreString Core(const std::string& s) { return CCoreString(s.c_str()); }

// One character is left in any case, so the root survives: "/a//" gives "/a" and "//" gives "/".
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == kPathSeparator) {
    path.pop_back();
  }
  return path;
}

// An empty path stays empty, so joining "" and "x" gives "x" and not "/x".
std::string WithTrailingSeparator(std::string path) {
  if (!path.empty() && path.back() != kPathSeparator) {
    path += kPathSeparator;
  }
  return path;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return WithTrailingSeparator(folder) + name;
}

// "/a/b/" gives "b", since trailing separators go first; the root has no name and gives an empty
// text.
std::string NamePart(const std::string& path) {
  const std::string trimmed = WithoutTrailingSeparators(path);
  if (trimmed == "/") {
    return std::string();
  }
  const size_t slash = trimmed.rfind(kPathSeparator);
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool IsListSeparator(char c) { return c == ',' || c == ';' || c == ' '; }

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && IsTrimmed(s[first])) {
    ++first;
  }
  while (last > first && IsTrimmed(s[last - 1])) {
    --last;
  }
  return s.substr(first, last - first);
}

// "*.*" stands for every name, including one with no dot such as "README", so it is answered
// before the parser is asked.
bool MatchesPattern(const CCoreString& name, const CCoreString& pattern) {
  if (pattern == "*.*") {
    return true;
  }
  CWildcardParser parser;
  return parser.Matches(name, pattern);
}

// Readies list for CCoreString values; false when it holds other values.
bool PrepareTextList(CCoreList& list) {
  if (list.GetValueType() == &CoreStringValueType) {
    return true;
  }
  if (list.GetCount() == 0 && !list.HasValueType()) {
    list.UseStringValues();
    return true;
  }
  return false;
}

bool AddText(CCoreList& list, const std::string& text) {
  const CCoreString value = Core(text);
  return list.AddValueTail(&value);
}

std::vector<PlatformFolderEntry> ListEntries(const std::string& folder) {
  std::vector<PlatformFolderEntry> entries;
  if (!folder.empty() && PlatformListFolder(folder, &entries) != PlatformFileResult::kOk) {
    entries.clear();
  }
  return entries;
}

bool IsFolderEntry(const PlatformFolderEntry& entry) { return entry.kind == PlatformPathKind::kFolder; }

bool IsFileEntry(const PlatformFolderEntry& entry) {
  return entry.kind != PlatformPathKind::kFolder && entry.kind != PlatformPathKind::kMissing;
}

PlatformPathInfo InfoOf(const std::string& path, bool followLinks) {
  PlatformPathInfo info;
  if (!path.empty()) {
    (void)PlatformGetPathInfo(path, followLinks, &info);
  }
  return info;
}

// Whole seconds, as the programs store and compare file times.
QVFileTime WholeSeconds(QVFileTime time) {
  const int64_t seconds = PlatformFileTimeToUnix(time);
  // A time whose Unix seconds are 0 or less becomes 0, which is also what GetFileSizeAndTimes
  // leaves on failure.
  return seconds > 0 ? PlatformUnixToFileTime(seconds) : 0;
}

// The text of a folder to compare with others: links resolved where it
// exists, trailing separators dropped.
std::string ComparableFolder(const std::string& folder) {
  std::string canonical = PlatformGetCanonicalPath(folder);
  return WithoutTrailingSeparators(canonical.empty() ? folder : canonical);
}

// True when outer is inner or one of the folders above it.
bool ContainsOrEquals(const std::string& outer, const std::string& inner) {
  // The root ends in a separator itself, so the test below would look for a second one after it
  // and miss "/opt".
  if (outer == "/") {
    return !inner.empty() && inner[0] == '/';
  }
  // The character after the prefix must be a separator: "/opt/app" contains "/opt/app/bin" but not
  // "/opt/apple".
  return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == kPathSeparator);
}

std::string ProductFolderBelow(const std::string& base) {
  // An empty base stays empty; joining it would give a relative folder instead.
  return base.empty() ? std::string() : JoinPath(base, kProductFolderName) + kPathSeparator;
}

}  // namespace

// --- Path texts ---------------------------------------------------------------

bool AddTrailingPathSeparator(CCoreString& path) {
  const std::string text = Text(path);
  if (text.empty() || text.back() == kPathSeparator) {
    return false;
  }
  path = Core(text + kPathSeparator);
  return true;
}

bool RemoveTrailingPathSeparators(CCoreString& path) {
  const std::string text = Text(path);
  const std::string trimmed = WithoutTrailingSeparators(text);
  if (trimmed == text) {
    return false;
  }
  path = Core(trimmed);
  return true;
}

// The whole folder is kept, last part included: "/a/b" and "c.txt" give "/a/b/c.txt".
CCoreString ReplaceFileNameInPath(const CCoreString& folder, const CCoreString& name) {
  const std::string folderText = Text(folder);
  return folderText.empty() ? CCoreString() : Core(JoinPath(folderText, Text(name)));
}

CCoreString GetFileNameWithExtension(const CCoreString& path) { return Core(NamePart(Text(path))); }

// Keeps the final separator: "/a/b/" gives "/a/", while "a" gives an empty text. The root is its
// own parent, so a loop that climbs must stop there.
CCoreString GetParentFolder(const CCoreString& path) {
  const std::string trimmed = WithoutTrailingSeparators(Text(path));
  const size_t slash = trimmed.rfind(kPathSeparator);
  return slash == std::string::npos ? CCoreString() : Core(trimmed.substr(0, slash + 1));
}

// Only the last dot counts: "a.tar.gz" gives "a.tar", and GetFileExtension gives ".gz", dot
// included. Without a dot, rfind returns npos and substr keeps the whole name; ".profile" gives an
// empty title.
CCoreString GetFileTitle(const CCoreString& path) {
  const std::string name = NamePart(Text(path));
  return Core(name.substr(0, name.rfind('.')));
}

CCoreString GetFileExtension(const CCoreString& path) {
  const std::string name = NamePart(Text(path));
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? CCoreString() : Core(name.substr(dot));
}

// The path is not examined: the answer is false for every input, and GetUncRoot agrees with an
// empty text.
bool IsUncPath(const CCoreString& /*path*/) { return false; }

CCoreString GetUncRoot(const CCoreString& /*path*/) { return CCoreString(); }

bool PathRootExists(const CCoreString& path) {
  const std::string text = Text(path);
  return !text.empty() && text[0] == kPathSeparator && InfoOf("/", true).kind == PlatformPathKind::kFolder;
}

CCoreString GetModuleFolder() {
  const std::string program = PlatformGetProgramPath();
  const size_t slash = program.rfind(kPathSeparator);
  return slash == std::string::npos ? CCoreString() : Core(program.substr(0, slash + 1));
}

CCoreString GetCommonDataFolder() { return Core(ProductFolderBelow(PlatformGetSystemDataBase())); }

CCoreString GetUserDataFolder() { return Core(ProductFolderBelow(PlatformGetUserDataBase())); }

// The platform creates a file to find a free name, and that file is then removed, so the caller
// gets a path at which it must still create its own. An empty text means that the folder, the file
// or its removal failed.
CCoreString GetUniqueTempFilePath(const CCoreString& prefix, const CCoreString& extension) {
  const std::string folder = Text(GetUserDataFolder());
  if (folder.empty() || PlatformEnsurePrivateFolder(folder) != PlatformFileResult::kOk) {
    return CCoreString();
  }
  std::string path;
  if (PlatformCreateUniqueFile(folder, Text(prefix), Text(extension), &path) != PlatformFileResult::kOk ||
      PlatformRemoveFile(path) != PlatformFileResult::kOk) {
    return CCoreString();
  }
  return Core(path);
}

// Also true for a folder below the program folder: with the program in "/opt/app/", both "/opt"
// and "/opt/app/data" give true and "/opt/data" gives false. Both sides are made comparable first,
// as a link could otherwise hide that two texts mean the same folder.
bool IsProgramFolderOrAncestor(const CCoreString& folder) {
  const std::string text = Text(folder);
  const std::string program = Text(GetModuleFolder());
  if (text.empty() || program.empty()) {
    return false;
  }
  const std::string candidate = ComparableFolder(text);
  const std::string programFolder = ComparableFolder(program);
  return ContainsOrEquals(candidate, programFolder) || ContainsOrEquals(programFolder, candidate);
}

// --- Pattern lists and folder listings -----------------------------------------

CCoreString TakeNextListItem(CCoreString& list) {
  // Cuts at the first space if there is one, else at the first semicolon, else at the first comma.
  // In "a,b;c" the semicolon decides, so the item is "a b" and list becomes "c". A list of
  // separators alone gives an empty item and an empty list, so callers must test the item.
  std::string text = Text(list);
  size_t start = 0;
  while (start < text.size() && IsListSeparator(text[start])) {
    ++start;
  }
  text.erase(0, start);
  size_t separator = text.find(' ');
  if (separator == std::string::npos) {
    separator = text.find(';');
  }
  if (separator == std::string::npos) {
    separator = text.find(',');
  }
  if (separator == std::string::npos) {
    list = CCoreString();
    return Core(text);
  }
  std::string item = text.substr(0, separator);
  std::replace(item.begin(), item.end(), ',', ' ');
  std::replace(item.begin(), item.end(), ';', ' ');
  list = Core(Trim(text.substr(separator + 1)));
  return Core(Trim(item));
}

// An empty patterns text accepts every name, while one made only of separators accepts none.
bool MatchesPatternList(const CCoreString& name, const CCoreString& patterns) {
  std::string text = Text(patterns);
  if (text.empty()) {
    return true;
  }
  // With spaces as the only separator, each pattern becomes an item of its own; "*.c;*.h *.x"
  // would otherwise yield "*.c *.h" as its first item.
  std::replace(text.begin(), text.end(), ',', ' ');
  std::replace(text.begin(), text.end(), ';', ' ');
  CCoreString rest = Core(text);
  CCoreString item = TakeNextListItem(rest);
  if (item.IsEmpty()) {
    return false;
  }
  for (;;) {
    if (!item.IsEmpty() && MatchesPattern(name, item)) {
      return true;
    }
    if (rest.IsEmpty()) {
      return false;
    }
    item = TakeNextListItem(rest);
  }
}

// Patterns form the outer loop, so results are grouped by pattern and a file that fits two of them
// is added twice. An empty patterns text adds nothing, unlike in MatchesPatternList.
bool FindFilesInFolder(const CCoreString& folder, const CCoreString& patterns, CCoreList& list, bool bareNames) {
  const std::string folderText = Text(folder);
  if (folderText.empty() || !PrepareTextList(list)) {
    return false;
  }
  const std::vector<PlatformFolderEntry> entries = ListEntries(folderText);
  bool added = false;
  CCoreString rest(patterns);
  while (!rest.IsEmpty()) {
    const CCoreString pattern = TakeNextListItem(rest);
    if (pattern.IsEmpty()) {
      continue;
    }
    for (const PlatformFolderEntry& entry : entries) {
      if (IsFileEntry(entry) && MatchesPattern(Core(entry.name), pattern)) {
        // AddText stands on the left because || would skip it once added is true.
        added = AddText(list, bareNames ? entry.name : JoinPath(folderText, entry.name)) || added;
      }
    }
  }
  return added;
}

bool FindSubfolders(const CCoreString& folder, CCoreList& list) {
  const std::string folderText = Text(folder);
  if (folderText.empty() || !PrepareTextList(list)) {
    return false;
  }
  bool added = false;
  for (const PlatformFolderEntry& entry : ListEntries(folderText)) {
    const std::string path = JoinPath(folderText, entry.name);
    if (IsFolderEntry(entry) && !IsSystemFile(Core(path))) {
      added = AddText(list, path) || added;
    }
  }
  return added;
}

bool FindFilesInTree(const CCoreString& folder, CCoreList& list) {
  if (!PrepareTextList(list)) {
    return false;
  }
  // The files of a folder come before those of its subfolders. All levels of the recursion append
  // to the same list, while subfolders belongs to one level.
  bool added = FindFilesInFolder(folder, "*.*", list, false);
  CCoreList subfolders;
  if (FindSubfolders(folder, subfolders)) {
    for (int32_t i = 0; i < subfolders.GetCount(); ++i) {
      const auto* subfolder = static_cast<const CCoreString*>(subfolders.GetAt(i));
      added = FindFilesInTree(*subfolder, list) || added;
    }
  }
  return added;
}

// --- Existence, attributes, size and checksum -----------------------------------

bool PathExists(const CCoreString& path) { return InfoOf(Text(path), true).kind != PlatformPathKind::kMissing; }

bool FileExists(const CCoreString& path) {
  const PlatformPathKind kind = InfoOf(Text(path), true).kind;
  return kind != PlatformPathKind::kMissing && kind != PlatformPathKind::kFolder;
}

bool HasSubfolders(const CCoreString& folder) {
  const std::vector<PlatformFolderEntry> entries = ListEntries(Text(folder));
  return std::any_of(entries.begin(), entries.end(), IsFolderEntry);
}

bool HasFiles(const CCoreString& folder) {
  const std::vector<PlatformFolderEntry> entries = ListEntries(Text(folder));
  return std::any_of(entries.begin(), entries.end(), IsFileEntry);
}

// An empty path gives false, but a folder that cannot be listed gives true, because ListEntries
// then returns nothing.
bool IsFolderEmpty(const CCoreString& folder) {
  if (folder.IsEmpty()) {
    return false;
  }
  return ListEntries(Text(folder)).empty();
}

bool IsSystemFile(const CCoreString& path) {
  const std::string text = Text(path);
  if (text.empty()) {
    return false;
  }
  const PlatformPathKind kind = InfoOf(text, false).kind;
  // kMissing counts as well as kOther, so true does not show that the path exists.
  return kind == PlatformPathKind::kMissing || kind == PlatformPathKind::kOther;
}

bool IsFileReadOnly(const CCoreString& path) {
  const std::string text = Text(path);
  if (text.empty()) {
    return false;
  }
  const PlatformPathInfo info = InfoOf(text, true);
  // A missing file counts as read-only, so IsFileWritable gives false for it.
  return info.kind == PlatformPathKind::kMissing || !info.ownerWritable;
}

bool IsFileWritable(const CCoreString& path) { return !path.IsEmpty() && !IsFileReadOnly(path); }

bool MakeFileWritable(const CCoreString& path) {
  const std::string text = Text(path);
  return !text.empty() && PlatformSetReadOnly(text, false) == PlatformFileResult::kOk;
}

bool MakeFileReadOnly(const CCoreString& path) {
  const std::string text = Text(path);
  return !text.empty() && PlatformSetReadOnly(text, true) == PlatformFileResult::kOk;
}

bool GetFileSizeAndTimes(const CCoreString& path, uint64_t* size, QVFileTime* creation, QVFileTime* lastAccess,
                         QVFileTime* lastWrite) {
  // Zeroed before the lookup, so a failure leaves no stale values. The braced list needs pointers
  // of one type, which holds only while QVFileTime is uint64_t.
  for (uint64_t* out : {size, creation, lastAccess, lastWrite}) {
    if (out != nullptr) {
      *out = 0;
    }
  }
  const PlatformPathInfo info = InfoOf(Text(path), true);
  if (info.kind == PlatformPathKind::kMissing || info.kind == PlatformPathKind::kFolder) {
    return false;
  }
  if (size != nullptr) {
    *size = info.size;
  }
  if (creation != nullptr) {
    *creation = WholeSeconds(info.creation);
  }
  if (lastAccess != nullptr) {
    *lastAccess = WholeSeconds(info.lastAccess);
  }
  if (lastWrite != nullptr) {
    *lastWrite = WholeSeconds(info.lastWrite);
  }
  return true;
}

// crc must not be null, and it stays 0 on failure. The size is taken once at the start, so a file
// that shrinks meanwhile ends in false, and bytes added later are left out.
bool GetFileCrc32(const CCoreString& path, uint32_t* crc) {
  *crc = 0;
  const std::string text = Text(path);
  if (text.empty()) {
    return false;
  }
  CPlatformFile file;
  uint64_t remaining = 0;
  if (CPlatformFile::Open(text, PlatformFileMode::kSharedRead, &file) != PlatformFileResult::kOk ||
      file.GetSize(&remaining) != PlatformFileResult::kOk) {
    return false;
  }
  const size_t bufferSize = static_cast<size_t>(std::min(remaining, kFileCrcPieceSize));
  std::unique_ptr<uint8_t[]> buffer(bufferSize > 0 ? new uint8_t[bufferSize] : nullptr);
  uint32_t value = kCRC32Start;
  while (remaining > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(remaining, bufferSize));
    size_t done = 0;
    if (file.Read(buffer.get(), piece, &done) != PlatformFileResult::kOk || done != piece) {
      return false;
    }
    // Reduced first, because the last argument tells UpdateCRC32 whether more pieces follow. For a
    // file one byte longer than two full pieces it is true, true, false.
    remaining -= piece;
    value = UpdateCRC32(buffer.get(), piece, value, remaining > 0);
  }
  // Nothing read: the CRC of no bytes.
  *crc = bufferSize > 0 ? value : 0;
  return true;
}

// --- Creating, deleting and changing trees --------------------------------------

bool CreateFolderPath(const CCoreString& path) {
  const std::string text = Text(path);
  // An existing path gives false too, so false does not mean that the folder is absent.
  if (text.empty() || PathExists(path)) {
    return false;
  }
  return PlatformCreateFolder(text) == PlatformFileResult::kOk;
}

// Matches are collected before the first removal. True means that something matched: removal
// results are ignored, so a file listed twice by overlapping patterns does not change the answer.
bool DeleteMatchingFiles(const CCoreString& folder, const CCoreString& patterns) {
  if (folder.IsEmpty() || patterns.IsEmpty()) {
    return false;
  }
  CCoreList files;
  if (!FindFilesInFolder(folder, patterns, files, false)) {
    return false;
  }
  // Removing a name needs only the folder's permission, so read-only files
  // go without their mode being touched first.
  for (int32_t i = 0; i < files.GetCount(); ++i) {
    const auto* file = static_cast<const CCoreString*>(files.GetAt(i));
    (void)PlatformRemoveFile(Text(*file));
  }
  return true;
}

bool DeleteFilesInFolder(const CCoreString& folder) { return DeleteMatchingFiles(folder, "*.*"); }

bool DeleteFolderTree(const CCoreString& folder) {
  const std::string text = Text(folder);
  if (text.empty()) {
    return false;
  }
  // Only kRefused gives false; each other result counts as true.
  return PlatformRemoveFolderTree(text) != PlatformRemoveTreeResult::kRefused;
}

// Changes the mode of files, not of folders, and returns true if at least one change worked.
bool MakeFolderTreeWritable(const CCoreString& folder) {
  CCoreList files;
  if (!FindFilesInTree(folder, files)) {
    return false;
  }
  bool changed = false;
  for (int32_t i = 0; i < files.GetCount(); ++i) {
    changed = MakeFileWritable(*static_cast<const CCoreString*>(files.GetAt(i))) || changed;
  }
  return changed;
}

bool DeleteToRecycleBin(const CCoreString& path) {
  const std::string text = Text(path);
  return !text.empty() && PlatformMoveToTrash(text) == PlatformFileResult::kOk;
}
