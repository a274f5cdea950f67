/*
 * Drives the user manager through rights checks, user records, the encrypted user file and damaged
 * payloads. Each test starts with its own temporary folder and a manager whose owner answers with
 * that folder. Rights arrive through session announcements and setters and stay in memory, while
 * the file keeps id, name and domain of users marked as stored. Helpers build payloads byte by
 * byte for comparison or for damage, and Restart swaps in a new manager to show what survives in
 * the file.
 */
#include "dataserver/DataServerUserManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/EncryptedFile.h"
#include "foundation/VLStringManager.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kUserFileName = "QVDataServerUserData.cfg";
// Needs more than 32 bits, so code that kept only the low half would look for database 2 and miss
// the entry.
constexpr int64_t kDatabase = 0x100000002;

// The smallest owner the manager can work with: it only names the data folder. An empty folder
// string is a case of its own, which makes SetUserDataFileName fail.
class CTestServer : public CDataServerUserManagerOwner {
 public:
  explicit CTestServer(CCoreString folder) : m_folder(std::move(folder)) {}
  [[nodiscard]] CCoreString GetDataFolder() const override { return m_folder; }

 private:
  CCoreString m_folder;
};

// Writes the lowest byte first, so 0x01020304 becomes 04 03 02 01. The cast to unsigned makes the
// shifts plain bit moves for negative values too: -1 gives four 0xFF bytes.
void PutInt32(Bytes* bytes, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// Low half first, then the high half: 0x500000009 becomes 09 00 00 00 05 00 00 00, which GetInt64
// puts together again.
void PutInt64(Bytes* bytes, int64_t value) {
  PutInt32(bytes, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))));
  PutInt32(bytes, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32)));
}

// Reads back what PutInt32 wrote. Nothing checks the offset, so the caller must know that four
// bytes are there. Each byte is widened to uint32_t first, because shifting a byte of 0x80 or more
// left by 24 would not fit a signed int.
int32_t GetInt32(const Bytes& bytes, size_t offset) {
  return static_cast<int32_t>(uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
                              (uint32_t{bytes[offset + 2]} << 16) | (uint32_t{bytes[offset + 3]} << 24));
}

// The low half passes through uint32_t before it is widened. Without that, a low half with its top
// bit set would be sign-extended and fill the high half with ones.
int64_t GetInt64(const Bytes& bytes, size_t offset) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(GetInt32(bytes, offset))) |
                              (static_cast<uint64_t>(static_cast<uint32_t>(GetInt32(bytes, offset + 4))) << 32));
}

size_t StoredSize(const CCoreString& text) { return static_cast<size_t>(CVLStringManager::GetStoredSize(text)); }

// A narrow text record as the user file holds it.
Bytes TextRecord(const std::string& text) {
  Bytes bytes;
  // Five bytes precede the text and one zero follows it: "First" gives 05 00 00 00, 00, the five
  // letters and 00, 11 bytes in all.
  PutInt32(&bytes, static_cast<int32_t>(text.size()));
  bytes.push_back(0);
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// One user file record, zero bytes up to the next.
Bytes UserRecord(int64_t id, const std::string& name, const std::string& domain) {
  Bytes bytes;
  PutInt64(&bytes, id);
  for (const std::string& text : {name, domain}) {
    const Bytes record = TextRecord(text);
    const size_t start = bytes.size();
    bytes.insert(bytes.end(), record.begin(), record.end());
    // TextRecord fills size + 6 bytes and this pads to size + 8, so after the name "First" the
    // domain begins 13 bytes from where the name began.
    bytes.resize(start + 8 + text.size(), 0);  // the record span: the next text starts there
  }
  // Brings the record to the full distance between two records. The offset test computes the same
  // sum to find the second user, so both must change together.
  bytes.resize(24 + StoredSize(name.c_str()) + StoredSize(domain.c_str()), 0);
  return bytes;
}

// Version and count go in as given and are not compared with the records, which lets a test build
// a header that does not match, such as a count of 3 over two records.
Bytes UserPayload(int32_t version, int32_t count, const std::vector<Bytes>& records) {
  Bytes bytes;
  PutInt32(&bytes, version);
  PutInt32(&bytes, count);
  for (const Bytes& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// Packed rights: one database with one project.
Bytes OneProjectRights(int64_t database, int32_t databaseLevel, int64_t project, int32_t projectLevel) {
  // The result has 32 bytes: 16 for the database part and 16 for the project part, which ends in a
  // zero int32. The project id lies at bytes 16 to 23, so a cut to 20 bytes splits it.
  Bytes bytes;
  PutInt64(&bytes, database);
  PutInt32(&bytes, 1);
  PutInt32(&bytes, databaseLevel);
  PutInt64(&bytes, project);
  PutInt32(&bytes, projectLevel);
  PutInt32(&bytes, 0);
  return bytes;
}

class DataServerUserManagerTest : public ::testing::Test {
 protected:
  DataServerUserManagerTest() : m_server(m_folder.GetPathString()) { m_users = MakeManager(); }

  // The owner is set before the file name, because SetUserDataFileName needs the owner's folder
  // and fails without one. EXPECT is used since ASSERT cannot stand in a function that returns a
  // value.
  std::unique_ptr<CDataServerUserManager> MakeManager() {
    auto users = std::make_unique<CDataServerUserManager>();
    users->SetOwner(&m_server);
    EXPECT_TRUE(users->SetUserDataFileName(kUserFileName));
    return users;
  }

  // A user as an administrator's assignment makes it: known and stored.
  void Assign(int64_t id, const CCoreString& name, const CCoreString& domain = "example") {
    // A failed ASSERT leaves only this helper, and the calling test goes on. MarkUserStored also
    // saves, so after a successful Assign the user is in the file already.
    ASSERT_NE(m_users->UpdateOrAddUser(id, name, domain), nullptr);
    ASSERT_TRUE(m_users->MarkUserStored(id));
  }

  // A session announcement from a connection point server.
  bool Announce(int64_t id, const CCoreString& name, const Bytes& rights) {
    // Empty rights are sent as null with length 0, which is a valid announcement without
    // restrictions. Null with any other length is refused, so tests for that call StoreUserSession
    // directly.
    return m_users->StoreUserSession(id, name, "example", rights.empty() ? nullptr : rights.data(),
                                     static_cast<int32_t>(rights.size()));
  }

  // A new manager that reads the file the first one wrote.
  bool Restart() {
    // The assignment destroys the earlier manager, so users must be looked up again afterwards
    // instead of through pointers taken before.
    m_users = MakeManager();
    return m_users->ReadUsers();
  }

  Bytes FilePayload() {
    CEncryptedFile container;
    uint8_t* payload = nullptr;
    int32_t length = 0;
    // The buffer that ReadFile hands out has to go back through FreeBuffer, so the bytes are
    // copied first. A file that cannot be read gives an empty vector, which then fails the
    // caller's comparison.
    if (!container.ReadFile(m_users->GetUserDataFilePath(), &payload, &length)) return {};
    Bytes bytes(payload, payload + length);
    container.FreeBuffer(payload);
    return bytes;
  }

  // Seals the bytes in a whole container, so that any damage lies in the payload alone. Raw bytes
  // written through m_folder damage the container instead, and ReadUsers answers differently to
  // the two.
  void WriteFilePayload(const Bytes& payload) {
    CEncryptedFile container;
    ASSERT_TRUE(container.WriteFile(m_users->GetUserDataFilePath(), payload.data(), static_cast<int32_t>(payload.size())));
  }

  // Goes straight to the parser, past the file and its container. Each call replaces the users of
  // the one before, so a test may call it in a loop.
  bool ReadPayload(const Bytes& payload) {
    return m_users->ReadUsersFromPayload(payload.data(), static_cast<int32_t>(payload.size()));
  }

  // The names of the users in the map, in id order given.
  std::vector<std::string> NamesOf(std::initializer_list<int64_t> ids) const {
    std::vector<std::string> names;
    for (int64_t id : ids) {
      const CDataServerUser* user = m_users->FindUser(id);
      // A missing user shows as "-", so a single comparison covers both the names that must be
      // there and the ids that must not.
      names.push_back(user == nullptr ? "-" : user->GetUserName().GetBuffer());
    }
    return names;
  }

  // The order of these members matters: the server takes its path from the folder in the
  // constructor, and the manager, declared last, is destroyed before the server it points to.
  CTemporaryFolder m_folder{"users"};
  CTestServer m_server;
  std::unique_ptr<CDataServerUserManager> m_users;
};

// --- rights ----------------------------------------------------------------------

TEST_F(DataServerUserManagerTest, AnUnknownUserHasNoRights) {
  EXPECT_EQ(m_users->GetDatabaseRights(7, kDatabase), kRightsNone);
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 5), kRightsNone);
  EXPECT_FALSE(m_users->CanReadDatabase(7, kDatabase));
  EXPECT_FALSE(m_users->CanReadProject(7, kDatabase, 5));
}

// Regression: a user read from the file or assigned had an empty matrix, and
// so full rights everywhere, until a connection point server announced it.
TEST_F(DataServerUserManagerTest, AKnownUserWithoutAnAnnouncedSessionHasNoRights) {
  // User 7 is made through an update and stored, user 8 through AddUser alone. Neither way brings
  // rights, so both must answer none and not the full rights of an empty announcement.
  Assign(7, "Assigned");
  ASSERT_NE(m_users->AddUser("Added", 8, "example"), nullptr);
  for (int64_t id : {7, 8}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(m_users->GetDatabaseRights(id, kDatabase), kRightsNone);
    EXPECT_EQ(m_users->GetProjectRights(id, kDatabase, 5), kRightsNone);
  }
  ASSERT_TRUE(Restart());
  ASSERT_NE(m_users->FindUser(7), nullptr);
  EXPECT_EQ(m_users->GetDatabaseRights(7, kDatabase), kRightsNone);
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 5), kRightsNone);
}

TEST_F(DataServerUserManagerTest, AnAnnouncedUserFollowsItsRightsAndWhatTheyDoNotListIsFull) {
  ASSERT_TRUE(Announce(7, "Announced", OneProjectRights(kDatabase, 2, 5, 1)));
  EXPECT_EQ(m_users->GetDatabaseRights(7, kDatabase), 2);
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 5), 1);
  // Project 6 is not listed, so it is full although its database stands at level 2: the database
  // level is not handed down to projects.
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 6), kRightsFull);
  EXPECT_EQ(m_users->GetDatabaseRights(7, kDatabase + 1), kRightsFull);

  ASSERT_TRUE(Announce(8, "Unrestricted", {}));
  EXPECT_EQ(m_users->GetDatabaseRights(8, kDatabase), kRightsFull);
  EXPECT_EQ(m_users->GetProjectRights(8, kDatabase, 5), kRightsFull);
}

TEST_F(DataServerUserManagerTest, TheChecksCompareTheLevelWithEachBound) {
  struct Case {
    int32_t level;
    bool read;
    bool write;
    bool full;
  };
  // Lower numbers grant more: full rights need 0, writing needs at most 1, reading at most 2, and
  // 3 grants nothing. Database and project get the same level, so one row serves both groups of
  // checks, and each announcement replaces the level of the row before.
  for (const Case& c : {Case{0, true, true, true}, Case{1, true, true, false}, Case{2, true, false, false},
                        Case{3, false, false, false}}) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    ASSERT_TRUE(Announce(7, "Checked", OneProjectRights(kDatabase, c.level, 5, c.level)));
    EXPECT_EQ(m_users->CanReadDatabase(7, kDatabase), c.read);
    EXPECT_EQ(m_users->CanWriteDatabase(7, kDatabase), c.write);
    EXPECT_EQ(m_users->HasFullDatabaseRights(7, kDatabase), c.full);
    EXPECT_EQ(m_users->CanReadProject(7, kDatabase, 5), c.read);
    EXPECT_EQ(m_users->CanWriteProject(7, kDatabase, 5), c.write);
    EXPECT_EQ(m_users->HasFullProjectRights(7, kDatabase, 5), c.full);
  }
}

TEST_F(DataServerUserManagerTest, AnAnnouncementWithoutRightsClearsTheEarlierOnes) {
  ASSERT_TRUE(Announce(7, "Restricted", OneProjectRights(kDatabase, 2, 5, 3)));
  ASSERT_TRUE(Announce(7, "Restricted", {}));
  // The count is checked too, because full rights alone could also come from an entry left behind
  // at the full level.
  EXPECT_EQ(m_users->FindUser(7)->GetRights().GetDatabaseCount(), 0);
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 5), kRightsFull);
}

TEST_F(DataServerUserManagerTest, DamagedRightsInAnAnnouncementGrantNothing) {
  ASSERT_TRUE(Announce(7, "Restricted", OneProjectRights(kDatabase, 2, 5, 1)));
  Bytes cut = OneProjectRights(kDatabase, 2, 5, 1);
  cut.resize(20);
  EXPECT_FALSE(Announce(7, "Restricted", cut));
  ASSERT_NE(m_users->FindUser(7), nullptr);
  // Refused bytes do not leave the earlier rights in force. Project 6 was unlisted and so full
  // before; now it answers none like the rest, since an emptied matrix would otherwise open
  // everything.
  EXPECT_EQ(m_users->GetDatabaseRights(7, kDatabase), kRightsNone);
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 6), kRightsNone);
  EXPECT_FALSE(m_users->StoreUserSession(8, "NoBytes", "example", nullptr, 32));
  EXPECT_EQ(m_users->GetProjectRights(8, kDatabase, 6), kRightsNone);
  EXPECT_FALSE(m_users->StoreUserSession(9, "Negative", "example", cut.data(), -16));
  EXPECT_EQ(m_users->GetProjectRights(9, kDatabase, 6), kRightsNone);
}

TEST_F(DataServerUserManagerTest, ProjectRightsAreSetForOneUserAndRemovedFromAll) {
  ASSERT_TRUE(Announce(7, "First", {}));
  ASSERT_TRUE(Announce(8, "Second", {}));
  // Four refusals: database id -1, empty lists, lists of unequal length, and user 9, whom nobody
  // announced here.
  EXPECT_FALSE(m_users->SetUserProjectRights(-1, 7, {5}, {2}));
  EXPECT_FALSE(m_users->SetUserProjectRights(kDatabase, 7, {}, {}));
  EXPECT_FALSE(m_users->SetUserProjectRights(kDatabase, 7, {5, 6}, {2}));
  EXPECT_FALSE(m_users->SetUserProjectRights(kDatabase, 9, {5}, {2}));
  // Ids and levels pair up by position: project 5 gets level 2 and project 6 gets level 1.
  ASSERT_TRUE(m_users->SetUserProjectRights(kDatabase, 7, {5, 6}, {2, 1}));
  ASSERT_TRUE(m_users->SetUserProjectRights(kDatabase, 8, {5}, {3}));
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 5), 2);
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 6), 1);
  EXPECT_EQ(m_users->GetProjectRights(8, kDatabase, 5), 3);

  EXPECT_FALSE(m_users->RemoveProjectsFromAllUsers(-1, {5}));
  EXPECT_FALSE(m_users->RemoveProjectsFromAllUsers(kDatabase, {}));
  // No user has an entry for this database, so there is nothing to remove and the answer is false,
  // though the arguments are valid.
  EXPECT_FALSE(m_users->RemoveProjectsFromAllUsers(kDatabase + 1, {5}));
  EXPECT_TRUE(m_users->RemoveProjectsFromAllUsers(kDatabase, {5}));
  // Removing an entry lifts the restriction: project 5 is unlisted again and so full, while
  // project 6 keeps its level 1.
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 5), kRightsFull);
  EXPECT_EQ(m_users->GetProjectRights(8, kDatabase, 5), kRightsFull);
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 6), 1);
}

// Regression: the checks read a copy of the rights, which a change made to
// the matrix through the user record left behind.
TEST_F(DataServerUserManagerTest, AChangeMadeToTheMatrixDirectlyIsSeenByTheChecks) {
  ASSERT_TRUE(Announce(7, "Announced", OneProjectRights(kDatabase, 2, 5, 1)));
  ASSERT_EQ(m_users->GetProjectRights(7, kDatabase, 5), 1);
  {
    // The matrix is changed here past the manager's own setters, so the test has to hold the
    // manager's lock itself. The block releases it before the checks that follow.
    CCoreLockGuard guard(m_users->GetLock());
    CUserRightsManager& rights = m_users->FindUser(7)->GetRights();
    ASSERT_TRUE(rights.SetProjectRights(kDatabase, 5, 3));
    ASSERT_TRUE(rights.SetDatabaseRights(kDatabase, 1));
  }
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 5), 3);
  EXPECT_EQ(m_users->GetDatabaseRights(7, kDatabase), 1);
  ASSERT_TRUE(m_users->SetUserProjectRights(kDatabase, 7, {6}, {2}));
  // The setter has to build on the direct change: project 5 stays at 3 and does not fall back to
  // the announced 1.
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 5), 3);
  EXPECT_EQ(m_users->GetProjectRights(7, kDatabase, 6), 2);
}

// Checks run on their own threads without the manager's lock; the
// sanitizers see whether one reads what a change freed.
TEST_F(DataServerUserManagerTest, ChecksOnOtherThreadsSeeOneWholeStateWhileUsersAndRightsChange) {
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::atomic<int64_t> wrong{0};
  std::vector<std::thread> checkers;
  for (int c = 0; c < 3; ++c) {
    checkers.emplace_back([&] {
      while (!done.load()) {
        // Read/write or read only while announced, none while unknown.
        const int32_t project = m_users->GetProjectRights(7, kDatabase, 5);
        const int32_t database = m_users->GetDatabaseRights(7, kDatabase);
        // While user 7 is known the database is at 2 and project 5 at 1 or 2; after a deletion
        // both are 3. A 0 would mean that a check met the user with an empty matrix before its
        // rights were in place. The two values come from separate calls and may belong to
        // different moments, so each is judged alone.
        if (project < 1 || project > 3 || (database != 2 && database != 3)) wrong.fetch_add(1);
      }
    });
  }
  // EXPECT, not ASSERT: the checkers are joined in any case.
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds announce project 5 at level 1, odd rounds at 2. The announcement also brings the
    // user back after a deletion, and the setter then lists project 6, so that the removal has an
    // entry to find and answers true.
    EXPECT_TRUE(Announce(7, "Changing", OneProjectRights(kDatabase, 2, 5, 1 + round % 2)));
    EXPECT_TRUE(m_users->SetUserProjectRights(kDatabase, 7, {5, 6}, {2, 1}));
    EXPECT_TRUE(m_users->RemoveProjectsFromAllUsers(kDatabase, {6}));
    // Rounds 0, 3, 6 and so on drop the user, so the checkers also meet the change from known to
    // unknown and back.
    if (round % 3 == 0) {
      EXPECT_TRUE(m_users->DeleteAllUsers());
    }
  }
  done.store(true);
  for (std::thread& checker : checkers) checker.join();
  EXPECT_EQ(wrong.load(), 0);
}

// --- users ----------------------------------------------------------------------

TEST_F(DataServerUserManagerTest, AUserNeedsAnIdANameAndAnIdOfItsOwn) {
  EXPECT_EQ(m_users->AddUser("Nobody", -1, "example"), nullptr);
  EXPECT_EQ(m_users->AddUser("", 7, "example"), nullptr);
  CDataServerUser* user = m_users->AddUser("First", 7, "example");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->GetOwner(), m_users.get());
  EXPECT_EQ(user->GetUserId(), 7);
  EXPECT_FALSE(user->IsStored());
  EXPECT_EQ(m_users->AddUser("Again", 7, "example"), nullptr);
  // The refused second add must leave the first user in place, so the pointer from the first call
  // is still the one found.
  EXPECT_EQ(m_users->FindUser(7), user);
  EXPECT_EQ(m_users->GetUserCount(), 1);
}

TEST_F(DataServerUserManagerTest, AnUpdateRenamesAKnownUserAndKeepsItsDomain) {
  ASSERT_NE(m_users->UpdateOrAddUser(7, "Old", "first"), nullptr);
  CDataServerUser* user = m_users->UpdateOrAddUser(7, "New", "second");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->GetUserName(), "New");
  CCoreString domain;
  ASSERT_TRUE(m_users->GetUserDomainName(7, &domain));
  EXPECT_EQ(domain, "first");
  // A failed lookup also empties the output, so the domain read just before cannot pass for that
  // of user 8.
  EXPECT_FALSE(m_users->GetUserDomainName(8, &domain));
  EXPECT_TRUE(domain.IsEmpty());
}

// Regression: an empty name was written to the file, which refused the
// record when it was read back.
TEST_F(DataServerUserManagerTest, AnEmptyNameInAnUpdateKeepsTheUserWhole) {
  Assign(7, "Kept");
  ASSERT_TRUE(Announce(7, "", {}));
  EXPECT_EQ(m_users->FindUser(7)->GetUserName(), "Kept");
  ASSERT_TRUE(m_users->SaveUsers());
  ASSERT_TRUE(Restart());
  EXPECT_EQ(NamesOf({7}), std::vector<std::string>{"Kept"});
}

TEST_F(DataServerUserManagerTest, MarkingAUserStoredWritesItToTheFile) {
  EXPECT_FALSE(m_users->MarkUserStored(7));
  ASSERT_TRUE(Announce(7, "Worker", {}));
  EXPECT_FALSE(m_users->FindUser(7)->IsStored());
  // An announcement makes the user known in memory only; the file first appears when the user is
  // marked as stored.
  EXPECT_FALSE(m_folder.FileExists(kUserFileName));
  EXPECT_TRUE(m_users->MarkUserStored(7));
  EXPECT_TRUE(m_users->FindUser(7)->IsStored());
  ASSERT_TRUE(Restart());
  EXPECT_EQ(NamesOf({7}), std::vector<std::string>{"Worker"});
  EXPECT_TRUE(m_users->FindUser(7)->IsStored());
}

// Catches a user file rewritten and flushed at every log-in though nothing in it changed.
TEST_F(DataServerUserManagerTest, ASaveWritesTheFileOnlyWhenWhatItHoldsChanges) {
  Assign(7, "Worker");
  const Bytes first = m_folder.ReadFile(kUserFileName);
  ASSERT_FALSE(first.empty());
  CFileFlushCounter counter;
  ASSERT_TRUE(Announce(7, "Worker", {}));
  EXPECT_TRUE(m_users->SaveUsers());
  EXPECT_EQ(counter.Count(), 0u);
  // Each write seals the payload afresh, so equal bytes mean no write.
  EXPECT_EQ(m_folder.ReadFile(kUserFileName), first);

  ASSERT_NE(m_users->AddUser("Second", 8, "example"), nullptr);
  // Sets the flag without saving, unlike MarkUserStored, so the flushes counted below belong to
  // SaveUsers.
  m_users->FindUser(8)->SetStored(true);
  counter.Restart();
  EXPECT_TRUE(m_users->SaveUsers());
  EXPECT_GT(counter.Count(), 0u);
  const Bytes second = m_folder.ReadFile(kUserFileName);
  EXPECT_NE(second, first);

  // A manager that read the file writes it again at its first save.
  ASSERT_TRUE(Restart());
  counter.Restart();
  EXPECT_TRUE(m_users->SaveUsers());
  EXPECT_GT(counter.Count(), 0u);
  EXPECT_EQ(NamesOf({7, 8}), (std::vector<std::string>{"Worker", "Second"}));
}

// Regression: a failed save answered true and left the user stored, so the
// failure was never reported.
TEST_F(DataServerUserManagerTest, AFailedSaveLeavesTheUserUnstoredAndTheNextMarkTriesAgain) {
  ASSERT_TRUE(Announce(7, "Worker", {}));
  {
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kWrite, 1);
    EXPECT_FALSE(m_users->MarkUserStored(7));
    // A fault that is no longer armed was used up, which shows that the save got as far as a write
    // and did not fail earlier for another cause.
    EXPECT_FALSE(faults.IsArmed());
  }
  EXPECT_FALSE(m_users->FindUser(7)->IsStored());
  EXPECT_FALSE(m_folder.FileExists(kUserFileName));
  EXPECT_TRUE(m_users->MarkUserStored(7));
  ASSERT_TRUE(Restart());
  EXPECT_EQ(NamesOf({7}), std::vector<std::string>{"Worker"});
}

// Regression: the rights setters rewrote the user file, which holds no rights.
TEST_F(DataServerUserManagerTest, TheRightsSettersLeaveTheUserFileAlone) {
  Assign(7, "First");
  ASSERT_TRUE(Announce(7, "First", {}));
  // With the file gone, any rewrite by the setters would show by the file being back, even one
  // with the same content.
  ASSERT_TRUE(m_folder.RemoveFile(kUserFileName));
  EXPECT_TRUE(m_users->SetUserProjectRights(kDatabase, 7, {5}, {2}));
  EXPECT_TRUE(m_users->RemoveProjectsFromAllUsers(kDatabase, {5}));
  EXPECT_FALSE(m_folder.FileExists(kUserFileName));
}

TEST_F(DataServerUserManagerTest, DeletingAllUsersSaysWhetherThereWereAny) {
  EXPECT_FALSE(m_users->DeleteAllUsers());
  Assign(7, "First");
  EXPECT_TRUE(m_users->DeleteAllUsers());
  EXPECT_EQ(m_users->FindUser(7), nullptr);
}

TEST_F(DataServerUserManagerTest, TheSelectedChangeSetIsReachedThroughTheUser) {
  CDataServerUser* user = m_users->AddUser("Worker", 7, "example");
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(user->GetSelectedChangeSet().SetSelection(kDatabase, 40));
  EXPECT_FALSE(user->PushSelectedChangeSetEntry(-1));
  ASSERT_TRUE(user->PushSelectedChangeSetEntry(12));
  // The current entry is the pushed 12, not the 40 given to SetSelection, and the refused -1 has
  // not taken its place.
  EXPECT_EQ(user->GetSelectedChangeSet().GetCurrentEntry(), 12);
}

// --- the user file ----------------------------------------------------------------

TEST_F(DataServerUserManagerTest, TheFileNameNeedsANameAndAServerWithAFolder) {
  EXPECT_EQ(m_users->GetUserDataFilePath(), CCoreString((m_folder.GetPath() + kUserFileName).c_str()));
  EXPECT_FALSE(m_users->SetUserDataFileName(""));
  // A refused name clears the path as well, so the one set earlier does not stay in force.
  EXPECT_TRUE(m_users->GetUserDataFilePath().IsEmpty());

  // Goes through two incomplete setups, first no owner and then an owner with an empty folder.
  // Without a path, reading and saving have to answer false, unlike a read with a path whose file
  // is merely missing.
  CDataServerUserManager unwired;
  EXPECT_FALSE(unwired.SetUserDataFileName(kUserFileName));
  EXPECT_FALSE(unwired.ReadUsers());
  CTestServer noFolder("");
  unwired.SetOwner(&noFolder);
  EXPECT_FALSE(unwired.SetUserDataFileName(kUserFileName));
  EXPECT_FALSE(unwired.ReadUsers());
  EXPECT_FALSE(unwired.SaveUsers());
}

TEST_F(DataServerUserManagerTest, OnlyStoredUsersAreWrittenEachAtItsOwnOffset) {
  const CCoreString name1("First User");
  const CCoreString domain1("example.org");
  Assign(7, name1, domain1);
  // Known but not stored, so user 8 takes no room in the file and the record of the third user
  // follows directly on the first.
  ASSERT_TRUE(Announce(8, "Visitor", {}));
  Assign(0x500000009, "Second", "");
  ASSERT_TRUE(m_users->SaveUsers());

  const Bytes payload = FilePayload();
  // The first record starts after 8 bytes of version and count and spans 24 bytes plus both stored
  // texts; the second starts where it ends.
  const size_t second = 8 + 24 + StoredSize(name1) + StoredSize(domain1);
  ASSERT_EQ(payload.size(), second + 24 + StoredSize("Second") + StoredSize(""));
  EXPECT_EQ(GetInt32(payload, 0), 1);
  EXPECT_EQ(GetInt32(payload, 4), 2);
  EXPECT_EQ(GetInt64(payload, 8), 7);
  EXPECT_EQ(GetInt64(payload, second), 0x500000009);
  EXPECT_EQ(Bytes(payload.begin() + 8, payload.begin() + static_cast<std::ptrdiff_t>(second)),
            UserRecord(7, "First User", "example.org"));

  ASSERT_TRUE(Restart());
  EXPECT_EQ(NamesOf({7, 8, 0x500000009}), (std::vector<std::string>{"First User", "-", "Second"}));
  CCoreString domain;
  ASSERT_TRUE(m_users->GetUserDomainName(7, &domain));
  EXPECT_EQ(domain, domain1);
}

TEST_F(DataServerUserManagerTest, WideNamesComeBackAsTheyWent) {
  CCoreString wideName;
  wideName = u"Jürgen Ødegård";
  CCoreString wideDomain;
  wideDomain = u"ßeispiel";
  // Secures the premise: a name held as narrow text would let the test pass without touching wide
  // records.
  ASSERT_TRUE(wideName.IsWide());
  Assign(7, wideName, wideDomain);
  Assign(8, "Narrow");
  ASSERT_TRUE(m_users->SaveUsers());
  // User 8 has to begin exactly where the stored sizes of the wide texts end, which ties the
  // writer's step between records to those sizes.
  EXPECT_EQ(GetInt64(FilePayload(), 8 + 24 + StoredSize(wideName) + StoredSize(wideDomain)), 8);
  ASSERT_TRUE(Restart());
  ASSERT_NE(m_users->FindUser(7), nullptr);
  EXPECT_EQ(m_users->FindUser(7)->GetUserName(), wideName);
  EXPECT_EQ(m_users->FindUser(7)->GetDomainName(), wideDomain);
  EXPECT_EQ(NamesOf({8}), std::vector<std::string>{"Narrow"});
}

TEST_F(DataServerUserManagerTest, APayloadOfAnotherVersionReadsAsEmptyAndTheNextSaveWritesOne) {
  WriteFilePayload(UserPayload(2, 1, {UserRecord(7, "Later", "example")}));
  // Another version is not treated as damage: the read succeeds and leaves the map empty, although
  // the payload holds a user.
  EXPECT_TRUE(m_users->ReadUsers());
  EXPECT_EQ(m_users->GetUserCount(), 0);
  Assign(8, "Now");
  // Assign has saved already, so the file now holds version 1 with user 8 alone; nothing of the
  // version 2 record is carried over.
  EXPECT_EQ(FilePayload(), UserPayload(1, 1, {UserRecord(8, "Now", "example")}));
}

TEST_F(DataServerUserManagerTest, AMissingOrRefusedFileGivesNoUsersAndNoError) {
  // Puts a user in memory first, since a read that finds no file has to empty the map and not keep
  // what was there.
  Assign(7, "Earlier");
  ASSERT_TRUE(m_folder.RemoveFile(kUserFileName));
  EXPECT_TRUE(m_users->ReadUsers());
  EXPECT_EQ(m_users->GetUserCount(), 0);

  // These bytes form no container, and the read still answers true with no users. A whole
  // container around a broken payload answers false instead, as the next test shows.
  ASSERT_TRUE(m_folder.WriteFile(kUserFileName, Bytes(64, 0x5A)));
  EXPECT_TRUE(m_users->ReadUsers());
  EXPECT_EQ(m_users->GetUserCount(), 0);
}

// Regression: a user file that did not load was written over with no copy
// of what it held.
TEST_F(DataServerUserManagerTest, ADamagedFileIsKeptBesideItselfBeforeTheNextSave) {
  const std::string kept = std::string(kUserFileName) + ".damaged";
  struct Case {
    const char* name;
    bool container;  // the bytes go into the encrypted container
    Bytes bytes;
    bool read;
  };
  Bytes cut = UserPayload(1, 2, {UserRecord(7, "First", ""), UserRecord(8, "Second", "")});
  // Takes the end off the last record only, so user 7 can still be read and user 8 cannot.
  cut.resize(cut.size() - 3);
  for (const Case& c : {Case{"refused container", false, Bytes(64, 0x5A), true},
                        Case{"damaged payload", true, cut, false}}) {
    SCOPED_TRACE(c.name);
    // Drops the copy of the case before, so the one compared below was made in this round. In the
    // first round there is none, hence the result is ignored.
    m_folder.RemoveFile(kept);
    if (c.container) {
      WriteFilePayload(c.bytes);
    } else {
      ASSERT_TRUE(m_folder.WriteFile(kUserFileName, c.bytes));
    }
    const Bytes original = m_folder.ReadFile(kUserFileName);
    EXPECT_EQ(m_users->ReadUsers(), c.read);
    EXPECT_TRUE(m_users->FoundDamagedFile());
    Assign(9, "Later");
    EXPECT_EQ(m_folder.ReadFile(kept), original);
    // After the refused container only user 9 exists. After the cut payload user 7 was recovered,
    // so the count is 2 and the save writes both.
    EXPECT_EQ(FilePayload(), m_users->GetUserCount() == 2 ? UserPayload(1, 2, {UserRecord(7, "First", ""),
                                                                               UserRecord(9, "Later", "example")})
                                                          : UserPayload(1, 1, {UserRecord(9, "Later", "example")}));
  }
  // A whole file and a missing one are no damage.
  ASSERT_TRUE(m_folder.RemoveFile(kept));
  EXPECT_TRUE(m_users->ReadUsers());
  EXPECT_FALSE(m_users->FoundDamagedFile());
  ASSERT_TRUE(m_folder.RemoveFile(kUserFileName));
  EXPECT_TRUE(m_users->ReadUsers());
  EXPECT_FALSE(m_users->FoundDamagedFile());
  // The last read found no damage, so this save has nothing to keep and makes no copy.
  Assign(9, "Later");
  EXPECT_FALSE(m_folder.FileExists(kept));
}

// Regression: a damaged file that could not be copied was written over.
TEST_F(DataServerUserManagerTest, ASaveThatCannotKeepTheDamagedFileLeavesItAlone) {
  const Bytes damaged(64, 0x5A);
  ASSERT_TRUE(m_folder.WriteFile(kUserFileName, damaged));
  {
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kWrite, 1);
    EXPECT_TRUE(m_users->ReadUsers());
    // The fault was spent during the read, so ReadUsers itself already tries to write the copy.
    // Failing at that does not change its answer.
    EXPECT_FALSE(faults.IsArmed());
  }
  EXPECT_FALSE(m_folder.FileExists(std::string(kUserFileName) + ".damaged"));
  ASSERT_TRUE(Announce(7, "Worker", {}));
  {
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kWrite, 1);
    // The copy is still owed, and a save may not replace the damaged file before it exists. With
    // the write failing again, the save gives up and the user stays unmarked.
    EXPECT_FALSE(m_users->MarkUserStored(7));
  }
  EXPECT_EQ(m_folder.ReadFile(kUserFileName), damaged);
  // Without a fault the same call makes up for the copy and then saves, so the need for it must
  // outlast both failures.
  EXPECT_TRUE(m_users->MarkUserStored(7));
  EXPECT_EQ(m_folder.ReadFile(std::string(kUserFileName) + ".damaged"), damaged);
}

TEST_F(DataServerUserManagerTest, AFailedSaveIsReportedAndLeavesTheOldFileWhole) {
  Assign(7, "First");
  const Bytes before = m_folder.ReadFile(kUserFileName);
  ASSERT_FALSE(before.empty());
  ASSERT_NE(m_users->AddUser("Second", 8, "example"), nullptr);
  m_users->FindUser(8)->SetStored(true);
  // Fails a save at its write, its flush and its rename in turn. The old content has to be there
  // after each one, so the file may only be replaced once the new content is complete.
  for (FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    SCOPED_TRACE(FileFaultKindName(kind));
    CFileFaultScope faults;
    faults.Fail(kind, 1);
    EXPECT_FALSE(m_users->SaveUsers());
    EXPECT_FALSE(faults.IsArmed());
    EXPECT_EQ(m_folder.ReadFile(kUserFileName), before);
  }
  // The failed saves must not count as written; otherwise this one would see nothing changed and
  // leave out user 8.
  EXPECT_TRUE(m_users->SaveUsers());
  EXPECT_NE(m_folder.ReadFile(kUserFileName), before);
}

TEST_F(DataServerUserManagerTest, AFileInThePlaceOfTheFolderMakesTheSaveFail) {
  ASSERT_TRUE(m_folder.WriteFile("blocked", {1}));
  // The trailing slash uses a plain file as the folder, so no file can be created below it.
  // Setting the file name still succeeds, and the trouble shows only at the save.
  CTestServer blocked(CCoreString(m_folder.PathOf("blocked/").c_str()));
  m_users->SetOwner(&blocked);
  ASSERT_TRUE(m_users->SetUserDataFileName(kUserFileName));
  ASSERT_NE(m_users->UpdateOrAddUser(7, "First", "example"), nullptr);
  EXPECT_FALSE(m_users->MarkUserStored(7));
  // The failed mark left the flag off, so it is set by hand to give SaveUsers a stored user to
  // write.
  m_users->FindUser(7)->SetStored(true);
  EXPECT_FALSE(m_users->SaveUsers());
  EXPECT_EQ(m_folder.ReadFile("blocked"), Bytes{1});
}

// --- damaged payloads --------------------------------------------------------------

TEST_F(DataServerUserManagerTest, ACutPayloadGivesTheRecordsBeforeTheCut) {
  const std::vector<Bytes> records = {UserRecord(7, "First", "example"), UserRecord(8, "Second", ""),
                                      UserRecord(9, "Third", "example.org")};
  const Bytes payload = UserPayload(1, 3, records);
  ASSERT_TRUE(ReadPayload(payload));
  EXPECT_EQ(NamesOf({7, 8, 9}), (std::vector<std::string>{"First", "Second", "Third"}));
  for (size_t length = 0; length < payload.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const Bytes cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(ReadPayload(cut));
    // Runs along the record ends, starting after the 8 header bytes. A name is expected only if
    // its whole record, padding included, lies within the cut; expected.size() is the index of the
    // record at hand, as it is read before the push.
    size_t end = 8;
    std::vector<std::string> expected;
    for (const char* name : {"First", "Second", "Third"}) {
      end += records[expected.size()].size();
      expected.push_back(end <= length ? name : "-");
    }
    EXPECT_EQ(NamesOf({7, 8, 9}), expected);
  }
}

TEST_F(DataServerUserManagerTest, ATextCountPastTheEndStopsTheReading) {
  Bytes second = UserRecord(8, "Second", "");
  // Byte 8 follows the 64-bit id and is the lowest of the count, so the 6 of "Second" becomes 240,
  // more characters than the payload has left.
  second[8] = 0xF0;  // the name's character count
  EXPECT_FALSE(ReadPayload(UserPayload(1, 3, {UserRecord(7, "First", ""), second, UserRecord(9, "Third", "")})));
  // User 9 is whole but is not reached: with the text length unusable, nothing tells where the
  // next record starts, so reading stops here instead of skipping one record.
  EXPECT_EQ(NamesOf({7, 8, 9}), (std::vector<std::string>{"First", "-", "-"}));
  // Through the file the same.
  WriteFilePayload(UserPayload(1, 2, {UserRecord(7, "First", ""), second}));
  EXPECT_FALSE(m_users->ReadUsers());
  EXPECT_EQ(NamesOf({7, 8}), (std::vector<std::string>{"First", "-"}));
}

TEST_F(DataServerUserManagerTest, ARecordThatCannotBeAddedIsLeftOut) {
  struct Case {
    const char* name;
    Bytes record;
  };
  for (const Case& c : {Case{"id -1", UserRecord(-1, "Middle", "")}, Case{"empty name", UserRecord(8, "", "")},
                        Case{"id read already", UserRecord(7, "Again", "")}}) {
    SCOPED_TRACE(c.name);
    WriteFilePayload(UserPayload(1, 3, {UserRecord(7, "First", ""), c.record, UserRecord(9, "Third", "")}));
    // These records have sound lengths, so the reader can step over the bad one and still reach
    // user 9. The answer is false all the same, to report that something was left out, and for a
    // repeated id the first record wins.
    EXPECT_FALSE(m_users->ReadUsers());
    EXPECT_EQ(NamesOf({7, 8, 9}), (std::vector<std::string>{"First", "-", "Third"}));
    EXPECT_EQ(m_users->GetUserCount(), 2);
  }
}

TEST_F(DataServerUserManagerTest, CountsThatTheRecordsDoNotMatchAreDamage) {
  struct Case {
    const char* name;
    int32_t count;
    bool read;
    int32_t users;
  };
  // The count limits the reading: with 0 or 1, the records left over are ignored and are no
  // damage. With 3, both records are kept and the read fails at the missing third; -1 is refused
  // before any record.
  for (const Case& c : {Case{"none", 0, true, 0}, Case{"negative", -1, false, 0}, Case{"fewer", 1, true, 1},
                        Case{"more", 3, false, 2}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadPayload(UserPayload(1, c.count, {UserRecord(7, "First", ""), UserRecord(8, "Second", "")})),
              c.read);
    EXPECT_EQ(m_users->GetUserCount(), c.users);
  }
}

}  // namespace
