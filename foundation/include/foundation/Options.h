#pragma once
// COptions: the typed settings store of every program that keeps settings.
// One encrypted options file (CEncryptedFile) holds named sections, each
// section option entities found by an option id from 0 to 169 whose kind is
// fixed by one table for the whole system (GetOptionEntityKind). Each
// program derives its options class and adds getters and setters for the ids
// it uses (CApplicationOptions for the clients). The store keeps the whole
// file in memory: Load reads it whole, the accessors change it, Save writes
// it whole.
//
// Sections are named after the user the program runs as (the lower-cased
// login name of the effective user), so that one file keeps settings per
// user; the client also keeps a shared section that it selects as "Client"
// (stored "client"). One section is current at a time and every accessor
// works on it.
//
// Payload (inside the container; integers little-endian):
//   offset  size  field
//   0       4     format version, int32 = 1
//   4       ...   the sections' records (COptionsUser) until the payload ends
// There is no count of sections and no trailing marker.
//
// A file that was found but could not be loaded (damaged, unreadable, or of
// another format version) is never written over as it is: before the next
// Save replaces it, its bytes are copied beside it as "<path>.damaged"
// (replacing an older copy). A damaged section costs only itself and what
// follows it: the sections read before it stay.
//
// Thread safety: Load, Save and ReloadIfModified run under the store's
// re-entrant lock, so they never interleave. The accessors and SelectUser
// take no lock: a program that uses the store from several threads must not
// do so while another thread loads or saves, and changing the current
// section changes it for every thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/EncryptedFile.h"
#include "foundation/OptionsEntityBase.h"
#include "foundation/OptionsUser.h"

class COptionsPayloadReader;

inline constexpr const char* kDefaultOptionsFileName = "QVClient.cfg";
inline constexpr const char* kDamagedOptionsFileSuffix = ".damaged";
inline constexpr int32_t kOptionsFormatVersion = 1;
// The name of the client's shared section as callers give it.
inline constexpr const char* kSharedOptionsSectionName = "Client";

// Results of Load and LoadPayload, with their numbers.
enum class EOptionsLoadResult : int32_t {
  kLoaded = 0,              // at least one section was read and nothing was damaged
  kNothingLoaded = 1,       // no file path, no sections in the payload, or a damaged section
  kWrongFormatVersion = 2,  // the payload's format version is not 1; no section, none current
  kNotReadable = 3,         // the file is missing or the container refused it; store unchanged
};

// Option ids the base class reads and writes itself.
inline constexpr int32_t kOptionMainWindowPosition = 1;
inline constexpr int32_t kOptionStatusBarVisible = 24;
inline constexpr int32_t kOptionServerPort = 39;
inline constexpr int32_t kOptionServerAddress = 41;
inline constexpr int32_t kOptionRequireUserWorkspaces = 64;
inline constexpr int32_t kOptionRequireExplicitLogIn = 65;
inline constexpr int32_t kOptionRequireCheckInComments = 66;
inline constexpr int32_t kOptionRequireChangeSetAssociation = 67;
inline constexpr int32_t kOptionAllowPasswordChange = 68;
inline constexpr int32_t kOptionGlobalDateOrder = 70;
inline constexpr int32_t kOptionGlobalAdditionalText = 71;
inline constexpr int32_t kOptionGlobalAdditionalInteger = 72;
inline constexpr int32_t kOptionDialogLayouts = 80;
inline constexpr int32_t kOptionQuickAccessBelowRibbon = 111;
inline constexpr int32_t kOptionRibbonMinimized = 112;

class COptions : public CEncryptedFile {
 public:
  // Format version 1, modified, the current user's empty section current,
  // and the file "QVClient.cfg" in the common data folder (empty path when
  // there is none).
  COptions();
  ~COptions() override;

  // --- file and sections ------------------------------------------------------
  // SetFileNameIn with the per-user flag off.
  [[nodiscard]] virtual bool SetFileName(const CCoreString& name);
  // File path := the user's data folder (perUser) or the common data folder,
  // followed by name ("QVClient.cfg" when empty). False, path unchanged,
  // when the folder is unknown.
  [[nodiscard]] virtual bool SetFileNameIn(const CCoreString& name, bool perUser);
  // SelectUser with the login name of the effective user; true when a
  // section with a non-empty name is current afterwards.
  virtual bool SelectWindowsUser();

  // Reads the file into the sections (see EOptionsLoadResult). On
  // kNothingLoaded after damage the store holds the sections read before
  // the damaged one and the current user's section is current.
  [[nodiscard]] EOptionsLoadResult Load();
  // Load's work on a payload already read from the file, for callers that
  // hold the payload themselves. Never reads outside payload's length bytes.
  [[nodiscard]] EOptionsLoadResult LoadPayload(const uint8_t* payload, int32_t length);
  // Writes every section to the file. False, the file untouched and the
  // modified flag kept, when there is no section or file path, a record does
  // not fit, the damaged file could not be kept beside, or the write fails.
  [[nodiscard]] bool Save();
  // When the modified flag is set, Load; true only when it ran and loaded.
  // Unsaved changes are lost.
  [[nodiscard]] bool ReloadIfModified();

  // Makes the section of that name, lower-cased, current, creating it when
  // missing. False and nothing changed for an empty name.
  bool SelectUser(const CCoreString& name);
  // Name of the current section; empty when none.
  [[nodiscard]] CCoreString GetCurrentUserName() const;
  [[nodiscard]] COptionsUser* GetCurrentUser() const { return m_currentSection; }
  // The section whose name equals name exactly; null for an empty name or none.
  [[nodiscard]] COptionsUser* FindUser(const CCoreString& name) const;
  // Appends section (its owner becomes this store) and sets the modified
  // flag; false for null.
  [[nodiscard]] bool AddUser(std::unique_ptr<COptionsUser> section);
  // Deletes every section; none is current afterwards. False when there was none.
  bool RemoveAllUsers();
  [[nodiscard]] int32_t GetUserCount() const { return static_cast<int32_t>(m_sections.size()); }
  // Null outside 0..count - 1.
  [[nodiscard]] COptionsUser* GetUser(int32_t index) const;

  // --- entities -----------------------------------------------------------------
  // The entity with that id in the current section; null when none or no
  // section is current. Owned by the section.
  [[nodiscard]] COptionsEntityBase* FindEntity(int32_t id) const;
  // FindEntity, else CreateEntity.
  [[nodiscard]] COptionsEntityBase* GetOrCreateEntity(int32_t id);
  // A new entity of the id's kind appended to the current section; null for
  // id 0, an id outside 0..169, or when no section is current.
  [[nodiscard]] COptionsEntityBase* CreateEntity(int32_t id);
  // The entity factory: a new entity of the id's kind (a section for 0)
  // owned by the caller, with this store as its owner; null outside 0..169.
  [[nodiscard]] std::unique_ptr<COptionsEntityBase> MakeEntity(int32_t id);
  // Reads one record at the reader's position: outside a section's read a
  // section record, which becomes a new current section; inside it an
  // entity record of the current section. False when the record is damaged,
  // its kind is not its id's, or it stands where the other kind belongs.
  [[nodiscard]] bool ReadEntity(COptionsPayloadReader& reader);
  // 4 + the record size of every section.
  [[nodiscard]] int64_t ComputePayloadSize() const;
  // Deletes every window position of the current section and sets the
  // modified flag; false when there is no current section or no such entity.
  bool ResetWindowPositions();

  void SetFilePath(const CCoreString& path) { m_filePath = path; }
  [[nodiscard]] const CCoreString& GetFilePath() const { return m_filePath; }
  [[nodiscard]] int32_t GetFormatVersion() const { return m_formatVersion; }
  [[nodiscard]] bool IsModified() const { return m_modified; }
  void SetModified(bool modified = true) { m_modified = modified; }

  // --- typed accessors ------------------------------------------------------------
  // Getters work on the current section and never create an entity: false
  // (or the stated default), the outputs unchanged, when no section is
  // current, the id has no entity, or the id is not of the family's kind.
  // Setters find or create the entity, store the value and set the modified
  // flag; false when no entity could be had (no current section, or an id
  // of another kind).
  [[nodiscard]] bool GetWindowPosition(int32_t id, int32_t& left, int32_t& top, int32_t& width, int32_t& height) const;
  bool SetWindowPosition(int32_t id, int32_t left, int32_t top, int32_t width, int32_t height);
  [[nodiscard]] bool GetString(int32_t id, CCoreString& text) const;
  // An empty text is stored narrow.
  bool SetString(int32_t id, const CCoreString& text);
  [[nodiscard]] bool GetInteger(int32_t id, int32_t& value) const;
  bool SetInteger(int32_t id, int32_t value);
  [[nodiscard]] bool GetLargeInteger(int32_t id, int64_t& value) const;
  bool SetLargeInteger(int32_t id, int64_t value);
  [[nodiscard]] bool GetBoolean(int32_t id, bool& value) const;
  bool SetBoolean(int32_t id, bool value);
  // True when the option is missing.
  [[nodiscard]] bool GetBooleanOrTrue(int32_t id) const;
  // The value of the entry with that name and key.
  [[nodiscard]] bool GetStringMapValue(int32_t id, const CCoreString& name, int64_t key, CCoreString& value) const;
  // Replaces the entry's value or adds an entry. An empty value: false and
  // nothing changed, the modified flag included; otherwise the modified flag
  // is set, also when no entity could be had. False for an empty name.
  bool SetStringMapValue(int32_t id, const CCoreString& name, int64_t key, const CCoreString& value);

  // --- fixed options ----------------------------------------------------------------
  [[nodiscard]] bool GetMainWindowPosition(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const;
  bool SetMainWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height);
  [[nodiscard]] bool GetStatusBarVisible() const;
  bool SetStatusBarVisible(bool visible);
  // Port and address of the server the program connects to; 0 and empty
  // when missing.
  [[nodiscard]] int32_t GetServerPort() const;
  bool SetServerPort(int32_t port);
  [[nodiscard]] CCoreString GetServerAddress() const;
  bool SetServerAddress(const CCoreString& address);
  // The global options CGlobalOptions keeps (the caller selects the shared
  // section first). The getters return whether the option exists.
  [[nodiscard]] bool GetRequireUserWorkspaces(bool& value) const;
  bool SetRequireUserWorkspaces(bool value);
  [[nodiscard]] bool GetRequireExplicitLogIn(bool& value) const;
  bool SetRequireExplicitLogIn(bool value);
  [[nodiscard]] bool GetRequireCheckInComments(bool& value) const;
  bool SetRequireCheckInComments(bool value);
  [[nodiscard]] bool GetRequireChangeSetAssociation(bool& value) const;
  bool SetRequireChangeSetAssociation(bool value);
  [[nodiscard]] bool GetAllowPasswordChange(bool& value) const;
  bool SetAllowPasswordChange(bool value);
  [[nodiscard]] bool GetGlobalDateOrder(int32_t& order) const;
  bool SetGlobalDateOrder(int32_t order);
  [[nodiscard]] bool GetGlobalAdditionalText(CCoreString& text) const;
  bool SetGlobalAdditionalText(const CCoreString& text);
  [[nodiscard]] bool GetGlobalAdditionalInteger(int32_t& value) const;
  bool SetGlobalAdditionalInteger(int32_t value);
  // The layout text of a resizable dialog: the entry "Client" of the string
  // map 80 whose key is the dialog's number, sign-extended.
  [[nodiscard]] bool GetDialogLayout(int32_t dialog, CCoreString& layout) const;
  bool SetDialogLayout(int32_t dialog, const CCoreString& layout);
  // Whether the ribbon's quick-access bar sits below it; false when missing.
  [[nodiscard]] bool GetQuickAccessBelowRibbon() const;
  bool SetQuickAccessBelowRibbon(bool below);
  // Whether the ribbon is minimised; true when missing, so that a first
  // start shows only the tabs.
  [[nodiscard]] bool GetRibbonMinimized() const;
  bool SetRibbonMinimized(bool minimized);

 protected:
  // As COptions(), with the section of that name current instead of the
  // effective user's: for stores that choose their own section at once, which
  // spares the look-up in the user database.
  explicit COptions(const CCoreString& firstSection);

  // Construction step: modified, no file path, no current section, format 1.
  void SetDefaults();

  // The entity of id in the current section when it is of kind; null else.
  [[nodiscard]] COptionsEntityBase* FindEntityOfKind(int32_t id, EOptionsEntityKind kind) const;
  // FindEntityOfKind, else a new entity when id is of kind; null else.
  [[nodiscard]] COptionsEntityBase* GetOrCreateEntityOfKind(int32_t id, EOptionsEntityKind kind);

 private:
  // LoadPayload; *damaged tells whether the payload was refused as damaged
  // (rather than merely empty).
  [[nodiscard]] EOptionsLoadResult ReadPayload(const uint8_t* payload, int32_t length, bool* damaged);
  // Keeps the file that failed to load beside itself before Save replaces
  // it; true when there is nothing to keep or the copy was made.
  [[nodiscard]] bool KeepDamagedFile();

  int32_t m_formatVersion = kOptionsFormatVersion;
  CCoreString m_filePath;
  std::vector<std::unique_ptr<COptionsUser>> m_sections;
  COptionsUser* m_currentSection = nullptr;
  bool m_modified = true;
  CCoreLock m_lock;
  // The file the last Load found but could not load; empty when none.
  CCoreString m_damagedFilePath;
  // Above 0 while a section's entities are read: sections do not nest.
  int32_t m_sectionReadDepth = 0;
};
