/*
 * Keeps per-user settings in memory and moves them to and from an encrypted container file. Each
 * user is a section that owns its entities, and the current section is where typed reads and
 * writes go, by option id. Loading checks the format version and then reads section records one by
 * one, keeping those before a failure. Saving measures the payload, fills a buffer of exactly that
 * size, sets aside a file that failed to load, and only then writes. Loads and saves hold the
 * lock; the typed accessors don't take it.
 */
#include "foundation/Options.h"

#include <climits>
#include <new>
#include <string>
#include <vector>

#include "foundation/OptionsEntityBoolean.h"
#include "foundation/OptionsEntityColorProfile.h"
#include "foundation/OptionsEntityFileTime.h"
#include "foundation/OptionsEntityInteger.h"
#include "foundation/OptionsEntityIntegerTupleList.h"
#include "foundation/OptionsEntityLargeInteger.h"
#include "foundation/OptionsEntityPaneSize.h"
#include "foundation/OptionsEntityProjectString.h"
#include "foundation/OptionsEntityString.h"
#include "foundation/OptionsEntityStringMap.h"
#include "foundation/OptionsEntityWindowPosition.h"
#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"
#include "foundation/PathHelpers.h"
#include "foundation/ProcessHelpers.h"
#include "platform/File.h"

namespace {

using Kind = EOptionsEntityKind;

// Gives a buffer of the container back however the function leaves.
class CContainerBuffer {
 public:
  CContainerBuffer(CEncryptedFile& owner, uint8_t* buffer) : m_owner(owner), m_buffer(buffer) {}
  // The buffer goes back to the container that handed it out, so the container must outlive this
  // object.
  ~CContainerBuffer() { m_owner.FreeBuffer(m_buffer); }
  // A copy would hand the same buffer back twice.
  CContainerBuffer(const CContainerBuffer&) = delete;
  CContainerBuffer& operator=(const CContainerBuffer&) = delete;
  [[nodiscard]] uint8_t* Get() const { return m_buffer; }

 private:
  CEncryptedFile& m_owner;
  uint8_t* m_buffer;
};

// Counts a section read in progress for as long as it runs.
class CDepthGuard {
 public:
  explicit CDepthGuard(int32_t& depth) : m_depth(depth) { ++m_depth; }
  // Runs on exceptions too. ReadPayload catches bad_alloc, and a depth left at 1 would make later
  // section records be refused.
  ~CDepthGuard() { --m_depth; }
  CDepthGuard(const CDepthGuard&) = delete;
  CDepthGuard& operator=(const CDepthGuard&) = delete;

 private:
  int32_t& m_depth;
};

}  // namespace

COptions::COptions() {
  SetDefaults();
  // Comes after SetDefaults, which clears the current section; in the other order the selection
  // would be lost.
  SelectWindowsUser();
  (void)SetFileNameIn(CCoreString(), false);
}

// Starts on the given section instead of the logged-in user's. An empty name leaves no current
// section, and setters then return false until one is selected.
COptions::COptions(const CCoreString& firstSection) {
  SetDefaults();
  (void)SelectUser(firstSection);
  (void)SetFileNameIn(CCoreString(), false);
}

COptions::~COptions() {
  // This pointer doesn't own its section; it points into m_sections, so it is dropped before they
  // are destroyed.
  m_currentSection = nullptr;
  m_sections.clear();
}

void COptions::SetDefaults() {
  // A new object counts as modified, so ReloadIfModified will load on its first call.
  m_modified = true;
  m_filePath = "";
  m_currentSection = nullptr;
  m_formatVersion = kOptionsFormatVersion;
}

bool COptions::SetFileName(const CCoreString& name) { return SetFileNameIn(name, false); }

// Picks the per-user or the shared data folder. If the platform gives no folder the old path stays
// and false is returned.
bool COptions::SetFileNameIn(const CCoreString& name, bool perUser) {
  CCoreString path = perUser ? GetUserDataFolder() : GetCommonDataFolder();
  if (path.IsEmpty()) return false;
  // No separator is added between folder and name, so the folder must already end in one.
  path += name.IsEmpty() ? CCoreString(kDefaultOptionsFileName) : name;
  SetFilePath(path);
  return true;
}

bool COptions::SelectWindowsUser() {
  SelectUser(GetWindowsUserName());
  // Tests the outcome, not the call above: if the system gives no user name, a section selected
  // earlier still counts.
  return m_currentSection != nullptr && !m_currentSection->GetName().IsEmpty();
}

// Makes the named section current, creating it when needed. Names are lowered first, so "Alice"
// and "ALICE" share the section "alice".
bool COptions::SelectUser(const CCoreString& name) {
  if (name.IsEmpty()) return false;
  CCoreString lower(name);
  lower.MakeLower();
  if (COptionsUser* found = FindUser(lower)) {
    m_currentSection = found;
    return true;
  }
  auto section = std::make_unique<COptionsUser>(this);
  section->SetName(lower);
  // The raw pointer is taken before the move, which leaves section empty. It stays valid as the
  // vector grows, since the vector holds pointers and not the sections.
  COptionsUser* added = section.get();
  if (!AddUser(std::move(section))) return false;
  m_currentSection = added;
  return true;
}

CCoreString COptions::GetCurrentUserName() const {
  return m_currentSection != nullptr ? m_currentSection->GetName() : CCoreString();
}

// Compares exactly, so callers must pass the lower-case form that SelectUser stores. An empty name
// finds nothing.
COptionsUser* COptions::FindUser(const CCoreString& name) const {
  if (name.IsEmpty()) return nullptr;
  for (const auto& section : m_sections) {
    if (section->GetName() == name) return section.get();
  }
  return nullptr;
}

// Takes ownership and doesn't look for a duplicate name; SelectUser searches first for that
// reason.
bool COptions::AddUser(std::unique_ptr<COptionsUser> section) {
  if (section == nullptr) return false;
  section->SetOwner(this);
  m_sections.push_back(std::move(section));
  m_modified = true;
  return true;
}

bool COptions::RemoveAllUsers() {
  // Cleared even when there are no sections, so the pointer can't refer to a removed one.
  m_currentSection = nullptr;
  if (m_sections.empty()) return false;
  m_sections.clear();
  return true;
}

COptionsUser* COptions::GetUser(int32_t index) const {
  if (index < 0 || index >= GetUserCount()) return nullptr;
  return m_sections[static_cast<size_t>(index)].get();
}

COptionsEntityBase* COptions::FindEntity(int32_t id) const {
  return m_currentSection != nullptr ? m_currentSection->FindEntity(id) : nullptr;
}

// Null only if creation fails, as it does when no section is selected.
COptionsEntityBase* COptions::GetOrCreateEntity(int32_t id) {
  COptionsEntityBase* entity = FindEntity(id);
  return entity != nullptr ? entity : CreateEntity(id);
}

// The id alone decides the class, through the id-to-kind table, and an unknown id gives null. The
// result isn't attached to a section; the caller does that. A new kind needs a case here, or its
// options can't be created or loaded.
std::unique_ptr<COptionsEntityBase> COptions::MakeEntity(int32_t id) {
  const std::optional<Kind> kind = GetOptionEntityKind(id);
  if (!kind.has_value()) return nullptr;
  std::unique_ptr<COptionsEntityBase> entity;
  switch (*kind) {
    case Kind::kSection: entity = std::make_unique<COptionsUser>(this); break;
    case Kind::kInteger: entity = std::make_unique<COptionsEntityInteger>(this); break;
    case Kind::kLargeInteger: entity = std::make_unique<COptionsEntityLargeInteger>(this); break;
    case Kind::kString: entity = std::make_unique<COptionsEntityString>(this); break;
    case Kind::kBoolean: entity = std::make_unique<COptionsEntityBoolean>(this); break;
    case Kind::kPaneSize: entity = std::make_unique<COptionsEntityPaneSize>(this); break;
    case Kind::kWindowPosition: entity = std::make_unique<COptionsEntityWindowPosition>(this); break;
    case Kind::kStringMap: entity = std::make_unique<COptionsEntityStringMap>(this); break;
    case Kind::kProjectString: entity = std::make_unique<COptionsEntityProjectString>(this); break;
    case Kind::kIntegerTupleList: entity = std::make_unique<COptionsEntityIntegerTupleList>(this); break;
    case Kind::kFileTime: entity = std::make_unique<COptionsEntityFileTime>(this); break;
    case Kind::kColorProfile: entity = std::make_unique<COptionsEntityColorProfile>(this); break;
  }
  // Ids are set here so that all classes get theirs the same way.
  if (entity != nullptr) entity->SetOptionId(id);
  return entity;
}

COptionsEntityBase* COptions::CreateEntity(int32_t id) {
  if (id == 0 || m_currentSection == nullptr) return nullptr;
  std::unique_ptr<COptionsEntityBase> entity = MakeEntity(id);
  // Kept because the move below empties entity; it is returned only once the section has accepted
  // it.
  COptionsEntityBase* created = entity.get();
  if (!m_currentSection->AddEntity(std::move(entity))) return nullptr;
  return created;
}

// The kind check is what makes the static casts in the typed accessors valid. A mismatch is
// reported like an absent option.
COptionsEntityBase* COptions::FindEntityOfKind(int32_t id, EOptionsEntityKind kind) const {
  COptionsEntityBase* entity = FindEntity(id);
  return entity != nullptr && entity->GetKind() == kind ? entity : nullptr;
}

COptionsEntityBase* COptions::GetOrCreateEntityOfKind(int32_t id, EOptionsEntityKind kind) {
  // The id's kind is checked before anything is made, so a wrong family
  // leaves no stray entity behind.
  if (GetOptionEntityKind(id) != kind) return nullptr;
  COptionsEntityBase* entity = GetOrCreateEntity(id);
  return entity != nullptr && entity->GetKind() == kind ? entity : nullptr;
}

// Reads one record, either a section at the top level or an option within the current section, and
// reports failure without repairing anything. ReadPayload does the cleanup.
bool COptions::ReadEntity(COptionsPayloadReader& reader) {
  int32_t kind = 0;
  int32_t id = 0;
  // Kind and id are peeked at offsets 0 and 4 and not consumed, because the entity's own Read
  // starts at the beginning of the record.
  if (!reader.PeekInt32(0, &kind) || !reader.PeekInt32(4, &id)) return false;
  // The payload holds sections only, and sections hold no sections.
  if ((kind == static_cast<int32_t>(Kind::kSection)) != (m_sectionReadDepth == 0)) return false;
  // An option that is already present is read into again, so a repeated id updates one entity and
  // adds no second.
  if (COptionsEntityBase* existing = FindEntity(id)) {
    return static_cast<int32_t>(existing->GetKind()) == kind && existing->Read(reader);
  }
  std::unique_ptr<COptionsEntityBase> entity = MakeEntity(id);
  // The kind in the record must agree with the table's kind for that id, or the bytes would be
  // parsed by the wrong class.
  if (entity == nullptr || static_cast<int32_t>(entity->GetKind()) != kind) return false;
  if (entity->GetKind() == Kind::kSection) {
    // Ownership passes from the base pointer to a pointer of the section's type, which AddUser
    // needs.
    auto* section = static_cast<COptionsUser*>(entity.release());
    if (!AddUser(std::unique_ptr<COptionsUser>(section))) return false;
    // Made current before its contents are read, since the options inside attach to the current
    // section.
    m_currentSection = section;
    const CDepthGuard depth(m_sectionReadDepth);
    return section->Read(reader);
  }
  // Read before it is attached, so an option that fails half way is destroyed and never joins the
  // section.
  if (m_currentSection == nullptr || !entity->Read(reader)) return false;
  return m_currentSection->AddEntity(std::move(entity));
}

int64_t COptions::ComputePayloadSize() const {
  // 4 bytes for the format version. Two sections of 40 and 60 bytes give 104 in total.
  int64_t size = 4;
  for (const auto& section : m_sections) size += section->GetRecordSize();
  return size;
}

// Affects the current section only, and returns false without marking a change when it holds no
// window positions.
bool COptions::ResetWindowPositions() {
  if (m_currentSection == nullptr) return false;
  if (m_currentSection->RemoveEntitiesOfKind(Kind::kWindowPosition) == 0) return false;
  m_modified = true;
  return true;
}

EOptionsLoadResult COptions::LoadPayload(const uint8_t* payload, int32_t length) {
  const CCoreLockGuard guard(m_lock);
  bool damaged = false;
  // The damage flag is dropped: these bytes came from the caller and say nothing about the file at
  // m_filePath.
  return ReadPayload(payload, length, &damaged);
}

// Replaces all sections with those in the payload. damaged tells Load whether the source should be
// set aside before it is overwritten, which the result alone can't say.
EOptionsLoadResult COptions::ReadPayload(const uint8_t* payload, int32_t length, bool* damaged) {
  *damaged = false;
  RemoveAllUsers();
  if (payload == nullptr || length <= 0) return EOptionsLoadResult::kNothingLoaded;
  COptionsPayloadReader reader(payload, length);
  int32_t version = 0;
  if (!reader.ReadInt32(&version)) {
    *damaged = true;
    return EOptionsLoadResult::kNothingLoaded;
  }
  // Recorded before the check, so after a mismatch the object still holds the version that was
  // found.
  m_formatVersion = version;
  if (version != kOptionsFormatVersion) {
    *damaged = true;
    return EOptionsLoadResult::kWrongFormatVersion;
  }
  EOptionsLoadResult result = EOptionsLoadResult::kNothingLoaded;
  // A payload with the version alone never enters the loop: nothing is loaded, yet it isn't
  // damaged.
  while (!reader.AtEnd()) {
    // With two good sections and a bad third this is 2. The third was already added when its
    // contents failed, and shrinking back to 2 removes it.
    const size_t sectionsBefore = m_sections.size();
    bool read = false;
    try {
      read = ReadEntity(reader);
    } catch (const std::bad_alloc&) {
      read = false;
    }
    if (read) {
      result = EOptionsLoadResult::kLoaded;
      m_modified = false;
      continue;
    }
    // Only the section that failed is dropped: what was read before it is
    // whole, and one bad record must not cost every user's settings.
    m_currentSection = nullptr;
    m_sections.resize(sectionsBefore);
    m_formatVersion = kOptionsFormatVersion;
    // The pointer was cleared above because it may refer to the dropped section; this finds the
    // user's section among the kept ones or adds a new one.
    SelectWindowsUser();
    // Memory no longer matches the file. The result below is nothing loaded even though earlier
    // sections were kept.
    m_modified = true;
    *damaged = true;
    return EOptionsLoadResult::kNothingLoaded;
  }
  return result;
}

// On a failed file read the sections in memory stay as they were, because ReadPayload is what
// clears them.
EOptionsLoadResult COptions::Load() {
  const CCoreLockGuard guard(m_lock);
  if (m_filePath.IsEmpty()) return EOptionsLoadResult::kNothingLoaded;
  uint8_t* payload = nullptr;
  int32_t length = 0;
  if (!ReadFile(m_filePath, &payload, &length)) {
    // A file that is there but refused is kept from being written over.
    const EEncryptedFileError error = GetLastError();
    // A file that doesn't exist has nothing to preserve, so the mark is cleared for it.
    m_damagedFilePath = error == EEncryptedFileError::kNotFound ? CCoreString() : m_filePath;
    return EOptionsLoadResult::kNotReadable;
  }
  // Declared right after the read succeeds, so the payload is freed on every way out.
  const CContainerBuffer buffer(*this, payload);
  bool damaged = false;
  const EOptionsLoadResult result = ReadPayload(payload, length, &damaged);
  // A good load also clears a mark left by an earlier bad one.
  m_damagedFilePath = damaged ? m_filePath : CCoreString();
  return result;
}

// True means that the options file may be written. While the mark is set, the file's bytes are
// first copied beside it under a suffixed name.
bool COptions::KeepDamagedFile() {
  // The mark counts only for the path it was set on; after a change of path, the new file was not
  // the one that failed.
  if (m_damagedFilePath.IsEmpty() || m_damagedFilePath != m_filePath) return true;
  CCoreString path(m_filePath);
  const std::string file = path.GetBuffer();
  std::vector<uint8_t> bytes;
  const PlatformFileResult read = PlatformReadWholeFile(file, &bytes);
  // The file has gone since the load, so there is nothing left to copy.
  if (read == PlatformFileResult::kNotFound) {
    m_damagedFilePath = "";
    return true;
  }
  if (read != PlatformFileResult::kOk) return false;
  const std::string copy = file + kDamagedOptionsFileSuffix;
  // Replaces an earlier copy as a whole. On failure the mark stays set, so this save is refused
  // and the next one tries again.
  if (PlatformAtomicReplaceFile(copy, bytes.data(), bytes.size()) != PlatformFileResult::kOk) return false;
  m_damagedFilePath = "";
  return true;
}

bool COptions::Save() {
  const CCoreLockGuard guard(m_lock);
  // An object without sections is not saved, so a load that produced nothing can't blank the file.
  if (m_sections.empty() || m_filePath.IsEmpty()) return false;
  const int64_t size = ComputePayloadSize();
  // The container's write takes a 32-bit length, and the cast below would otherwise cut the size.
  if (size > INT32_MAX) return false;
  const CContainerBuffer buffer(*this, AllocateBuffer(size));
  if (buffer.Get() == nullptr) return false;
  COptionsPayloadWriter writer(buffer.Get(), size);
  m_formatVersion = kOptionsFormatVersion;
  if (!writer.WriteInt32(kOptionsFormatVersion)) return false;
  for (const auto& section : m_sections) {
    if (!section->Write(writer)) return false;
  }
  // The written length must equal the computed one, or the file would have a gap or a missing
  // tail. The damaged file is copied only after the payload is known to be complete.
  if (writer.GetPosition() != size || !KeepDamagedFile()) return false;
  if (!WriteFile(m_filePath, buffer.Get(), static_cast<int32_t>(size))) return false;
  // Cleared only after the write succeeds, so a failed save still counts as having changes.
  m_modified = false;
  return true;
}

// Does nothing unless changes are marked; otherwise the file's sections replace those in memory.
// Load takes m_lock again, so the lock must allow re-entry by its own thread.
bool COptions::ReloadIfModified() {
  const CCoreLockGuard guard(m_lock);
  if (!m_modified) return false;
  return Load() == EOptionsLoadResult::kLoaded;
}

// --- typed accessors -------------------------------------------------------------

bool COptions::GetWindowPosition(int32_t id, int32_t& left, int32_t& top, int32_t& width, int32_t& height) const {
  const auto* entity = static_cast<const COptionsEntityWindowPosition*>(FindEntityOfKind(id, Kind::kWindowPosition));
  // The getters that fill a reference leave it alone when they return false, so callers may set a
  // fallback first.
  if (entity == nullptr) return false;
  entity->GetPosition(left, top, width, height);
  return true;
}

// The setters share one pattern: find or create the entity by kind, store, then mark the change.
// False means a wrong kind or no current section, and nothing is marked.
bool COptions::SetWindowPosition(int32_t id, int32_t left, int32_t top, int32_t width, int32_t height) {
  auto* entity = static_cast<COptionsEntityWindowPosition*>(GetOrCreateEntityOfKind(id, Kind::kWindowPosition));
  if (entity == nullptr) return false;
  entity->SetPosition(left, top, width, height);
  m_modified = true;
  return true;
}

bool COptions::GetString(int32_t id, CCoreString& text) const {
  const auto* entity = static_cast<const COptionsEntityString*>(FindEntityOfKind(id, Kind::kString));
  if (entity == nullptr) return false;
  text = entity->GetValue();
  return true;
}

bool COptions::SetString(int32_t id, const CCoreString& text) {
  auto* entity = static_cast<COptionsEntityString*>(GetOrCreateEntityOfKind(id, Kind::kString));
  if (entity == nullptr) return false;
  entity->SetValue(text.IsEmpty() ? CCoreString() : text);
  m_modified = true;
  return true;
}

bool COptions::GetInteger(int32_t id, int32_t& value) const {
  const auto* entity = static_cast<const COptionsEntityInteger*>(FindEntityOfKind(id, Kind::kInteger));
  if (entity == nullptr) return false;
  value = entity->GetValue();
  return true;
}

bool COptions::SetInteger(int32_t id, int32_t value) {
  auto* entity = static_cast<COptionsEntityInteger*>(GetOrCreateEntityOfKind(id, Kind::kInteger));
  if (entity == nullptr) return false;
  entity->SetValue(value);
  m_modified = true;
  return true;
}

bool COptions::GetLargeInteger(int32_t id, int64_t& value) const {
  const auto* entity = static_cast<const COptionsEntityLargeInteger*>(FindEntityOfKind(id, Kind::kLargeInteger));
  if (entity == nullptr) return false;
  // A stored 0 returns true, which separates it from an option that is absent.
  value = entity->GetValue();
  return true;
}

bool COptions::SetLargeInteger(int32_t id, int64_t value) {
  auto* entity = static_cast<COptionsEntityLargeInteger*>(GetOrCreateEntityOfKind(id, Kind::kLargeInteger));
  if (entity == nullptr) return false;
  entity->SetValue(value);
  m_modified = true;
  return true;
}

bool COptions::GetBoolean(int32_t id, bool& value) const {
  const auto* entity = static_cast<const COptionsEntityBoolean*>(FindEntityOfKind(id, Kind::kBoolean));
  if (entity == nullptr) return false;
  value = entity->GetValue();
  return true;
}

bool COptions::SetBoolean(int32_t id, bool value) {
  auto* entity = static_cast<COptionsEntityBoolean*>(GetOrCreateEntityOfKind(id, Kind::kBoolean));
  if (entity == nullptr) return false;
  entity->SetValue(value);
  m_modified = true;
  return true;
}

// For options that are on unless stored as off; a missing section also gives true.
bool COptions::GetBooleanOrTrue(int32_t id) const {
  bool value = true;
  (void)GetBoolean(id, value);
  return value;
}

bool COptions::GetStringMapValue(int32_t id, const CCoreString& name, int64_t key, CCoreString& value) const {
  const auto* entity = static_cast<const COptionsEntityStringMap*>(FindEntityOfKind(id, Kind::kStringMap));
  if (entity == nullptr) return false;
  // An entry is identified by name and key together; either one missing from the map gives false.
  const COptionsEntityStringMapEntity* entry = entity->FindEntry(name, key);
  if (entry == nullptr) return false;
  value = entry->GetValue();
  return true;
}

bool COptions::SetStringMapValue(int32_t id, const CCoreString& name, int64_t key, const CCoreString& value) {
  // An empty value is refused, so this can't be used to clear an entry; the old value remains.
  if (value.IsEmpty()) return false;
  m_modified = true;
  auto* entity = static_cast<COptionsEntityStringMap*>(GetOrCreateEntityOfKind(id, Kind::kStringMap));
  // The map takes value before key, the reverse of this method's own order.
  return entity != nullptr && entity->SetValue(name, value, key);
}

// --- fixed options ------------------------------------------------------------------

bool COptions::GetMainWindowPosition(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const {
  return GetWindowPosition(kOptionMainWindowPosition, left, top, width, height);
}

bool COptions::SetMainWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
  return SetWindowPosition(kOptionMainWindowPosition, left, top, width, height);
}

bool COptions::GetStatusBarVisible() const {
  // Hidden when nothing is stored.
  bool visible = false;
  (void)GetBoolean(kOptionStatusBarVisible, visible);
  return visible;
}

bool COptions::SetStatusBarVisible(bool visible) { return SetBoolean(kOptionStatusBarVisible, visible); }

int32_t COptions::GetServerPort() const {
  // 0 tells the caller that no port was set.
  int32_t port = 0;
  (void)GetInteger(kOptionServerPort, port);
  return port;
}

bool COptions::SetServerPort(int32_t port) { return SetInteger(kOptionServerPort, port); }

CCoreString COptions::GetServerAddress() const {
  CCoreString address;
  (void)GetString(kOptionServerAddress, address);
  return address;
}

bool COptions::SetServerAddress(const CCoreString& address) { return SetString(kOptionServerAddress, address); }

// Reports presence and leaves value alone when absent, which CGlobalOptions relies on to keep its
// own defaults.
bool COptions::GetRequireUserWorkspaces(bool& value) const { return GetBoolean(kOptionRequireUserWorkspaces, value); }

bool COptions::SetRequireUserWorkspaces(bool value) { return SetBoolean(kOptionRequireUserWorkspaces, value); }

bool COptions::GetRequireExplicitLogIn(bool& value) const { return GetBoolean(kOptionRequireExplicitLogIn, value); }

bool COptions::SetRequireExplicitLogIn(bool value) { return SetBoolean(kOptionRequireExplicitLogIn, value); }

bool COptions::GetRequireCheckInComments(bool& value) const {
  return GetBoolean(kOptionRequireCheckInComments, value);
}

bool COptions::SetRequireCheckInComments(bool value) { return SetBoolean(kOptionRequireCheckInComments, value); }

bool COptions::GetRequireChangeSetAssociation(bool& value) const {
  return GetBoolean(kOptionRequireChangeSetAssociation, value);
}

bool COptions::SetRequireChangeSetAssociation(bool value) {
  return SetBoolean(kOptionRequireChangeSetAssociation, value);
}

bool COptions::GetAllowPasswordChange(bool& value) const { return GetBoolean(kOptionAllowPasswordChange, value); }

bool COptions::SetAllowPasswordChange(bool value) { return SetBoolean(kOptionAllowPasswordChange, value); }

// Gives no fallback of its own; CGlobalOptions sets 0 before calling.
bool COptions::GetGlobalDateOrder(int32_t& order) const { return GetInteger(kOptionGlobalDateOrder, order); }

bool COptions::SetGlobalDateOrder(int32_t order) { return SetInteger(kOptionGlobalDateOrder, order); }

bool COptions::GetGlobalAdditionalText(CCoreString& text) const {
  return GetString(kOptionGlobalAdditionalText, text);
}

bool COptions::SetGlobalAdditionalText(const CCoreString& text) {
  return SetString(kOptionGlobalAdditionalText, text);
}

bool COptions::GetGlobalAdditionalInteger(int32_t& value) const {
  return GetInteger(kOptionGlobalAdditionalInteger, value);
}

bool COptions::SetGlobalAdditionalInteger(int32_t value) { return SetInteger(kOptionGlobalAdditionalInteger, value); }

bool COptions::GetDialogLayout(int32_t dialog, CCoreString& layout) const {
  // The dialog number is the key under one fixed name. The map itself still belongs to the current
  // section, so layouts differ per user despite that name.
  return GetStringMapValue(kOptionDialogLayouts, kSharedOptionsSectionName, int64_t{dialog}, layout);
}

// Returns false for an empty layout and leaves the saved one in place.
bool COptions::SetDialogLayout(int32_t dialog, const CCoreString& layout) {
  return SetStringMapValue(kOptionDialogLayouts, kSharedOptionsSectionName, int64_t{dialog}, layout);
}

bool COptions::GetQuickAccessBelowRibbon() const {
  bool below = false;
  (void)GetBoolean(kOptionQuickAccessBelowRibbon, below);
  return below;
}

bool COptions::SetQuickAccessBelowRibbon(bool below) { return SetBoolean(kOptionQuickAccessBelowRibbon, below); }

// True when nothing is stored, the opposite of the toolbar option above, so a first start has the
// ribbon minimized.
bool COptions::GetRibbonMinimized() const { return GetBooleanOrTrue(kOptionRibbonMinimized); }

bool COptions::SetRibbonMinimized(bool minimized) { return SetBoolean(kOptionRibbonMinimized, minimized); }
