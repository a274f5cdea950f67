#pragma once
// CClientRequestWindow: a bounded window of requests in flight on the
// client's one connection, so that a tree operation's requests reach the
// data server together and share its durable flushes instead of waiting
// for one reply each. Submit sends a request at once; when the window is
// full (its count of requests, or its bytes of requests in flight) it
// first collects the oldest replies. Replies are handled in the order
// of the submits, each by the handler given with its request, on the
// calling thread. A handler may submit again (a file's version after its
// add): that request goes out without waiting, in the place of the one
// just handled. Drain (and the destructor) collects the rest.
//
// Work that can wait (the local cache's copy of a checked-in block) is
// deferred: it runs while the window waits for a reply that has not come,
// so that the client's disk work overlaps the server's flush, and at the
// latest in Drain.
//
// A request that fails (not sent, no answer, a reply of another type)
// reaches its handler with a null reader, after the failure has been noted
// and its database blocked as the synchronous requests do; later requests
// about a blocked database are not sent and fail so too.
//
// Thread safety: one thread, the data manager's, for the window's life.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "client/data/ClientInterface.h"

class CClientReplyReader;

class CClientRequestWindow {
 public:
  // reader: the reply's payload, or null when no usable reply came.
  using Handler = std::function<void(const CClientReplyReader* reader)>;

  // The server's batch holds what queued while it flushed the one before,
  // about half of what is in flight: 64 requests make batches of about 16
  // files' adds and versions.
  static constexpr size_t kDefaultSize = 64;
  // Bytes of requests in flight beyond which a submit first collects.
  static constexpr int64_t kMaxInFlightBytes = 16 * 1024 * 1024;
  static constexpr size_t kMaxDeferred = 2 * kDefaultSize;

  // REQUIRES: client outlives the window; size at least 1.
  explicit CClientRequestWindow(CClientInterface& client, size_t size = kDefaultSize);
  ~CClientRequestWindow();

  CClientRequestWindow(const CClientRequestWindow&) = delete;
  CClientRequestWindow& operator=(const CClientRequestWindow&) = delete;

  // Sends request (taken in every case; null counts as a failed request)
  // and queues handler for its reply. replyBytes, the most the reply may
  // carry, counts with the request's own bytes in flight.
  void Submit(uint8_t* request, Handler handler, int64_t replyBytes = 0);
  // Queues work that needs no request (a block the local cache held) in
  // the order of the submits: it runs where a reply's handler would, at
  // once when nothing is in flight. bytes, what work holds, counts as in
  // flight until it ran.
  void Then(std::function<void()> work, int64_t bytes = 0);
  // Runs work while the window waits, or in Drain; with kMaxDeferred
  // waiting already, or kMaxInFlightBytes held by them (bytes, what work
  // holds), the oldest of them run first.
  void Defer(std::function<void()> work, int64_t bytes = 0);
  // Collects and handles every reply still in flight, then runs what was
  // deferred.
  void Drain();
  [[nodiscard]] size_t GetInFlightCount() const { return m_inFlight.size(); }

 private:
  struct SEntry {
    CClientInterface::SPendingRequest pending;
    Handler handler;
    bool known = false;
    ETransactionType expected{};
    int64_t bytes = 0;
    // Set for an entry of Then: no request, this runs in its place.
    std::function<void()> local;
  };

  // Collects until one more entry of bytes fits.
  void MakeRoom(int64_t bytes);

  // Collects the oldest reply and runs its handler; deferred work runs
  // first while that reply has not arrived.
  void HandleOldest();
  [[nodiscard]] static bool HasArrived(const SEntry& entry);
  void RunOldestDeferred();

  CClientInterface& m_client;
  size_t m_size;
  std::deque<SEntry> m_inFlight;
  std::deque<std::pair<std::function<void()>, int64_t>> m_deferred;
  int64_t m_deferredBytes = 0;
  int64_t m_inFlightBytes = 0;
  bool m_inHandler = false;
};
