#pragma once
// Builds project-contents blocks (the part of reply 117 after its length)
// element by element, as the data server writes them, for the tests and
// the fuzz corpus of the contents conversion.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/data/ClientDataServerInterface.h"
#include "client/data/ProjectEntity.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommFrameHeader.h"

namespace contents_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Texts one after another, then the zeros up to the sum of their stored
// sizes, by which the element that holds them is stepped over.
inline Bytes Texts(std::initializer_list<std::string> texts) {
  CTestPayload payload;
  for (const std::string& text : texts) payload.Text(text);
  Bytes bytes = payload.Bytes();
  bytes.resize(bytes.size() + texts.size(), 0);
  return bytes;
}

inline Bytes Record(size_t size, int64_t id) {
  Bytes record(size, 0);
  SetFrameInt64(record.data(), 8, id);
  return record;
}

inline Bytes SubprojectElement(int64_t id, const std::string& name, uint8_t deleted = 0, int32_t right = 0,
                               uint8_t branchBase = 0) {
  CProjectEntity source;
  source.SetEntityId(id);
  source.deleted = deleted;
  Bytes element(144, 0);
  CClientDataServerInterface::ProjectEntityToRecord(element.data(), &source);
  element[118] = branchBase;
  element[122] = 0;
  SetFrameInt32(element.data(), 124, right);
  return Join(element, Texts({name, "about " + name}));
}

inline Bytes VersionElement(int64_t id, int32_t number, const std::string& comment, const std::string& user) {
  Bytes record = Record(92, id);
  SetFrameInt32(record.data(), 28, number + 10);
  SetFrameInt32(record.data(), 88, number);
  return Join(record, Texts({comment, user}));
}

inline Bytes RenameElement(int64_t id, uint64_t time, int64_t item, int32_t kind, const std::string& oldName) {
  Bytes record = Record(56, id);
  SetFrameInt64(record.data(), 28, static_cast<int64_t>(time));
  SetFrameInt64(record.data(), 36, item);
  SetFrameInt32(record.data(), 44, kind);
  return Join(record, Texts({oldName}));
}

inline Bytes MoveElement(int64_t id) { return Record(76, id); }

// A file with its nested lists; counts are written as given.
inline Bytes FileElement(int64_t id, const std::string& name, const std::vector<Bytes>& versions,
                         const std::vector<Bytes>& renames, const std::vector<Bytes>& moves) {
  Bytes element = Join(Record(106, id), Texts({name, "comment of " + name}));
  element = Join(element, CTestPayload().Int32(static_cast<int32_t>(versions.size())).Bytes());
  for (const Bytes& version : versions) element = Join(element, version);
  element = Join(element, CTestPayload().Int32(static_cast<int32_t>(renames.size())).Bytes());
  for (const Bytes& rename : renames) element = Join(element, rename);
  element = Join(element, CTestPayload().Int32(static_cast<int32_t>(moves.size())).Bytes());
  for (const Bytes& move : moves) element = Join(element, move);
  return element;
}

inline Bytes LabelElement(int64_t id, uint64_t time, const std::string& name) {
  Bytes record = Record(58, id);
  SetFrameInt64(record.data(), 20, 42);
  SetFrameInt64(record.data(), 28, static_cast<int64_t>(time));
  record[36] = 1;
  return Join(record, Texts({name, "why " + name, "Alice"}));
}

inline Bytes BranchElement(int64_t id, int32_t side, int64_t other) {
  Bytes record = Record(84, id);
  SetFrameInt64(record.data(), 28, other);
  SetFrameInt32(record.data(), 76, side);
  SetFrameInt32(record.data(), 80, 1);
  return record;
}

inline Bytes MergeElement(int64_t id, const std::string& text) { return Join(Record(112, id), Texts({text})); }

// The seven kinds' elements and the table in front of them.
class CContentsBlock {
 public:
  CContentsBlock& Add(int32_t kind, const Bytes& element) {
    m_data[kind] = Join(m_data[kind], element);
    ++m_counts[kind];
    return *this;
  }
  // The count the table announces for kind, in place of the real one.
  CContentsBlock& SetCount(int32_t kind, int32_t count) {
    m_counts[kind] = count;
    return *this;
  }
  [[nodiscard]] Bytes Build() const {
    CTestPayload table;
    int32_t offset = 0;
    Bytes data;
    for (size_t kind = 0; kind < m_data.size(); ++kind) {
      table.Int32(m_counts[kind]).Int32(offset);
      offset += static_cast<int32_t>(m_data[kind].size());
      data = Join(data, m_data[kind]);
    }
    return Join(table.Bytes(), data);
  }

 private:
  std::array<Bytes, 7> m_data;
  std::array<int32_t, 7> m_counts{};
};

}  // namespace contents_test
