#pragma once
// What the request methods share: the stored size of a text, the field
// writer of a request frame, the ids of a file, and the reader of an id
// list. Private to the request layer.
//
// Thread safety: pure helpers over the caller's buffers.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "client/data/ClientReplyReader.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

namespace client_request {

inline constexpr int64_t kHeader = kCommFrameHeaderSize;

inline int64_t S(const CCoreString& text) { return CVLStringManager::GetStoredSize(text); }

// Writes the fields of one request at payload offsets. The frame was sized
// by the caller for what it writes, so a field outside it is a programming
// error; it is skipped rather than written past the frame.
class CRequestWriter {
 public:
  CRequestWriter(uint8_t* frame, int64_t total) : m_payload(frame + kHeader), m_size(total - kHeader) {}

  void Int32(int64_t offset, int32_t value) {
    if (Fits(offset, 4)) SetFrameInt32(m_payload, static_cast<int32_t>(offset), value);
  }
  void Int64(int64_t offset, int64_t value) {
    if (Fits(offset, 8)) SetFrameInt64(m_payload, static_cast<int32_t>(offset), value);
  }
  void Byte(int64_t offset, uint8_t value) {
    if (Fits(offset, 1)) m_payload[offset] = value;
  }
  void Bytes(int64_t offset, const uint8_t* source, int64_t count) {
    if (count > 0 && Fits(offset, count)) std::memcpy(m_payload + offset, source, static_cast<size_t>(count));
  }
  // Texts one after another from offset, each at the previous one's span.
  void Texts(int64_t offset, std::initializer_list<const CCoreString*> texts) {
    int64_t needed = 0;
    for (const CCoreString* text : texts) needed += S(*text);
    if (!Fits(offset, needed)) return;
    CVLStringManager strings;
    (void)strings.SetBuffer(m_payload + offset);
    for (const CCoreString* text : texts) (void)strings.WriteString(*text);
  }

 private:
  [[nodiscard]] bool Fits(int64_t offset, int64_t count) const {
    return offset >= 0 && count >= 0 && offset + count <= m_size;
  }

  uint8_t* m_payload;
  int64_t m_size;
};

inline int64_t ProjectIdOf(const CProjectEntity* project) { return project != nullptr ? project->GetEntityId() : -1; }

// The file's and its project's ids; false when either is missing.
inline bool FileIds(const CFileEntity* file, int64_t* projectId, int64_t* fileId) {
  if (file == nullptr || file->project == nullptr) return false;
  *projectId = file->project->GetEntityId();
  *fileId = file->GetEntityId();
  return true;
}

// Reads count int64 ids from offset; whole ids only, up to the payload's end.
inline void AppendIds(const CClientReplyReader& reader, int64_t offset, int32_t count, std::vector<int64_t>* out) {
  for (int32_t i = 0; i < count; ++i) {
    int64_t id = 0;
    if (!reader.ReadInt64(offset + 8 * int64_t{i}, &id)) break;
    out->push_back(id);
  }
}

}  // namespace client_request
