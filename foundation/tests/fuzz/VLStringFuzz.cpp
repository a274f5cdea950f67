// Reads arbitrary bytes as length-prefixed string records through a
// bounded CVLStringManager, as the readers of options files, list files
// and transaction payloads do. The first byte chooses how the reader steps
// from one record to the next: bit 0 set, the caller places each record at
// the previous one's stored size (SetBuffer again), else the cursor moves
// by the record span; bit 1 set, the two alternate. Reading goes on while
// records read; an empty record (false, but stepped over) does not stop it.
// Beyond not reading outside the input:
// - the cursor stays within the buffer; a bad record leaves it in place
//   and gives an empty narrow string; any other read moves it by the span,
//   or to the end where the span passes it;
// - a text reads in the record's width, at most L characters, and stops
//   only at a terminator;
// - a text without a terminator inside writes back to the same length,
//   flag and characters, and its stored size and span are the record's;
// - the unbounded form, over an exact copy of a record that the bounded
//   form took whole, reads the same;
// - a read-only cursor refuses writes, and SetBuffer refuses a null cursor
//   or an end before the cursor without moving it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/VLStringManager.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int64_t kTextOffset = 5;

void Check(bool condition) {
  if (!condition) std::abort();
}

int32_t ReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The code unit i of a record's text.
uint32_t UnitAt(const uint8_t* text, bool wide, int64_t i) {
  return wide ? static_cast<uint32_t>(text[2 * i] | (text[2 * i + 1] << 8)) : text[i];
}

uint32_t CharAt(CCoreString& s, int32_t i) {
  return s.IsWide() ? static_cast<uint32_t>(s.GetWideBuffer()[i]) : static_cast<uint8_t>(s.GetBuffer()[i]);
}

// One read at record; the checks above. Returns the text read (for the
// caller's stored-size step) and whether reading goes on.
bool ReadOne(CVLStringManager& reader, const uint8_t* record, const uint8_t* end, CCoreString* read) {
  Check(reader.GetCursor() == record);
  CCoreString out;
  const bool result = reader.ReadString(out);
  const uint8_t* cursor = reader.GetCursor();
  Check(cursor >= record && cursor <= end);
  Check(!reader.WriteString("x"));
  *read = out;
  if (!result && cursor == record) {
    // A bad record.
    Check(out.IsEmpty() && !out.IsWide());
    return false;
  }

  const int64_t available = end - record;
  const int32_t length = ReadInt32(record);
  const bool wide = record[4] == 1;
  const int64_t width = wide ? 2 : 1;
  Check(length >= 0 && record[4] <= 1);
  Check(result == (length > 0));
  const int64_t span = 8 + length * width;
  Check(cursor == (span > available ? end : record + span));
  Check(out.IsWide() == wide);
  const int32_t got = out.GetLength();
  Check(got <= length);
  const uint8_t* text = record + kTextOffset;
  for (int32_t i = 0; i < got; ++i) {
    Check(CharAt(out, i) == UnitAt(text, wide, i) && UnitAt(text, wide, i) != 0);
  }
  if (got < length) {
    Check(UnitAt(text, wide, got) == 0);
  }

  if (got == length && length > 0) {
    const int64_t stored = CVLStringManager::GetStoredSize(out);
    Check(stored == 8 + (length + int64_t{1}) * width);
    std::vector<uint8_t> written(static_cast<size_t>(stored));
    CVLStringManager writer;
    Check(writer.SetBuffer(written.data()));
    Check(writer.WriteString(out));
    Check(writer.GetCursor() == written.data() + span);
    const auto compared = static_cast<size_t>(kTextOffset + length * width);
    Check(std::memcmp(written.data(), record, compared) == 0);
  }

  // The record as a buffer of its own, read without an end.
  const int64_t recordEnd = length == 0 ? kTextOffset + 1 : kTextOffset + (length + int64_t{1}) * width;
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[static_cast<size_t>(recordEnd)]);
  std::memcpy(copy.get(), record, static_cast<size_t>(recordEnd));
  CVLStringManager unbounded;
  Check(unbounded.SetBuffer(copy.get()));
  CCoreString again;
  Check(unbounded.ReadString(again) == result);
  Check(unbounded.GetCursor() == copy.get() + span);
  Check(again.IsWide() == out.IsWide() && again.GetLength() == got);
  for (int32_t i = 0; i < got; ++i) {
    Check(CharAt(again, i) == CharAt(out, i));
  }
  return true;
}

void Run(const uint8_t* data, size_t size) {
  const uint8_t control = data[0];
  // An exact copy, so that a read past the input is a read past a block.
  const size_t bufferSize = size - 1;
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize == 0 ? 1 : bufferSize]);
  if (bufferSize > 0) std::memcpy(buffer.get(), data + 1, bufferSize);
  const uint8_t* start = buffer.get();
  const uint8_t* end = start + bufferSize;

  CVLStringManager reader;
  Check(!reader.SetBuffer(nullptr, end) && reader.GetCursor() == nullptr);
  CCoreString none;
  Check(!reader.ReadString(none) && none.IsEmpty());
  Check(reader.SetBuffer(start, end));
  Check(!reader.SetBuffer(end, start) || end == start);
  Check(reader.SetBuffer(start, end));

  bool stored = (control & 0x01) != 0;
  const bool alternate = (control & 0x02) != 0;
  const uint8_t* record = start;
  for (;;) {
    CCoreString read;
    if (!ReadOne(reader, record, end, &read)) break;
    if (stored) {
      const int64_t step = CVLStringManager::GetStoredSize(read);
      if (step > end - record) break;
      record += step;
      Check(reader.SetBuffer(record, end));
    } else {
      record = reader.GetCursor();
    }
    if (alternate) stored = !stored;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  Run(data, size);
  return 0;
}
