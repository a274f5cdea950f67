#pragma once
// Fakes for the transaction-layer tests: a connection that records the
// frames it is given instead of sending them (FakeFrameSender), a context
// manager whose reply waits move the manual clock instead of waiting
// (SteppedContextManager), and frame builders.
//
// Thread safety: the recorders take their own mutex; the hooks run on the
// thread that sends or waits.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommFrameSender.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

// What a fake connection was asked to transmit.
struct SentFrame {
  int64_t contextId = -1;
  std::vector<uint8_t> bytes;

  [[nodiscard]] int32_t Type() const { return GetFrameInt32(bytes.data(), kFrameOffsetType); }
  [[nodiscard]] int64_t TransactionId() const { return GetFrameInt64(bytes.data(), kFrameOffsetTransactionId); }
  [[nodiscard]] bool IsReply() const { return bytes[kFrameOffsetReply] != 0; }
};

class FakeFrameSender : public CCommFrameSender {
 public:
  explicit FakeFrameSender(CCommTransactionContextManager& manager, ECommSocketRole role = ECommSocketRole::kOutgoing)
      : m_manager(manager), m_role(role), m_number(manager.RegisterSocket(this)) {}
  ~FakeFrameSender() override { m_manager.ReleaseContextsOfSocketAndUnregister(m_number); }

  [[nodiscard]] int32_t GetSocketNumber() const override { return m_number; }
  [[nodiscard]] CCommTransactionContextManager* GetContextManager() const override {
    return bound.load() ? &m_manager : nullptr;
  }
  [[nodiscard]] ECommSocketRole GetSocketRole() const override { return m_role; }
  [[nodiscard]] bool IsActive() const override { return active.load(); }
  [[nodiscard]] bool IsConnected() const override { return connected.load(); }

  [[nodiscard]] bool TransmitFrame(CCommTransactionContext& context, uint8_t* frame, int32_t length) override {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_sent.push_back(SentFrame{context.GetTransactionId(), std::vector<uint8_t>(frame, frame + length)});
    }
    transmitted.Set();
    if (onTransmit) onTransmit(context, frame, length);
    return transmitResult.load();
  }

  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) override {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_continueAsked.push_back(elapsedMs);
    }
    if (continueWaiting) return continueWaiting(elapsedMs);
    return CCommFrameSender::ContinueWaiting(context, elapsedMs);
  }

  void OnWaitEnded(CCommTransactionContext& context, bool result) override {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_waitEnded.push_back(result);
    }
    if (onWaitEnded) onWaitEnded(context, result);
  }

  [[nodiscard]] std::vector<SentFrame> Sent() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sent;
  }
  [[nodiscard]] std::vector<uint64_t> ContinueAsked() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_continueAsked;
  }
  [[nodiscard]] std::vector<bool> WaitEnded() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_waitEnded;
  }

  std::atomic<bool> active{true};
  std::atomic<bool> connected{true};
  std::atomic<bool> bound{true};
  std::atomic<bool> transmitResult{true};
  CPlatformEvent transmitted{false, false};
  // Set before use; run on the sending thread after the frame is recorded.
  std::function<void(CCommTransactionContext&, uint8_t*, int32_t)> onTransmit;
  // Replaces the default answer of ContinueWaiting when set.
  std::function<bool(uint64_t)> continueWaiting;
  // Set before use; run on the waiting thread as its wait ends.
  std::function<void(CCommTransactionContext&, bool)> onWaitEnded;

 private:
  CCommTransactionContextManager& m_manager;
  const ECommSocketRole m_role;
  const int32_t m_number;
  mutable std::mutex m_mutex;
  std::vector<SentFrame> m_sent;
  std::vector<uint64_t> m_continueAsked;
  std::vector<bool> m_waitEnded;
};

// Each slice of a reply wait moves the clock by the slice and then runs
// onSlice (which may deliver the reply) instead of waiting; with
// blockOnEvent set, a slice waits for the event without limit instead.
class SteppedContextManager : public CCommTransactionContextManager {
 public:
  explicit SteppedContextManager(CPlatformManualClock& clock) : m_clock(clock) {}

  std::function<void(CCommTransactionContext&)> onSlice;
  std::atomic<bool> blockOnEvent{false};
  std::atomic<int32_t> slices{0};
  CPlatformEvent sliceBegan{false, false};

 protected:
  [[nodiscard]] bool WaitForContextEvent(CCommTransactionContext& context, uint32_t timeoutMs) override {
    ++slices;
    if (blockOnEvent.load()) {
      sliceBegan.Set();
      return CCommTransactionContextManager::WaitForContextEvent(context, kPlatformInfinite);
    }
    m_clock.AdvanceMs(timeoutMs);
    if (onSlice) onSlice(context);
    return CCommTransactionContextManager::WaitForContextEvent(context, 0);
  }

 private:
  CPlatformManualClock& m_clock;
};

// Installs a manual clock as the process clock for the fixture's life.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformSetClock(&m_clock); }
  void TearDown() override { PlatformSetClock(nullptr); }

  CPlatformManualClock m_clock{PlatformUnixToFileTime(1700000000), 1000};
};

inline constexpr int32_t kTestPayload = 8;
inline constexpr int32_t kTestFrameLength = kCommFrameHeaderSize + kTestPayload;

// A request of type with kTestPayload bytes of payload (a counting
// pattern), encrypt flag clear; a block of manager's cache.
inline uint8_t* MakeRequest(CCommTransactionContextManager& manager, int32_t type) {
  uint8_t* frame = manager.AllocateEmptyFrame(kTestFrameLength);
  if (frame == nullptr) return nullptr;
  SetFrameInt32(frame, kFrameOffsetType, type);
  frame[kFrameOffsetEncrypt] = 0;
  for (int32_t i = 0; i < kTestPayload; ++i) frame[kCommFrameHeaderSize + i] = static_cast<uint8_t>(type + i);
  return frame;
}

// The reply to request: type + 1, its ids, payload byte 0 = marker.
inline uint8_t* MakeReply(CCommTransactionContextManager& manager, const uint8_t* request, uint8_t marker = 0x5A) {
  uint8_t* frame = manager.AllocateResponseFrame(kTestFrameLength, request);
  if (frame == nullptr) return nullptr;
  SetFrameInt32(frame, kFrameOffsetType, GetFrameInt32(request, kFrameOffsetType) + 1);
  frame[kFrameOffsetEncrypt] = 0;
  frame[kCommFrameHeaderSize] = marker;
  return frame;
}

// A reply to whatever carries transactionId.
inline uint8_t* MakeReplyWithId(CCommTransactionContextManager& manager, int64_t transactionId) {
  uint8_t* frame = manager.AllocateEmptyFrame(kTestFrameLength);
  if (frame == nullptr) return nullptr;
  SetFrameType(frame, ETransactionType::kConnectionPointLogIn);
  SetFrameInt64(frame, kFrameOffsetTransactionId, transactionId);
  frame[kFrameOffsetReply] = 1;
  return frame;
}
