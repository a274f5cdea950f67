// The transport on loopback, both ends in this process, beside raw TCP
// between two threads (platform sockets, no framing):
// - RoundTrip: 100-byte requests answered with a copy of their payload, one
//   at a time per connection, over 1 and over 16 connections (one client
//   thread each); encoded and unencoded. Items are transactions.
// - RawPingPong: the same bytes as those frames (166 each way) bounced
//   between a client thread and a server thread per connection.
// - Bulk: 8 MiB requests, encoded (random and text payloads) and unencoded,
//   each answered with a 4-byte acknowledgement. Bytes are payload bytes.
// - RawStream: 8 MiB sent, then a 4-byte acknowledgement back.
// - IdleConnectionMemory: resident memory added by 200 idle authenticated
//   connections, per connection (both its ends, since both live here).
// The echo server answers every connection's requests on its one router
// thread, as a server's router does.

#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchRawPair.h"
#include "BenchRoundTrips.h"
#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoClient.h"
#include "integration/LoopbackEchoServer.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

constexpr int32_t kSmallPayload = 100;
constexpr int32_t kBulkPayload = 8 * 1024 * 1024;
constexpr int32_t kManyConnections = 16;
constexpr int32_t kIdleConnections = 200;
// Transactions per connection in one iteration of a many-connection run.
constexpr int32_t kBatch = 50;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "TransportBench: %s\n", what.c_str());
  std::abort();
}

std::vector<uint8_t> RandomBytes(size_t size) {
  std::mt19937_64 random(42);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t bits = random();
    std::memcpy(bytes.data() + i, &bits, std::min<size_t>(8, size - i));
  }
  return bytes;
}

std::vector<uint8_t> TextBytes(size_t size) {
  static const char kText[] = "version file project label branch merge check-in user database change set\n";
  std::vector<uint8_t> bytes(size);
  std::mt19937_64 random(43);
  for (size_t i = 0; i < size;) {
    // Words from a shifting start, so that the text repeats but not exactly.
    const size_t start = random() % (sizeof kText - 1);
    for (size_t j = start; j < sizeof kText - 1 && i < size; ++j) {
      bytes[i++] = static_cast<uint8_t>(kText[j]);
    }
  }
  return bytes;
}

// The echo server and its connections, made on first use and kept for the
// whole run (the clients go before the manager, the server last).
class LoopbackRig {
 public:
  static LoopbackRig& Get() {
    static LoopbackRig rig;
    return rig;
  }

  // Client i, connected when first asked for.
  CLoopbackEchoClient& Client(int32_t index) {
    std::lock_guard<std::mutex> guard(m_mutex);
    while (static_cast<int32_t>(m_clients.size()) <= index) {
      auto client = std::make_unique<CLoopbackEchoClient>(m_clientManager);
      if (!client->Connect(m_server.GetPort())) Die("cannot connect to the echo server");
      m_clients.push_back(std::move(client));
    }
    return *m_clients[static_cast<size_t>(index)];
  }

  CLoopbackEchoServer& Server() { return m_server; }
  CCommTransactionContextManager& ClientManager() { return m_clientManager; }

 private:
  LoopbackRig() {
    if (!m_server.Start()) Die("cannot start the echo server");
  }

  CLoopbackEchoServer m_server;
  CCommTransactionContextManager m_clientManager;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<CLoopbackEchoClient>> m_clients;
};

// One transaction of a frame built in place: type, payload (copied in
// unless null, else the zeroed frame is sent as it is), coding.
void Transact(CLoopbackEchoClient& client, int32_t type, const std::vector<uint8_t>& payload, bool copyPayload,
              bool encoded) {
  CCommTransactionContextManager& manager = *client.GetSocket().GetContextManager();
  uint8_t* frame = manager.AllocateEmptyFrame(kCommFrameHeaderSize + static_cast<int32_t>(payload.size()));
  if (frame == nullptr) Die("no frame");
  SetFrameInt32(frame, kFrameOffsetType, type);
  frame[kFrameOffsetEncrypt] = encoded ? 1 : 0;
  if (copyPayload && !payload.empty()) std::memcpy(frame + kCommFrameHeaderSize, payload.data(), payload.size());
  CCommTransactionContext* context = nullptr;
  if (!client.GetSocket().SendRequestAndWait(frame, &context)) Die("no reply");
  const uint8_t* reply = context->GetReply();
  const int32_t expected = type == kEchoAckType ? kEchoAckReplyType : kEchoCopyReplyType;
  if (GetFrameInt32(reply, kFrameOffsetType) != expected ||
      EchoPayloadLength(reply) != (type == kEchoAckType ? 4 : static_cast<int32_t>(payload.size()))) {
    Die("wrong reply");
  }
  client.GetSocket().ReleaseContext(context);
}

void BM_RoundTrip(benchmark::State& state, bool encoded) {
  const auto connections = static_cast<int32_t>(state.range(0));
  LoopbackRig& rig = LoopbackRig::Get();
  const std::vector<uint8_t> payload = TextBytes(kSmallPayload);
  std::vector<CLoopbackEchoClient*> clients;
  for (int32_t i = 0; i < connections; ++i) clients.push_back(&rig.Client(i));
  RunRoundTrips(state, connections, kBatch, [&](int32_t i) {
    Transact(*clients[static_cast<size_t>(i)], kEchoCopyType, payload, true, encoded);
  });
}

enum BulkPayload { kUnencoded, kEncodedRandom, kEncodedText };

void BM_Bulk(benchmark::State& state, BulkPayload kind) {
  CLoopbackEchoClient& client = LoopbackRig::Get().Client(0);
  const std::vector<uint8_t> payload = kind == kEncodedText ? TextBytes(kBulkPayload) : RandomBytes(kBulkPayload);
  for (auto _ : state) Transact(client, kEchoAckType, payload, kind != kUnencoded, kind != kUnencoded);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkPayload);
}

using RawPair = CBenchRawPair;

void BM_RawPingPong(benchmark::State& state) {
  const auto connections = static_cast<int32_t>(state.range(0));
  constexpr size_t kWire = kCommFrameHeaderSize + kSmallPayload;
  std::vector<std::unique_ptr<RawPair>> pairs;
  for (int32_t i = 0; i < connections; ++i) pairs.push_back(std::make_unique<RawPair>(kWire, kWire));
  RunRoundTrips(state, connections, kBatch, [&](int32_t i) { pairs[static_cast<size_t>(i)]->RoundTrip(); });
}

void BM_RawStream(benchmark::State& state) {
  RawPair pair(kBulkPayload, 4);
  for (auto _ : state) pair.RoundTrip();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkPayload);
}

void BM_IdleConnectionMemory(benchmark::State& state) {
  LoopbackRig& rig = LoopbackRig::Get();
  // One connection first, so that what every connection shares exists.
  rig.Client(0);
  double perConnection = 0;
  for (auto _ : state) {
    const uint64_t before = PlatformGetResidentMemoryBytes();
    std::vector<std::unique_ptr<CLoopbackEchoClient>> idle;
    for (int32_t i = 0; i < kIdleConnections; ++i) {
      idle.push_back(std::make_unique<CLoopbackEchoClient>(rig.ClientManager()));
      if (!idle.back()->Connect(rig.Server().GetPort())) Die("cannot open an idle connection");
    }
    const uint64_t after = PlatformGetResidentMemoryBytes();
    perConnection = (static_cast<double>(after) - static_cast<double>(before)) / kIdleConnections;
    state.PauseTiming();
    idle.clear();
    state.ResumeTiming();
  }
  state.counters["connections"] = kIdleConnections;
  state.counters["KiB_per_connection"] = perConnection / 1024.0;
}

BENCHMARK_CAPTURE(BM_RoundTrip, unencoded, false)->ArgName("connections")->Arg(1)->Arg(kManyConnections)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, encoded, true)->ArgName("connections")->Arg(1)->Arg(kManyConnections)->UseRealTime();
BENCHMARK(BM_RawPingPong)->ArgName("connections")->Arg(1)->Arg(kManyConnections)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bulk, unencoded, kUnencoded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bulk, encoded_random, kEncodedRandom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bulk, encoded_text, kEncodedText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleConnectionMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
