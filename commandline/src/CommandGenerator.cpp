/*
 * Turns one parsed command into an entry object that can be executed, and reads the date text that
 * the back label command carries. Generate fetches the record from the parser, LookupCommandName
 * turns its name into an id, Make builds the entry class for that id and copies the arguments into
 * it by position, and the entry's own IsValid decides between valid and invalid. Missing arguments
 * arrive as empty texts and are not judged while copying. For a back label, ReadBackLabelTime
 * swaps day and month where the date order asks for it, then hands the text to
 * ParseLocalDateTimeText.
 */
#include "commandline/CommandGenerator.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commandline/CommandLineParser.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

namespace {

using Record = CCommandLineParserCommandEntry;

// Positions count from 1 here, as in the error numbers shown to the user, while GetArgument counts
// from 0. A position past the last argument gives an empty text, so optional arguments need no
// count check.
CCoreString Arg(const Record& record, int32_t position) { return record.GetArgument(position - 1); }

// "*.*" for an empty mask; a folder ends in a separator.
void DefaultMaskAndFolder(CCoreString& folder, CCoreString& mask) {
  if (mask.IsEmpty()) mask = "*.*";
  // An empty folder stays empty, so a left-out argument can still be told from a given one.
  if (!folder.IsEmpty()) AddTrailingPathSeparator(folder);
}

// Compares through a copy, so the caller's const text is left alone.
bool EqualsNoCase(const CCoreString& a, const char* b) {
  CCoreString copy(a);
  return copy.CompareNoCaseText(b) == 0;
}

// The index in kNames is returned as the kind, so the order of the names has to match the
// numbering of the kBranch constants. "Feature" gives 2 whatever its case, an empty text means
// unmanaged, and an unknown word gives -1.
int32_t BranchKindOf(const CCoreString& type) {
  static constexpr std::array<const char*, 4> kNames = {"unmanaged", "maintenance", "feature", "workspace"};
  if (type.IsEmpty()) return kBranchUnmanaged;
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (EqualsNoCase(type, kNames[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

// A sign, a blank or a letter makes the answer false, and so does an empty text; a missing
// argument is therefore not taken for a port.
bool IsAllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    // The cast matters for UTF-8 bytes above 127: a negative char passed to isdigit is undefined
    // behaviour.
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The port is optional and recognised by its digits alone, which shifts the arguments behind it.
// With "host 8080 anna pw" the user is argument 3 and the password argument 4; with "host anna pw"
// they are arguments 2 and 3 and m_port keeps its initial value. A second argument made of digits
// is thus taken as the port, not as a user name.
std::unique_ptr<CCommandEntryBase> MakeLogin(const Record& r) {
  auto e = std::make_unique<CCommandEntryLogin>();
  e->m_server = Arg(r, 1);
  const std::string port = CoreStringToUtf8(Arg(r, 2));
  int32_t next = 2;
  if (IsAllDigits(port)) {
    // Beyond the int32 range the port is refused by the check.
    const long long value = std::strtoll(port.c_str(), nullptr, 10);
    // strtoll stops at the largest long long, so a text of thirty digits also lands above
    // INT32_MAX and becomes 0. A value such as 70000 fits and is passed on unchanged.
    e->m_port = value > INT32_MAX ? 0 : static_cast<int32_t>(value);
    next = 3;
  }
  e->m_user = Arg(r, next);
  e->m_password = Arg(r, next + 1);
  // Counts arguments instead of testing for an empty password. With a port, next is 3 and fewer
  // than 4 arguments mean that none was given.
  if (r.GetArgumentCount() < next + 1) {
    // No password argument: the environment's keeps it out of the process list.
    const char* fromEnvironment = std::getenv(kPasswordVariable);
    // If the variable is not set, the password stays the empty text that Arg returned.
    if (fromEnvironment != nullptr) e->m_password = fromEnvironment;
  }
  return e;
}

// An entry with the database of argument 1 (and the project of argument 2).
template <typename T>
std::unique_ptr<T> DatabaseEntry(const Record& r) {
  auto e = std::make_unique<T>();
  e->m_database = Arg(r, 1);
  return e;
}

// Builds on DatabaseEntry, so T needs both m_database and m_project. Further arguments of such a
// command start at position 3.
template <typename T>
std::unique_ptr<T> ProjectEntry(const Record& r) {
  auto e = DatabaseEntry<T>(r);
  e->m_project = Arg(r, 2);
  return e;
}

// Maps an id to its entry class and fixes the argument order of the command. Since the parser
// drops empty texts, an argument cannot be skipped in the middle: leaving out argument 3 makes
// argument 4 arrive as number 3. Only trailing arguments can be omitted.
std::unique_ptr<CCommandEntryBase> Make(int32_t id, const Record& r) {
  switch (id) {
    case kCommandLogin:
      return MakeLogin(r);
    case kCommandLogout:
      return std::make_unique<CCommandEntryLogout>();
    case kCommandFile: {
      auto e = std::make_unique<CCommandEntryCommandFile>();
      e->m_file = Arg(r, 1);
      return e;
    }
    case kCommandAddProject: {
      auto e = DatabaseEntry<CCommandEntryAddProject>(r);
      e->m_parentPath = Arg(r, 2);
      e->m_name = Arg(r, 3);
      e->m_description = Arg(r, 4);
      return e;
    }
    case kCommandDeleteProject:
      return ProjectEntry<CCommandEntryDeleteProject>(r);
    case kCommandRenameProject: {
      auto e = ProjectEntry<CCommandEntryRenameProject>(r);
      e->m_newName = Arg(r, 3);
      return e;
    }
    case kCommandMoveProject: {
      auto e = ProjectEntry<CCommandEntryMoveProject>(r);
      e->m_newParent = Arg(r, 3);
      return e;
    }
    case kCommandCheckOutProject: {
      auto e = ProjectEntry<CCommandEntryCheckOutProject>(r);
      e->m_folder = Arg(r, 3);
      e->m_mask = Arg(r, 4);
      // Runs after both fields are filled, because it changes them in place.
      DefaultMaskAndFolder(e->m_folder, e->m_mask);
      return e;
    }
    case kCommandCheckInProject: {
      auto e = ProjectEntry<CCommandEntryCheckInProject>(r);
      e->m_comment = Arg(r, 3);
      return e;
    }
    case kCommandUndoCheckOutProject:
      return ProjectEntry<CCommandEntryUndoCheckOutProject>(r);
    case kCommandSetWorkingFolder: {
      auto e = ProjectEntry<CCommandEntrySetWorkingFolder>(r);
      e->m_folder = Arg(r, 3);
      return e;
    }
    case kCommandCreateLabel: {
      auto e = ProjectEntry<CCommandEntryCreateLabel>(r);
      e->m_label = Arg(r, 3);
      e->m_comment = Arg(r, 4);
      return e;
    }
    case kCommandCreateBackLabel: {
      auto e = ProjectEntry<CCommandEntryCreateBackLabel>(r);
      e->m_dateText = Arg(r, 3);
      e->m_label = Arg(r, 4);
      e->m_comment = Arg(r, 5);
      QVFileTime time = 0;
      // The time is stored only when the text could be read, and m_timeRead records that. An
      // unreadable date still gives an entry, with m_dateText as typed, so the outcome is left to
      // IsValid.
      if (ReadBackLabelTime(e->m_dateText, &time)) {
        e->m_time = time;
        e->m_timeRead = true;
      }
      return e;
    }
    case kCommandDeleteLabel: {
      auto e = ProjectEntry<CCommandEntryDeleteLabel>(r);
      e->m_label = Arg(r, 3);
      return e;
    }
    case kCommandGetLatestProject: {
      auto e = ProjectEntry<CCommandEntryGetLatestProject>(r);
      e->m_folder = Arg(r, 3);
      return e;
    }
    case kCommandGetLabelProject: {
      auto e = ProjectEntry<CCommandEntryGetLabelProject>(r);
      e->m_label = Arg(r, 3);
      e->m_folder = Arg(r, 4);
      return e;
    }
    case kCommandAddTree: {
      auto e = ProjectEntry<CCommandEntryAddTree>(r);
      e->m_folder = Arg(r, 3);
      e->m_mask = Arg(r, 4);
      DefaultMaskAndFolder(e->m_folder, e->m_mask);
      return e;
    }
    case kCommandCreateBranch: {
      auto e = ProjectEntry<CCommandEntryCreateBranch>(r);
      e->m_label = Arg(r, 3);
      e->m_parentProject = Arg(r, 4);
      e->m_typeText = Arg(r, 5);
      e->m_newName = Arg(r, 6);
      e->m_description = Arg(r, 7);
      // Derived from the type text, which is kept beside it. An unknown word is stored as -1 and
      // does not stop the entry from being built.
      e->m_kind = BranchKindOf(e->m_typeText);
      return e;
    }
    case kCommandAddFile: {
      auto e = ProjectEntry<CCommandEntryAddFile>(r);
      e->m_localFile = Arg(r, 3);
      e->m_comment = Arg(r, 4);
      return e;
    }
    case kCommandRenameFile: {
      auto e = ProjectEntry<CCommandEntryRenameFile>(r);
      e->m_file = Arg(r, 3);
      e->m_newName = Arg(r, 4);
      return e;
    }
    case kCommandDeleteFile: {
      auto e = ProjectEntry<CCommandEntryDeleteFile>(r);
      e->m_file = Arg(r, 3);
      return e;
    }
    case kCommandMoveFile: {
      auto e = ProjectEntry<CCommandEntryMoveFile>(r);
      e->m_file = Arg(r, 3);
      e->m_targetProject = Arg(r, 4);
      return e;
    }
    case kCommandCheckOutFile: {
      auto e = ProjectEntry<CCommandEntryCheckOutFile>(r);
      e->m_file = Arg(r, 3);
      return e;
    }
    case kCommandCheckInFile: {
      auto e = ProjectEntry<CCommandEntryCheckInFile>(r);
      e->m_file = Arg(r, 3);
      e->m_comment = Arg(r, 4);
      return e;
    }
    case kCommandUndoCheckOutFile: {
      auto e = ProjectEntry<CCommandEntryUndoCheckOutFile>(r);
      e->m_file = Arg(r, 3);
      return e;
    }
    case kCommandGetLatestFile: {
      auto e = ProjectEntry<CCommandEntryGetLatestFile>(r);
      e->m_file = Arg(r, 3);
      e->m_folder = Arg(r, 4);
      return e;
    }
    case kCommandGetLabelFile: {
      auto e = ProjectEntry<CCommandEntryGetLabelFile>(r);
      e->m_file = Arg(r, 3);
      e->m_label = Arg(r, 4);
      e->m_folder = Arg(r, 5);
      return e;
    }
    case kCommandAddCategory: {
      auto e = DatabaseEntry<CCommandEntryAddCategory>(r);
      e->m_path = Arg(r, 2);
      e->m_description = Arg(r, 3);
      return e;
    }
    case kCommandEditCategory: {
      auto e = DatabaseEntry<CCommandEntryEditCategory>(r);
      e->m_path = Arg(r, 2);
      e->m_newName = Arg(r, 3);
      e->m_newDescription = Arg(r, 4);
      return e;
    }
    case kCommandMoveCategory: {
      auto e = DatabaseEntry<CCommandEntryMoveCategory>(r);
      e->m_path = Arg(r, 2);
      e->m_newParentPath = Arg(r, 3);
      return e;
    }
    case kCommandDeleteCategory: {
      auto e = DatabaseEntry<CCommandEntryDeleteCategory>(r);
      e->m_path = Arg(r, 2);
      return e;
    }
    case kCommandAddChangeSet: {
      auto e = DatabaseEntry<CCommandEntryAddChangeSet>(r);
      e->m_path = Arg(r, 2);
      e->m_name = Arg(r, 3);
      e->m_description = Arg(r, 4);
      return e;
    }
    case kCommandEditChangeSet: {
      auto e = DatabaseEntry<CCommandEntryEditChangeSet>(r);
      e->m_path = Arg(r, 2);
      e->m_name = Arg(r, 3);
      e->m_newName = Arg(r, 4);
      e->m_newDescription = Arg(r, 5);
      return e;
    }
    case kCommandDeleteChangeSet: {
      auto e = DatabaseEntry<CCommandEntryDeleteChangeSet>(r);
      e->m_path = Arg(r, 2);
      e->m_name = Arg(r, 3);
      return e;
    }
    case kCommandMoveChangeSet: {
      auto e = DatabaseEntry<CCommandEntryMoveChangeSet>(r);
      e->m_path = Arg(r, 2);
      e->m_name = Arg(r, 3);
      e->m_targetPath = Arg(r, 4);
      return e;
    }
    case kCommandMoveChangeSetActivity: {
      auto e = DatabaseEntry<CCommandEntryMoveChangeSetActivity>(r);
      e->m_sourcePath = Arg(r, 2);
      e->m_sourceChangeSet = Arg(r, 3);
      e->m_activity = Arg(r, 4);
      e->m_targetPath = Arg(r, 5);
      e->m_targetChangeSet = Arg(r, 6);
      return e;
    }
    case kCommandAddAssociation:
    case kCommandDeleteAssociation: {
      // Both association commands take the same five arguments and differ only in the concrete
      // class. That class is chosen at run time, so the shared base pointer is filled here instead
      // of through DatabaseEntry.
      std::unique_ptr<CCommandEntryChangeSetAssociation> e;
      if (id == kCommandAddAssociation) {
        e = std::make_unique<CCommandEntryAddChangeSetAssociation>();
      } else {
        e = std::make_unique<CCommandEntryDeleteChangeSetAssociation>();
      }
      e->m_database = Arg(r, 1);
      e->m_path1 = Arg(r, 2);
      e->m_changeSet1 = Arg(r, 3);
      e->m_path2 = Arg(r, 4);
      e->m_changeSet2 = Arg(r, 5);
      return e;
    }
    case kCommandSelectChangeSet: {
      auto e = DatabaseEntry<CCommandEntrySelectChangeSet>(r);
      e->m_path = Arg(r, 2);
      e->m_name = Arg(r, 3);
      return e;
    }
    case kCommandUnselectChangeSet:
      return std::make_unique<CCommandEntryUnselectChangeSet>();
    // Generate reports a null entry as refused, which is a different result from an unknown name.
    default:
      return nullptr;
  }
}

// The place in this table is the command id less one, so "login" is 1 and "cmd" is 3. A name
// inserted or moved without the same change to the kCommand constants would run another command.
// Names are in lower case because the lookup compares exactly. The table must hold kCommandCount
// names: an unfilled place would be a null pointer, which the string comparison cannot take.
constexpr std::array<const char*, kCommandCount> kCommandNames = {
    "login",          "logout",         "cmd",         "addproject",       "deleteproject",
    "renameproject",  "moveproject",    "checkoutproject", "checkinproject", "undocoproject",
    "setworkingfolder", "createlabel",  "createbacklabel", "deletelabel",   "getlatestproject",
    "getlabelproject", "addtree",       "createbranch", "addfile",          "renamefile",
    "deletefile",     "movefile",       "checkoutfile", "checkinfile",      "undocofile",
    "getlatestfile",  "getlabelfile",   "addcategory", "editcategory",      "movecategory",
    "deletecategory", "addchangeset",   "editchangeset", "deletechangeset", "movechangeset",
    "movechangesetactivity", "addassociation", "deleteassociation", "selectchangeset", "unselectchangeset",
};

// Skips leading blanks and measures the whole run of digits, which must be exactly four long.
// "2024/03/05" qualifies; "05/03/2024" has a run of two and "20240305" one of eight, so both give
// false.
bool StartsWithFourDigitYear(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t digits = 0;
  while (i + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[i + digits])) != 0) ++digits;
  return digits == 4;
}

}  // namespace

// The comparison is case-sensitive and relies on the parser having lowered the name already. Ids
// start at 1 so that 0 can mean "not found": "logout" sits at index 1 and gives 2.
int32_t LookupCommandName(const CCoreString& name) {
  const std::string text = CoreStringToUtf8(name);
  for (size_t i = 0; i < kCommandNames.size(); ++i) {
    if (text == kCommandNames[i]) return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

// An invalid command still hands its entry to the caller, which can then ask for its command id;
// in the refused and unknown cases *out stays empty. The earlier content of *out is released
// first, so a reused pointer cannot show the entry of a previous command.
int32_t CCommandGenerator::Generate(int32_t index, const CCommandLineParser& parser,
                                    std::unique_ptr<CCommandEntryBase>* out) const {
  if (out == nullptr) return kGenerateRefused;
  out->reset();
  const CCommandLineParserCommandEntry* record = parser.GetCommand(index);
  // GetCommand gives null for an index out of range, so the caller needs no check of its own.
  if (record == nullptr || record->GetName().IsEmpty()) return kGenerateRefused;
  const int32_t id = LookupCommandName(record->GetName());
  if (id == 0) return kGenerateUnknownCommand;
  std::unique_ptr<CCommandEntryBase> entry = Make(id, *record);
  if (entry == nullptr) return kGenerateRefused;
  // Asked before the move, since entry is empty afterwards.
  const bool valid = entry->IsValid();
  *out = std::move(entry);
  return valid ? kGenerateValid : kGenerateInvalid;
}

// Rewrites day/month as month/day and keeps the rest as it is. For "25/12/2024 10:30" the slashes
// are at 2 and 5, the head "25/12" gives day 25 and month 12, and the result is "12/25/2024
// 10:30". Leading zeros disappear: "05/03/2024" becomes "3/5/2024". Without two slashes, or with a
// number below 1, the result is empty; upper limits are not tested here.
CCoreString NormaliseMonthDayText(const CCoreString& text) {
  const std::string line = CoreStringToUtf8(text);
  const size_t first = line.find('/');
  // A slash at the very start leaves no day in front of it.
  if (first == std::string::npos || first < 1) return CCoreString();
  const size_t second = line.find('/', first + 1);
  if (second == std::string::npos) return CCoreString();
  long day = 0;
  long month = 0;
  const std::string head = line.substr(0, second);
  if (std::sscanf(head.c_str(), "%ld/%ld", &day, &month) != 2 || day < 1 || month < 1) return CCoreString();
  // Two positive longs have at most 19 digits each, so with slash and terminator 40 bytes are
  // enough.
  char swapped[64];
  std::snprintf(swapped, sizeof(swapped), "%ld/%ld", month, day);
  return CoreStringFromUtf8(swapped + line.substr(second));
}

// Needs a valid utc pointer, which is set to 0 before any check, so every early refusal leaves 0
// behind.
bool ParseLocalDateTimeText(const CCoreString& text, bool requireTime, QVFileTime* utc) {
  *utc = 0;
  if (text.IsEmpty()) return false;
  // A colon is taken as the sign of a time of day: with requireTime set, "12/25/2024" is refused
  // and "12/25/2024 10:30" goes on to the parser.
  if (requireTime && CoreStringToUtf8(text).find(':') == std::string::npos) return false;
  return ParseDateTimeTextToFileTime(text, utc);
}

// An empty result of the swap needs no test here, because ParseLocalDateTimeText refuses an empty
// text.
bool ReadBackLabelTime(const CCoreString& dateText, QVFileTime* utc) {
  *utc = 0;
  CCoreString text(dateText);
  const bool hasMeridiem = text.FindTextNoCase("AM") >= 0 || text.FindTextNoCase("PM") >= 0;
  // Day and month are swapped only for date order 1, and only if the text shows neither AM or PM
  // nor a leading year. Then "05/03/2024 14:00" becomes "3/5/2024 14:00", while "05/03/2024 2:00
  // PM" and "2024/03/05 14:00" stay as typed. The order is set at login by OnLoggedIn, and
  // commands are generated one by one just before they run, so a login earlier in the same run
  // already counts.
  if (GetDateOrder() == 1 && !hasMeridiem && !StartsWithFourDigitYear(CoreStringToUtf8(text))) {
    text = NormaliseMonthDayText(text);
  }
  return ParseLocalDateTimeText(text, true, utc);
}
