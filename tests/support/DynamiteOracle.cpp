/*
 * Lets libdynamite, which does its I/O through callbacks, run on memory buffers: DynamiteExpand
 * passes one Transfer as the cookie to both, Read moves position through the input and Write
 * appends to the output vector.
 */
#include "support/DynamiteOracle.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libdynamite.h>
}

namespace {

struct Transfer {
  const uint8_t* data;
  size_t size;
  size_t position;
  std::vector<uint8_t>* output;
};

size_t Read(void* buffer, size_t size, void* cookie) {
  auto* t = static_cast<Transfer*>(cookie);
  // Near the end the count shrinks: with size 10 and position 8, a request for 4 bytes gets 2, the
  // next gets 0.
  const size_t count = std::min(size, t->size - t->position);
  std::memcpy(buffer, t->data + t->position, count);
  t->position += count;
  return count;
}

size_t Write(void* buffer, size_t size, void* cookie) {
  auto* t = static_cast<Transfer*>(cookie);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  t->output->insert(t->output->end(), bytes, bytes + size);
  return size;
}

}  // namespace

DynamiteOutcome DynamiteExpand(const uint8_t* data, size_t size, std::vector<uint8_t>* output) {
  output->clear();
  Transfer transfer{data, size, 0, output};
  switch (dynamite_explode(Read, Write, &transfer)) {
    case DYNAMITE_SUCCESS: return DynamiteOutcome::kExpanded;
    case DYNAMITE_NOT_IMPLEMENTED: return DynamiteOutcome::kNotImplemented;
    default: return DynamiteOutcome::kFailed;
  }
}
