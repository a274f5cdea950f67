// The requests about administrators, users, groups, rights, options and a
// database's contents against a scripted central server: each frame's
// type, size and offsets, the guards that send nothing, and how each reply
// fills its outputs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AdminScriptedFixture.h"
#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/library/AdminInterface.h"
#include "administration/library/AdminManagementReplies.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/GlobalOptions.h"
#include "foundation/VLStringManager.h"
#include "support/AdminRecordLists.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The two server ids differ, and the three 64-bit ids have different, non-zero halves, so that
// swapped fields, swapped halves or a value cut to 32 bits show up in a payload. kDb, for
// instance, is 9 in its low half and 7 in its high half.
constexpr int32_t kCp = 3;
constexpr int32_t kDs = 5;
constexpr int64_t kDb = 0x0000000700000009;
constexpr int64_t kProject = 0x0000000100000044;
constexpr int64_t kUser = 0x0000000200000011;

// An expected payload of a fixed size, zero where nothing is written.
class CExpected {
 public:
  // Many callers state the size as a whole frame minus its 66 header bytes, such as 84 +
  // RoomOf(name) + RoomOf(password) - 66. Bytes that no setter touches stay 0, so comparing
  // payloads also checks that a request leaves its unused bytes at 0.
  explicit CExpected(size_t size) : m_bytes(size, 0) {}
  CExpected& Byte(size_t at, uint8_t value) {
    // at() throws on an offset past the stated size, so a mistaken expectation stops the test
    // instead of writing outside the vector.
    m_bytes.at(at) = value;
    return *this;
  }
  CExpected& Int32(size_t at, int32_t value) {
    SetFrameInt32(m_bytes.data(), static_cast<int32_t>(at), value);
    (void)m_bytes.at(at + 3);
    return *this;
  }
  CExpected& Int64(size_t at, int64_t value) {
    SetFrameInt64(m_bytes.data(), static_cast<int32_t>(at), value);
    (void)m_bytes.at(at + 7);
    return *this;
  }
  // Writes text at at; *next (optional) receives the writer's cursor.
  CExpected& Text(size_t at, const std::string& text, size_t* next = nullptr) {
    // The text's bytes come from CTestPayload, the helper that also builds the scripted replies,
    // and are laid over the zeros with a bounds check on each.
    const Bytes record = CTestPayload().Text(text).Bytes();
    for (size_t i = 0; i < record.size(); ++i) m_bytes.at(at + i) = record[i];
    // A text moves the cursor by 8 plus its length, one less than RoomOf reserves. Texts therefore
    // follow one another closely and the spare bytes collect at the end of the frame: "op2" at
    // offset 2 puts the next text at 13, although 12 bytes were reserved for it.
    if (next != nullptr) *next = at + 8 + text.size();
    return *this;
  }
  [[nodiscard]] const Bytes& Get() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

// The bytes that a text adds to the size of a frame: 3 characters give 12. Where texts are
// chained, the step from one to the next is the cursor of CExpected::Text and not this number.
size_t RoomOf(const std::string& text) { return text.size() + 9; }

// A list of these 64-bit values.
std::unique_ptr<CCoreList> IdList(const std::vector<int64_t>& ids) {
  // Callers dereference the returned pointer. A temporary such as *IdList({31, 32}) lives until
  // the end of the full expression, and so through the call that it is passed to.
  auto list = std::make_unique<CCoreList>();
  list->UseInt64Values();
  for (int64_t id : ids) EXPECT_TRUE(list->AddValueTail(&id));
  return list;
}

// Logs in to the scripted peer with answers ready for the requests, so that a test sets up just
// the ones it wants to differ. The default answers are minimal: empty lists, zeros, and a refusal
// for the backup settings.
class AdminManagementRequestsTest : public AdminScriptedTest {
 protected:
  void SetUp() override {
    AdminScriptedTest::SetUp();
    // These requests are answered with a plain status, and 1 is the success that the calls then
    // report. The requests with a reply type of their own follow below.
    for (int32_t type : {55, 56, 57, 93, 94, 95, 96, 97, 98, 255, 256, 263, 102, 275, 276, 273, 268, 279, 296, 304, 305}) {
      m_peer.AnswerStatus(type, 1);
    }
    m_peer.Answer(ToWire(ETransactionType::kListUsers),
                  {ToWire(ETransactionType::kListUsersReply), CTestPayload().Int32(0).Bytes()});
    // The AddUser row of the frame test looks for this id of 77 together with the result 0;
    // AddGroup does the same with 12.
    m_peer.Answer(ToWire(ETransactionType::kAddUser),
                  {ToWire(ETransactionType::kAddUserReply), CTestPayload().Int64(77).Int32(0).Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kListGroups),
                  {ToWire(ETransactionType::kListGroupsReply), CTestPayload().Int32(0).Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kAddGroup),
                  {ToWire(ETransactionType::kAddGroupReply), CTestPayload().Int32(12).Int32(0).Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kCopyGroup),
                  {ToWire(ETransactionType::kCopyGroupReply), CTestPayload().Int32(0).Bytes()});
    // Ten zeros are six flags and a length of 0. The first flag says that no matrix follows, and
    // the read succeeds.
    m_peer.Answer(ToWire(ETransactionType::kGetGroupRights),
                  {ToWire(ETransactionType::kGetGroupRightsReply), Bytes(10, 0)});
    m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                  {ToWire(ETransactionType::kGetGlobalOptionsReply),
                   CTestPayload().Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(0).Int32(0).Text("").Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kGetNewestVersion),
                  {ToWire(ETransactionType::kGetNewestVersionReply), CTestPayload().Int32(1).Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kListDatabaseProjects),
                  {ToWire(ETransactionType::kListDatabaseProjectsReply), Bytes(6, 0)});
    m_peer.Answer(ToWire(ETransactionType::kResetProjectRights),
                  {ToWire(ETransactionType::kResetProjectRightsReply), CTestPayload().Int32(0).Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kEnableProjectOnly),
                  {ToWire(ETransactionType::kEnableProjectOnlyReply), CTestPayload().Int32(0).Bytes()});
    // A single 0 is a refusal, so GetBackupSettings is false unless a test sets another answer.
    m_peer.Answer(ToWire(ETransactionType::kGetBackupSettings),
                  {ToWire(ETransactionType::kGetBackupSettingsReply), Bytes(1, 0)});
    m_peer.Answer(ToWire(ETransactionType::kRestoreDatabaseArchive),
                  {ToWire(ETransactionType::kRestoreDatabaseArchiveReply), CTestPayload().Int32(0).Bytes()});
    // The leading 1 is needed here: a workspace list with 0 in that place is a failure even when
    // its count is 0. The project list above differs, as its six zeros are a good reply.
    m_peer.Answer(ToWire(ETransactionType::kListWorkspaces),
                  {ToWire(ETransactionType::kListWorkspacesReply), CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
    m_peer.Answer(
        ToWire(ETransactionType::kListDatabaseUserAssignments),
        {ToWire(ETransactionType::kListDatabaseUserAssignmentsReply), CTestPayload().Int32(0).Byte(1).Byte(0).Bytes()});
    // Comes last, when the answers above are in place. Tests clear the recorded requests before
    // they count, so that whatever the log-in sends does not disturb them.
    LogIn();
  }

  // The requests of type seen since the last clear.
  std::vector<CScriptedRequest> Sent(int32_t type) { return m_peer.GetRequests(type); }
};

// Makes each call of the table and compares the one frame of its type, byte for byte, with a
// payload laid out by hand. The types are written as numbers and not taken from ETransactionType,
// so a changed value in the enumeration shows as well.
TEST_F(AdminManagementRequestsTest, EveryRequestFrameHasItsTypeSizeAndOffsets) {
  const std::string name = "op2";
  const std::string newName = "op3";
  const std::string password = "pw 1";
  const std::string full = "Full Name";
  const std::string admin = "admin";
  struct Case {
    const char* name;
    int32_t type;
    // Calls that return a bool or fill outputs are folded into one number, so that a single table
    // can hold them: true is 1, and 100 stands for a result of 0 together with the right id.
    std::function<int64_t(CAdminInterface&)> call;
    int64_t result;
    Bytes payload;
    // -1: no database in the header.
    int64_t headerDatabase;
  };
  // Takes the frame by value and returns its bytes, so the caller's frame stays as it was. Each
  // text starts at the cursor left by the one before: {"G", "D"} from offset 4 puts "D" at 4 + 8 +
  // 1 = 13.
  const auto texts = [](CExpected e, size_t at, const std::vector<std::string>& list) {
    size_t cursor = at;
    for (const std::string& text : list) e.Text(cursor, text, &cursor);
    return e.Get();
  };
  CAdminDataGroup group;
  group.groupId = 4;
  // A mixed pattern, so that a shifted flag shows. The request is expected to carry these five as
  // 1, 0, 1, 1, 0 at offsets 5 to 9, behind the byte at 4 that says whether a matrix follows.
  group.requireUserWorkspaces = 1;
  group.requireExplicitLogIn = 0;
  group.requireCheckInComments = 1;
  group.requireChangeSetAssociation = 1;
  group.allowPasswordChange = 0;
  CUserRightsManager rights;
  // The two rights differ so that they cannot be confused in the packed block: the database's 2 is
  // expected at offset 26 and the project's 3 at 38. The block starts at 14, with the low half of
  // kDb ahead of the high half, and its length at 10 is 32.
  ASSERT_TRUE(rights.SetDatabaseRights(kDb, 2));
  ASSERT_TRUE(rights.SetProjectRights(kDb, kProject, 3));
  // An empty matrix adds no block. The request is then 16 bytes long, with 0 as the matrix flag
  // and 0 as the length.
  CUserRightsManager none;
  CGlobalOptions options;
  // The five flags alternate and are expected at offsets 0 to 4 in the order in which they are set
  // here. The date order follows at 6 and the text at 10.
  options.SetRequireUserWorkspaces(true);
  options.SetRequireExplicitLogIn(false);
  options.SetRequireCheckInComments(true);
  options.SetRequireChangeSetAssociation(false);
  options.SetAllowPasswordChange(true);
  options.SetDateOrder(1);
  options.SetAdditionalText("corp");
  CAdminDatabaseBackup backup;
  backup.scheduled = 1;
  backup.daily = 0;
  backup.timeStampInFileName = 1;
  backup.hasLastResult = 1;
  backup.lastReturnCode = 6;
  backup.lastBackupTime = 0x01D0000000000001;
  // The odd days are enabled and the times rise by one, so two days that change places give a
  // different frame.
  for (size_t d = 0; d < 7; ++d) {
    backup.weekdays[d].enabled = static_cast<uint8_t>(d % 2);
    backup.weekdays[d].time = 0x01D0000000001000 + d;
  }
  backup.baseFileName = "base";
  backup.outputFolder = "a:\\out";
  backup.lastLogText = "log";
  // The rooms of the three texts are 13, 15 and 12, so the payload has 192 + 40 - 66 = 166 bytes.
  // The texts start at 102 and end at 139, and what lies behind them is expected to be 0.
  CExpected backupFrame(192 + RoomOf("base") + RoomOf("a:\\out") + RoomOf("log") - 66);
  backupFrame.Int32(0, kCp).Int32(4, kDs).Int64(8, kDb).Byte(16, 1).Byte(17, 0).Byte(18, 1).Byte(19, 1).Int32(20, 6).Int64(
      24, 0x01D0000000000001);
  for (size_t d = 0; d < 7; ++d) {
    // A day takes ten bytes: its flag, a byte left at 0 and the eight bytes of the time. Day 6
    // starts at 92 and its time ends at 101, just ahead of the first text at 102.
    backupFrame.Byte(32 + 10 * d, static_cast<uint8_t>(d % 2)).Int64(34 + 10 * d, 0x01D0000000001000 + static_cast<int64_t>(d));
  }
  CAdminDataUser first;
  first.userId = 21;
  first.fullName = "Ann";
  CAdminDataUser second;
  second.userId = 22;
  second.fullName = "Bo Bright";
  CCoreList users;
  ASSERT_TRUE(users.AddTail(&first));
  ASSERT_TRUE(users.AddTail(&second));
  const std::string optionText = "domain";
  // The size is 20 fixed bytes, 15 for "domain", and 12 + 16 and 18 + 16 for the two users, which
  // makes 97.
  CExpected usersFrame(86 + RoomOf(optionText) + (RoomOf("Ann") + 16) + (RoomOf("Bo Bright") + 16) - 66);
  // Here the full room of a text does count for what follows. The first entry starts at 20 + 15 =
  // 35 and the second 12 + 16 = 28 bytes later at 63, although the first one's name ends at 54
  // already.
  const size_t entries = 20 + RoomOf(optionText);
  usersFrame.Int32(0, kCp).Int32(4, kDs).Int32(8, 2).Text(12, optionText);
  usersFrame.Int64(entries, 21).Text(entries + 8, "Ann");
  usersFrame.Int64(entries + RoomOf("Ann") + 16, 22).Text(entries + RoomOf("Ann") + 16 + 8, "Bo Bright");

  // In a row, {} as the payload means that the request is a bare header, and -1 as the last member
  // leaves the database in the header unchecked.
  const std::vector<Case> cases = {
      {"GetAdministrators", 58,
       [&](CAdminInterface& a) {
         // This fixture's SetUp scripts no answer for 58. The row expects false and is there for
         // the frame of the request.
         CCoreList list;
         return a.GetAdministrators(&list) ? 1 : 0;
       },
       0, {}, -1},
      {"AddAdministrator", 55, [&](CAdminInterface& a) { return a.AddAdministrator(name.c_str(), password.c_str(), 1); }, 1,
       texts(CExpected(84 + RoomOf(name) + RoomOf(password) - 66).Byte(0, 1), 2, {name, password}), -1},
      {"EditAdministrator", 56,
       [&](CAdminInterface& a) { return a.EditAdministrator(name.c_str(), newName.c_str(), "", 0); }, 1,
       texts(CExpected(92 + RoomOf(name) + RoomOf(newName) + RoomOf("") - 66), 2, {name, newName, ""}), -1},
      {"DeleteAdministrator", 57, [&](CAdminInterface& a) { return a.DeleteAdministrator(name.c_str()); }, 1,
       CExpected(74 + RoomOf(name) - 66).Text(0, name).Get(), -1},
      {"GetUsers", 89,
       [&](CAdminInterface& a) {
         CCoreList list;
         return a.GetUsers(&list, 1) ? 1 : 0;
       },
       1, CExpected(2).Byte(0, 1).Get(), -1},
      {"AddUser", 91,
       [&](CAdminInterface& a) {
         int64_t id = 0;
         const int32_t result = a.AddUser(name.c_str(), full.c_str(), password.c_str(), &id);
         // A result of 0 with a wrong id yields 0 here, which the expected 100 exposes.
         return result == 0 && id == 77 ? 100 : result;
       },
       100, texts(CExpected(90 + RoomOf(name) + RoomOf(full) + RoomOf(password) - 66), 0, {name, full, password}), -1},
      {"EditUser", 93, [&](CAdminInterface& a) { return a.EditUser(kUser, name.c_str(), full.c_str(), ""); }, 1,
       texts(CExpected(98 + RoomOf(name) + RoomOf(full) + RoomOf("") - 66).Int64(0, kUser), 8, {name, full, ""}), -1},
      {"DeleteUser", 94, [&](CAdminInterface& a) { return a.DeleteUser(kUser); }, 1, CExpected(8).Int64(0, kUser).Get(),
       -1},
      {"SetUserGroup", 95, [&](CAdminInterface& a) { return a.SetUserGroup(kUser, 6); }, 1,
       CExpected(12).Int64(0, kUser).Int32(8, 6).Get(), -1},
      {"ForceLogOut", 96, [&](CAdminInterface& a) { return a.ForceLogOut(kUser); }, 1, CExpected(8).Int64(0, kUser).Get(),
       -1},
      {"BeginUserEdit", 97, [&](CAdminInterface& a) { return a.BeginUserEdit(); }, 1,
       CExpected(74 + RoomOf(admin) - 66).Text(0, admin).Get(), -1},
      {"EndUserEdit", 98, [&](CAdminInterface& a) { return a.EndUserEdit(); }, 1,
       CExpected(74 + RoomOf(admin) - 66).Text(0, admin).Get(), -1},
      {"GetGroups", 251,
       [&](CAdminInterface& a) {
         CCoreList list;
         return a.GetGroups(&list) ? 1 : 0;
       },
       1, {}, -1},
      {"AddGroup", 253,
       [&](CAdminInterface& a) {
         int32_t id = 0;
         const int32_t result = a.AddGroup("G", "D", &id);
         return result == 0 && id == 12 ? 100 : result;
       },
       100, texts(CExpected(82 + RoomOf("G") + RoomOf("D") - 66), 0, {"G", "D"}), -1},
      {"DeleteGroup", 255, [&](CAdminInterface& a) { return a.DeleteGroup(4); }, 1, CExpected(4).Int32(0, 4).Get(), -1},
      {"EditGroup", 256, [&](CAdminInterface& a) { return a.EditGroup(4, "G", "D"); }, 1,
       texts(CExpected(86 + RoomOf("G") + RoomOf("D") - 66).Int32(0, 4), 4, {"G", "D"}), -1},
      {"CopyGroup", 257, [&](CAdminInterface& a) { return a.CopyGroup(4, "New"); }, 0,
       CExpected(78 + RoomOf("New") - 66).Int32(0, 4).Text(4, "New").Get(), -1},
      {"GetGroupRights", 261,
       [&](CAdminInterface& a) {
         CAdminDataGroup g;
         // The group id is an input: the request carries it at offset 0, while the flags of the
         // group are filled from the reply.
         g.groupId = 4;
         CUserRightsManager m;
         return a.GetGroupRights(&g, &m) ? 1 : 0;
       },
       1, CExpected(4).Int32(0, 4).Get(), -1},
      {"SetGroupRights of {D: 2; P of D: 3}", 263, [&](CAdminInterface& a) { return a.SetGroupRights(group, rights); }, 1,
       CExpected(82 + 32 - 66)
           .Int32(0, 4)
           .Byte(4, 1)
           .Byte(5, 1)
           .Byte(6, 0)
           .Byte(7, 1)
           .Byte(8, 1)
           .Byte(9, 0)
           .Int32(10, 32)
           .Int32(14, static_cast<int32_t>(kDb & 0xFFFFFFFF))
           .Int32(18, static_cast<int32_t>(kDb >> 32))
           .Int32(22, 1)
           .Int32(26, 2)
           .Int32(30, static_cast<int32_t>(kProject & 0xFFFFFFFF))
           .Int32(34, static_cast<int32_t>(kProject >> 32))
           .Int32(38, 3)
           .Get(),
       -1},
      {"SetGroupRights of an empty matrix", 263, [&](CAdminInterface& a) { return a.SetGroupRights(group, none); }, 1,
       CExpected(16).Int32(0, 4).Byte(4, 0).Byte(5, 1).Byte(7, 1).Byte(8, 1).Get(), -1},
      {"GetGlobalOptions", 100,
       [&](CAdminInterface& a) {
         CGlobalOptions o;
         return a.GetGlobalOptions(&o) ? 1 : 0;
       },
       1, {}, -1},
      {"SetGlobalOptions", 102, [&](CAdminInterface& a) { return a.SetGlobalOptions(options); }, 1,
       CExpected(84 + RoomOf("corp") - 66).Byte(0, 1).Byte(2, 1).Byte(4, 1).Int32(6, 1).Text(10, "corp").Get(), -1},
      {"CheckForUpdate", 33,
       [&](CAdminInterface& a) {
         uint8_t flag = 0;
         CCoreString t1;
         CCoreString t2;
         // The expected 1 is the result in SetUp's answer and also what the call gives when it is
         // not logged in, so this row checks the frame rather than the reading of the reply.
         return a.CheckForUpdate(&flag, &t1, &t2);
       },
       1, {}, -1},
      {"GetProjects", 259,
       [&](CAdminInterface& a) {
         CCoreList list;
         // The -1 travels in the payload at offset 8, where some other requests put the database.
         // kDb itself is expected in the frame header alone.
         return a.GetProjects(kCp, kDs, kDb, -1, &list) ? 1 : 0;
       },
       1, CExpected(16).Int32(0, kCp).Int32(4, kDs).Int64(8, -1).Get(), kDb},
      {"ResetProjectRights", 264,
       [&](CAdminInterface& a) {
         CCoreList list;
         return a.ResetProjectRights(kCp, kDs, kDb, kProject, &list) ? 1 : 0;
       },
       1, CExpected(16).Int32(0, kCp).Int32(4, kDs).Int64(8, kProject).Get(), kDb},
      {"EnableProjectOnly", 284,
       [&](CAdminInterface& a) {
         CCoreList list;
         // The argument 1 lands at offset 16, behind the 64-bit project id, and the last of the 18
         // bytes stays 0.
         return a.EnableProjectOnly(kCp, kDs, kDb, kProject, 1, &list) ? 1 : 0;
       },
       1, CExpected(18).Int32(0, kCp).Int32(4, kDs).Int64(8, kProject).Byte(16, 1).Get(), kDb},
      {"UndoAllCheckouts", 275, [&](CAdminInterface& a) { return a.UndoAllCheckouts(kCp, kDs, kDb, kProject); }, 1,
       CExpected(24).Int32(0, kCp).Int32(4, kDs).Int64(16, kProject).Get(), kDb},
      {"CancelMerge", 276, [&](CAdminInterface& a) { return a.CancelMerge(kCp, kDs, kDb, kProject); }, 1,
       CExpected(24).Int32(0, kCp).Int32(4, kDs).Int64(16, kProject).Get(), kDb},
      {"GetBackupSettings", 271,
       [&](CAdminInterface& a) {
         CAdminDatabaseBackup b;
         // False because SetUp answers with a single 0. The request names kDb twice, in the header
         // and at offset 8 of the payload.
         return a.GetBackupSettings(kCp, kDs, kDb, &b) ? 1 : 0;
       },
       0, CExpected(16).Int32(0, kCp).Int32(4, kDs).Int64(8, kDb).Get(), kDb},
      {"SetBackupSettings", 273, [&](CAdminInterface& a) { return a.SetBackupSettings(kCp, kDs, kDb, backup); }, 1,
       texts(backupFrame, 102, {"base", "a:\\out", "log"}), kDb},
      {"StartBackup", 268, [&](CAdminInterface& a) { return a.StartBackup(kCp, kDs, kDb); }, 1,
       CExpected(16).Int32(0, kCp).Int32(4, kDs).Int64(8, kDb).Get(), kDb},
      {"RestoreArchive", 269,
       [&](CAdminInterface& a) { return a.RestoreArchive(kCp, kDs, "x.qvb", "a:\\Restored", "R"); }, 0,
       texts(CExpected(98 + RoomOf("x.qvb") + RoomOf("a:\\Restored") + RoomOf("R") - 66).Int32(0, kCp).Int32(4, kDs), 8,
             {"x.qvb", "a:\\Restored", "R"}),
       -1},
      {"GetWorkspaces", 277,
       [&](CAdminInterface& a) {
         CCoreList list;
         // The eight bytes at offset 8 are expected to be 0, since this request names its database
         // just in the header. GetDatabaseUsers below has the same size but writes kDb there too.
         return a.GetWorkspaces(kCp, kDs, kDb, &list) ? 1 : 0;
       },
       1, CExpected(16).Int32(0, kCp).Int32(4, kDs).Get(), kDb},
      {"MoveWorkspace", 279, [&](CAdminInterface& a) { return a.MoveWorkspace(kCp, kDs, kDb, kProject, kUser) ? 1 : 0; },
       1, CExpected(32).Int32(0, kCp).Int32(4, kDs).Int64(16, kProject).Int64(24, kUser).Get(), kDb},
      {"ReassignWorkspace", 296,
       [&](CAdminInterface& a) { return a.ReassignWorkspace(kCp, kDs, kDb, kProject, kUser) ? 1 : 0; }, 1,
       CExpected(32).Int32(0, kCp).Int32(4, kDs).Int64(8, kDb).Int64(16, kProject).Int64(24, kUser).Get(), kDb},
      {"GetDatabaseUsers", 302,
       [&](CAdminInterface& a) {
         CCoreList list;
         return a.GetDatabaseUsers(kCp, kDs, kDb, &list) ? 1 : 0;
       },
       1, CExpected(16).Int32(0, kCp).Int32(4, kDs).Int64(8, kDb).Get(), kDb},
      {"UpdateUserAssignments with 2 and 2 ids", 304,
       [&](CAdminInterface& a) {
         // The two lists are sent interleaved, 31 with 41 and then 32 with 42, behind the number
         // of pairs. That makes 20 + 2 * 16 = 52 bytes, or 118 - 66. Lists of unequal length
         // cannot be paired, and the guards test has them refused.
         return a.UpdateUserAssignments(kCp, kDs, kDb, *IdList({31, 32}), *IdList({41, 42}));
       },
       1,
       CExpected(118 - 66)
           .Int32(0, kCp)
           .Int32(4, kDs)
           .Int64(8, kDb)
           .Int32(16, 2)
           .Int64(20, 31)
           .Int64(28, 41)
           .Int64(36, 32)
           .Int64(44, 42)
           .Get(),
       kDb},
      {"SetDatabaseUsers", 305, [&](CAdminInterface& a) { return a.SetDatabaseUsers(kCp, kDs, users, optionText.c_str()); },
       1, usersFrame.Get(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the log-in and the earlier rows sent, so that exactly one frame of the row's type
    // can be demanded. Two rows share type 263.
    m_peer.ClearRequests();
    EXPECT_EQ(c.call(*m_admin), c.result);
    const std::vector<CScriptedRequest> sent = Sent(c.type);
    // An ASSERT and not an EXPECT, because the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].frame.Type(), c.type);
    EXPECT_EQ(sent[0].frame.payload, c.payload);
    if (c.headerDatabase != -1) {
      EXPECT_EQ(sent[0].frame.DatabaseId(), c.headerDatabase);
    }
    // A finished request must not leave its context behind in the manager.
    EXPECT_EQ(m_manager->GetContextCount(), 0);
  }
  // Emptied without deleting: first and second are locals of this test, so the list must not go to
  // DeleteAdminRecords.
  users.RemoveAll();
}

// Arguments that are refused before anything is sent. The result is then the default of the call,
// which is not the same for all of them: many give 0, but AddUser gives 3, and AddGroup and
// CopyGroup give 2, as 0 is their success.
TEST_F(AdminManagementRequestsTest, GuardsSendNothingAndGiveTheDefault) {
  const auto two = IdList({1, 2});
  const auto three = IdList({1, 2, 3});
  const auto empty = IdList({});
  const auto emptyToo = IdList({});
  // Has neither entries nor the switch to 64-bit values, so it serves both as the empty list of
  // users and as the unfit list of ids.
  CCoreList noUsers;
  // Nothing may switch this list to 64-bit values before the end of the test, where
  // EnableProjectOnly is expected to do so.
  CCoreList list;
  // The ids start at 5 so that a reset to -1 shows. The rows for AddUser and AddGroup expect ten
  // times the result plus 1 for an id of -1: 3 * 10 + 1 = 31 and 2 * 10 + 1 = 21.
  int64_t userId = 5;
  int32_t groupId = 5;
  struct Case {
    const char* name;
    std::function<int64_t()> call;
    int64_t result;
  };
  const std::vector<Case> cases = {
      {"UpdateUserAssignments with 2 and 3 ids", [&] { return m_admin->UpdateUserAssignments(kCp, kDs, kDb, *two, *three); },
       0},
      {"UpdateUserAssignments with 0 and 0 ids",
       [&] { return m_admin->UpdateUserAssignments(kCp, kDs, kDb, *empty, *emptyToo); }, 0},
      {"UpdateUserAssignments of lists without 64-bit values",
       [&] { return m_admin->UpdateUserAssignments(kCp, kDs, kDb, noUsers, noUsers); }, 0},
      {"SetDatabaseUsers of no users", [&] { return m_admin->SetDatabaseUsers(kCp, kDs, noUsers, "t"); }, 0},
      {"AddAdministrator without a name", [&] { return m_admin->AddAdministrator("", "pw", 1); }, 0},
      {"EditAdministrator without a new name", [&] { return m_admin->EditAdministrator("a", "", "pw", 1); }, 0},
      {"DeleteAdministrator without a name", [&] { return m_admin->DeleteAdministrator(""); }, 0},
      {"AddUser without a name", [&] { return m_admin->AddUser("", "F", "pw", &userId) * 10 + (userId == -1 ? 1 : 0); },
       31},
      {"EditUser without a name", [&] { return m_admin->EditUser(kUser, "", "F", "pw"); }, 0},
      {"DeleteUser of none", [&] { return m_admin->DeleteUser(-1); }, 0},
      {"SetUserGroup of none", [&] { return m_admin->SetUserGroup(-1, 2); }, 0},
      {"ForceLogOut of none", [&] { return m_admin->ForceLogOut(-1); }, 0},
      {"AddGroup without a name", [&] { return m_admin->AddGroup("", "D", &groupId) * 10 + (groupId == -1 ? 1 : 0); }, 21},
      {"DeleteGroup of none", [&] { return m_admin->DeleteGroup(-1); }, 0},
      {"EditGroup of none", [&] { return m_admin->EditGroup(-1, "G", "D"); }, 0},
      {"CopyGroup of none", [&] { return m_admin->CopyGroup(-1, "G"); }, 2},
      {"GetUsers into no list", [&] { return m_admin->GetUsers(nullptr, 0) ? 1 : 0; }, 0},
      {"ResetProjectRights into no list", [&] { return m_admin->ResetProjectRights(kCp, kDs, kDb, 1, nullptr) ? 1 : 0; },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_peer.ClearRequests();
    EXPECT_EQ(c.call(), c.result);
    // Asks for the requests of all types, so a frame other than the one the call is named for
    // would be noticed too.
    EXPECT_TRUE(m_peer.GetRequests().empty());
  }
  // Not logged in: the defaults, nothing sent, and the id list switched
  // to 64-bit values all the same.
  ASSERT_TRUE(m_admin->Disconnect());
  // Cleared after the Disconnect, so that a request sent while disconnecting is not counted
  // against the calls below.
  m_peer.ClearRequests();
  EXPECT_EQ(m_admin->AddUser("n", "f", "p", &userId), 3);
  // For RestoreArchive 0 is success, so its default has to be another number; callers must not
  // test it as they would a status of 1 or 0.
  EXPECT_EQ(m_admin->RestoreArchive(kCp, kDs, "a", "b", "c"), 7);
  EXPECT_EQ(m_admin->CheckForUpdate(nullptr, nullptr, nullptr), 1);
  EXPECT_FALSE(m_admin->EnableProjectOnly(kCp, kDs, kDb, 1, 0, &list));
  EXPECT_TRUE(list.HasInt64Values());
  EXPECT_TRUE(m_peer.GetRequests().empty());
}

// The return value follows the move alone, and the output reports the reassignment that comes
// after it. A true result by itself therefore does not say that the workspace has been reassigned.
TEST_F(AdminManagementRequestsTest, MoveWorkspaceStandsOnItsMoveAndReportsTheReassignment) {
  struct Case {
    const char* name;
    uint8_t move;
    uint8_t reassign;
    bool result;
    uint8_t out;
    size_t reassigns;
  };
  // In the last row the peer would grant the reassignment, yet it must not be asked, because the
  // move ahead of it has failed.
  const std::vector<Case> cases = {
      {"both succeed", 1, 1, true, 1, 1},
      {"the reassignment fails", 1, 0, true, 0, 1},
      {"the move fails", 0, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_peer.AnswerStatus(ToWire(ETransactionType::kMoveWorkspace), c.move);
    m_peer.AnswerStatus(ToWire(ETransactionType::kReassignWorkspace), c.reassign);
    m_peer.ClearRequests();
    // Neither 0 nor 1, so that a call which leaves the output unwritten is caught in all three
    // rows.
    uint8_t out = 9;
    EXPECT_EQ(m_admin->MoveWorkspace(kCp, kDs, kDb, kProject, kUser, &out), c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(Sent(296).size(), c.reassigns);
  }
  // The last row left the move refused, so it is granted again; the reassignment is still answered
  // with 1. The call below leaves out the optional output.
  m_peer.AnswerStatus(ToWire(ETransactionType::kMoveWorkspace), 1);
  EXPECT_TRUE(m_admin->MoveWorkspace(kCp, kDs, kDb, kProject, kUser));
}

// Takes the replies one after another and reuses the list, the rights and the texts. Some checks
// rest on what the step before left in them, so the steps cannot be reordered freely.
TEST_F(AdminManagementRequestsTest, RepliesFillTheirOutputs) {
  // 59 with a count of 0 is false; 90 with a count of 0 is true.
  m_peer.Answer(ToWire(ETransactionType::kListAdministrators),
                {ToWire(ETransactionType::kListAdministratorsReply), CTestPayload().Int32(0).Bytes()});
  CCoreList list;
  EXPECT_FALSE(m_admin->GetAdministrators(&list));
  EXPECT_TRUE(m_admin->GetUsers(&list, 0));
  EXPECT_EQ(list.GetCount(), 0);

  // 260 with nothing following is true without a record.
  m_peer.Answer(ToWire(ETransactionType::kListDatabaseProjects), {ToWire(ETransactionType::kListDatabaseProjectsReply),
                                                                  CTestPayload().Byte(0).Byte(0).Int32(3).Bytes()});
  // The count claims three records that are not in the payload. With 0 in the first byte it is not
  // acted on, and the read succeeds.
  EXPECT_TRUE(m_admin->GetProjects(kCp, kDs, kDb, -1, &list));
  EXPECT_EQ(list.GetCount(), 0);

  // 278 with success 0 is false; records take cp, ds and db.
  m_peer.Answer(ToWire(ETransactionType::kListWorkspaces),
                {ToWire(ETransactionType::kListWorkspacesReply), CTestPayload().Byte(0).Byte(0).Int32(0).Bytes()});
  EXPECT_FALSE(m_admin->GetWorkspaces(kCp, kDs, kDb, &list));
  // One record: id, project id, owner and name. The padding that fills a record up to its stride
  // is left out here, which the reader accepts behind the last record; with a second one
  // following, the padding has to be there.
  Bytes workspaces = CTestPayload().Byte(1).Byte(0).Int32(1).Int64(kProject).Int64(0x55).Int64(kUser).Text("ws").Bytes();
  m_peer.Answer(ToWire(ETransactionType::kListWorkspaces),
                {ToWire(ETransactionType::kListWorkspacesReply), workspaces});
  ASSERT_TRUE(m_admin->GetWorkspaces(kCp, kDs, kDb, &list));
  ASSERT_EQ(list.GetCount(), 1);
  // The cast relies on GetWorkspaces having filled the list with records of this type.
  const auto* workspace = static_cast<const CAdminDataWorkspace*>(list.GetHead());
  EXPECT_EQ(workspace->id, kProject);
  EXPECT_EQ(workspace->projectId, 0x55);
  EXPECT_EQ(workspace->ownerUserId, kUser);
  EXPECT_TRUE(workspace->name == "ws");
  // These three ids are not in the payload. They come from the arguments of the call, and the
  // reader puts them into the record.
  EXPECT_EQ(workspace->cpServerId, kCp);
  EXPECT_EQ(workspace->dataServerId, kDs);
  EXPECT_EQ(workspace->databaseId, kDb);
  // The records belong to the caller once the call has returned, so the test has to delete them.
  DeleteAdminRecords(list);

  // 272 with success 0 is false, and the database id is set all the same.
  CAdminDatabaseBackup backup;
  EXPECT_FALSE(m_admin->GetBackupSettings(kCp, kDs, kDb, &backup));
  EXPECT_EQ(backup.databaseId, kDb);
  // The reply is a single byte and holds no return code, so this 3 is not read from it.
  EXPECT_EQ(backup.lastReturnCode, 3);

  // A 262 with nothing following is true with the matrix empty.
  CAdminDataGroup group;
  group.groupId = 4;
  CUserRightsManager rights;
  // Gives the matrix a content, so that the check for an empty one after the read proves
  // something.
  ASSERT_TRUE(rights.SetDatabaseRights(kDb, 1));
  m_peer.Answer(ToWire(ETransactionType::kGetGroupRights),
                {ToWire(ETransactionType::kGetGroupRightsReply),
                 CTestPayload().Byte(0).Byte(1).Byte(0).Byte(1).Byte(0).Byte(1).Int32(16).Bytes()});
  // The stated length of 16 has no bytes behind it. As the first byte is 0 the length is not used,
  // and the read does not fail on it.
  EXPECT_TRUE(m_admin->GetGroupRights(&group, &rights));
  EXPECT_FALSE(rights.HasDatabases());
  // The flags are taken over even though no matrix follows. They stand at offsets 1 to 5, in the
  // same order as in the request that sets them.
  EXPECT_EQ(group.requireUserWorkspaces, 1);
  EXPECT_EQ(group.requireExplicitLogIn, 0);
  EXPECT_EQ(group.allowPasswordChange, 1);
  // With a block: the matrix as packed.
  CUserRightsManager source;
  // The block in the next reply is made by Pack, so this step checks that packing and reading
  // agree.
  ASSERT_TRUE(source.SetProjectRights(kDb, kProject, 2));
  std::unique_ptr<uint8_t[]> packed;
  int32_t length = 0;
  ASSERT_TRUE(source.Pack(&packed, &length));
  Bytes withRights = CTestPayload().Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(length).Bytes();
  withRights.insert(withRights.end(), packed.get(), packed.get() + length);
  m_peer.Answer(ToWire(ETransactionType::kGetGroupRights),
                {ToWire(ETransactionType::kGetGroupRightsReply), withRights});
  EXPECT_TRUE(m_admin->GetGroupRights(&group, &rights));
  EXPECT_EQ(rights.GetProjectRights(kDb, kProject), 2);
  // A length past the payload leaves the matrix cleared.
  withRights[6] = static_cast<uint8_t>(length + 1);
  // Offset 6 is the first byte of the length, so the reply now states one byte more than it
  // carries. The matrix still holds the rights from the read before, which makes the clearing
  // visible.
  m_peer.Answer(ToWire(ETransactionType::kGetGroupRights),
                {ToWire(ETransactionType::kGetGroupRightsReply), withRights});
  EXPECT_FALSE(m_admin->GetGroupRights(&group, &rights));
  EXPECT_FALSE(rights.HasDatabases());

  // 34 with result 0 fills the flag and both texts; with 1 they stay
  // cleared.
  m_peer.Answer(ToWire(ETransactionType::kGetNewestVersion),
                {ToWire(ETransactionType::kGetNewestVersionReply),
                 CTestPayload().Int32(0).Byte(1).Byte(0).Text("5.1").Text("https://updates").Bytes()});
  uint8_t newer = 0;
  CCoreString text1;
  CCoreString text2;
  EXPECT_EQ(m_admin->CheckForUpdate(&newer, &text1, &text2), 0);
  EXPECT_EQ(newer, 1);
  EXPECT_TRUE(text1 == "5.1");
  EXPECT_TRUE(text2 == "https://updates");
  // This payload has a flag and both texts as well, but its result of 1 makes them void. The
  // outputs still hold the values of the step before, so they can be empty afterwards only if the
  // call clears them.
  m_peer.Answer(ToWire(ETransactionType::kGetNewestVersion),
                {ToWire(ETransactionType::kGetNewestVersionReply),
                 CTestPayload().Int32(1).Byte(1).Byte(0).Text("5.1").Text("x").Bytes()});
  EXPECT_EQ(m_admin->CheckForUpdate(&newer, &text1, &text2), 1);
  EXPECT_EQ(newer, 0);
  EXPECT_TRUE(text1.IsEmpty() && text2.IsEmpty());

  // 101: the five flags, the date order and the text.
  m_peer.Answer(
      ToWire(ETransactionType::kGetGlobalOptions),
      {ToWire(ETransactionType::kGetGlobalOptionsReply),
       CTestPayload().Byte(1).Byte(1).Byte(0).Byte(1).Byte(0).Byte(0).Int32(1).Int32(99).Text("corp").Bytes()});
  // The reply has a second number, 99, between the date order and the text. Its text therefore
  // starts at 14 and not at 10 as in the request, and the 99 must not be taken for the date order.
  CGlobalOptions options;
  ASSERT_TRUE(m_admin->GetGlobalOptions(&options));
  EXPECT_TRUE(options.GetRequireUserWorkspaces());
  EXPECT_TRUE(options.GetRequireExplicitLogIn());
  EXPECT_FALSE(options.GetRequireCheckInComments());
  EXPECT_TRUE(options.GetRequireChangeSetAssociation());
  EXPECT_FALSE(options.GetAllowPasswordChange());
  EXPECT_EQ(options.GetDateOrder(), 1);
  EXPECT_TRUE(options.GetAdditionalText() == "corp");

  // A reply of another type leaves the default.
  m_peer.Answer(ToWire(ETransactionType::kAddGroup), {kStatusReplyType, CTestPayload().Int32(12).Int32(0).Bytes()});
  int32_t groupId = 0;
  // The payload would be a good answer, with the id 12 and the result 0. Under the wrong type it
  // is not read: the call gives its default of 2 and sets the id to -1.
  EXPECT_EQ(m_admin->AddGroup("G", "", &groupId), 2);
  EXPECT_EQ(groupId, -1);
  EXPECT_EQ(m_manager->GetContextCount(), 0);
}

// The answers give each step of the search something to leave out: the user of another group, the
// server that is not connected, the database whose list is refused, and the workspace of the other
// user. One workspace remains to be reassigned.
TEST_F(AdminManagementRequestsTest, ApplyGroupPolicyReassignsTheMembersWorkspacesOnConnectedServers) {
  // Above the range of 32 bits, so a shortened user id would show in the payload of the
  // reassignment.
  constexpr int64_t kMember = 0x100000001;
  constexpr int64_t kOther = 0x100000002;
  const auto user = [](CTestPayload& p, int64_t id, int32_t group, const std::string& name) {
    // The group is the second 32-bit number, at 3 * 8 + 4 = 28 bytes into the record. A second
    // record follows the first, so both are padded to the full stride.
    p.Int64(id).Int64(1).Int64(2).Int32(0).Int32(group).Byte(0).Byte(1).Text(name).Text("").Text("");
    // The stride's unused bytes: 24 of the fixed part, and room - span
    // for each of the three texts.
    for (int i = 0; i < 27; ++i) p.Byte(0);
  };
  CTestPayload users;
  users.Int32(2);
  user(users, kMember, 4, "member");
  user(users, kOther, 5, "other");
  m_peer.Answer(ToWire(ETransactionType::kListUsers), {ToWire(ETransactionType::kListUsersReply), users.Bytes()});
  // Two connection point servers; only the first is connected.
  m_peer.Answer(ToWire(ETransactionType::kListConnectionPointServers),
                {ToWire(ETransactionType::kListConnectionPointServersReply), CTestPayload()
                                                                                 .Int32(2)
                                                                                 .Int32(0)
                                                                                 .Byte(1)
                                                                                 .Byte(0)
                                                                                 .Text("cp0")
                                                                                 .Text("")
                                                                                 .Text("127.0.0.1")
                                                                                 .Int32(1)
                                                                                 .Byte(0)
                                                                                 .Byte(0)
                                                                                 .Text("cp1")
                                                                                 .Text("")
                                                                                 .Text("")
                                                                                 .Bytes()});
  // A data server with the id 2 and the databases 10 and 11. These ids must turn up again in the
  // requests that are checked below.
  m_peer.Answer(ToWire(ETransactionType::kListDataServers),
                {ToWire(ETransactionType::kListDataServersReply), CTestPayload()
                                                                      .Int32(1)
                                                                      .Byte(1)
                                                                      .Byte(0)
                                                                      .Int32(2)
                                                                      .Int32(2)
                                                                      .Int32(8108)
                                                                      .Text("host")
                                                                      .Text("ds")
                                                                      .Text("")
                                                                      .Int64(10)
                                                                      .Byte(1)
                                                                      .Byte(0)
                                                                      .Int32(0)
                                                                      .Text("db10")
                                                                      .Text("")
                                                                      .Text("f10")
                                                                      .Int64(11)
                                                                      .Byte(1)
                                                                      .Byte(0)
                                                                      .Int32(0)
                                                                      .Text("db11")
                                                                      .Text("")
                                                                      .Text("f11")
                                                                      .Bytes()});
  // Decides by the database in the frame header, because the payload of 277 does not carry it.
  // Database 10 has workspaces and any other is refused, which must not make the whole call fail.
  m_peer.AnswerBy(277, [&](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
    if (request.frame.DatabaseId() != 10) return CScriptedAnswer{278, CTestPayload().Byte(0).Byte(0).Int32(0).Bytes()};
    CTestPayload workspaces;
    workspaces.Byte(1).Byte(0).Int32(2);
    // Behind the name come nine bytes of padding, 8 for the fixed part and 1 for the text. Without
    // them the second record would be read from the wrong place.
    workspaces.Int64(501).Int64(601).Int64(kMember).Text("mine").Int64(0).Byte(0);
    workspaces.Int64(502).Int64(602).Int64(kOther).Text("theirs").Int64(0).Byte(0);
    return CScriptedAnswer{278, workspaces.Bytes()};
  });
  m_peer.ClearRequests();
  EXPECT_TRUE(m_admin->ApplyGroupPolicy(4));
  // Sent once, for server 0. The second server is not connected and must not be asked.
  EXPECT_EQ(Sent(37).size(), 1U);
  EXPECT_EQ(Sent(37).at(0).frame.Int32At(0), 0);
  // Both databases are asked for their workspaces; the refusal for 11 comes from the answer above.
  EXPECT_EQ(Sent(277).size(), 2U);
  const std::vector<CScriptedRequest> reassigned = Sent(296);
  ASSERT_EQ(reassigned.size(), 1U);
  // Server 0, data server 2, database 10 and workspace 501, reassigned to the user who owns it
  // already. Workspace 502 belongs to the user of group 5 and stays out.
  EXPECT_EQ(reassigned[0].frame.payload,
            CExpected(32).Int32(0, 0).Int32(4, 2).Int64(8, 10).Int64(16, 501).Int64(24, kMember).Get());

  // A reassignment that fails all over is false; a group without active
  // users asks for nothing beyond the users.
  m_peer.AnswerStatus(ToWire(ETransactionType::kReassignWorkspace), 0);
  // There is a single workspace to reassign, so one refusal means that none has succeeded.
  EXPECT_FALSE(m_admin->ApplyGroupPolicy(4));
  m_peer.ClearRequests();
  EXPECT_FALSE(m_admin->ApplyGroupPolicy(9));
  // Counted over all types first, so that a request other than the one for the users would be
  // noticed.
  EXPECT_EQ(m_peer.GetRequests().size(), 1U);
  EXPECT_EQ(Sent(89).size(), 1U);
  // The 1 in the first byte is what GetUsers sends when its second argument is 1.
  EXPECT_EQ(Sent(89).at(0).frame.payload, (Bytes{1, 0}));
  EXPECT_EQ(m_manager->GetContextCount(), 0);
}

}  // namespace
