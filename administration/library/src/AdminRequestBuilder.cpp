/*
 * Turns a table entry and a list of arguments into a request frame, sends it and hands the reply
 * to a reader. Build tests the arguments, then sizes, allocates and fills the frame; Exchange
 * sends it and runs the reader only on a reply of the entry's type; Status and Result wrap
 * Exchange for replies read as a single code. Arguments and entry fields are matched by position,
 * so their order and kinds must agree. Texts and blocks are held by pointer and have to outlive
 * the call.
 */
#include "administration/library/AdminRequestBuilder.h"

#include <cassert>
#include <cstring>
#include <limits>

#include "administration/library/AdminInterface.h"
#include "administration/library/AdminReplyReader.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommTransactionContext.h"

#include "AdminRequestRows.h"

namespace {

constexpr int64_t kTextSpanFixed = 8;

int64_t WidthOf(EAdminArgKind kind) {
  switch (kind) {
    case EAdminArgKind::kByte:
      return 1;
    case EAdminArgKind::kInt32:
      return 4;
    case EAdminArgKind::kInt64:
      return 8;
    // The length of these two comes from the argument itself, so the kind alone gives no width.
    case EAdminArgKind::kText:
    case EAdminArgKind::kBlock:
      return 0;
  }
  return 0;
}

// What a text moves the writer's cursor by.
int64_t TextSpan(const CCoreString& text) {
  // The same step as CAdminReplyReader::ReadText makes: 5 characters move the cursor by 13 when
  // narrow and by 18 when wide.
  const int64_t unit = text.IsWide() ? 2 : 1;
  return kTextSpanFixed + int64_t{text.GetLength()} * unit;
}

bool Fits(int64_t offset, int64_t count, int64_t payloadSize) {
  return offset >= 0 && count >= 0 && offset <= payloadSize && count <= payloadSize - offset;
}

// Writes every field into the zeroed payload; false when an entry places a
// field outside its own frame (a fault of the table, not of the data).
bool WritePayload(const CAdminRequestEntry& entry, CAdminRequestBuilder::Args args, uint8_t* frame,
                  int64_t payloadSize) {
  uint8_t* payload = frame + kCommFrameHeaderSize;
  int64_t cursor = 0;
  size_t index = 0;
  for (const CAdminArg& arg : args) {
    const CAdminRequestField& field = entry.fields[index++];
    // The index has already moved on, so a field that is not written still uses up its argument
    // and the later pairs stay matched.
    if (field.offset == kAdminNotWritten) continue;
    // Only texts move the cursor. A text at a fixed offset sets it too, so texts marked
    // kAdminAtCursor after it follow on from there; a block placed at the cursor leaves it where
    // it is.
    const int64_t at = field.offset == kAdminAtCursor ? cursor : field.offset;
    switch (arg.GetKind()) {
      case EAdminArgKind::kByte:
      case EAdminArgKind::kInt32:
      case EAdminArgKind::kInt64: {
        // Numbers need a fixed offset; one placed at the cursor is refused as a fault of the
        // entry.
        if (field.offset == kAdminAtCursor || !Fits(at, WidthOf(arg.GetKind()), payloadSize)) return false;
        const auto offset = static_cast<int32_t>(at);
        if (arg.GetKind() == EAdminArgKind::kByte) payload[offset] = static_cast<uint8_t>(arg.GetNumber());
        if (arg.GetKind() == EAdminArgKind::kInt32) SetFrameInt32(payload, offset, static_cast<int32_t>(arg.GetNumber()));
        if (arg.GetKind() == EAdminArgKind::kInt64) SetFrameInt64(payload, offset, arg.GetNumber());
        break;
      }
      case EAdminArgKind::kText: {
        const CCoreString& text = *arg.GetText();
        // The stored size is checked before writing because SetBuffer is given no end here.
        if (!Fits(at, CVLStringManager::GetStoredSize(text), payloadSize)) return false;
        CVLStringManager strings;
        if (!strings.SetBuffer(payload + at) || !strings.WriteString(text)) return false;
        cursor = at + TextSpan(text);
        break;
      }
      case EAdminArgKind::kBlock: {
        if (!Fits(at, arg.GetSize(), payloadSize)) return false;
        if (arg.GetSize() > 0) std::memcpy(payload + at, arg.GetBytes(), static_cast<size_t>(arg.GetSize()));
        break;
      }
    }
  }
  return true;
}

}  // namespace

CAdminArg CAdminArg::Text(const CCoreString& text) {
  CAdminArg arg(EAdminArgKind::kText, 0);
  arg.m_text = &text;
  return arg;
}

CAdminArg CAdminArg::Block(const uint8_t* bytes, int64_t size) {
  CAdminArg arg(EAdminArgKind::kBlock, 0);
  arg.m_bytes = bytes;
  // A null pointer or a size of zero or less becomes size 0, so FrameSize adds nothing and
  // WritePayload skips the copy.
  arg.m_size = bytes != nullptr && size > 0 ? size : 0;
  return arg;
}

int64_t CAdminRequestBuilder::FrameSize(const CAdminRequestEntry& entry, Args args) {
  // The fixed size has to include the frame header, since Build takes kCommFrameHeaderSize off the
  // total to get the payload size.
  int64_t size = entry.fixedSize;
  for (const CAdminArg& arg : args) {
    if (arg.GetKind() == EAdminArgKind::kText) size += CVLStringManager::GetStoredSize(*arg.GetText());
    if (arg.GetKind() == EAdminArgKind::kBlock) size += arg.GetSize();
  }
  return size;
}

bool CAdminRequestBuilder::PassesTests(const CAdminRequestEntry& entry, Args args) {
  // The assert stops a debug build; with asserts compiled out the request is refused, which keeps
  // the lookups below within entry.fields.
  if (args.size() != entry.fields.size()) {
    assert(false && "arguments do not match the request's fields");
    return false;
  }
  size_t index = 0;
  for (const CAdminArg& arg : args) {
    const CAdminRequestField& field = entry.fields[index++];
    if (arg.GetKind() != field.kind) {
      assert(false && "an argument's kind differs from its field's");
      return false;
    }
    if (field.test == EAdminArgTest::kNotEmpty && arg.GetKind() == EAdminArgKind::kText && arg.GetText()->IsEmpty()) {
      return false;
    }
    if (field.test == EAdminArgTest::kNotNone && arg.GetNumber() == -1) return false;
  }
  return true;
}

uint8_t* CAdminRequestBuilder::Build(const CAdminRequestEntry& entry, Args args) {
  if (!PassesTests(entry, args) || !m_admin.IsConnected()) return nullptr;
  const int64_t total = FrameSize(entry, args);
  if (total < kCommFrameHeaderSize || total > std::numeric_limits<int32_t>::max()) return nullptr;
  uint8_t* frame = nullptr;
  if (entry.headerDatabaseField >= 0) {
    const auto index = static_cast<size_t>(entry.headerDatabaseField);
    assert(index < args.size() && args.begin()[index].GetKind() == EAdminArgKind::kInt64);
    if (index >= args.size()) return nullptr;
    frame = m_admin.AllocateDatabaseRequest(entry.type, total, args.begin()[index].GetNumber());
  } else {
    frame = m_admin.AllocateRequest(entry.type, total);
  }
  if (frame == nullptr) return nullptr;
  if (!WritePayload(entry, args, frame, total - kCommFrameHeaderSize)) {
    assert(false && "a request entry places a field outside its frame");
    // The frame has not been handed on yet, so it has to be given back here.
    m_admin.GetContextManager().FreeBlock(frame);
    return nullptr;
  }
  return frame;
}

bool CAdminRequestBuilder::Exchange(const CAdminRequestEntry& entry, Args args, const Reader& read) {
  uint8_t* frame = Build(entry, args);
  if (frame == nullptr) return false;
  CCommTransactionContext* context = nullptr;
  const uint8_t* reply = entry.secret ? m_admin.SendSecretAndWait(frame, &context) : m_admin.SendAndWait(frame, &context);
  bool result = false;
  if (reply != nullptr && GetFrameType(reply) == entry.replyType) {
    result = read(CAdminReplyReader(reply, context->GetReplyLength()));
  }
  // Runs on every path after sending, with or without a reply. The reply bytes must not be used
  // afterwards, so the reader has to copy out what it needs.
  m_admin.ReleaseReply(context);
  return result;
}

int32_t CAdminRequestBuilder::Status(const CAdminRequestEntry& entry, Args args) {
  assert(entry.replyType == ETransactionType::kStatusReply);
  uint8_t status = 0;
  // The status byte comes back widened, as 0 to 255; a failed exchange or an empty payload gives
  // the entry's default instead.
  if (!Exchange(entry, args, [&](const CAdminReplyReader& reply) { return reply.ReadByte(0, &status); })) {
    return entry.defaultResult;
  }
  return status;
}

int32_t CAdminRequestBuilder::Result(const CAdminRequestEntry& entry, Args args) {
  int32_t result = entry.defaultResult;
  if (!Exchange(entry, args, [&](const CAdminReplyReader& reply) { return reply.ReadInt32(0, &result); })) {
    return entry.defaultResult;
  }
  return result;
}

std::vector<const CAdminRequestEntry*> GetAdminRequestEntries() {
  std::vector<const CAdminRequestEntry*> entries;
  for (const auto& rows : {AdminServerRequestRows(), AdminUserRequestRows(), AdminDatabaseContentRequestRows()}) {
    entries.insert(entries.end(), rows.begin(), rows.end());
  }
  return entries;
}
