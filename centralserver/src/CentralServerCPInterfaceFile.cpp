/*
 * Turns the manager's list of connection point servers into one packed payload and back. Load and
 * ReadPayload empty the manager first and refill it record by record through AddCPServer, so after
 * a failed read the list is empty. Save goes the other way: BuildPayload measures the list, fills
 * a buffer of that size, and the result goes to SaveListFile.
 */
#include "centralserver/CentralServerCPInterfaceFile.h"

#include <cstring>
#include <limits>
#include <vector>

#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerText.h"

namespace {

// Format, count and next id, 4 bytes each. The old format has no next id and is read but not
// written.
constexpr int64_t kHeadSize = 12;
constexpr int64_t kRecordFixedSize = 28;

}  // namespace

ECentralServerListLoad CCentralServerCPInterfaceFile::Load() {
  if (m_manager == nullptr || m_path.empty()) return ECentralServerListLoad::kMissing;
  m_manager->Clear();
  return LoadListFile(*this, m_path,
                      [this](const uint8_t* payload, int32_t length) { return ReadPayload(payload, length); });
}

bool CCentralServerCPInterfaceFile::ReadPayload(const uint8_t* payload, int32_t length) {
  if (m_manager == nullptr) return false;
  m_manager->Clear();
  if (ReadRecords(payload, length)) return true;
  // Half a list would be written back as the whole list.
  m_manager->Clear();
  return false;
}

bool CCentralServerCPInterfaceFile::ReadRecords(const uint8_t* payload, int32_t length) {
  COptionsPayloadReader reader(payload, length);
  int32_t format = 0;
  int32_t count = 0;
  if (!reader.ReadInt32(&format) || (format != kCPServersFileFormatOld && format != kCPServersFileFormat) ||
      !reader.ReadInt32(&count) || count < 0) {
    return false;
  }
  // In the old format id stays -1, so AddCPServer numbers the records itself: three named ones get
  // 0, 1 and 2.
  if (format == kCPServersFileFormat) {
    int32_t nextId = 0;
    if (!reader.ReadInt32(&nextId)) return false;
    // Keeps numbers of removed servers from coming back: with servers 2 and 5 and a stored 9, the
    // next new one gets 9, not 6.
    m_manager->RaiseNextId(nextId);
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = -1;
    std::string name;
    std::string description;
    std::string address;
    if ((format == kCPServersFileFormat && !reader.ReadInt32(&id)) || !ReadListText(reader, &name) ||
        !ReadListText(reader, &description) || !ReadListText(reader, &address)) {
      return false;
    }
    // An empty name is refused and the next record read.
    m_manager->AddCPServer(name, description, address, id);
  }
  return true;
}

bool CCentralServerCPInterfaceFile::BuildPayload(std::vector<uint8_t>* payload) const {
  payload->clear();
  if (m_manager == nullptr) return false;
  // Held over both passes, so that the sizes measured in the first still fit what the second
  // writes.
  const CCoreLockGuard guard(m_manager->GetLock());
  int64_t size = kHeadSize;
  m_manager->ForEach([&size](const CCentralServerCPInterface& server) {
    size += kRecordFixedSize + GetListTextStoredSize(server.GetName()) +
            GetListTextStoredSize(server.GetDescription()) + GetListTextStoredSize(server.GetAddress());
  });
  // The sum is kept in 64 bits so that it can be compared before it is narrowed; readers take the
  // length as int32_t.
  if (size > std::numeric_limits<int32_t>::max()) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  COptionsPayloadWriter writer(bytes.data(), size);
  bool written = writer.WriteInt32(kCPServersFileFormat) && writer.WriteInt32(m_manager->GetCount()) &&
                 writer.WriteInt32(m_manager->GetNextId());
  m_manager->ForEach([&written, &writer](const CCentralServerCPInterface& server) {
    written = written && writer.WriteInt32(server.GetId()) && WriteListText(writer, server.GetName()) &&
              WriteListText(writer, server.GetDescription()) && WriteListText(writer, server.GetAddress());
  });
  if (!written) return false;
  *payload = std::move(bytes);
  return true;
}

bool CCentralServerCPInterfaceFile::Save() {
  std::vector<uint8_t> bytes;
  return !m_path.empty() && BuildPayload(&bytes) && SaveListFile(*this, m_path, bytes);
}
