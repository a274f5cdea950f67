// One frame's way through the transport, beside memcpy of the same bytes:
// encoded (compression tried, payload CRC, encryption, then on receipt the
// cut, decryption, expansion and CRC check) for text and for random
// payloads, and unencoded (header sealed, copied into a receive block, cut
// and checked). Payloads of 100 bytes, 64 KiB and 8 MiB; "items" are
// frames, bytes are payload bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/CompressionSamples.h"
#include "transport/CommFrameCoder.h"
#include "transport/CommFrameCutter.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum Payload { kText, kRandom };

Bytes MakeFrame(size_t payloadSize, Payload kind) {
  const Bytes payload = kind == kText ? SampleText(payloadSize) : SampleRandom(payloadSize);
  Bytes frame(kCommFrameHeaderSize + payloadSize);
  if (!InitializeFrameHeader(frame.data(), static_cast<int32_t>(frame.size()))) std::abort();
  SetFrameType(frame.data(), ETransactionType::kCheckOutProject);
  std::memcpy(frame.data() + kCommFrameHeaderSize, payload.data(), payloadSize);
  return frame;
}

// Cuts the one frame queued and decodes it; aborts unless it comes through.
void Receive(CCommSocketBlockManager& queue, CCommFrameCutter& cutter, CCommFrameCoder& coder, bool encoded) {
  uint8_t* frame = nullptr;
  int32_t length = 0;
  if (cutter.Cut(queue, &frame, &length) != ECommCutResult::kFrame) std::abort();
  uint8_t* decoded = nullptr;
  int32_t decodedLength = 0;
  if (coder.DecodeFrame(frame, length, encoded, true, &decoded, &decodedLength) != ECommDecodeResult::kAccepted) {
    std::abort();
  }
  benchmark::DoNotOptimize(decoded[decodedLength - 1]);
  queue.GetCache().Free(decoded);
}

void Count(benchmark::State& state, size_t payloadSize) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payloadSize));
}

void BM_Encoded(benchmark::State& state, Payload kind) {
  const auto payloadSize = static_cast<size_t>(state.range(0));
  const Bytes frame = MakeFrame(payloadSize, kind);
  CCacheMemoryManager cache;
  CCommFrameCoder coder(cache);
  CCommFrameCutter cutter;
  CCommSocketBlockManager queue(cache);
  for (auto _ : state) {
    uint8_t* encoded = nullptr;
    int32_t length = 0;
    if (!coder.EncodeFrame(frame.data(), static_cast<int32_t>(frame.size()), &encoded, &length)) std::abort();
    // The encoded buffer stands for the block the peer received it into.
    if (!queue.Append(encoded, length)) std::abort();
    Receive(queue, cutter, coder, true);
  }
  Count(state, payloadSize);
}

void BM_EncodedText(benchmark::State& state) { BM_Encoded(state, kText); }
void BM_EncodedRandom(benchmark::State& state) { BM_Encoded(state, kRandom); }

void BM_Unencoded(benchmark::State& state) {
  const auto payloadSize = static_cast<size_t>(state.range(0));
  Bytes frame = MakeFrame(payloadSize, kText);
  frame[kFrameOffsetEncrypt] = 0;
  CCacheMemoryManager cache;
  CCommFrameCoder coder(cache);
  CCommFrameCutter cutter;
  CCommSocketBlockManager queue(cache);
  for (auto _ : state) {
    SealFrameHeader(frame.data());
    auto* block = static_cast<uint8_t*>(cache.Allocate(static_cast<int64_t>(frame.size())));
    std::memcpy(block, frame.data(), frame.size());
    if (!queue.Append(block, static_cast<int32_t>(frame.size()))) std::abort();
    Receive(queue, cutter, coder, false);
  }
  Count(state, payloadSize);
}

void BM_Memcpy(benchmark::State& state) {
  const auto payloadSize = static_cast<size_t>(state.range(0));
  const Bytes frame = MakeFrame(payloadSize, kText);
  Bytes copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::ClobberMemory();
  }
  Count(state, payloadSize);
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(100)->Arg(64 << 10)->Arg(8 << 20); }

}  // namespace

BENCHMARK(BM_EncodedText)->Apply(Sizes);
BENCHMARK(BM_EncodedRandom)->Apply(Sizes);
BENCHMARK(BM_Unencoded)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Apply(Sizes);
