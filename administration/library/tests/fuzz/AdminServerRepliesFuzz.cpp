// Reads arbitrary bytes as the payload of every server, folder and database
// reply. Beyond never reading outside the frame, a list keeps no more
// records than the payload can hold whole, and a properties reader that
// fails leaves its record as it came.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminServerReplies.h"
#include "transport/CommFrameHeader.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Deletes the records and counts them, a data server's databases too.
int32_t Drop(CCoreList& list) {
  int32_t count = 0;
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    auto* record = static_cast<CAdminDataBase*>(p);
    ++count;
    if (record->GetKind() == kAdminKindDataServer) count += static_cast<CAdminDataDataServer*>(record)->GetDatabaseCount();
    delete record;
  }
  list.IterEnd();
  list.RemoveAll();
  return count;
}

// Records of at least smallest bytes each after the count.
void CheckKept(int32_t kept, size_t size, size_t smallest) {
  Check(kept >= 0);
  Check(kept == 0 || 4 + static_cast<size_t>(kept - 1) * smallest < size);
}

template <typename Record>
void CheckProperties(const CAdminReplyReader& reply, bool (*read)(const CAdminReplyReader&, Record*)) {
  Record record;
  record.id = 12345;
  record.startTime = 1;
  const bool whole = read(reply, &record);
  Check(whole || record.startTime == 1);
  Check(record.id == 12345);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  // An exact frame, so that a read past the payload is a read past a block.
  const size_t total = kCommFrameHeaderSize + size;
  const std::unique_ptr<uint8_t[]> frame(new uint8_t[total]);
  std::memset(frame.get(), 0, kCommFrameHeaderSize);
  SetFrameInt32(frame.get(), kFrameOffsetCarriedLength, static_cast<int32_t>(size));
  if (size > 0) std::memcpy(frame.get() + kCommFrameHeaderSize, data, size);
  const CAdminReplyReader reply(frame.get(), static_cast<int64_t>(total));

  CCoreList list;
  (void)CAdminServerReplies::ReadCPServers(reply, &list);
  CheckKept(Drop(list), size, 6 + 3 * 6);
  (void)CAdminServerReplies::ReadDataServers(reply, &list);
  CheckKept(Drop(list), size, 14 + 3 * 6);
  (void)CAdminServerReplies::ReadFolders(reply, &list);
  CheckKept(Drop(list), size, 4 + 6);

  CCoreList texts;
  texts.UseStringValues();
  (void)CAdminServerReplies::ReadDrives(reply, &texts);
  CheckKept(texts.GetCount(), size, 1);
  texts.UseStringValues();
  (void)CAdminServerReplies::ReadFolderFiles(reply, &texts);
  CheckKept(texts.GetCount(), size, 6);
  texts.UseStringValues();

  CheckProperties<CAdminDataCPServerProperties>(reply, &CAdminServerReplies::ReadCPServerProperties);
  CheckProperties<CAdminDataDataServerProperties>(reply, &CAdminServerReplies::ReadDataServerProperties);
  CAdminDataDatabaseProperties database;
  database.creationTime = 1;
  if (!CAdminServerReplies::ReadDatabaseProperties(reply, &database)) Check(database.creationTime == 1);
  return 0;
}
