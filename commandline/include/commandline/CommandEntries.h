/*
 * Carries one typed command from the generator, which makes the entry and fills its public fields,
 * to the processor, which checks and runs it through the common base class. The class tree follows
 * the leading arguments: the base knows only the command id, the next level adds a database name
 * and the one below it a project. The constructors fix the id alone, so IsValid has a meaning only
 * after the arguments are stored. Execute is a plain member of the base that is handed the
 * processor, where state shared between commands lives, such as the selected change set and the
 * running command files. An entry itself holds nothing for the command after it.
 */
#pragma once
// The command entries: one class per command of the command-line client,
// holding its command id and its arguments as named texts, with defaults
// filled in. CCommandGenerator (CommandGenerator.h) makes them from the
// parser's command records; the processor checks IsValid and runs Execute,
// then deletes the entry.
//
// Result codes of Execute:
//   0        success
//   1 to 10  the argument at that position named nothing usable
//   11       no connection, or the operation failed
//   12       no owner or no data manager, or not available
//
// Thread safety: the program's one thread.

#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/Clock.h"
#include "transport/DefaultPorts.h"

// Declared only, because CommandProcessor.h includes CommandGenerator.h, which includes this
// header; including it here would close a circle.
class CCommandProcessor;

// Ids start at 1 because LookupCommandName answers 0 for a name that is no command.
inline constexpr int32_t kCommandLogin = 1;
inline constexpr int32_t kCommandLogout = 2;
inline constexpr int32_t kCommandFile = 3;
inline constexpr int32_t kCommandAddProject = 4;
inline constexpr int32_t kCommandDeleteProject = 5;
inline constexpr int32_t kCommandRenameProject = 6;
inline constexpr int32_t kCommandMoveProject = 7;
inline constexpr int32_t kCommandCheckOutProject = 8;
inline constexpr int32_t kCommandCheckInProject = 9;
inline constexpr int32_t kCommandUndoCheckOutProject = 10;
inline constexpr int32_t kCommandSetWorkingFolder = 11;
inline constexpr int32_t kCommandCreateLabel = 12;
inline constexpr int32_t kCommandCreateBackLabel = 13;
inline constexpr int32_t kCommandDeleteLabel = 14;
inline constexpr int32_t kCommandGetLatestProject = 15;
inline constexpr int32_t kCommandGetLabelProject = 16;
inline constexpr int32_t kCommandAddTree = 17;
inline constexpr int32_t kCommandCreateBranch = 18;
inline constexpr int32_t kCommandAddFile = 19;
inline constexpr int32_t kCommandRenameFile = 20;
inline constexpr int32_t kCommandDeleteFile = 21;
inline constexpr int32_t kCommandMoveFile = 22;
inline constexpr int32_t kCommandCheckOutFile = 23;
inline constexpr int32_t kCommandCheckInFile = 24;
inline constexpr int32_t kCommandUndoCheckOutFile = 25;
inline constexpr int32_t kCommandGetLatestFile = 26;
inline constexpr int32_t kCommandGetLabelFile = 27;
inline constexpr int32_t kCommandAddCategory = 28;
inline constexpr int32_t kCommandEditCategory = 29;
inline constexpr int32_t kCommandMoveCategory = 30;
inline constexpr int32_t kCommandDeleteCategory = 31;
inline constexpr int32_t kCommandAddChangeSet = 32;
inline constexpr int32_t kCommandEditChangeSet = 33;
inline constexpr int32_t kCommandDeleteChangeSet = 34;
inline constexpr int32_t kCommandMoveChangeSet = 35;
inline constexpr int32_t kCommandMoveChangeSetActivity = 36;
inline constexpr int32_t kCommandAddAssociation = 37;
inline constexpr int32_t kCommandDeleteAssociation = 38;
inline constexpr int32_t kCommandSelectChangeSet = 39;
inline constexpr int32_t kCommandUnselectChangeSet = 40;
// Equals the highest id because the ids run from 1 without gaps. A new command takes 41 and this
// value has to follow it.
inline constexpr int32_t kCommandCount = 40;

// Codes 1 to 10 have no constants, since the value itself is the argument position: 3 means the
// third argument, counted from 1 although the parser's GetArgument counts from 0.
inline constexpr int32_t kResultOk = 0;
// Lies just above the ten argument positions, so a command with more than ten arguments could not
// report its eleventh without colliding with this code. The longest list here, that of
// CCommandEntryCreateBranch, has seven. For this code the processor may print a more exact reason,
// taken from the request that failed.
inline constexpr int32_t kResultFailed = 11;
inline constexpr int32_t kResultGeneralError = 12;

// Branch kinds of "createbranch".
inline constexpr int32_t kBranchUnmanaged = 0;
// The kinds run from 0 to 3 without gaps, which leaves -1 free to mark a type text that names no
// kind.
inline constexpr int32_t kBranchMaintenance = 1;
inline constexpr int32_t kBranchFeature = 2;
inline constexpr int32_t kBranchWorkspace = 3;

// IsValid is the one question each concrete entry class answers, itself or through a shared
// parent. Execute is not virtual, so a new entry class cannot bring its behaviour along as an
// override; the base's Execute has to know the command.
class CCommandEntryBase {
 public:
  // The id is taken as given, with no check against kCommandCount.
  explicit CCommandEntryBase(int32_t commandId) : m_commandId(commandId) {}
  // Must stay virtual: the generator hands entries out as std::unique_ptr of this base, and
  // deleting a derived entry that way would otherwise be undefined and could leave its texts
  // unreleased.
  virtual ~CCommandEntryBase() = default;

  // An assignment through two base references would copy the id and leave the derived arguments
  // behind, giving an entry whose id and fields disagree.
  CCommandEntryBase(const CCommandEntryBase&) = delete;
  CCommandEntryBase& operator=(const CCommandEntryBase&) = delete;

  // The required arguments are present and the command's checks hold.
  [[nodiscard]] virtual bool IsValid() const = 0;

  // Runs the entry for processor; one of the result codes above.
  [[nodiscard]] int32_t Execute(CCommandProcessor& processor);

  [[nodiscard]] int32_t GetCommandId() const { return m_commandId; }

 private:
  // Private and without a setter, so the id cannot drift from the class that was constructed with
  // it.
  int32_t m_commandId;
};

// Entries of a database command start with the database name.
class CCommandEntryDatabase : public CCommandEntryBase {
 public:
  using CCommandEntryBase::CCommandEntryBase;
  // Matched without regard to case by CCommandProcessor::SelectDatabase, which makes the database
  // current. That has to come before a project or category path is looked up, since those lookups
  // work in the current database.
  CCoreString m_database;
};

// Entries that name a project of a database.
class CCommandEntryProjectBase : public CCommandEntryDatabase {
 public:
  using CCommandEntryDatabase::CCommandEntryDatabase;
  // CCommandProcessor::FindProject resolves project paths with '/' or '\' between the names, so
  // "/Main/Tools/" and "Main\Tools" lead to the same project.
  CCoreString m_project;
};

// Sits directly below the base because a log-in is to a server, before a database is chosen.
class CCommandEntryLogin final : public CCommandEntryBase {
 public:
  CCommandEntryLogin() : CCommandEntryBase(kCommandLogin) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_server;
  // Holds the default client port from the start, so a log-in typed without a port still has one.
  int32_t m_port = kDefaultConnectionPointClientPort;
  CCoreString m_user;
  // When the command gives no password, the generator takes it from the environment variable named
  // by kPasswordVariable.
  CCoreString m_password;
};

// Logging out frees the data layer's objects but does not end the change set selection, which the
// processor keeps as ids for the whole run.
class CCommandEntryLogout final : public CCommandEntryBase {
 public:
  CCommandEntryLogout() : CCommandEntryBase(kCommandLogout) {}
  [[nodiscard]] bool IsValid() const override { return true; }
};

// Names a file whose lines are commands themselves, so entries of this class can nest.
// CCommandProcessor::RunCommandFile ends that recursion: it refuses a file that is already running
// and a nesting deeper than kMaxCommandFileDepth.
class CCommandEntryCommandFile final : public CCommandEntryBase {
 public:
  CCommandEntryCommandFile() : CCommandEntryBase(kCommandFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
};

// Derives from the database level, not the project level, since the project it names does not
// exist yet; only its parent can be looked up.
class CCommandEntryAddProject final : public CCommandEntryDatabase {
 public:
  CCommandEntryAddProject() : CCommandEntryDatabase(kCommandAddProject) {}
  [[nodiscard]] bool IsValid() const override;
  // FindProject answers null both for "/" and for a level that does not exist, so a null result
  // alone does not tell the top level from a mistyped parent.
  CCoreString m_parentPath;
  CCoreString m_name;
  CCoreString m_description;
};

class CCommandEntryDeleteProject final : public CCommandEntryProjectBase {
 public:
  CCommandEntryDeleteProject() : CCommandEntryProjectBase(kCommandDeleteProject) {}
  [[nodiscard]] bool IsValid() const override;
};

class CCommandEntryRenameProject final : public CCommandEntryProjectBase {
 public:
  CCommandEntryRenameProject() : CCommandEntryProjectBase(kCommandRenameProject) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_newName;
};

class CCommandEntryMoveProject final : public CCommandEntryProjectBase {
 public:
  CCommandEntryMoveProject() : CCommandEntryProjectBase(kCommandMoveProject) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_newParent;
};

class CCommandEntryCheckOutProject final : public CCommandEntryProjectBase {
 public:
  CCommandEntryCheckOutProject() : CCommandEntryProjectBase(kCommandCheckOutProject) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_folder;
  CCoreString m_mask;
};

class CCommandEntryCheckInProject final : public CCommandEntryProjectBase {
 public:
  CCommandEntryCheckInProject() : CCommandEntryProjectBase(kCommandCheckInProject) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_comment;
};

class CCommandEntryUndoCheckOutProject final : public CCommandEntryProjectBase {
 public:
  CCommandEntryUndoCheckOutProject() : CCommandEntryProjectBase(kCommandUndoCheckOutProject) {}
  [[nodiscard]] bool IsValid() const override;
};

// Working folders outlast the run through the options file: CCommandProcessor::SaveWorkingFolders
// writes the data manager's records there, and LoadWorkingFolders brings them back.
class CCommandEntrySetWorkingFolder final : public CCommandEntryProjectBase {
 public:
  CCommandEntrySetWorkingFolder() : CCommandEntryProjectBase(kCommandSetWorkingFolder) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_folder;
};

class CCommandEntryCreateLabel final : public CCommandEntryProjectBase {
 public:
  CCommandEntryCreateLabel() : CCommandEntryProjectBase(kCommandCreateLabel) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_label;
  CCoreString m_comment;
};

// Differs from CCommandEntryCreateLabel by the point in time it carries, which is kept both as
// typed and as converted.
class CCommandEntryCreateBackLabel final : public CCommandEntryProjectBase {
 public:
  // Not defined inline like the other entries' constructors, because it has to put the current
  // time into m_time, whose initialiser is only 0.
  CCommandEntryCreateBackLabel();
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_label;
  CCoreString m_comment;
  // ReadBackLabelTime converts this text. At date order 1 a day-first "25/12/rest" is turned once
  // into "12/25/rest"; a text with AM/PM or a leading four-digit year is not turned. A failed read
  // yields 0 as the time, so m_timeRead, not m_time, tells whether the text was usable.
  CCoreString m_dateText;
  // UTC; the moment the entry was made until the date text is read.
  QVFileTime m_time = 0;
  // The date text was read into m_time.
  bool m_timeRead = false;
};

class CCommandEntryDeleteLabel final : public CCommandEntryProjectBase {
 public:
  CCommandEntryDeleteLabel() : CCommandEntryProjectBase(kCommandDeleteLabel) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_label;
};

class CCommandEntryGetLatestProject final : public CCommandEntryProjectBase {
 public:
  CCommandEntryGetLatestProject() : CCommandEntryProjectBase(kCommandGetLatestProject) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_folder;
};

class CCommandEntryGetLabelProject final : public CCommandEntryProjectBase {
 public:
  CCommandEntryGetLabelProject() : CCommandEntryProjectBase(kCommandGetLabelProject) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_folder;
  CCoreString m_label;
};

class CCommandEntryAddTree final : public CCommandEntryProjectBase {
 public:
  CCommandEntryAddTree() : CCommandEntryProjectBase(kCommandAddTree) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_folder;
  CCoreString m_mask;
};

class CCommandEntryCreateBranch final : public CCommandEntryProjectBase {
 public:
  CCommandEntryCreateBranch() : CCommandEntryProjectBase(kCommandCreateBranch) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_label;
  CCoreString m_parentProject;
  CCoreString m_newName;
  CCoreString m_description;
  // Kept beside m_kind, its converted form. Without a type the kind stays kBranchUnmanaged, while
  // an unknown word gives -1, so a typing error is not mistaken for the default.
  CCoreString m_typeText;
  // kBranchUnmanaged .. kBranchWorkspace; -1 for a type text that names
  // no kind.
  int32_t m_kind = kBranchUnmanaged;
};

class CCommandEntryAddFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryAddFile() : CCommandEntryProjectBase(kCommandAddFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_localFile;
  CCoreString m_comment;
};

class CCommandEntryRenameFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryRenameFile() : CCommandEntryProjectBase(kCommandRenameFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
  CCoreString m_newName;
};

class CCommandEntryDeleteFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryDeleteFile() : CCommandEntryProjectBase(kCommandDeleteFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
};

class CCommandEntryMoveFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryMoveFile() : CCommandEntryProjectBase(kCommandMoveFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
  CCoreString m_targetProject;
};

class CCommandEntryCheckOutFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryCheckOutFile() : CCommandEntryProjectBase(kCommandCheckOutFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
};

// A check-in whose request fails may still have been carried out by the server. The result lines
// therefore have a text for an unknown result, and a failure here does not prove that nothing was
// stored.
class CCommandEntryCheckInFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryCheckInFile() : CCommandEntryProjectBase(kCommandCheckInFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
  CCoreString m_comment;
};

class CCommandEntryUndoCheckOutFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryUndoCheckOutFile() : CCommandEntryProjectBase(kCommandUndoCheckOutFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
};

class CCommandEntryGetLatestFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryGetLatestFile() : CCommandEntryProjectBase(kCommandGetLatestFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
  CCoreString m_folder;
};

class CCommandEntryGetLabelFile final : public CCommandEntryProjectBase {
 public:
  CCommandEntryGetLabelFile() : CCommandEntryProjectBase(kCommandGetLabelFile) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_file;
  CCoreString m_label;
  CCoreString m_folder;
};

class CCommandEntryAddCategory final : public CCommandEntryDatabase {
 public:
  CCommandEntryAddCategory() : CCommandEntryDatabase(kCommandAddCategory) {}
  [[nodiscard]] bool IsValid() const override;
  // NormaliseCategoryPath turns "Main/Sub/" into "Main|||Sub": each separator is replaced, then
  // the trailing one dropped. A category name therefore cannot contain '/' or '\'.
  CCoreString m_path;
  CCoreString m_description;
};

// A category is addressed by its path alone, its own name being the last level. For "A|||B|||C",
// GetTextBeforeSeparator gives "A|||B" and GetTextAfterSeparator gives "C"; for a top-level "A"
// they give the empty text and "A".
class CCommandEntryEditCategory final : public CCommandEntryDatabase {
 public:
  CCommandEntryEditCategory() : CCommandEntryDatabase(kCommandEditCategory) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path;
  CCoreString m_newName;
  CCoreString m_newDescription;
};

class CCommandEntryMoveCategory final : public CCommandEntryDatabase {
 public:
  CCommandEntryMoveCategory() : CCommandEntryDatabase(kCommandMoveCategory) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path;
  CCoreString m_newParentPath;
};

class CCommandEntryDeleteCategory final : public CCommandEntryDatabase {
 public:
  CCommandEntryDeleteCategory() : CCommandEntryDatabase(kCommandDeleteCategory) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path;
};

// A change set is addressed by two fields, the path of its category and its own name, unlike a
// category, whose name is part of its path.
class CCommandEntryAddChangeSet final : public CCommandEntryDatabase {
 public:
  CCommandEntryAddChangeSet() : CCommandEntryDatabase(kCommandAddChangeSet) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path;
  CCoreString m_name;
  CCoreString m_description;
};

class CCommandEntryEditChangeSet final : public CCommandEntryDatabase {
 public:
  CCommandEntryEditChangeSet() : CCommandEntryDatabase(kCommandEditChangeSet) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path;
  CCoreString m_name;
  CCoreString m_newName;
  CCoreString m_newDescription;
};

// Deleting the selected change set leaves no dangling pointer, as the selection is held by ids.
// CCommandProcessor::ApplyChangeSetSelection clears it when the change set is no longer found.
class CCommandEntryDeleteChangeSet final : public CCommandEntryDatabase {
 public:
  CCommandEntryDeleteChangeSet() : CCommandEntryDatabase(kCommandDeleteChangeSet) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path;
  CCoreString m_name;
};

class CCommandEntryMoveChangeSet final : public CCommandEntryDatabase {
 public:
  CCommandEntryMoveChangeSet() : CCommandEntryDatabase(kCommandMoveChangeSet) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path;
  CCoreString m_name;
  CCoreString m_targetPath;
};

// There is one database field for both ends, so the source and the target change set lie in the
// same database.
class CCommandEntryMoveChangeSetActivity final : public CCommandEntryDatabase {
 public:
  CCommandEntryMoveChangeSetActivity() : CCommandEntryDatabase(kCommandMoveChangeSetActivity) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_sourcePath;
  CCoreString m_sourceChangeSet;
  CCoreString m_activity;
  CCoreString m_targetPath;
  CCoreString m_targetChangeSet;
};

// "addassociation" and "deleteassociation".
class CCommandEntryChangeSetAssociation : public CCommandEntryDatabase {
 public:
  using CCommandEntryDatabase::CCommandEntryDatabase;
  // Shared by adding and deleting, which take the same four texts after the database: a category
  // path and a name for each of the two change sets.
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path1;
  CCoreString m_changeSet1;
  CCoreString m_path2;
  CCoreString m_changeSet2;
};

// Adds only its id to the shared parent, as does the deleting class below; with equal fields, the
// id is what tells the two operations apart.
class CCommandEntryAddChangeSetAssociation final : public CCommandEntryChangeSetAssociation {
 public:
  CCommandEntryAddChangeSetAssociation() : CCommandEntryChangeSetAssociation(kCommandAddAssociation) {}
};

class CCommandEntryDeleteChangeSetAssociation final : public CCommandEntryChangeSetAssociation {
 public:
  CCommandEntryDeleteChangeSetAssociation() : CCommandEntryChangeSetAssociation(kCommandDeleteAssociation) {}
};

// The selection takes effect later: right before a change, ApplyChangeSetSelection finds the
// change set again and makes it active, provided the current database is the one it was selected
// in.
class CCommandEntrySelectChangeSet final : public CCommandEntryDatabase {
 public:
  CCommandEntrySelectChangeSet() : CCommandEntryDatabase(kCommandSelectChangeSet) {}
  [[nodiscard]] bool IsValid() const override;
  CCoreString m_path;
  CCoreString m_name;
};

// Needs no database name, since the processor holds at most one selection for the whole run.
class CCommandEntryUnselectChangeSet final : public CCommandEntryBase {
 public:
  CCommandEntryUnselectChangeSet() : CCommandEntryBase(kCommandUnselectChangeSet) {}
  [[nodiscard]] bool IsValid() const override { return true; }
};
