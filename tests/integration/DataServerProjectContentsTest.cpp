// The project contents reply (116) read back by a reader of its own, built
// from the reply's layout, and compared with what a copy of the fixture
// database holds, opened beside the server.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ProjectTestServer.h"
#include "ProjectWire.h"
#include "foundation/CoreList.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "support/TemporaryFolder.h"
#include "transport/TransactionTypes.h"

namespace {

using namespace project_wire;
using Fixture = CStandardFixtureDatabase;

constexpr int64_t kFull = 8001;
constexpr int64_t kCreator = Fixture::kUserId;
// The request carries one flag byte for each kind and the reply header one count and one offset of
// four bytes each, so the header takes 4 + 7 * 8 = 60 bytes.
constexpr int32_t kKinds = 7;

// A null buffer becomes the empty string, because building a std::string from a null pointer is
// undefined.
std::string Narrow(CCoreString text) {
  const char* buffer = text.GetBuffer();
  return buffer != nullptr ? std::string(buffer) : std::string();
}

// --- the reader -------------------------------------------------------------------------------

struct Element {
  // The fixed bytes exactly as they came, compared whole, so a difference in a field no test names
  // still shows.
  Bytes record;
  std::vector<std::string> texts;
};
// Derives from Element so that ReadPiece can fill its fixed part and ExpectSame can compare it.
// The three lists are read and compared separately.
struct FileElement : Element {
  std::vector<Element> versions;
  std::vector<Element> renames;
  std::vector<Element> moves;
};
// Filled from the wire by ContentsReader and from the database by Oracle::Expected. Expected
// leaves blockLength, counts and offsets at zero, so only the reply's side of these may be
// consulted.
struct Contents {
  int32_t blockLength = 0;
  int32_t counts[kKinds] = {};
  int32_t offsets[kKinds] = {};
  std::vector<Element> kinds[kKinds];  // kind 1 in files
  std::vector<FileElement> files;
};

class ContentsReader {
 public:
  // Keeps a reference, not a copy: the payload must outlive the reader. Load meets this by reading
  // while its reply is still in scope.
  explicit ContentsReader(const Bytes& payload) : m_payload(payload) {}

  // Every element in its place and nothing after the last: true; else
  // false with *problem.
  bool Read(Contents* contents, std::string* problem) {
    // Must come first, since the header fields below are read without further bounds checks.
    if (m_payload.size() < 60) return Fail(problem, "shorter than its header");
    contents->blockLength = Int32(m_payload, 0);
    // The length leaves out its own four bytes: a payload of 60 bytes announces 56.
    if (static_cast<size_t>(contents->blockLength) + 4 != m_payload.size()) {
      return Fail(problem, "L is not the payload's length less 4");
    }
    for (int32_t k = 0; k < kKinds; ++k) {
      // Count and offset alternate after the length. Kind 0 has them at 4 and 8, kind 6 at 52 and
      // 56, which ends the header at 60.
      contents->counts[k] = Int32(m_payload, 4 + 8 * static_cast<size_t>(k));
      contents->offsets[k] = Int32(m_payload, 8 + 8 * static_cast<size_t>(k));
    }
    m_position = 60;
    for (int32_t k = 0; k < kKinds; ++k) {
      // Offsets count from the end of the header, not from the start of the payload. The test also
      // runs for empty kinds: if kind 0 takes 160 bytes and kind 1 is empty, kinds 1 and 2 must
      // both announce 160.
      if (m_position != 60 + static_cast<size_t>(contents->offsets[k])) {
        return Fail(problem, "kind " + std::to_string(k) + " does not start at its offset");
      }
      // A negative count reads nothing here. ExpectSameContents still notices it, as the count
      // turned into size_t cannot equal the expected size.
      for (int32_t i = 0; i < contents->counts[k]; ++i) {
        // Files go their own way because three counted lists follow their fixed part and texts;
        // the other kinds are a single piece.
        const bool read = k == 1 ? ReadFile(&contents->files) : ReadElement(k, &contents->kinds[k]);
        if (!read) return Fail(problem, "element " + std::to_string(i) + " of kind " + std::to_string(k));
      }
    }
    // Fail returns false, so the right side both records the problem and supplies the result.
    return m_position == m_payload.size() || Fail(problem, "bytes after the last element");
  }

 private:
  // Indexed by kind. Files are read by ReadFile with its own 106 and 2, so a change to their
  // layout has to be made there. The sizes for kinds 3 and 4 also appear there, for a file's
  // renames and moves.
  static constexpr size_t kFixed[kKinds] = {144, 106, 58, 56, 76, 84, 112};
  static constexpr size_t kTexts[kKinds] = {2, 2, 3, 1, 0, 0, 1};

  static bool Fail(std::string* problem, const std::string& what) {
    *problem = what;
    return false;
  }

  // fixed bytes, then texts one after another; the cursor moves past the
  // reserved sizes.
  bool ReadPiece(size_t fixed, size_t texts, Element* element) {
    // Tested before the copy, so that the iterators below never pass the payload's end. The cursor
    // is still unmoved when this fails.
    if (m_position + fixed > m_payload.size()) return false;
    element->record.assign(m_payload.begin() + static_cast<std::ptrdiff_t>(m_position),
                           m_payload.begin() + static_cast<std::ptrdiff_t>(m_position + fixed));
    // Two measures run side by side: at steps by each text's span to find the next text, while
    // reserved adds up what the cursor must skip afterwards. They come from separate fields of
    // TextAt, so one must not be used for the other.
    size_t at = m_position + fixed;
    size_t reserved = 0;
    for (size_t t = 0; t < texts; ++t) {
      const Text text = TextAt(m_payload, at);
      if (!text.ok) return false;
      element->texts.push_back(text.text);
      at += text.span;
      reserved += text.reserved;
    }
    m_position += fixed + reserved;
    // Each text was found readable, but the sum of the reserved sizes can still lead past the end,
    // which is caught here before the next piece is read.
    return m_position <= m_payload.size();
  }

  // The element joins the list only after a complete read, so a failed piece leaves no half-filled
  // entry behind.
  bool ReadElement(int32_t kind, std::vector<Element>* elements) {
    Element element;
    if (!ReadPiece(kFixed[kind], kTexts[kind], &element)) return false;
    elements->push_back(std::move(element));
    return true;
  }

  bool ReadCount(int32_t* count) {
    // Needed because Int32 is about to read four bytes at the cursor, and a file may be cut off
    // right before one of its counts.
    if (m_position + 4 > m_payload.size()) return false;
    *count = Int32(m_payload, m_position);
    m_position += 4;
    return *count >= 0;
  }

  // Reads the file's piece, then versions, renames and moves in that order, each list behind its
  // own count. The counts are present even when zero, so a file without any entries still has 12
  // bytes after its texts.
  bool ReadFile(std::vector<FileElement>* files) {
    FileElement file;
    if (!ReadPiece(106, 2, &file)) return false;
    int32_t count = 0;
    if (!ReadCount(&count)) return false;
    for (int32_t i = 0; i < count; ++i) {
      Element version;
      // The two texts are the version's comment and the name of its user, in the order
      // Oracle::Expected lists them.
      if (!ReadPiece(92, 2, &version)) return false;
      file.versions.push_back(std::move(version));
    }
    if (!ReadCount(&count)) return false;
    for (int32_t i = 0; i < count; ++i) {
      Element rename;
      if (!ReadPiece(56, 1, &rename)) return false;
      file.renames.push_back(std::move(rename));
    }
    if (!ReadCount(&count)) return false;
    for (int32_t i = 0; i < count; ++i) {
      Element move;
      // A move has no text, so the cursor advances by exactly 76 bytes.
      if (!ReadPiece(76, 0, &move)) return false;
      file.moves.push_back(std::move(move));
    }
    files->push_back(std::move(file));
    return true;
  }

  const Bytes& m_payload;
  size_t m_position = 0;
};

// --- what the database holds ------------------------------------------------------------------

template <typename Record>
Bytes Encoded(const Record& record) {
  // Works for any record type with a nested Image and an Encode that returns it. Copying into
  // Bytes gives records of different sizes one type to compare.
  const typename Record::Image image = record.Encode();
  return Bytes(image.begin(), image.end());
}

// A copy of the fixture database opened beside the server, read with the
// storage engine's own lists.
class Oracle {
 public:
  // The copy goes into the oracle's own folder, so the server and the oracle do not open the same
  // files.
  bool Open(std::string* problem) {
    if (!CDatabaseServerHarness::CopyFixture(m_folder.GetPath(), problem)) return false;
    // The comma expression stores the message and then yields false, so a failed open both
    // explains itself and fails the call.
    return m_database.OpenDatabase(m_folder.GetPathString()) || (*problem = "the copy does not open", false);
  }
  ~Oracle() { m_database.CloseDatabase(); }

  // Runs one of the database's list calls and copies the ids out. The callable gets the database,
  // the parent id and the list to fill, and returns false on failure. Since the result is a plain
  // vector, callers can run further lists inside their loops without touching an open iteration.
  template <typename List>
  std::vector<int64_t> Ids(List list, int64_t parent) {
    CCoreList ids;
    // Has to precede the list call: the loop below reads each payload as an int64_t.
    ids.UseInt64Values();
    std::vector<int64_t> result;
    // A failed list looks the same as an empty one; it shows up in a test only when the reply does
    // hold elements.
    if (!list(m_database, parent, ids)) return result;
    for (void* payload = ids.IterFirst(); payload != nullptr; payload = ids.IterNext()) {
      result.push_back(*static_cast<const int64_t*>(payload));
    }
    ids.IterEnd();
    return result;
  }

  // The elements of kind k of the project as the reply must carry them;
  // userName gives the name of a user id.
  Contents Expected(int64_t project, const uint8_t* flags, const std::function<std::string(int64_t)>& userName) {
    Contents expected;
    CCoreDBDataManager& db = m_database;
    // Any nonzero flag asks for its kind; the value itself is not looked at.
    if (flags[0] != 0) {
      for (const int64_t id : Ids([](CCoreDBDataManager& d, int64_t p, CCoreList& l) { return d.ListSubprojectIds(p, l); }, project)) {
        CCoreDBProjectRecord record;
        CCoreString name;
        CCoreString description;
        // A child whose record or texts cannot be read is left out, not expected as an empty
        // element.
        if (!db.GetProjectAndTexts(id, &record, &name, &description)) continue;
        Element element{Encoded(record), {Narrow(name), Narrow(description)}};
        // Pads the record to the reply's 144 bytes. The lines below fill 118 to 122 and the rest
        // stays zero, including the caller's level at 124. The result therefore fits only a caller
        // whose level is 0, such as kFull.
        element.record.resize(144, 0);
        element.record[118] = db.IsBranchBase(id) ? 1 : 0;
        element.record[119] = db.IsBranch(id) ? 1 : 0;
        // Bytes 120 and 121 are asked for only when the project is a branch or the base of one;
        // for other projects they are expected to be zero. Byte 122 below does not depend on this.
        if (element.record[118] != 0 || element.record[119] != 0) {
          element.record[120] = db.CanUndoLastMerge(id) ? 1 : 0;
          element.record[121] = db.QueryProjectBranchState(id) ? 1 : 0;
        }
        element.record[122] = db.HasBranchRecords(id) ? 1 : 0;
        expected.kinds[0].push_back(std::move(element));
      }
    }
    if (flags[1] != 0) {
      for (const int64_t id : Ids([](CCoreDBDataManager& d, int64_t p, CCoreList& l) { return d.ListFileIds(p, l); }, project)) {
        CCoreDBFileRecord record;
        CCoreString name;
        CCoreString description;
        if (!db.GetFileAndTexts(id, &record, &name, &description)) continue;
        FileElement file;
        file.record = Encoded(record);
        file.texts = {Narrow(name), Narrow(description)};
        for (const int64_t v : Ids([](CCoreDBDataManager& d, int64_t p, CCoreList& l) { return d.ListFileVersionIds(p, l); }, id)) {
          CCoreDBFileVersionRecord version;
          CCoreString comment;
          if (db.GetFileVersionAndComment(v, &version, &comment)) {
            // The record stores just the user's id. The name is supplied by the caller's function,
            // because it depends on which users the server has been told of.
            file.versions.push_back({Encoded(version), {Narrow(comment), userName(version.userId)}});
          }
        }
        file.renames = Renames(id);
        file.moves = Moves(id);
        expected.files.push_back(std::move(file));
      }
    }
    if (flags[2] != 0) {
      for (const int64_t id : Ids([](CCoreDBDataManager& d, int64_t p, CCoreList& l) { return d.ListLabelIds(p, l); }, project)) {
        CCoreDBLabelRecord label;
        CCoreString name;
        CCoreString description;
        if (db.GetLabelAndTexts(id, &label, &name, &description)) {
          expected.kinds[2].push_back({Encoded(label), {Narrow(name), Narrow(description), userName(label.userId)}});
        }
      }
    }
    // The same helpers serve a project and a file, because renames and moves are listed by the id
    // of the entity they belong to.
    if (flags[3] != 0) expected.kinds[3] = Renames(project);
    if (flags[4] != 0) expected.kinds[4] = Moves(project);
    if (flags[5] != 0) {
      for (const int64_t id : Ids([](CCoreDBDataManager& d, int64_t p, CCoreList& l) { return d.ListBranchIds(p, l); }, project)) {
        CCoreDBBranchRecord branch;
        if (db.ReadBranchRecord(id, &branch)) expected.kinds[5].push_back({Encoded(branch), {}});
      }
    }
    if (flags[6] != 0) {
      for (const int64_t id : Ids([](CCoreDBDataManager& d, int64_t p, CCoreList& l) { return d.ListMergeIds(p, l); }, project)) {
        CCoreDBMergeRecord merge;
        CCoreString description;
        if (!db.ReadMergeRecord(id, &merge)) continue;
        // An id of -1 means the merge has no description. The element still gets one text, the
        // empty one, because the layout gives kind 6 a text in every case.
        if (merge.descriptionTextId != -1) (void)db.GetText(merge.descriptionTextId, &description);
        expected.kinds[6].push_back({Encoded(merge), {Narrow(description)}});
      }
    }
    return expected;
  }

  CCoreDBDataManager& Database() { return m_database; }

 private:
  std::vector<Element> Renames(int64_t entity) {
    std::vector<Element> renames;
    for (const int64_t id : Ids([](CCoreDBDataManager& d, int64_t p, CCoreList& l) { return d.ListRenameIds(p, l); }, entity)) {
      CCoreDBRenameRecord rename;
      CCoreString name;
      if (m_database.GetRenameAndName(id, &rename, &name)) renames.push_back({Encoded(rename), {Narrow(name)}});
    }
    return renames;
  }
  std::vector<Element> Moves(int64_t entity) {
    std::vector<Element> moves;
    for (const int64_t id : Ids([](CCoreDBDataManager& d, int64_t p, CCoreList& l) { return d.ListMoveIds(p, l); }, entity)) {
      CCoreDBMoveRecord move;
      if (m_database.ReadMoveRecord(id, &move)) moves.push_back({Encoded(move), {}});
    }
    return moves;
  }

  // Declared before the database so that it is destroyed after it: members go in reverse order,
  // and the destructor body has closed the database by then.
  CTemporaryFolder m_folder{"ds4-oracle"};
  CCoreDBDataManager m_database;
};

// Takes the base type, so for a file it compares only the fixed part and its two texts. Both
// checks are nonfatal, so a wrong record does not hide wrong texts.
void ExpectSame(const Element& actual, const Element& expected) {
  EXPECT_EQ(actual.record, expected.record);
  EXPECT_EQ(actual.texts, expected.texts);
}

// Order counts: elements are compared index by index, so the reply must list them as the
// database's lists do. A fatal check here leaves only this function, so the caller has to wrap the
// call to stop as well.
void ExpectSameContents(const Contents& actual, const Contents& expected) {
  for (int32_t k = 0; k < kKinds; ++k) {
    SCOPED_TRACE("kind " + std::to_string(k));
    const size_t count = k == 1 ? expected.files.size() : expected.kinds[k].size();
    // Compares the count from the reply's header, and ends the function on a mismatch before the
    // lists are indexed.
    ASSERT_EQ(static_cast<size_t>(actual.counts[k]), count);
    // The condition on k skips the loop for files, whose lists need the deeper comparison further
    // down.
    for (size_t i = 0; k != 1 && i < count; ++i) ExpectSame(actual.kinds[k][i], expected.kinds[k][i]);
  }
  for (size_t i = 0; i < expected.files.size(); ++i) {
    SCOPED_TRACE("file " + expected.files[i].texts[0]);
    const FileElement& file = actual.files[i];
    ExpectSame(file, expected.files[i]);
    ASSERT_EQ(file.versions.size(), expected.files[i].versions.size());
    for (size_t v = 0; v < file.versions.size(); ++v) ExpectSame(file.versions[v], expected.files[i].versions[v]);
    ASSERT_EQ(file.renames.size(), expected.files[i].renames.size());
    for (size_t r = 0; r < file.renames.size(); ++r) ExpectSame(file.renames[r], expected.files[i].renames[r]);
    ASSERT_EQ(file.moves.size(), expected.files[i].moves.size());
    for (size_t m = 0; m < file.moves.size(); ++m) ExpectSame(file.moves[m], expected.files[i].moves[m]);
  }
}

class ProjectContentsTest : public ::testing::Test {
 protected:
  // Runs anew for each test with a new server and oracle, so users announced in one test are
  // unknown in the next. A fatal failure here keeps the test body from running.
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(m_server.Start(&problem)) << problem;
    ASSERT_TRUE(m_oracle.Open(&problem)) << problem;
    m_server.Announce(kFull, "full");
  }

  // Always 15 bytes: eight for the project id and one for each kind's flag.
  static Bytes Request(int64_t project, const uint8_t* flags) {
    CTestPayload payload;
    payload.Int64(project);
    for (int32_t k = 0; k < kKinds; ++k) payload.Byte(flags[k]);
    return payload.Bytes();
  }

  // The reply read back; fails the test when the reader finds a fault.
  Contents Load(int64_t project, const uint8_t* flags, int64_t user = kFull) {
    // The checks in this function are EXPECTs because the fatal ones need a function returning
    // void. After a failure the test goes on with whatever was read.
    const CTestReply reply =
        m_server.Send(ToWire(ETransactionType::kGetProjectContents), user, Request(project, flags));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetProjectContentsReply));
    Contents contents;
    std::string problem;
    EXPECT_TRUE(ContentsReader(reply.payload).Read(&contents, &problem)) << problem;
    return contents;
  }

  static std::vector<int64_t> AllProjects() {
    std::vector<int64_t> ids;
    for (const Fixture::Project& project : CProjectTestServer::Fixture().GetProjects()) ids.push_back(project.id);
    // The deleted project's id is asked for as well; what the reply must hold for it is again
    // decided by the oracle's lists.
    ids.push_back(CProjectTestServer::Fixture().GetDeletedProjectId());
    return ids;
  }

  CProjectTestServer m_server;
  Oracle m_oracle;
};

TEST_F(ProjectContentsTest, NoFlagsGiveTheBareHeader) {
  const uint8_t none[kKinds] = {};
  const CTestReply reply = m_server.Send(ToWire(ETransactionType::kGetProjectContents), kFull,
                                         Request(CProjectTestServer::Fixture().GetProjectId(Fixture::kAlpha), none));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetProjectContentsReply));
  ASSERT_EQ(reply.payload.size(), 60u);
  EXPECT_EQ(reply.Int32At(0), 56);
  // The range runs from byte 4 up to, not including, byte 60. The offsets are zero too, since they
  // count from the header's end.
  EXPECT_TRUE(AllZero(reply.payload, 4, 60));
}

TEST_F(ProjectContentsTest, EveryCombinationOfKindsCarriesExactlyTheProjectsElements) {
  const auto userName = [](int64_t) { return std::string(); };
  for (const int64_t project : AllProjects()) {
    // Seven flags give 128 combinations for each project.
    for (int32_t mask = 0; mask < (1 << kKinds); ++mask) {
      uint8_t flags[kKinds];
      // Each requested kind gets a different nonzero value, so the server must treat any of them
      // as set. Mask 5, for example, sends 1, 0, 3, 0, 0, 0, 0.
      for (int32_t k = 0; k < kKinds; ++k) flags[k] = (mask >> k) & 1 ? static_cast<uint8_t>(1 + k) : 0;
      SCOPED_TRACE("project " + std::to_string(project) + ", kinds " + std::to_string(mask));
      const Contents contents = Load(project, flags);
      // The unrequested kinds are empty and keep the running offset.
      for (int32_t k = 0; k < kKinds; ++k) {
        if (flags[k] == 0) {
          EXPECT_EQ(contents.counts[k], 0);
        }
      }
      ASSERT_NO_FATAL_FAILURE(ExpectSameContents(contents, m_oracle.Expected(project, flags, userName)));
      // Nonfatal differences do not stop the loops by themselves; without this, one fault would be
      // reported again for many of the remaining combinations.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(ProjectContentsTest, TheFixtureIsWhatTheContentsShow) {
  const Fixture& fixture = CProjectTestServer::Fixture();
  // Without this announcement the names in versions and labels would be empty, and the comparisons
  // with "fixture user" below would fail.
  m_server.Announce(kCreator, "fixture user");
  const uint8_t all[kKinds] = {1, 1, 1, 1, 1, 1, 1};
  // The expected values from here on come from the fixture's own description and literals, not
  // from the oracle, so a mistake in the storage lists would show here.
  const Contents alpha = Load(fixture.GetProjectId(Fixture::kAlpha), all);
  ASSERT_EQ(alpha.kinds[0].size(), 1u);
  EXPECT_EQ(alpha.kinds[0][0].texts, (std::vector<std::string>{"Beta", "a subproject of Alpha"}));
  EXPECT_EQ(Int32(alpha.kinds[0][0].record, 124), 0) << "the caller's level";
  ASSERT_EQ(alpha.files.size(), 2u);
  for (const FileElement& file : alpha.files) {
    const Fixture::File* expected = nullptr;
    for (const Fixture::File& candidate : fixture.GetFiles()) {
      // Files are matched by the id at byte 8 of their record, so their order in the reply does
      // not matter here. The versions within a file are compared in order.
      if (candidate.id == Int64(file.record, 8)) expected = &candidate;
    }
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(file.texts[0], expected->name);
    ASSERT_EQ(file.versions.size(), expected->versions.size());
    for (size_t v = 0; v < file.versions.size(); ++v) {
      EXPECT_EQ(Int64(file.versions[v].record, 8), expected->versions[v].id);
      EXPECT_EQ(file.versions[v].texts, (std::vector<std::string>{expected->versions[v].comment, "fixture user"}));
    }
    EXPECT_TRUE(file.renames.empty());
    EXPECT_TRUE(file.moves.empty());
  }
  ASSERT_EQ(alpha.kinds[2].size(), 1u);
  EXPECT_EQ(Int64(alpha.kinds[2][0].record, 8), fixture.GetLabelId());
  EXPECT_EQ(alpha.kinds[2][0].texts[0], "Release 1.0");
  EXPECT_EQ(alpha.kinds[2][0].texts[2], "fixture user");
  ASSERT_EQ(alpha.kinds[5].size(), 1u);
  EXPECT_EQ(Int64(alpha.kinds[5][0].record, 8), fixture.GetBaseBranchRecordId());
  ASSERT_EQ(alpha.kinds[6].size(), 1u);
  EXPECT_EQ(Int64(alpha.kinds[6][0].record, 8), fixture.GetSecondMergeRecordId());
  EXPECT_EQ(alpha.kinds[6][0].texts[0], "Delta merged back into Alpha");

  const Contents epsilon = Load(fixture.GetProjectId(Fixture::kEpsilon), all);
  ASSERT_EQ(epsilon.kinds[3].size(), 1u);
  EXPECT_EQ(Int64(epsilon.kinds[3][0].record, 8), fixture.GetProjectRenameRecordId());
  EXPECT_EQ(epsilon.kinds[3][0].texts[0], "Epsilon draft");
  // The checks inside the loop run only for a matching file. These two flags make the test fail if
  // either file is absent, when the loop alone would pass silently.
  bool sawRenamedFile = false;
  bool sawEmptyFile = false;
  for (const FileElement& file : epsilon.files) {
    if (file.texts[0] == "todo.txt") {
      sawRenamedFile = true;
      ASSERT_EQ(file.renames.size(), 1u);
      EXPECT_EQ(Int64(file.renames[0].record, 8), fixture.GetFileRenameRecordId());
      EXPECT_EQ(file.renames[0].texts[0], "todo draft.txt");
    }
    if (Int64(file.record, 8) == fixture.GetTreeMergeTargetFileId()) {
      sawEmptyFile = true;
      EXPECT_TRUE(file.versions.empty() && file.renames.empty() && file.moves.empty()) << "three zero counts";
    }
  }
  EXPECT_TRUE(sawRenamedFile);
  EXPECT_TRUE(sawEmptyFile);
}

TEST_F(ProjectContentsTest, AnUnknownUserNameIsEmptyAndAChildTheUserMayNotReadIsLeftOut) {
  const Fixture& fixture = CProjectTestServer::Fixture();
  const int64_t gamma = fixture.GetProjectId(Fixture::kGamma);
  const int64_t theta = fixture.GetProjectId(Fixture::kTheta);
  const uint8_t all[kKinds] = {1, 1, 1, 1, 1, 1, 1};
  // The fixture's user is not known to this server.
  const Contents alpha = Load(fixture.GetProjectId(Fixture::kAlpha), all);
  ASSERT_FALSE(alpha.files.empty());
  EXPECT_EQ(alpha.files[0].versions.at(0).texts[1], "");
  EXPECT_EQ(alpha.kinds[2].at(0).texts[2], "");

  constexpr int64_t kLimited = 8401;
  // Level 3 is no access. The user may still load Gamma, but its child Theta must be missing from
  // the subprojects.
  m_server.Announce(kLimited, "limited", CProjectTestServer::kUnlisted, {{theta, 3}});
  EXPECT_TRUE(Load(gamma, all, kLimited).kinds[0].empty());
  // Announcing the same user again with level 2 brings Theta back, now with that level at byte 124
  // of its record.
  m_server.Announce(kLimited, "limited", CProjectTestServer::kUnlisted, {{theta, 2}});
  const Contents readOnly = Load(gamma, all, kLimited);
  ASSERT_EQ(readOnly.kinds[0].size(), 1u);
  EXPECT_EQ(Int32(readOnly.kinds[0][0].record, 124), 2);

  m_server.Announce(kLimited, "limited", CProjectTestServer::kUnlisted, {{gamma, 3}});
  // Sent without Load, whose reader would reject the reply. A refusal is 60 zero bytes including
  // the length, whereas an allowed but empty reply announces 56 there.
  const CTestReply denied = m_server.Send(ToWire(ETransactionType::kGetProjectContents), kLimited, Request(gamma, all));
  ASSERT_EQ(denied.payload.size(), 60u);
  EXPECT_TRUE(AllZero(denied.payload, 0, 60));
  const CTestReply unknownUser =
      m_server.Send(ToWire(ETransactionType::kGetProjectContents), 9999, Request(gamma, all));
  ASSERT_EQ(unknownUser.payload.size(), 60u);
  EXPECT_TRUE(AllZero(unknownUser.payload, 0, 60));
}

}  // namespace
