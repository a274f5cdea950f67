// Version contents, adding files and the data manager's file and change-set
// operations against a scripted connection point server: hostile content
// replies and sizes, the refusals of AddFile, and what each operation does
// when it cannot be attempted.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientPeerFixture.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/VersionContentCodec.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace client_test {
namespace {

constexpr int64_t kProject = 500;
// ProjectFilesTest numbers its three files upward from here, 900 to 902, and uses kFile + 77 as an
// id the project lacks, so the ranges must not meet.
constexpr int64_t kFile = 900;
// Store number and content index, together with the database id, are what the version cache is
// asked by in the tests below.
constexpr int32_t kStore = 4;
constexpr int32_t kIndex = 12;

CCoreString Text(const std::string& text) { return CCoreString(text.c_str()); }

// The declared length is passed apart from the block so that a case can make the two disagree. The
// reply is a success byte, a zero byte, the 32-bit length and then the raw block.
Bytes ContentReply(uint8_t success, int32_t length, const Bytes& block) {
  CTestPayload payload;
  payload.Byte(success).Byte(0).Int32(length);
  Bytes bytes = payload.Bytes();
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

// A project, a file and a version of it, by hand, on a database interface
// of the test's own.
class FileContentTest : public ClientPeerTest {
 protected:
  // Logging in comes first because the database interface and the project both take a pointer to
  // m_client.
  void SetUp() override {
    ClientPeerTest::SetUp();
    ConnectAndLogIn();
    m_database = std::make_unique<CDatabaseInterface>(m_client.get());
    m_database->SetDatabaseId(kDatabase);
    m_project = std::make_unique<CProjectEntity>();
    m_project->SetEntityId(kProject);
    m_project->dataManager = m_client.get();
    m_project->databaseInterface = m_database.get();
    m_project->contentStoreNumber = kStore;
    m_project->loaded = 1;
    m_project->SetWorkingFolder(Text(m_work.GetPath()), false, true);
    m_file = std::make_unique<CFileEntity>();
    m_file->SetEntityId(kFile);
    m_file->name = "a.txt";
    m_file->project = m_project.get();

    CVersionContentCodec codec;
    // The version's crc, sizes and kind are copied from the codec's own result, so an undamaged
    // block passes every check and a test needs to spoil only the one value it is about.
    ASSERT_TRUE(codec.Encode(m_plain.data(), static_cast<int64_t>(m_plain.size()), &m_encoded));
    m_version.file = m_file.get();
    m_version.contentIndex = kIndex;
    m_version.crc = m_encoded.crc;
    m_version.plainSize = m_encoded.plainSize;
    m_version.storedSize = static_cast<int32_t>(m_encoded.stored.size());
    m_version.contentKind = m_encoded.contentKind;
  }
  // Takes the chain apart from the far end: version points to file, file to project, project to
  // the interface, and the interface to the client that the base class owns. m_version is a plain
  // member and outlives the file, hence the pointer cleared by hand.
  void TearDown() override {
    m_version.file = nullptr;
    m_file.reset();
    m_project.reset();
    m_database.reset();
    ClientPeerTest::TearDown();
  }

  bool Write() {
    return m_file->WriteVersionToFolder(&m_version, Text(m_work.GetPath()), true);
  }

  CTemporaryFolder m_work{"client-work"};
  // Differs from the short "mine" content the tests put on disk, so reading a file back tells
  // which of the two copies is there.
  Bytes m_plain = Bytes(20000, 'q');
  CVersionContentCodec::SEncoded m_encoded;
  std::unique_ptr<CDatabaseInterface> m_database;
  std::unique_ptr<CProjectEntity> m_project;
  std::unique_ptr<CFileEntity> m_file;
  CFileVersionEntity m_version;
};

// Each case leaves a copy on disk, scripts one bad reply and then looks in three places: the old
// content must be unchanged, the folder must list nothing but that file, and the block must not be
// in the cache. The last matters here because all cases share one cache key, and a cached block
// could answer for the next case.
TEST_F(FileContentTest, ABadBlockFromTheServerLeavesThePreviousFileAndNoTemporaryFile) {
  const Bytes& good = m_encoded.stored;
  Bytes flipped = good;
  // XOR with a non-zero value is sure to change the byte, whatever the encoder put there.
  flipped[0] ^= 0x5A;
  struct Case {
    const char* name;
    Bytes reply;
    // XORed into the version's crc: 0 keeps it right, 1 flips its lowest bit, so that an intact
    // block meets a version it does not belong to.
    uint32_t crcChange;
  };
  const int32_t size = static_cast<int32_t>(good.size());
  // In the short block the declared length and the bytes agree with each other, both 16 below the
  // version's storedSize, so checking the reply against itself is not enough to reject it.
  const std::vector<Case> cases = {
      {"short block", ContentReply(1, size - 16, Bytes(good.begin(), good.end() - 16)), 0},
      {"damaged block", ContentReply(1, size, flipped), 0},
      {"other key", ContentReply(1, size, good), 1},
      {"refused", ContentReply(0, 0, Bytes()), 0},
      {"length past the payload", ContentReply(1, size, Bytes(good.begin(), good.begin() + 100)), 0},
  };
  const Bytes previous = {'m', 'i', 'n', 'e'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, since a failed EXPECT lets the loop go on and a damaged copy
    // would otherwise spoil the cases after it.
    ASSERT_TRUE(m_work.WriteFile("a.txt", previous));
    m_peer.Answer(ToWire(ETransactionType::kGetVersionContent),
                  {ToWire(ETransactionType::kGetVersionContentReply), c.reply});
    m_version.crc = m_encoded.crc ^ c.crcChange;
    EXPECT_FALSE(Write());
    EXPECT_EQ(m_work.ReadFile("a.txt"), previous);
    EXPECT_EQ(m_work.ListNames(), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(m_client->GetFileVersionCache().IsCached(kDatabase, kStore, kIndex));
  }
  // The good block writes the file, read-only, with the version's times.
  m_version.crc = m_encoded.crc;
  // Same index as the failed cases, so this also shows that none of them left anything behind that
  // blocks a later fetch.
  m_peer.Answer(ToWire(ETransactionType::kGetVersionContent),
                {ToWire(ETransactionType::kGetVersionContentReply), ContentReply(1, size, good)});
  EXPECT_TRUE(Write());
  EXPECT_EQ(m_work.ReadFile("a.txt"), m_plain);
  EXPECT_TRUE(IsFileReadOnly(Text(m_work.PathOf("a.txt"))));
  EXPECT_EQ(m_work.ListNames(), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(m_file->LocalCopyMatches(&m_version));
}

// The sizes come from the version record, not from a reply, so they can be judged before a request
// is sent. Both ways to the content are tried, GetContent and the write to a folder.
TEST_F(FileContentTest, ImpossibleSizesFailBeforeAnythingIsAskedOrAllocated) {
  struct Case {
    const char* name;
    int32_t plainSize;
    int32_t storedSize;
    int32_t contentIndex;
  };
  // Each row is impossible for one reason. A stored size equal to the frame limit is already too
  // much, as the reply carries its own fields in front of the block. The 2000000000 bytes out of
  // 16 would be an expansion of 125 million to one.
  const std::vector<Case> cases = {
      {"negative plain size", -1, 16, kIndex},
      {"negative stored size", 100, -16, kIndex},
      {"stored size above the frame limit", 100, kCommDefaultMaxFrameSize, kIndex},
      {"plain size no block can expand to", 2000000000, 16, kIndex},
      {"no content", 100, 16, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_version.plainSize = c.plainSize;
    m_version.storedSize = c.storedSize;
    m_version.contentIndex = c.contentIndex;
    CVersionContent content;
    EXPECT_FALSE(m_version.GetContent(&content));
    // A failed call must leave the caller's object empty, not half filled.
    EXPECT_EQ(content.GetBytes(), nullptr);
    EXPECT_FALSE(Write());
  }
  // Counted once after the loop, so it covers both calls of every case.
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetVersionContent)), 0u);
  EXPECT_FALSE(m_work.FileExists("a.txt"));
}

// Regression: reading into a read-only text manager detached the copy its
// line records point into, so the lines it handed out read as nothing.
TEST_F(FileContentTest, TheLinesOfAVersionsTextStayReadableAfterTheNextRead) {
  // The last line has no terminator, so the count of three shows that an unterminated tail is
  // still a line.
  const std::string text = "first line\r\nsecond line\r\nthird";
  CVersionContentCodec codec;
  ASSERT_TRUE(
      codec.Encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()), &m_encoded));
  m_version.crc = m_encoded.crc;
  m_version.plainSize = m_encoded.plainSize;
  m_version.storedSize = static_cast<int32_t>(m_encoded.stored.size());
  // One scripted answer serves all the reads below, whether they fetch again or are met from the
  // cache.
  m_peer.Answer(176, {177, ContentReply(1, m_version.storedSize, m_encoded.stored)});
  CReadOnlyTextFileManager first;
  CReadOnlyTextFileManager second;
  CTextFileManager editable;
  int32_t code = -1;
  ASSERT_TRUE(m_version.ReadContent(first, &code));
  EXPECT_EQ(code, 0);
  // Taken before the other reads and used after them. Records are counted from 0, so 1 is the
  // second line.
  CReadOnlyTextFileLineEntry* line = first.GetLineRecord(1);
  ASSERT_NE(line, nullptr);
  // Two more managers read the same version, one read-only and one editable. Neither may disturb
  // the text that the first manager's records point into.
  ASSERT_TRUE(m_version.ReadContent(second, &code));
  ASSERT_TRUE(m_version.ReadContent(editable, &code));
  // The editable manager offers no text buffer even after a successful read, yet it has its three
  // lines, as checked further down.
  EXPECT_EQ(editable.GetBuffer(), nullptr);
  // Fails if the text behind the old record was moved or released by the reads in between.
  EXPECT_EQ(line->GetText(), "second line");
  ASSERT_EQ(first.GetLineCount(), 3);
  EXPECT_EQ(first.GetLineRecord(0)->GetText(), "first line");
  EXPECT_EQ(first.GetLineRecord(2)->GetText(), "third");
  ASSERT_EQ(second.GetLineCount(), 3);
  EXPECT_EQ(second.GetLineRecord(2)->GetText(), "third");
  ASSERT_EQ(editable.GetLineCount(), 3);
  // The same manager read again describes the new copy.
  ASSERT_TRUE(m_version.ReadContent(first, &code));
  // The record is fetched anew, because the pointer kept above belongs to the earlier read of this
  // manager.
  EXPECT_EQ(first.GetLineRecord(1)->GetText(), "second line");
}

TEST_F(FileContentTest, AFileWhoseNameIsNoSafePathStepIsNeverWritten) {
  // A good block is on offer, so a failed write can only come from the name, and a name that
  // slipped through would show as a file on disk.
  m_peer.Answer(ToWire(ETransactionType::kGetVersionContent),
                {ToWire(ETransactionType::kGetVersionContentReply),
                 ContentReply(1, static_cast<int32_t>(m_encoded.stored.size()), m_encoded.stored)});
  // Covers the two dot steps, the empty name, both kinds of slash, a colon and control characters.
  // Each must give an empty working path, since that path is what the other operations would build
  // on.
  for (const char* name : {"..", ".", "", "x/y", "../escape", "a\\b", "c:d", "tab\there", "bell\a"}) {
    SCOPED_TRACE(name);
    m_file->name = name;
    EXPECT_TRUE(m_file->GetWorkingFilePath().IsEmpty());
    EXPECT_FALSE(Write());
    EXPECT_FALSE(m_file->CanEditAsText());
  }
  EXPECT_TRUE(m_work.ListNames().empty());
  // The folder listing sees only the work folder itself, so the place one step above it is looked
  // at separately.
  EXPECT_FALSE(m_work.FileExists("../escape"));
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetVersionContent)), 0u);
}

TEST_F(FileContentTest, TheUsersCheckedOutCopyIsKeptUnlessForcedOrTheFolderIsOverridden) {
  m_peer.Answer(ToWire(ETransactionType::kGetVersionContent),
                {ToWire(ETransactionType::kGetVersionContentReply),
                 ContentReply(1, static_cast<int32_t>(m_encoded.stored.size()), m_encoded.stored)});
  // Both fields are needed: the flag says that the file is out, the holder says to whom, and only
  // the logged-in user's id makes it the user's own copy.
  m_file->checkedOut = 1;
  m_file->holderId = kUserId;
  ASSERT_TRUE(m_file->IsCheckedOutByCurrentUser());
  const Bytes mine = {'m', 'i', 'n', 'e'};
  ASSERT_TRUE(m_work.WriteFile("a.txt", mine));
  // Keeping the copy counts as success, so true does not mean that the version was written.
  // Callers that need the content on disk have to force it.
  EXPECT_TRUE(m_file->GetVersionIntoWorkingFolder(&m_version, false));
  EXPECT_EQ(m_work.ReadFile("a.txt"), mine);

  // Forcing replaces the content but not the check-out: the file is still the user's to edit, so
  // the new copy must be writable.
  EXPECT_TRUE(m_file->GetVersionIntoWorkingFolder(&m_version, true));
  EXPECT_EQ(m_work.ReadFile("a.txt"), m_plain);
  EXPECT_FALSE(IsFileReadOnly(Text(m_work.PathOf("a.txt"))));

  CTemporaryFolder other{"client-other"};
  ASSERT_TRUE(other.WriteFile("a.txt", mine));
  // The check-out belongs to the user's own working folder. In an overriding folder the same
  // unforced call replaces the file and leaves it read-only, although the entity still says
  // checked out.
  ASSERT_TRUE(m_project->OverrideWorkingFolder(Text(other.GetPath())));
  ASSERT_TRUE(m_project->IsWorkingFolderOverridden());
  EXPECT_TRUE(m_file->GetVersionIntoWorkingFolder(&m_version, false));
  EXPECT_EQ(other.ReadFile("a.txt"), m_plain);
  EXPECT_TRUE(IsFileReadOnly(Text(other.PathOf("a.txt"))));
  // Without this the last part would go on working in the other folder instead of m_work.
  EXPECT_TRUE(m_project->RestoreWorkingFolder());

  // No copy at all: written writable.
  ASSERT_TRUE(m_work.RemoveFile("a.txt"));
  // Unforced, as in the first call, but now there is nothing to keep, so the version is written.
  EXPECT_TRUE(m_file->GetVersionIntoWorkingFolder(&m_version, false));
  EXPECT_EQ(m_work.ReadFile("a.txt"), m_plain);
  EXPECT_FALSE(IsFileReadOnly(Text(m_work.PathOf("a.txt"))));
}

// Log-in with one online database, made current.
class CurrentDatabaseTest : public ClientPeerTest {
 protected:
  void SetUp() override {
    ClientPeerTest::SetUp();
    // A fatal failure inside a helper leaves only the helper. The wrapper makes it end this SetUp
    // too, before a missing database is used below.
    ASSERT_NO_FATAL_FAILURE(LogInToOneOnlineDatabase());
    m_project = std::make_unique<CProjectEntity>();
    m_project->SetEntityId(kProject);
    m_project->dataManager = m_client.get();
    // The client's own interface of the current database, unlike FileContentTest, which builds one
    // itself.
    m_project->databaseInterface = m_client->GetDatabaseInterface();
    m_project->loaded = 1;
    ASSERT_TRUE(m_source.WriteFile("source.txt", Bytes(300, 'z')));
    // Drops the log-in traffic, so that the tests count only what their own calls send.
    m_peer.ClearRequests();
  }
  // The project points to the client and its interface, so it goes before the base class takes
  // them down.
  void TearDown() override {
    m_project.reset();
    ClientPeerTest::TearDown();
  }

  // Adds the same 300-byte source under the given name. Failure is a null return, with the reason
  // in result.
  CFileEntity* AddFile(const char* name, int32_t* result) {
    return m_project->AddFile(Text(name), Text(m_source.PathOf("source.txt")), Text("c"), result);
  }

  CTemporaryFolder m_source{"client-source"};
  std::unique_ptr<CProjectEntity> m_project;
};

// Begins with the new file's id and the server's code, where 0 is success. A refusal goes with an
// id of -1.
Bytes AddFileReply(int64_t id, int32_t result) {
  return CTestPayload().Int64(id).Int32(result).Int64(0).Int64(kUserId).Bytes();
}

// Code 1 must reach the caller unchanged. As no file came into being on the server, there is
// neither content to check in nor anything to delete, and the project must not keep an entity for
// the name.
TEST_F(CurrentDatabaseTest, AddFileRefusedGivesTheServersCodeAndSendsNothingMore) {
  m_peer.Answer(ToWire(ETransactionType::kAddFile), {ToWire(ETransactionType::kAddFileReply), AddFileReply(-1, 1)});
  int32_t result = -1;
  EXPECT_EQ(AddFile("a.txt", &result), nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kAddFile)), 1u);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kCheckInFile)), 0u);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kDeleteFile)), 0u);
  EXPECT_EQ(m_project->FindFileByName(Text("a.txt"), false), nullptr);
}

// Adding takes two steps, the file and then its first version. Here the server grants id 900 and
// refuses the check-in with code 2, so the client has to take the file back with a delete.
TEST_F(CurrentDatabaseTest, AddFileWhoseFirstVersionFailsIsDeletedAgain) {
  m_peer.Answer(ToWire(ETransactionType::kAddFile), {ToWire(ETransactionType::kAddFileReply), AddFileReply(kFile, 0)});
  m_peer.Answer(ToWire(ETransactionType::kCheckInFile),
                {ToWire(ETransactionType::kCheckInFileReply),
                 CTestPayload().Int32(2).Int64(0).Int32(0).Int32(0).Int32(0).Int64(0).Bytes()});
  m_peer.Answer(ToWire(ETransactionType::kDeleteFile),
                {ToWire(ETransactionType::kDeleteFileReply), CTestPayload().Int32(0).Bytes()});
  int32_t result = -1;
  EXPECT_EQ(AddFile("a.txt", &result), nullptr);
  // The client's own code for the failed whole, not the 2 from the check-in reply.
  EXPECT_EQ(result, 3);
  ASSERT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kDeleteFile)), 1u);
  // The id to delete lies at byte offset 8 of the request and must be the one from the add reply.
  EXPECT_EQ(LastRequest(158).Int64At(8), kFile);
  EXPECT_EQ(m_project->FindFileByName(Text("a.txt"), false), nullptr);

  // A name that is taken sends nothing.
  m_peer.ClearRequests();
  // Only the check-in answer is replaced by a success. The add answer from above still holds, so
  // b.txt is given id 900 as well.
  m_peer.Answer(ToWire(ETransactionType::kCheckInFile),
                {ToWire(ETransactionType::kCheckInFileReply),
                 CTestPayload().Int32(0).Int64(0).Int32(1).Int32(1).Int32(kStore).Int64(77).Bytes()});
  ASSERT_NE(AddFile("b.txt", &result), nullptr);
  EXPECT_EQ(result, 0);
  m_peer.ClearRequests();
  // Names are compared without regard to case, so B.TXT collides with b.txt. The code is again 3,
  // as for the failed first version, and only the empty request list tells the two apart.
  EXPECT_EQ(AddFile("B.TXT", &result), nullptr);
  EXPECT_EQ(result, 3);
  EXPECT_TRUE(m_peer.GetRequests().empty());
}

// Files by hand in the fixture's project, each with one empty version, so
// that writing one needs no fetch.
class ProjectFilesTest : public CurrentDatabaseTest {
 protected:
  void SetUp() override {
    CurrentDatabaseTest::SetUp();
    m_project->SetWorkingFolder(Text(m_work.GetPath()), false, true);
    for (int64_t i = 0; i < 3; ++i) {
      auto file = std::make_unique<CFileEntity>();
      file->SetEntityId(kFile + i);
      file->name = ("f" + std::to_string(i) + ".txt").c_str();
      auto version = std::make_unique<CFileVersionEntity>();
      version->contentIndex = 1;
      version->crc = 0;
      ASSERT_TRUE(file->AddVersionEntity(std::move(version)));
      // Taken before the move, which hands the same object to the project, so the pointer stays
      // good for as long as the project keeps the file.
      m_files.push_back(file.get());
      ASSERT_TRUE(m_project->AddFileEntity(std::move(file)));
    }
  }
  // Clears only the check-out state and the request list. Files on disk and versions already added
  // carry over from one case to the next.
  void Reset() {
    for (CFileEntity* file : m_files) {
      file->checkedOut = 0;
      file->holderId = -1;
    }
    m_peer.ClearRequests();
  }
  // A reply 201 or 203 of one record per result, the n-th for file n (an
  // id of 0 for a file the project lacks).
  static Bytes Records(const std::vector<std::pair<int64_t, int32_t>>& records, bool withCheckOutTime) {
    // A success byte, a zero byte and the count come before the records. Check-out records are
    // eight bytes longer than undo records, because they carry the check-out time.
    CTestPayload payload;
    payload.Byte(1).Byte(0).Int32(static_cast<int32_t>(records.size()));
    for (const auto& [id, result] : records) {
      payload.Int64(id).Int64(0);
      if (withCheckOutTime) payload.Int64(1234);
      payload.Int32(result);
    }
    return payload.Bytes();
  }

  CTemporaryFolder m_work{"client-work"};
  // Not owning: the project holds these files, and they are gone once TearDown has reset it.
  std::vector<CFileEntity*> m_files;
};

// The answer for the whole project and the state of each file are separate things. A false answer
// must not undo what the server granted for other files, so file 0 is checked by its own record.
TEST_F(ProjectFilesTest, AProjectCheckOutOrUndoIsTrueOnlyWhenNoFileWasRefused) {
  struct Case {
    const char* name;
    std::vector<int32_t> results;
    bool expected;
  };
  // Codes 2, 3, 5 and 6 leave the answer true, while 4, 7 and the unknown 9 make it false. In {0,
  // 9, 0} the success that follows the unknown code does not rescue it, and {6, 3} is true
  // although no file was checked out.
  const std::vector<Case> checkOuts = {
      {"checked out, refused", {0, 7}, false},
      {"checked out, unknown code, checked out", {0, 9, 0}, false},
      {"checked out, no record", {0, 4}, false},
      {"checked out, held by another, not matched", {0, 2, 5}, true},
      {"deleted, already held", {6, 3}, true},
  };
  for (const Case& c : checkOuts) {
    SCOPED_TRACE(c.name);
    Reset();
    std::vector<std::pair<int64_t, int32_t>> records;
    // The n-th result goes to id 900 + n. Files beyond the list get no record at all and must not
    // change the answer.
    for (size_t i = 0; i < c.results.size(); ++i) records.emplace_back(kFile + static_cast<int64_t>(i), c.results[i]);
    // A record of a file the project lacks is passed over.
    records.emplace_back(kFile + 77, 0);
    m_peer.Answer(ToWire(ETransactionType::kCheckOutProject),
                  {ToWire(ETransactionType::kCheckOutProjectReply), Records(records, true)});
    EXPECT_EQ(m_project->CheckOutProjectFiles(Text("*.*")), c.expected);
    // Follows record 0 alone: in {0, 7} the file counts as checked out although the call returns
    // false, and in {6, 3} it stays free.
    EXPECT_EQ(m_files[0]->checkedOut, c.results[0] == 0 ? 1 : 0);
    if (c.results[0] == 0) {
      EXPECT_EQ(m_files[0]->holderId, kUserId);
      EXPECT_EQ(m_files[0]->checkOutTime, 1234u);
      EXPECT_TRUE(m_work.FileExists("f0.txt"));
      // A granted check-out also brings a local copy, and it has to be writable for the user to
      // work on it.
      EXPECT_FALSE(IsFileReadOnly(Text(m_work.PathOf("f0.txt"))));
    }
  }
  // Undo reads the codes in its own way: 3 passes in the check-out table but fails here, while 2
  // passes in both.
  const std::vector<Case> undos = {
      {"released, not held", {0, 2}, true},
      {"released, no record", {0, 3}, false},
      {"released, refused", {0, 4}, false},
      {"released, unknown code", {0, 7}, false},
  };
  for (const Case& c : undos) {
    SCOPED_TRACE(c.name);
    Reset();
    // Set by hand, so that the release in record 0 has something to undo.
    m_files[0]->checkedOut = 1;
    m_files[0]->holderId = kUserId;
    std::vector<std::pair<int64_t, int32_t>> records;
    for (size_t i = 0; i < c.results.size(); ++i) records.emplace_back(kFile + static_cast<int64_t>(i), c.results[i]);
    m_peer.Answer(ToWire(ETransactionType::kUndoCheckOutProject),
                  {ToWire(ETransactionType::kUndoCheckOutProjectReply), Records(records, false)});
    EXPECT_EQ(m_project->UndoCheckOutProjectFiles(), c.expected);
    EXPECT_EQ(m_files[0]->checkedOut, 0);
    // The copy has to lose its write permission along with the check-out, even when another file's
    // code makes the whole call false.
    EXPECT_TRUE(IsFileReadOnly(Text(m_work.PathOf("f0.txt"))));
  }
}

TEST_F(ProjectFilesTest, QuestionsAboutLocalCopiesAskNothing) {
  // Nothing has been written yet, so all three copies are missing. With true the question is
  // narrowed to files the user has checked out, and there are none until file 0 is marked below.
  EXPECT_TRUE(m_project->HasMissingLocalFiles(false));
  EXPECT_FALSE(m_project->HasMissingLocalFiles(true));
  m_files[0]->checkedOut = 1;
  m_files[0]->holderId = kUserId;
  EXPECT_TRUE(m_project->HasMissingLocalFiles(true));
  // Fetches nothing, because the versions are empty, and so the final check on requests still
  // holds.
  for (CFileEntity* file : m_files) ASSERT_TRUE(file->WriteVersionToWorkingFolder(file->GetCurrentVersion(false), true));
  EXPECT_FALSE(m_project->HasMissingLocalFiles(false));
  EXPECT_FALSE(m_project->HasUnreadableCheckedOutFiles());
  EXPECT_FALSE(m_project->HasFilesModifiedWithoutCheckOut(Text("*.*")));
  // A writable, changed copy nobody checked out.
  ASSERT_TRUE(MakeFileWritable(m_files[1]->GetWorkingFilePath()));
  // Three bytes against an empty version make the copy differ. It had to be made writable first,
  // as the fresh copies are read-only.
  ASSERT_TRUE(m_work.WriteFile("f1.txt", Bytes(3, 'x')));
  EXPECT_TRUE(m_project->HasFilesModifiedWithoutCheckOut(Text("*.txt")));
  // The mask limits which files are looked at, so the changed f1.txt does not count under *.bin.
  EXPECT_FALSE(m_project->HasFilesModifiedWithoutCheckOut(Text("*.bin")));
  // A project without a working folder has nothing to miss.
  m_project->SetWorkingFolder(CCoreString(), false, true);
  EXPECT_FALSE(m_project->HasMissingLocalFiles(false));
  // Covers every question above: they are answered from the entities and the disk alone.
  EXPECT_TRUE(m_peer.GetRequests().empty());
}

TEST_F(ProjectFilesTest, ATreeCheckInUnderAnActiveChangeSetIsOneActivity) {
  // The answers are scripted once and serve both rounds of the loop. This one is a success-less
  // list with no entries, and the check-in must still succeed.
  m_peer.Answer(ToWire(ETransactionType::kListProjectFiles),
                {ToWire(ETransactionType::kListProjectFilesReply), CTestPayload().Byte(0).Byte(0).Int32(0).Bytes()});
  m_peer.AnswerStatus(ToWire(ETransactionType::kSelectChangeSet), 1);
  m_peer.AnswerStatus(ToWire(ETransactionType::kUnselectChangeSet), 1);
  m_peer.AnswerStatus(ToWire(ETransactionType::kRecordCheckInProjectActivity), 1);
  m_peer.AnswerStatus(ToWire(ETransactionType::kFinishChangeSetActivity), 1);
  m_peer.Answer(ToWire(ETransactionType::kCheckInFile),
                {ToWire(ETransactionType::kCheckInFileReply),
                 CTestPayload().Int32(0).Int64(5).Int32(2).Int32(2).Int32(kStore).Int64(78).Bytes()});
  m_peer.Answer(ToWire(ETransactionType::kGetFileModifiedTime),
                {ToWire(ETransactionType::kGetFileModifiedTimeReply), CTestPayload().Int64(99).Bytes()});
  CChangeSet set;
  set.SetEntityId(55);
  // The round without a change set has to come first, because the one activated in the second
  // round stays active until after the loop.
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active change set" : "none");
    Reset();
    if (active) {
      ASSERT_TRUE(m_client->SetActiveChangeSet(&set));
    }
    // File 1 is left alone on purpose of the count: only the two files held by the user may lead
    // to a check-in.
    for (CFileEntity* file : {m_files[0], m_files[2]}) {
      file->checkedOut = 1;
      file->holderId = kUserId;
      // The result is not checked, as in the first round there is no copy yet to make writable.
      MakeFileWritable(file->GetWorkingFilePath());
      // The bytes differ between the rounds, 'n' and then 'a', so the second check-in again finds
      // changed content.
      ASSERT_TRUE(m_work.WriteFile(CCoreString(file->name).GetBuffer(), Bytes(10, active ? 'a' : 'n')));
    }
    m_peer.ClearRequests();
    EXPECT_TRUE(m_project->CheckInRecursive(Text("tree"), nullptr));
    std::vector<int32_t> types;
    for (const CScriptedRequest& request : m_peer.GetRequests()) {
      const int32_t type = request.frame.Type();
      // Only these three types are compared, in order. The operation may send others, such as the
      // file listing, without upsetting the test.
      if (type == 229 || type == 160 || type == 246) types.push_back(type);
    }
    // Under a change set one 229 opens the activity and one 246 closes it, around both check-ins
    // (160), so the tree is recorded once and not per file.
    const std::vector<int32_t> expected =
        active ? std::vector<int32_t>{229, 160, 160, 246} : std::vector<int32_t>{160, 160};
    EXPECT_EQ(types, expected);
    EXPECT_EQ(m_files[0]->checkedOut, 0);
    // Versions add up over the rounds: one from SetUp, a second from the first round and a third
    // from the round with the change set.
    EXPECT_EQ(m_files[0]->GetVersions().size(), active ? 3u : 2u);
  }
  // The set is local to this test while the client lives on until TearDown, so it is deselected
  // before it goes away.
  EXPECT_TRUE(m_client->ClearActiveChangeSet());
}

// Every operation of the data manager's file and change-set tables, with
// no current database: its own code, and nothing sent.
TEST_F(ClientPeerTest, FileAndChangeSetOperationsWithoutACurrentDatabaseSendNothing) {
  // Logged in but with no database chosen, so the results below come from that lack and not from a
  // missing connection.
  ConnectAndLogIn();
  m_peer.ClearRequests();
  CProjectEntity project;
  project.SetEntityId(kProject);
  CFileEntity file;
  file.SetEntityId(kFile);
  // The entities are linked to each other so that the calls get complete arguments and do not stop
  // at a missing project or file.
  file.project = &project;
  CFileVersionEntity version;
  version.file = &file;
  CChangeSetCategory category;
  CChangeSet set;
  CChangeSet other;
  CChangeSetActivity activity;
  CClientDataFileModificationTimestamps times;
  CClientDataProjectCheckOutAllFiles checkOuts;
  CClientDataProjectUndoCheckOut undos;
  int64_t value = 0;
  CDataManager& m = *m_client;
  struct Case {
    const char* name;
    // Widened to 64 bits so that yes/no answers, null tests and result codes fit into one table.
    // The calls run only in the loop below, and they capture by reference, so the objects above
    // must outlive it.
    std::function<int64_t()> call;
    int64_t expected;
  };
  // What failure looks like depends on the operation: 0 where the result is yes or no, but a
  // non-zero code such as 3, 7, 2 or 1 where 0 would mean success. GetFileTime falls back to the
  // current time instead; 600 * 10000000 is ten minutes in 100-nanosecond units, so a result of 0
  // would fail the comparison.
  const std::vector<Case> cases = {
      {"NewFileEntity", [&] { return int64_t{m.NewFileEntity(Text("a"), 0, Text("")) != nullptr}; }, 0},
      {"AddFile", [&] { return int64_t{m.AddFile(&file)}; }, 3},
      {"EditFileComment", [&] { return int64_t{m.EditFileComment(&file)}; }, 0},
      {"DeleteFile", [&] { return int64_t{m.DeleteFile(&file)}; }, 3},
      {"RenameFile", [&] { return int64_t{m.RenameFile(&file, Text("b"))}; }, 3},
      {"MoveFile", [&] { return int64_t{m.MoveFile(&file, &project)}; }, 3},
      {"EditFileVersionComment", [&] { return int64_t{m.EditFileVersionComment(&version)}; }, 2},
      {"CheckOutFile", [&] { return int64_t{m.CheckOutFile(&file)}; }, 7},
      {"UndoCheckOutFile", [&] { return int64_t{m.UndoCheckOutFile(&file)}; }, 0},
      {"LoadFileVersions", [&] { return int64_t{m.LoadFileVersions(&file)}; }, 0},
      {"GetFileTime is now", [&] { return int64_t{m.GetFileTime(&file) + 600 * 10000000ull > GetCurrentUtcFileTime()}; }, 1},
      {"QueryFileHasLaterLabel", [&] { return int64_t{m.QueryFileHasLaterLabel(&file)}; }, 0},
      {"QueryFileExists", [&] { return int64_t{m.QueryFileExists(kProject, kFile)}; }, 0},
      {"CheckFileProjectAccess", [&] { return int64_t{m.CheckFileProjectAccess(kFile, &value)}; }, 0},
      {"LoadFileRenameData", [&] { return int64_t{m.LoadFileRenameData(&file)}; }, 0},
      {"ListProjectFiles", [&] { return int64_t{m.ListProjectFiles(&project, &times)}; }, 0},
      {"CheckOutProject", [&] { return int64_t{m.CheckOutProject(&project, Text("*.*"), &checkOuts)}; }, 0},
      {"UndoCheckOutProject", [&] { return int64_t{m.UndoCheckOutProject(&project, &undos)}; }, 0},
      {"CollectChangeSetCategories", [&] { return int64_t{m.CollectChangeSetCategories([](CChangeSetCategory*) { return true; })}; }, 0},
      {"FindChangeSetCategoryByPath", [&] { return int64_t{m.FindChangeSetCategoryByPath(Text("a")) != nullptr}; }, 0},
      {"FindChangeSetCategoryById", [&] { return int64_t{m.FindChangeSetCategoryById(1) != nullptr}; }, 0},
      {"EditChangeSetCategory", [&] { return int64_t{m.EditChangeSetCategory(&category, Text("n"), Text("d"))}; }, 2},
      {"DeleteChangeSetCategory", [&] { return int64_t{m.DeleteChangeSetCategory(&category)}; }, 0},
      {"MoveChangeSetCategory", [&] { return int64_t{m.MoveChangeSetCategory(&category, nullptr)}; }, 3},
      {"AddChangeSet", [&] { return int64_t{m.AddChangeSet(&category, std::make_unique<CChangeSet>())}; }, 3},
      {"UpdateChangeSet", [&] { return int64_t{m.UpdateChangeSet(&set, Text("n"), Text("d"))}; }, 2},
      {"DeleteChangeSet", [&] { return int64_t{m.DeleteChangeSet(&set)}; }, 0},
      {"MoveChangeSet", [&] { return int64_t{m.MoveChangeSet(&set, &category)}; }, 3},
      {"FindChangeSetById", [&] { return int64_t{m.FindChangeSetById(1) != nullptr}; }, 0},
      {"ReloadChangeSets", [&] { return int64_t{m.ReloadChangeSets()}; }, 0},
      {"SetActiveChangeSet", [&] { return int64_t{m.SetActiveChangeSet(&set)}; }, 0},
      {"ClearActiveChangeSet", [&] { return int64_t{m.ClearActiveChangeSet()}; }, 0},
      {"PopChangeSetActivity", [&] { return int64_t{m.PopChangeSetActivity()}; }, 0},
      {"MoveActivityToChangeSet", [&] { return int64_t{m.MoveActivityToChangeSet(&activity, &set)}; }, 1},
      {"RecordCheckInProjectActivity", [&] { return int64_t{m.RecordCheckInProjectActivity(&project)}; }, 0},
      {"RecordAddProjectTreeActivity", [&] { return int64_t{m.RecordAddProjectTreeActivity(&project, Text("t"))}; }, 0},
      {"FinishChangeSetActivity", [&] { return int64_t{m.FinishChangeSetActivity()}; }, 0},
      {"AddChangeSetAssociation", [&] { return int64_t{m.AddChangeSetAssociation(&set, &other)}; }, 0},
      {"DeleteChangeSetAssociation", [&] { return int64_t{m.DeleteChangeSetAssociation(&set, &other)}; }, 0},
      {"GetAssociatedChangeSets", [&] { return int64_t{m.GetAssociatedChangeSets(&set, [](CChangeSet*) { return true; })}; }, 0},
      {"ListProjectTreeIds", [&] { return int64_t{m.ListProjectTreeIds(kProject, [](int64_t, bool) {})}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
  // Checked once at the end, so a single request from any of the calls fails the test.
  EXPECT_TRUE(m_peer.GetRequests().empty());
}

}  // namespace
}  // namespace client_test
