/*
 * Holds the rights of a group in one of two forms: packed bytes, or a CUserRightsManager built
 * from them when GetRights is first called. A non-null m_rights decides that the second form
 * counts. SetPackedRights returns to bytes, and GetPackedRights and GetDatabaseCount answer from
 * whichever form is current.
 */
#include "centralserver/CentralServerGroup.h"

#include <cstring>

#include "dataserver/rights/UserRightsManagerDatabase.h"
#include "foundation/OptionsPayloadReader.h"

namespace {

constexpr int32_t kNoRights = 3;

// Steps over the heads of packed rights and their project records; the
// byte offsets of every level field go to levels (when not null). True when
// the bytes are whole records as announced.
bool WalkPackedRights(const uint8_t* bytes, int32_t length, std::vector<int64_t>* levels, int32_t* databases) {
  COptionsPayloadReader reader(bytes, length);
  *databases = 0;
  while (!reader.AtEnd()) {
    int64_t databaseId = 0;
    int32_t count = 0;
    const int64_t head = reader.GetPosition();
    // A head takes 16 bytes: database id at 0, count at 8, level at 12. With two projects, levels
    // are noted at 12, at 24 and 8 bytes into the second record. A count larger than the bytes
    // allow fails at the Skip below.
    if (!reader.ReadInt64(&databaseId) || !reader.ReadInt32(&count) || count < 0 || !reader.Skip(4)) return false;
    ++*databases;
    if (levels != nullptr) levels->push_back(head + 12);
    for (int32_t i = 0; i < count; ++i) {
      const int64_t record = reader.GetPosition();
      if (!reader.Skip(kPackedRightsRecordSize)) return false;
      if (levels != nullptr) levels->push_back(record + 8);
    }
  }
  return true;
}

}  // namespace

CCentralServerGroup::CCentralServerGroup() = default;
CCentralServerGroup::~CCentralServerGroup() = default;

// Works on copies until everything is checked, so a refused block leaves the old rights in place.
// A level outside 0 to 3 is not refused but becomes 3: both 7 and -1 do.
bool CCentralServerGroup::SetPackedRights(const uint8_t* bytes, int32_t length) {
  if (length < 0 || (length > 0 && bytes == nullptr)) return false;
  std::vector<int64_t> levels;
  int32_t databases = 0;
  if (!WalkPackedRights(bytes, length, &levels, &databases)) return false;
  std::vector<uint8_t> packed(bytes, bytes + length);
  for (const int64_t at : levels) {
    int32_t level = 0;
    std::memcpy(&level, packed.data() + at, sizeof(level));
    if (level < 0 || level > kNoRights) {
      const uint8_t none[4] = {kNoRights, 0, 0, 0};
      std::memcpy(packed.data() + at, none, sizeof(none));
    }
  }
  // While m_rights exists it takes precedence, so the new bytes would be ignored without this.
  m_rights.reset();
  m_packed = std::move(packed);
  return true;
}

void CCentralServerGroup::GetPackedRights(std::vector<uint8_t>* packed) const {
  packed->clear();
  if (m_rights == nullptr) {
    *packed = m_packed;
    return;
  }
  std::unique_ptr<uint8_t[]> bytes;
  int32_t length = 0;
  if (m_rights->Pack(&bytes, &length)) packed->assign(bytes.get(), bytes.get() + length);
}

int32_t CCentralServerGroup::GetDatabaseCount() const {
  if (m_rights != nullptr) return m_rights->GetDatabaseCount();
  int32_t databases = 0;
  WalkPackedRights(m_packed.data(), static_cast<int32_t>(m_packed.size()), nullptr, &databases);
  return databases;
}

// The reference is good until the next SetPackedRights, which destroys the manager behind it.
CUserRightsManager& CCentralServerGroup::GetRights() {
  if (m_rights == nullptr) {
    m_rights = std::make_unique<CUserRightsManager>();
    if (!m_packed.empty()) (void)m_rights->Load(m_packed.data(), static_cast<int32_t>(m_packed.size()));
    // Later changes go to m_rights alone, so the bytes would be out of date.
    m_packed.clear();
    m_packed.shrink_to_fit();
  }
  return *m_rights;
}
