/*
 * Derives damaged copies from well-formed requests, sends them and checks that each gets the
 * handler's initial reply. A table holds one good payload per request type with the places of its
 * text counts and other fields; the copies are made by cutting it, by overwriting a text count or
 * by overwriting a field. Each row brings its own reply check, made by Result, Status or Value or
 * written as a lambda. After each row the database is compared with its built state and an
 * ordinary request must still be answered.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EntityTransactionFixture.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using Fixture = CStandardFixtureDatabase;

constexpr size_t kReadme = 0;
constexpr size_t kTodo = 4;

// A request in its good form and the answer every malformed form of it
// gets: each cut of it (but the padding after its last text, which a
// complete text does not need), each text count raised past the payload or
// made negative, and each of the listed fields set to a bad value.
struct MalformedCase {
  const char* name;
  int32_t type;
  Bytes payload;
  // Bytes at the end that may be missing while the request still counts as complete: 2 where the
  // payload ends in a text, otherwise 0. Too small a value here makes the test send a request that
  // is carried out.
  size_t unneededTail;
  // Offsets of the texts' count fields. A text takes 8 bytes besides its characters, so in the add
  // request the first count is at 8, behind the project id, and the second at 8 + 8 + 5 = 21,
  // behind "x.txt".
  std::vector<size_t> texts;
  std::vector<std::pair<size_t, int32_t>> badFields;
  std::function<void(const CTestReply&)> expect;
};

// Writes the lowest byte first, so 3 becomes 03 00 00 00 and -1 becomes four FF bytes. The vector
// is not grown: offset + 4 must not exceed its size.
void SetInt32(Bytes* bytes, size_t offset, int32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    (*bytes)[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
}

// The initial reply of a handler whose result is one int32 at offset of a
// payload of size bytes, the rest zero.
std::function<void(const CTestReply&)> Result(int32_t type, size_t size, size_t offset, int32_t result) {
  // Captures by copy, because the returned function is called long after Result's parameters are
  // gone.
  return [=](const CTestReply& reply) {
    EXPECT_EQ(reply.Type(), type);
    Bytes expected(size, 0);
    SetInt32(&expected, offset, result);
    // Comparing whole payloads also catches a wrong length or a stray value elsewhere. Result(146,
    // 20, 16, 3) expects 20 bytes, all zero but for the 3 at byte 16.
    EXPECT_EQ(reply.payload, expected);
  };
}

std::function<void(const CTestReply&)> Status() {
  return [](const CTestReply& reply) {
    EXPECT_EQ(reply.Type(), kStatusReplyType);
    EXPECT_EQ(reply.payload.at(0), 0);
  };
}

std::function<void(const CTestReply&)> Value() {
  return [](const CTestReply& reply) {
    EXPECT_EQ(reply.Type(), kValueReplyType);
    EXPECT_EQ(reply.Int64At(0), 0);
  };
}

class EntityMalformedTest : public EntityTransactionTest {};

TEST_F(EntityMalformedTest, EveryCutOrOverlongRequestGetsItsInitialReplyAndTheDatabaseStaysAsBuilt) {
  const int64_t alpha = Project(Fixture::kAlpha);
  const int64_t readme = File(kReadme);
  const int64_t version = Fixture().GetFiles()[kReadme].versions[0].id;
  const int64_t label = Fixture().GetLabelId();
  const Bytes ids = CEntityRequests::TwoIds(alpha, readme);
  // Result does not fit here, because the reply carries a time at byte 12 that cannot be known
  // beforehand. The id of -1, the code, the caller and the length are checked one by one instead.
  const auto addFile = [](const CTestReply& reply) {
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kAddFileReply));
    EXPECT_EQ(reply.payload.size(), 28u);
    EXPECT_EQ(reply.Int64At(0), -1);
    EXPECT_EQ(reply.Int32At(8), 3);
    EXPECT_EQ(reply.Int64At(20), kOwner);
  };
  const auto checkOut = [](const CTestReply& reply) {
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kCheckOutFileReply));
    EXPECT_EQ(reply.payload.size(), 12u);
    EXPECT_EQ(reply.Int32At(8), 1);
  };
  // The requests are sent as kOwner, who has the rights, so the expected codes are those of a
  // malformed request: 3 for an add, where a caller without rights gets 2. The check-in's field at
  // 52 is tried with 21 and 19, one off the 20 given to MakeStored. The tree count's field at 8
  // says how many ids follow; one does, so 2 claims more than the payload holds.
  const std::vector<MalformedCase> cases = {
      {"move", 139, CEntityRequests::TwoIds(readme, Project(Fixture::kGamma)), 0, {}, {}, Result(140, 6, 0, 3)},
      {"add", 154, CTestPayload().Int64(alpha).Text("x.txt").Text("c").Bytes(), 2, {8, 21}, {}, addFile},
      {"comment", 156, CTestPayload().Int64(alpha).Int64(readme).Text("c").Bytes(), 2, {16}, {}, Result(157, 4, 0, 2)},
      {"delete", 158, ids, 0, {}, {}, Result(159, 4, 0, 3)},
      {"later label", 167, ids, 0, {}, {}, Status()},
      {"rename", 172, CTestPayload().Int64(alpha).Int64(readme).Text("n.txt").Bytes(), 2, {16}, {},
       Result(173, 4, 0, 3)},
      {"renames", 174, CEntityRequests::TwoIds(0, File(kTodo)), 0, {}, {}, Result(175, 68, 0, 0)},
      {"change time", 178, ids, 0, {}, {}, Result(179, 8, 0, 0)},
      {"file list", 198, CEntityRequests::OneId(alpha), 0, {}, {}, Result(199, 22, 0, 0)},
      {"exists", 310, ids, 0, {}, {}, Status()},
      {"check-in", 160, CEntityRequests::CheckIn(alpha, readme, MakeStored(1, 20), "c"), 0, {56},
       {{52, -1}, {52, 0x7FFFFFFF}, {52, 21}, {52, 19}, {52, 0}}, Result(161, 32, 0, 2)},
      {"version comment", 162, CTestPayload().Int64(alpha).Int64(readme).Int64(version).Text("c").Bytes(), 2, {24},
       {}, Result(163, 4, 0, 2)},
      {"contents", 176, CEntityRequests::GetContent(m_server.GetVersionDataFileNumber(alpha), 0, 100), 0, {},
       {{8, -1}, {8, -0x7FFFFFFF}}, Result(177, 8, 0, 0)},
      {"versions", 180, ids, 0, {}, {}, Result(181, 4, 0, 0)},
      {"check-out", 182, ids, 0, {}, {}, checkOut},
      {"undo check-out", 184, ids, 0, {}, {}, Status()},
      {"project check-out", 200, CTestPayload().Int64(alpha).Text("*.*").Bytes(), 2, {8}, {}, Result(201, 34, 0, 0)},
      {"project undo", 202, CEntityRequests::OneId(alpha), 0, {}, {}, Result(203, 26, 0, 0)},
      {"tree count", 309, CTestPayload().Int64(alpha).Int32(1).Int64(Project(Fixture::kBeta)).Bytes(), 0, {},
       {{8, -1}, {8, 2}, {8, 0x7FFFFFFF}}, Value()},
      {"label", 145, CEntityRequests::CreateLabel(alpha, "L", 1), 2, {24, 33}, {}, Result(146, 20, 16, 3)},
      {"labels", 147, CEntityRequests::OneId(alpha), 0, {}, {}, Result(148, 12, 0, 0)},
      {"delete label", 149, CEntityRequests::TwoIds(alpha, label), 0, {}, {}, Result(150, 4, 0, 3)},
      {"edit label", 151, CTestPayload().Int64(alpha).Int64(label).Text("L").Text("c").Bytes(), 2, {16, 25}, {},
       Result(152, 4, 0, 2)},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops before the first length that counts as complete, since that request would be carried
    // out and change the database. A payload of 16 bytes without a tail is cut at 0 to 15. Adding
    // the tail to length, not subtracting it from the size, keeps the unsigned arithmetic from
    // wrapping.
    for (size_t length = 0; length + c.unneededTail < c.payload.size(); ++length) {
      SCOPED_TRACE("cut at " + std::to_string(length));
      c.expect(Send(c.type, kOwner, Bytes(c.payload.begin(), c.payload.begin() + static_cast<std::ptrdiff_t>(length))));
    }
    for (const size_t text : c.texts) {
      // Measured from the count field itself, so it exceeds what lies behind the count by 4: a
      // count 9 bytes before the end becomes 9 with only 5 bytes after it.
      const int32_t pastTheEnd = static_cast<int32_t>(c.payload.size() - text);
      for (const int32_t count : {pastTheEnd, 0x7FFFFFFF, -1}) {
        SCOPED_TRACE("text at " + std::to_string(text) + " of " + std::to_string(count));
        Bytes bad = c.payload;
        SetInt32(&bad, text, count);
        c.expect(Send(c.type, kOwner, bad));
      }
    }
    for (const auto& [offset, value] : c.badFields) {
      SCOPED_TRACE("field at " + std::to_string(offset) + " = " + std::to_string(value));
      Bytes bad = c.payload;
      SetInt32(&bad, offset, value);
      c.expect(Send(c.type, kOwner, bad));
    }
    // Checked after each row and not once at the end, so a change is reported under the name of
    // the request that made it.
    std::string problem;
    EXPECT_TRUE(m_server.CheckDatabaseAsBuilt(&problem)) << problem;
    EXPECT_EQ(Send(ToWire(ETransactionType::kListProjectFiles), kOwner, CEntityRequests::OneId(alpha)).Int32At(2), 2)
        << "the next request is answered";
  }
}

}  // namespace
