#pragma once
// CAdminRequestBuilder: the one request pattern of every administration
// operation, driven by a table entry per request (CAdminRequestEntry): its
// type, reply type, default result, size rule, argument tests and payload
// layout. An operation names its entry and hands over its arguments; the
// builder guards, allocates, writes, sends, checks the reply's type, lets
// the operation read the reply within its payload (CAdminReplyReader), and
// releases the context on every path. CAdminInterface's request operations
// use it; nothing else needs it.
//
// Size rule: the total frame size is the entry's fixed size, plus room(x)
// (CVLStringManager::GetStoredSize) of every text argument, plus the byte
// count of every block argument.
//
// Payload writer: the entry's fields pair up with the arguments by
// position. Each writes its argument at its payload offset (P+n); a text or
// block whose offset is kAdminAtCursor goes where the text before it left
// the cursor (a text moves it by 8 + n * w, as CVLStringManager writes
// consecutive texts); a field at kAdminNotWritten is not written (an id
// that travels only in the header). Every byte no field writes is zero.
// The header is the allocator's, with the type at byte 0 and, for an entry
// whose headerDatabaseField names an int64 field, that id in header bytes
// 28 to 35 (AllocateDatabaseRequest).
//
// Argument tests, before anything is sent: kNotEmpty refuses an empty text,
// kNotNone an int32 or int64 of -1 (both halves of a 64-bit id).
//
// Texts and blocks are borrowed: they must outlive the call.
//
// Thread safety: as CAdminInterface; a builder belongs to the calling
// thread.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "foundation/CoreString.h"
#include "transport/TransactionTypes.h"

class CAdminInterface;
class CAdminReplyReader;

enum class EAdminArgKind : uint8_t { kByte, kInt32, kInt64, kText, kBlock };
enum class EAdminArgTest : uint8_t { kNone, kNotEmpty, kNotNone };

// The payload offset of a text or block that follows the previous text.
inline constexpr int32_t kAdminAtCursor = -1;
// The offset of an argument that is not written into the payload.
inline constexpr int32_t kAdminNotWritten = -2;

// One argument value of a request. Build with the named constructors.
class CAdminArg {
 public:
  [[nodiscard]] static CAdminArg Byte(uint8_t value) { return CAdminArg(EAdminArgKind::kByte, value); }
  [[nodiscard]] static CAdminArg Int32(int32_t value) { return CAdminArg(EAdminArgKind::kInt32, value); }
  [[nodiscard]] static CAdminArg Int64(int64_t value) { return CAdminArg(EAdminArgKind::kInt64, value); }
  // text is borrowed.
  [[nodiscard]] static CAdminArg Text(const CCoreString& text);
  // size bytes at bytes, borrowed; null bytes with size 0 is an empty block.
  [[nodiscard]] static CAdminArg Block(const uint8_t* bytes, int64_t size);

  [[nodiscard]] EAdminArgKind GetKind() const { return m_kind; }
  [[nodiscard]] int64_t GetNumber() const { return m_number; }
  // Null unless a text.
  [[nodiscard]] const CCoreString* GetText() const { return m_text; }
  [[nodiscard]] const uint8_t* GetBytes() const { return m_bytes; }
  [[nodiscard]] int64_t GetSize() const { return m_size; }

 private:
  CAdminArg(EAdminArgKind kind, int64_t number) : m_kind(kind), m_number(number) {}

  EAdminArgKind m_kind;
  int64_t m_number = 0;
  const CCoreString* m_text = nullptr;
  const uint8_t* m_bytes = nullptr;
  int64_t m_size = 0;
};

// Where one argument goes and how it is tested.
struct CAdminRequestField {
  EAdminArgKind kind;
  int32_t offset;
  EAdminArgTest test = EAdminArgTest::kNone;
};

// One row of a request table. Entries are constexpr data of the file that
// holds the operations.
struct CAdminRequestEntry {
  // The request's own name (`RemoveDatabase`), for traces.
  const char* name;
  ETransactionType type;
  // StatusReply for requests answered by the status reply.
  ETransactionType replyType;
  // What the operation gives when nothing fitting came back.
  int32_t defaultResult;
  // The frame size without the rooms of the texts and the blocks.
  int32_t fixedSize;
  std::span<const CAdminRequestField> fields;
  // Index of the int64 field whose value goes into the header; -1 none.
  int32_t headerDatabaseField = -1;
  // The frame carries a password: sent with SendSecretAndWait.
  bool secret = false;
};

// Every request row of the library's operations, each once, for tests
// that compare the protocol's tables. The rows are constant data.
[[nodiscard]] std::vector<const CAdminRequestEntry*> GetAdminRequestEntries();

class CAdminRequestBuilder {
 public:
  using Args = std::initializer_list<CAdminArg>;
  // Reads a reply of the entry's reply type; its result is Exchange's.
  using Reader = std::function<bool(const CAdminReplyReader& reply)>;

  explicit CAdminRequestBuilder(CAdminInterface& admin) : m_admin(admin) {}

  // The frame size the entry's rule gives for args (no tests applied).
  [[nodiscard]] static int64_t FrameSize(const CAdminRequestEntry& entry, Args args);
  // Whether args pass the entry's tests (kinds matching, counts equal).
  [[nodiscard]] static bool PassesTests(const CAdminRequestEntry& entry, Args args);

  // Steps 1 to 3: the frame, ready to send, owned by the caller until sent.
  // Null, nothing allocated, when a test fails, the interface is not
  // logged in, or no frame can be had.
  [[nodiscard]] uint8_t* Build(const CAdminRequestEntry& entry, Args args);
  // Steps 1 to 7: read's result for a reply of the entry's reply type;
  // false when nothing was sent, no reply came, or it had another type.
  // read runs at most once, on this thread, before the release.
  [[nodiscard]] bool Exchange(const CAdminRequestEntry& entry, Args args, const Reader& read);
  // A status request: the P+0 byte of StatusReply; the entry's default when
  // nothing or nothing fitting came.
  [[nodiscard]] int32_t Status(const CAdminRequestEntry& entry, Args args);
  // A result request: the int32 at P+0 of the reply; the entry's default
  // when nothing fitting came or the reply is too short to hold it.
  [[nodiscard]] int32_t Result(const CAdminRequestEntry& entry, Args args);

 private:
  CAdminInterface& m_admin;
};
