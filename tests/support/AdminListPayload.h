#pragma once
// CListPayload: the payload of an administration list reply for tests that
// read or script one: its head, then records at their strides, each
// written as the servers write them (texts at the cursor, the stride's
// unused bytes zero).
//
// Thread safety: the test's thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/DatabaseServerHarness.h"

// The last record's unused bytes are left off, so that every cut
// loses a byte the reader needs. Ends() holds where each record's last
// needed byte ends.
class CListPayload {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit CListPayload(Bytes head) : m_bytes(std::move(head)) {}
  // prefix: the record's bytes before its first text; fixed: the stride
  // without the texts' rooms.
  CListPayload& Record(const Bytes& prefix, size_t fixed, const std::vector<std::string>& texts) {
    const size_t start = m_bytes.size() + m_padding;
    m_bytes.resize(start, 0);
    m_bytes.insert(m_bytes.end(), prefix.begin(), prefix.end());
    size_t stride = fixed;
    size_t needed = m_bytes.size();
    for (const std::string& text : texts) {
      if (m_firstText == 0) m_firstText = m_bytes.size();
      needed = m_bytes.size() + 5 + text.size() + 1;
      const Bytes record = CTestPayload().Text(text).Bytes();
      m_bytes.insert(m_bytes.end(), record.begin(), record.end());
      stride += text.size() + 9;
    }
    m_bytes.resize(needed);
    m_padding = start + stride - needed;
    m_ends.push_back(needed);
    return *this;
  }
  [[nodiscard]] const Bytes& Get() const { return m_bytes; }
  [[nodiscard]] const std::vector<size_t>& Ends() const { return m_ends; }
  [[nodiscard]] size_t FirstText() const { return m_firstText; }

 private:
  Bytes m_bytes;
  size_t m_padding = 0;
  size_t m_firstText = 0;
  std::vector<size_t> m_ends;
};
