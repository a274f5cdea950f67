#pragma once
// CCommandProcessor: runs the command records of a parser one by one: each
// becomes its entry (CCommandGenerator), a valid entry runs
// (CCommandEntryBase::Execute) and every command prints one result line.
// It keeps what lasts from one command to the next beyond the data
// manager: the command files running, the log-in's set-up (options
// section, file version cache, working folders), and the selected change
// set, which lasts the whole run.
//
// The program never reads or writes the remembered user name and password
// of the options (62, 63): a log-in leaves them as they were.
//
// Thread safety: the program's one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "commandline/CommandGenerator.h"
#include "commandline/CommandProcessorEventNotify.h"
#include "foundation/CoreString.h"

class CCommandClientInterface;
class CCommandLineInterface;
class CCommandLineParser;
class CChangeSet;
class CChangeSetCategory;
class CClientInterfaceOptions;
class CDatabaseInterface;
class CProjectEntity;

class CCommandProcessor {
 public:
  // The deepest nesting of command files.
  static constexpr size_t kMaxCommandFileDepth = 16;

  CCommandProcessor() = default;
  virtual ~CCommandProcessor() = default;

  CCommandProcessor(const CCommandProcessor&) = delete;
  CCommandProcessor& operator=(const CCommandProcessor&) = delete;

  void SetOwner(CCommandLineInterface* owner) { m_owner = owner; }
  [[nodiscard]] CCommandLineInterface* GetOwner() const { return m_owner; }
  // Null without owner.
  [[nodiscard]] CCommandClientInterface* GetDataManager() const;
  [[nodiscard]] CClientInterfaceOptions* GetOptions() const;

  // Runs every command record of parser and prints its line; true when
  // there was at least one and every one succeeded. False without owner.
  bool ProcessCommands(const CCommandLineParser& parser);
  // Runs every line of the command file: true when at least one command
  // ran and every command succeeded. False for a missing file, one that
  // cannot be read, one already running (by its canonical path), and one
  // that would nest deeper than kMaxCommandFileDepth.
  bool RunCommandFile(const CCoreString& fileName);

  // --- log-in support -------------------------------------------------------------
  // After the server accepted the log-in: the options re-read and the
  // user's own section selected, and the date order of the global options
  // in force. False without owner.
  bool OnLoggedIn(const CCoreString& userName);
  // The data manager's synchronisation, the current database kept; its
  // result.
  bool Resynchronise();
  // The file version cache and the working folders of every database;
  // true when working folders were loaded.
  bool OpenData();
  // The cache folder: the user's data folder + "FileVersionCache/".
  [[nodiscard]] CCoreString GetCacheFolder() const;
  // The saved working folders of database into the data manager's records
  // and its top-level projects; true when any was stored.
  bool LoadWorkingFolders(CDatabaseInterface* database);
  // The data manager's records of an online database into the options
  // file, replacing what it held; true when an entry was written.
  bool SaveWorkingFolders(CDatabaseInterface* database);

  // --- shared steps of the commands --------------------------------------------------
  // Makes the database of that name (case ignored) current; false when
  // there is none.
  bool SelectDatabase(const CCoreString& name);
  // The project of a path ('/' or '\' between names, one leading and any
  // trailing separators allowed) in the current database, loaded; null for
  // "/" and "\" and for a level that does not exist.
  [[nodiscard]] CProjectEntity* FindProject(const CCoreString& path);
  // Step D, right before a change: while a change set is selected and the
  // current database is its own, it is found again and made the active
  // change set of the database (224). While one is selected on another
  // database, the current database's active change set is ended on the
  // server (225); without a selection, the one the data layer knows of. A
  // selection that is no longer found is cleared and ended (225). True when
  // the change that follows goes where the selection says: the selected
  // change set was made active, or none is active on the current database
  // (an end the server answers with "none was selected" included). False
  // without owner or current database, and when the selected change set
  // could not be made active: the caller then fails its command, since the
  // change would be recorded in no change set.
  [[nodiscard]] bool ApplyChangeSetSelection();

  // --- the selected change set ---------------------------------------------------------
  // Kept as the ids of the change set and its database, never as a pointer:
  // "logout", "login" and deletions free the data layer's objects.
  void SelectChangeSet(const CChangeSet& set);
  void ClearSelectedChangeSet();
  [[nodiscard]] bool HasSelectedChangeSet() const { return m_selectedChangeSetId != -1; }
  [[nodiscard]] int64_t GetSelectedDatabaseId() const { return m_selectedDatabaseId; }
  [[nodiscard]] int64_t GetSelectedChangeSetId() const { return m_selectedChangeSetId; }

  // The category of a "|||" path in the current database, each missing
  // level created on the server below the one before. Null for an empty
  // path, without owner or current database, for an empty name and at the
  // first level the server refuses; the levels made before it stay.
  [[nodiscard]] CChangeSetCategory* FindOrCreateCategoryPath(const CCoreString& path);

  [[nodiscard]] CCommandProcessorEventNotify& GetEventNotify() { return m_notify; }

  // The text (CommandLineStrings.h) a failure of the running command
  // reports instead of the one its result would give; set by the command
  // itself when it knows more than its result says (a log-in whose server
  // cannot be reached). Cleared before each command.
  void SetFailureText(int32_t textId) { m_failureText = textId; }

 private:
  // The text of a command's kResultFailed from what its last failed request
  // met: 0 when that tells nothing beyond "Command Processing Failed".
  [[nodiscard]] int32_t RequestFailureText();

  // Prints name's result line for result (an Execute code, or the
  // generation's reason when generated is not kGenerateValid); knownText,
  // when not 0, is the failure's reason whatever the rest says. True for
  // success.
  bool Report(const CCoreString& name, int32_t generated, int32_t result, bool nameNeedsConnection,
              int32_t knownText);

  CCommandLineInterface* m_owner = nullptr;
  CCommandGenerator m_generator;
  CCommandProcessorEventNotify m_notify;
  // Canonical paths of the command files running, outermost first.
  std::vector<std::string> m_runningFiles;
  int32_t m_failureText = 0;
  // -1 when none is selected.
  int64_t m_selectedDatabaseId = -1;
  int64_t m_selectedChangeSetId = -1;
};
