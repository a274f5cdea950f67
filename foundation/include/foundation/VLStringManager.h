#pragma once
// CVLStringManager writes and reads length-prefixed string records at a
// cursor inside a byte buffer that the caller owns: the texts of options
// files, list files and transaction payloads. It owns nothing.
//
// Record at the cursor (little-endian; L = CCoreString::GetLength, w = 1
// narrow, 2 UTF-16):
//
//   offset          size          field
//   0               4             L, int32, terminator not counted
//   4               1             width flag: 0 narrow, 1 UTF-16
//   5               (L + 1) * w   the characters and one terminator character;
//                                 for an empty string one zero byte
//
// The writer writes exactly these bytes and nothing after them. UTF-16 text
// stands at an odd offset and is copied byte-wise.
//
// Two steps over a record: the record span, 8 + L * w, by which the cursor
// moves after each write or read; and the stored size, 8 + (L + 1) * w
// (GetStoredSize), which callers reserve per string and step by when they
// place records at their own offsets.
//
// Data from a file or a peer is read through the bounded form of SetBuffer,
// which never reads at or past the end it is given. The unbounded form is for
// buffers the caller sized itself with GetStoredSize.
//
// Thread safety: a manager is a short-lived object of one thread.

#include <cstdint>

#include "foundation/CoreString.h"

class CVLStringManager {
 public:
  CVLStringManager() = default;
  virtual ~CVLStringManager() = default;
  CVLStringManager(const CVLStringManager&) = delete;
  CVLStringManager& operator=(const CVLStringManager&) = delete;

  // Writable, unbounded cursor. REQUIRES: the caller sized the buffer with
  // GetStoredSize for every record written or read there. Null: false,
  // cursor unchanged.
  [[nodiscard]] bool SetBuffer(uint8_t* cursor);
  // Read-only cursor; reads stay before end. Null cursor or end, or end
  // before cursor: false, cursor unchanged.
  [[nodiscard]] bool SetBuffer(const uint8_t* cursor, const uint8_t* end);

  // Writes s in its own width at the cursor and moves the cursor by the
  // record span. False without a writable cursor.
  [[nodiscard]] bool WriteString(CCoreString s);

  // Reads the record at the cursor. L >= 1: out holds its text, narrow or
  // UTF-16 by the width flag, up to the first terminator; the cursor moves
  // by the record span; true. L = 0: out is an empty string of the record's
  // width, the cursor moves by the span, false. A bad record (negative L,
  // width flag other than 0 or 1, or in the bounded form any part of it up
  // to its terminator past the end): out is an empty narrow string, the
  // cursor stays, false. No cursor: out empty narrow, false. In the bounded
  // form the cursor stops at the end when the span reaches past it.
  [[nodiscard]] bool ReadString(CCoreString& out);

  // 8 + (L + 1) * w for s; a string without buffer counts as empty narrow (9).
  [[nodiscard]] static int64_t GetStoredSize(CCoreString s);

  // The next record position; null until SetBuffer succeeded.
  [[nodiscard]] const uint8_t* GetCursor() const { return m_cursor; }

 private:
  const uint8_t* m_cursor = nullptr;
  // Null for the unbounded form.
  const uint8_t* m_end = nullptr;
  // Set only by the writable SetBuffer, so the cursor points into memory the
  // caller handed over as writable.
  bool m_writable = false;
};
