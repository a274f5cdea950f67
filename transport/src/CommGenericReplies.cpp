/*
 * Builds three fixed-size reply frames in memory the caller provides. BuildReplyHeader checks the
 * arguments and takes the header from the request; the public functions then write their payload
 * and seal the header as the last step, so that no later change escapes the seal.
 */
#include "transport/CommGenericReplies.h"

#include "transport/CommFrameHeader.h"

namespace {

// The length must match exactly, so a larger buffer is refused as well as a smaller one, before
// anything is written. The type is set after the header was made from the request.
bool BuildReplyHeader(uint8_t* frame, int32_t length, const uint8_t* request, int32_t type, int32_t expectedLength) {
  if (frame == nullptr || request == nullptr || length != expectedLength ||
      !InitializeResponseFrameHeader(frame, length, request)) {
    return false;
  }
  SetFrameInt32(frame, kFrameOffsetType, type);
  return true;
}

}  // namespace

bool BuildNotHandledReply(uint8_t* frame, int32_t length, const uint8_t* request) {
  if (!BuildReplyHeader(frame, length, request, kNotHandledReplyType, kNotHandledReplyLength)) {
    return false;
  }
  frame[kFrameOffsetCompress] = 0;
  frame[kFrameOffsetEncrypt] = 0;
  SetFrameInt32(frame, kCommFrameHeaderSize, 0);
  return SealFrameHeader(frame);
}

bool BuildStatusReply(uint8_t* frame, int32_t length, const uint8_t* request, uint8_t status) {
  if (!BuildReplyHeader(frame, length, request, kStatusReplyType, kStatusReplyLength)) {
    return false;
  }
  frame[kCommFrameHeaderSize] = status;
  frame[kCommFrameHeaderSize + 1] = 0;
  return SealFrameHeader(frame);
}

bool BuildValueReply(uint8_t* frame, int32_t length, const uint8_t* request, int32_t low, int32_t high) {
  if (!BuildReplyHeader(frame, length, request, kValueReplyType, kValueReplyLength)) {
    return false;
  }
  SetFrameInt32(frame, kCommFrameHeaderSize, low);
  SetFrameInt32(frame, kCommFrameHeaderSize + 4, high);
  return SealFrameHeader(frame);
}
