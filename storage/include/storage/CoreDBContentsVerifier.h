#pragma once
// CCoreDBContentsVerifier: deciphers, expands and CRC-checks stored version
// contents on worker threads while its owner reads the next blocks, and
// gives the results back in the order the blocks were handed in. The
// integrity check verifies every version through it: the decoding is most
// of the check's work and needs nothing but the bytes, so the owner's
// thread is left with the store reads. With no worker threads each block is
// decoded at once on the owner's thread.
//
// Use: Buffer(size) for the next block, fill it, then Submit; Take gives the
// oldest result still out, waiting for it when need be. HasRoom says
// whether another block may go in before a result is taken: at most
// kMaxPending blocks (one without workers) and kMaxPendingBytes are out at
// once (one block of any size may always go in when none is out).
//
// Buffers come from the given block cache and go back to it with the
// verifier; a block the cache cannot hold gives a null Buffer, and the owner
// counts that version as not verifying.
//
// Thread safety: one owner thread calls every member; the workers touch only
// the blocks handed in, until their results are taken.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/CompressionManager.h"
#include "foundation/Encrypt.h"
#include "platform/Thread.h"

class CCacheMemoryManager;

// Whether the storedLength bytes at stored, deciphered under the key of crc
// into plain (at least storedLength bytes) and expanded into output (at
// least originalSize bytes), give originalSize bytes with that CRC-32.
[[nodiscard]] bool DecodeStoredContents(CEncrypt& cipher, CCompressionManager& compression, uint8_t* stored,
                                        int32_t storedLength, uint8_t* plain, uint8_t* output, uint32_t originalSize,
                                        uint32_t crc);

// No implode stream expands to more than this many times its own length
// (its densest piece, a copy of 518 bytes, takes 22 bits), so a larger
// original size cannot verify and sizes no buffer.
inline constexpr int64_t kCoreDBMaxExpansion = 256;

class CCoreDBContentsVerifier {
 public:
  static constexpr int32_t kMaxPending = 256;
  static constexpr int64_t kMaxPendingBytes = int64_t{16} << 20;
  // Workers a verifier gets by default: one fewer than the processors,
  // at most kMaxDefaultThreads.
  static constexpr int32_t kMaxDefaultThreads = 3;
  [[nodiscard]] static int32_t DefaultThreadCount();

  // threads 0 decodes on the owner's thread; fewer workers than asked run
  // when the system refuses a thread.
  CCoreDBContentsVerifier(CCacheMemoryManager& cache, int32_t threads);
  // Stops the workers (blocks still out are dropped) and frees every buffer.
  ~CCoreDBContentsVerifier();

  CCoreDBContentsVerifier(const CCoreDBContentsVerifier&) = delete;
  CCoreDBContentsVerifier& operator=(const CCoreDBContentsVerifier&) = delete;

  [[nodiscard]] int32_t GetThreadCount() const { return static_cast<int32_t>(m_threads.size()); }
  [[nodiscard]] bool HasRoom(int64_t size) const;
  [[nodiscard]] int64_t GetPendingCount() const { return m_handedIn - m_taken; }

  // A buffer of at least size bytes for the next block; null when the cache
  // refuses. REQUIRES: HasRoom(size).
  [[nodiscard]] uint8_t* Buffer(int64_t size);
  // Hands in the storedLength bytes of the last Buffer for decoding to
  // originalSize bytes with CRC-32 crc. REQUIRES: Buffer gave a buffer of at
  // least storedLength bytes since the last Submit.
  void Submit(int32_t storedLength, uint32_t originalSize, uint32_t crc);
  // The result of the oldest block out, once decoded. REQUIRES: a block is out.
  [[nodiscard]] bool Take();

 private:
  // A cache line each: the owner fills one slot while workers finish
  // others. A slot holds only the stored block; each decoder deciphers and
  // expands into buffers of its own, so that little crosses between caches.
  struct alignas(64) SSlot {
    uint8_t* stored = nullptr;
    int64_t capacity = 0;
    int32_t storedLength = 0;
    uint32_t originalSize = 0;
    uint32_t crc = 0;
    int64_t size = 0;
    bool verified = false;
    // Set by whoever decoded the block, after verified.
    std::atomic<bool> done{false};
  };
  struct SWorker {
    CEncrypt cipher;
    CCompressionManager compression;
    uint8_t* plain = nullptr;
    uint8_t* output = nullptr;
    int64_t capacity = 0;
  };

  [[nodiscard]] SSlot& SlotOf(int64_t sequence) {
    return m_slots[static_cast<size_t>(sequence) % m_slots.size()];
  }
  // The sequence number of a block nobody decodes yet, now taken by the
  // caller; -1 when every block handed in is taken.
  [[nodiscard]] int64_t Claim();
  // Lets the workers see every block handed in so far.
  void Publish();
  void Decode(SWorker& worker, SSlot& slot);
  void Work(SWorker& worker);
  void FreeSlot(SSlot& slot);
  void FreeBuffers(SWorker& worker);

  CCacheMemoryManager& m_cache;
  std::vector<SSlot> m_slots;
  // Sequence numbers: blocks handed in (written by the owner only, which
  // keeps its own copy), taken back (owner only), claimed for decoding (by
  // anyone, one at a time); apart, as each is written by other threads.
  int64_t m_handedIn = 0;
  int64_t m_published = 0;
  int64_t m_taken = 0;
  int64_t m_pendingBytes = 0;
  alignas(64) std::atomic<int64_t> m_submitted{0};
  alignas(64) std::atomic<int64_t> m_claimed{0};
  // Only for sleeping and waking: the sequence numbers and done flags are
  // what is waited on, read again under the mutex before each wait.
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  alignas(64) std::atomic<int32_t> m_idleWorkers{0};
  std::atomic<bool> m_ownerWaiting{false};
  std::atomic<bool> m_stopping{false};
  // Decoding on the owner's thread.
  SWorker m_inline;
  std::vector<std::unique_ptr<SWorker>> m_workers;
  std::vector<std::unique_ptr<CPlatformThread>> m_threads;
};
