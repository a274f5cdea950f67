/*
 * Checks how a request builder turns a table entry and a list of arguments into a frame, and how
 * it turns the reply into a result. The entries below are made up for the tests and differ in
 * field kinds, argument tests, default result and the use of a database id. Each test sends
 * through the logged-in admin to a scripted peer, then compares the frame the peer received and
 * the value that came back. After the exchanges the manager must hold no context, whether the
 * request was answered, refused or left without a reply.
 */
#include "administration/library/AdminRequestBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AdminScriptedFixture.h"
#include "administration/library/AdminReplyReader.h"
#include "transport/CommGenericReplies.h"

namespace {

using Kind = EAdminArgKind;
using Test = EAdminArgTest;

// Texts vary in length, so only the first has a fixed offset and the later ones follow at the
// cursor. Just the second and third fields carry a test; the last text may be empty, and the first
// test sends it so.
constexpr std::array<CAdminRequestField, 5> kTextFields{{
    {Kind::kInt32, 0},
    {Kind::kInt32, 4, Test::kNotNone},
    {Kind::kText, 8, Test::kNotEmpty},
    {Kind::kText, kAdminAtCursor},
    {Kind::kText, kAdminAtCursor},
}};
// The default result is 4 and not 0, so a request that was never sent can be told from one
// answered with 0. The 98 bytes leave out the texts, whose rooms are added to it.
constexpr CAdminRequestEntry kTexts{"Texts", ToTransactionType(120), ToTransactionType(121), 4, 98, kTextFields};

// The fields end at byte 17, but the entry's 84 bytes less the 66 in front of the payload make 18,
// so a zero byte follows them.
constexpr std::array<CAdminRequestField, 4> kDatabaseFields{{
    {Kind::kInt32, 0},
    {Kind::kInt32, 4},
    {Kind::kInt64, 8},
    {Kind::kByte, 16},
}};
// The closing 2 is the index of the argument that also goes into the frame's header as the
// database id.
constexpr CAdminRequestEntry kDatabase{"Database", ToTransactionType(130), ETransactionType::kStatusReply, 0, 84, kDatabaseFields, 2};

// The second argument goes to the header alone. Its place in the payload stays zero: bytes 4 to
// 15, between the int32 at 0 and the int64 at 16.
constexpr std::array<CAdminRequestField, 3> kHeaderOnlyFields{{
    {Kind::kInt32, 0},
    {Kind::kInt64, kAdminNotWritten, Test::kNotNone},
    {Kind::kInt64, 16},
}};
constexpr CAdminRequestEntry kHeaderOnly{"HeaderOnly", ToTransactionType(140), ETransactionType::kStatusReply, 0, 90, kHeaderOnlyFields, 1};

// The block has no fixed offset because a text precedes it. With the text "n", which takes nine
// bytes after the int32, it starts at byte 13.
constexpr std::array<CAdminRequestField, 3> kBlockFields{{
    {Kind::kInt32, 0},
    {Kind::kText, 4},
    {Kind::kBlock, kAdminAtCursor},
}};
// The -1 picks no argument for the header, whose database id is then expected to be -1.
constexpr CAdminRequestEntry kBlock{"Block", ToTransactionType(150), ToTransactionType(151), 2, 70, kBlockFields, -1, true};

// Without fields the whole frame is 66 bytes, the part in front of the payload that the tests
// subtract from a total.
constexpr CAdminRequestEntry kEmpty{"Empty", ToTransactionType(160), ToTransactionType(161), 0, 66, {}};

// Fills up with zeros, as the room a frame reserves may exceed what its fields use. size must not
// be below the length of bytes, since resize would cut them.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

class AdminRequestBuilderTest : public AdminScriptedTest {
 protected:
  CAdminRequestBuilder Builder() { return CAdminRequestBuilder(*m_admin); }
};

TEST_F(AdminRequestBuilderTest, FramesFollowTheirEntries) {
  LogIn();
  // The lambdas in the table capture these by reference, so they must live until the loop has run
  // them.
  const CCoreString host("host.example");
  const CCoreString display("Display");
  const CCoreString empty;
  const CCoreString name("n");
  const std::vector<uint8_t> block{1, 2, 3, 4, 5};
  // total counts the whole frame, the 66 bytes before the payload included.
  struct Case {
    const char* name;
    const CAdminRequestEntry* entry;
    std::function<int32_t(CAdminRequestBuilder&)> send;
    size_t total;
    std::vector<uint8_t> payload;
    int64_t databaseId;
  };
  const std::vector<Case> cases = {
      {"texts at the cursor, sized by their rooms",
       &kTexts,
       [&](CAdminRequestBuilder& b) {
         return b.Result(kTexts, {CAdminArg::Int32(3), CAdminArg::Int32(1), CAdminArg::Text(host),
                                  CAdminArg::Text(display), CAdminArg::Text(empty)});
       },
       98U + Room("host.example") + Room("Display") + Room(""),
       CTestPayload().Int32(3).Int32(1).Text("host.example").Text("Display").Text("").Bytes(),
       -1},
      {"a database id in the payload and the header",
       &kDatabase,
       [&](CAdminRequestBuilder& b) {
         // The id needs more than 32 bits, with 5 in the upper half and 6 in the lower, so losing
         // or swapping a half would show in the payload or the header.
         return b.Status(kDatabase, {CAdminArg::Int32(1), CAdminArg::Int32(2), CAdminArg::Int64(0x500000006),
                                     CAdminArg::Byte(1)});
       },
       84,
       CTestPayload().Int32(1).Int32(2).Int64(0x500000006).Byte(1).Bytes(),
       0x500000006},
      {"an id only in the header",
       &kHeaderOnly,
       [&](CAdminRequestBuilder& b) {
         return b.Status(kHeaderOnly, {CAdminArg::Int32(9), CAdminArg::Int64(0x700000008), CAdminArg::Int64(-1)});
       },
       90,
       CTestPayload().Int32(9).Int32(0).Int32(0).Int32(0).Int64(-1).Bytes(),
       0x700000008},
      {"a block after a text, counted in the size",
       &kBlock,
       [&](CAdminRequestBuilder& b) {
         return b.Result(kBlock,
                         {CAdminArg::Int32(4), CAdminArg::Text(name), CAdminArg::Block(block.data(), 5)});
       },
       70U + Room("n") + 5,
       CTestPayload().Int32(4).Int32(1).Byte(0).Byte('n').Byte(0).Byte(0).Byte(0).Byte(1).Byte(2).Byte(3).Byte(4).Byte(5).Bytes(),
       -1},
      {"no payload", &kEmpty, [&](CAdminRequestBuilder& b) { return b.Result(kEmpty, {}); }, 66, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // OnlyRequest expects a single request, so those of the case before must go first.
    m_peer.ClearRequests();
    // The peer answers 1, which is the default of none of the entries, so a result of 1 must have
    // been read from the reply.
    m_peer.Answer(ToWire(c.entry->type), {ToWire(c.entry->replyType), CTestPayload().Int32(1).Bytes()});
    CAdminRequestBuilder builder = Builder();
    EXPECT_EQ(c.send(builder), 1);
    const CScriptedRequest request = OnlyRequest();
    EXPECT_EQ(request.frame.Type(), ToWire(c.entry->type));
    EXPECT_EQ(request.frame.payload.size() + 66, c.total);
    // Compares the padding too: bytes no field writes must be zero.
    EXPECT_EQ(request.frame.payload, Padded(c.payload, c.total - 66));
    EXPECT_EQ(request.frame.DatabaseId(), c.databaseId);
    EXPECT_EQ(m_manager->GetContextCount(), 0);
  }
}

TEST_F(AdminRequestBuilderTest, FailedTestsSendNothingAndGiveTheDefault) {
  const CCoreString host("h");
  const CCoreString empty;
  struct Case {
    const char* name;
    bool logIn;
    std::function<int32_t(CAdminRequestBuilder&)> send;
    int32_t expected;
  };
  // The case without a log-in must stay first, because the admin remains connected once a later
  // case has logged in. Its entry has no argument tests, so the missing log-in is all that can
  // stop it.
  const std::vector<Case> cases = {
      {"before the log-in", false,
       [&](CAdminRequestBuilder& b) { return b.Status(kDatabase, {CAdminArg::Int32(1), CAdminArg::Int32(2), CAdminArg::Int64(3), CAdminArg::Byte(0)}); },
       0},
      {"an empty text that must not be", true,
       [&](CAdminRequestBuilder& b) {
         return b.Result(kTexts, {CAdminArg::Int32(1), CAdminArg::Int32(2), CAdminArg::Text(empty),
                                  CAdminArg::Text(host), CAdminArg::Text(host)});
       },
       4},
      {"an int32 of -1 that must not be", true,
       [&](CAdminRequestBuilder& b) {
         return b.Result(kTexts, {CAdminArg::Int32(1), CAdminArg::Int32(-1), CAdminArg::Text(host),
                                  CAdminArg::Text(host), CAdminArg::Text(host)});
       },
       4},
      {"a 64-bit id of -1, -1 that must not be", true,
       [&](CAdminRequestBuilder& b) { return b.Status(kHeaderOnly, {CAdminArg::Int32(1), CAdminArg::Int64(-1), CAdminArg::Int64(2)}); },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.logIn && !m_admin->IsConnected()) LogIn();
    // These answers differ from the defaults, so a request that slipped through would change the
    // result: 1 instead of 0 for kDatabase, 0 instead of 4 for kTexts.
    m_peer.AnswerStatus(ToWire(kDatabase.type), 1);
    m_peer.Answer(ToWire(kTexts.type), {ToWire(kTexts.replyType), CTestPayload().Int32(0).Bytes()});
    CAdminRequestBuilder builder = Builder();
    EXPECT_EQ(c.send(builder), c.expected);
    EXPECT_TRUE(m_peer.GetRequests().empty());
    EXPECT_EQ(m_manager->GetContextCount(), 0);
  }
}

TEST_F(AdminRequestBuilderTest, OnlyTheReplyTypeIsRead) {
  LogIn();
  struct Case {
    const char* name;
    const CAdminRequestEntry* entry;
    std::optional<CScriptedAnswer> answer;
    int32_t expected;
  };
  // 161 is the reply type of kEmpty, whose default is 0. Three bytes are too few for an int32, and
  // a reply of another type is not read even though it holds a valid 1; both give the default.
  const std::vector<Case> cases = {
      {"the result of its reply", &kEmpty, CScriptedAnswer{161, CTestPayload().Int32(17).Bytes()}, 17},
      {"a result reply too short", &kEmpty, CScriptedAnswer{161, {1, 2, 3}}, 0},
      {"a result of another type", &kEmpty, CScriptedAnswer{kStatusReplyType, CTestPayload().Int32(1).Bytes()}, 0},
      {"reply 6", &kEmpty, CScriptedAnswer{kNotHandledReplyType, CTestPayload().Int32(0).Bytes(), false}, 0},
      {"no reply", &kEmpty, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer.has_value()) {
      m_peer.Answer(ToWire(c.entry->type), *c.answer);
    } else {
      m_peer.AnswerNothing(ToWire(c.entry->type));
    }
    CAdminRequestBuilder builder = Builder();
    EXPECT_EQ(Stepped([&] { return builder.Result(*c.entry, {}); }), c.expected);
    EXPECT_EQ(m_manager->GetContextCount(), 0);
  }

  const CCoreString text("x");
  const uint8_t bytes[] = {9};
  auto block = [&](CAdminRequestBuilder& b) {
    return b.Result(kBlock, {CAdminArg::Int32(0), CAdminArg::Text(text), CAdminArg::Block(bytes, 1)});
  };
  // The default of kBlock is 2, so the 0 expected here can only come from the reply.
  m_peer.Answer(ToWire(kBlock.type), {ToWire(kBlock.replyType), CTestPayload().Int32(0).Bytes()});
  CAdminRequestBuilder builder = Builder();
  EXPECT_EQ(block(builder), 0);
  m_peer.AnswerStatus(ToWire(kDatabase.type), 1);
  auto database = [&](CAdminRequestBuilder& b) {
    return b.Status(kDatabase, {CAdminArg::Int32(1), CAdminArg::Int32(2), CAdminArg::Int64(3), CAdminArg::Byte(0)});
  };
  EXPECT_EQ(database(builder), 1);
  // The right type but no payload to read a status from, so the result falls back to 0.
  m_peer.Answer(ToWire(kDatabase.type), {kStatusReplyType, {}});
  EXPECT_EQ(database(builder), 0);
  // The reader runs only for the reply type and its answer is the result.
  int32_t calls = 0;
  // An empty reply is no failure in itself for Exchange; the reader is called and judges it.
  m_peer.Answer(ToWire(kEmpty.type), {ToWire(kEmpty.replyType), {}});
  EXPECT_TRUE(builder.Exchange(kEmpty, {}, [&](const CAdminReplyReader& reply) {
    ++calls;
    return reply.GetSize() == 0;
  }));
  // The type is one off, 162 instead of 161. The reader would return true, so the false shows that
  // it was not asked.
  m_peer.Answer(ToWire(kEmpty.type), {ToWire(kEmpty.replyType) + 1, {}});
  EXPECT_FALSE(builder.Exchange(kEmpty, {}, [&](const CAdminReplyReader&) {
    ++calls;
    return true;
  }));
  // Only the first of the two exchanges reached its reader.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m_manager->GetContextCount(), 0);
}

}  // namespace
