// Reads arbitrary bytes as the payload of every management reply. Beyond
// never reading outside the frame, a list keeps no more records than the
// payload can hold whole, and a reader that fails leaves its fixed
// outputs as they came.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/library/AdminManagementReplies.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/GlobalOptions.h"
#include "transport/CommFrameHeader.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename Record>
int32_t Drop(CCoreList& list) {
  const int32_t count = list.GetCount();
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) delete static_cast<Record*>(p);
  list.IterEnd();
  list.RemoveAll();
  return count;
}

// Records of at least smallest bytes each after a head of head bytes.
void CheckKept(int32_t kept, size_t size, size_t head, size_t smallest) {
  Check(kept >= 0);
  Check(kept == 0 || head + static_cast<size_t>(kept - 1) * smallest < size);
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
  (void)CAdminManagementReplies::ReadAdministrators(reply, &list);
  CheckKept(Drop<CAdminDataAdministrator>(list), size, 4, 18);
  (void)CAdminManagementReplies::ReadUsers(reply, &list);
  CheckKept(Drop<CAdminDataUser>(list), size, 4, 58);
  (void)CAdminManagementReplies::ReadGroups(reply, &list);
  CheckKept(Drop<CAdminDataGroup>(list), size, 4, 32);
  (void)CAdminManagementReplies::ReadProjects(reply, &list);
  CheckKept(Drop<CAdminDataProject>(list), size, 6, 26);
  (void)CAdminManagementReplies::ReadWorkspaces(reply, 1, 2, 3, &list);
  CheckKept(Drop<CAdminDataWorkspace>(list), size, 6, 32);
  (void)CAdminManagementReplies::ReadDatabaseUsers(reply, &list);
  CheckKept(Drop<CAdminDataDatabaseUser>(list), size, 6, 24);
  CCoreList ids;
  ids.UseInt64Values();
  (void)CAdminManagementReplies::ReadProjectIds(reply, &ids);
  CheckKept(ids.GetCount(), size, 4, 8);

  int64_t userId = -1;
  if (CAdminManagementReplies::ReadNewUser(reply, &userId) == kAdminAddUserDefault && size < 12) Check(userId == -1);
  int32_t groupId = -1;
  if (size < 8) {
    Check(CAdminManagementReplies::ReadNewGroup(reply, &groupId) == kAdminGroupResultDefault && groupId == -1);
  }
  (void)CAdminManagementReplies::ReadResult(reply, kAdminRestoreDefault);

  CAdminDataGroup group;
  CUserRightsManager rights;
  if (!CAdminManagementReplies::ReadGroupRights(reply, &group, &rights)) Check(!rights.HasDatabases());

  CAdminDatabaseBackup backup;
  const std::string before = "untouched";
  backup.lastLogText = before.c_str();
  if (!CAdminManagementReplies::ReadBackupSettings(reply, &backup)) Check(backup.lastLogText == before.c_str());

  CGlobalOptions options;
  options.SetAdditionalText("untouched");
  if (!CAdminManagementReplies::ReadGlobalOptions(reply, &options)) {
    Check(options.GetAdditionalText() == "untouched");
  }

  uint8_t flag = 0;
  CCoreString first;
  CCoreString second;
  if (CAdminManagementReplies::ReadNewestVersion(reply, &flag, &first, &second) != 0) {
    Check(flag == 0 && first.IsEmpty() && second.IsEmpty());
  }
  return 0;
}
