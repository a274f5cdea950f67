/*
 * Decodes stored version contents and checks them against their CRC on worker threads while one
 * owner thread goes on reading. The owner asks HasRoom, fills the memory that Buffer returns,
 * hands it in with Submit and later collects the verdicts with Take, in the order of submission.
 * Sequence numbers tie the steps together: taken never passes claimed, claimed never passes
 * submitted, and submitted never passes handed in. A published block belongs to whoever claims it;
 * the owner lends a hand in Take, and without workers it decodes in Submit.
 */
#include "storage/CoreDBContentsVerifier.h"

#include <algorithm>
#include <thread>

#include "foundation/CacheMemoryManager.h"
#include "foundation/Checksum.h"

namespace {

// The implode coder keeps its work area on the heap; this leaves room for
// the cipher's and the coder's own frames.
constexpr size_t kWorkerStackSize = 512 * 1024;

// Blocks handed in before the workers see them (each publication is a
// full memory barrier), and before an idle worker is woken.
constexpr int64_t kPublishBatch = 8;
constexpr int64_t kWakeBatch = 32;

}  // namespace

bool DecodeStoredContents(CEncrypt& cipher, CCompressionManager& compression, uint8_t* stored, int32_t storedLength,
                          uint8_t* plain, uint8_t* output, uint32_t originalSize, uint32_t crc) {
  // The CRC goes into the decryption as well as into the final check. plain must hold storedLength
  // bytes and output originalSize bytes; Decode gives both buffers the larger of the two sizes.
  if (storedLength <= 0 || storedLength % 16 != 0 ||
      !cipher.DecryptToBuffer(stored, storedLength, plain, static_cast<int32_t>(crc))) {
    return false;
  }
  auto expanded = static_cast<int32_t>(originalSize);
  if (!compression.Expand(plain, storedLength, output, &expanded) || expanded != static_cast<int32_t>(originalSize)) {
    return false;
  }
  return UpdateCRC32(output, static_cast<size_t>(expanded), kCRC32Start, false) == crc;
}

// hardware_concurrency may return 0 when the count is unknown; 0 - 1 is then clamped to 0, which
// means no workers.
int32_t CCoreDBContentsVerifier::DefaultThreadCount() {
  const auto processors = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(processors - 1, 0, kMaxDefaultThreads);
}

CCoreDBContentsVerifier::CCoreDBContentsVerifier(CCacheMemoryManager& cache, int32_t threads)
    // Without workers each block is decoded as it comes: one slot serves.
    : m_cache(cache), m_slots(threads > 0 ? static_cast<size_t>(kMaxPending) : 1) {
  // Room first: a started worker must find its place kept.
  m_workers.reserve(static_cast<size_t>(std::max(threads, 0)));
  m_threads.reserve(static_cast<size_t>(std::max(threads, 0)));
  for (int32_t i = 0; i < threads; ++i) {
    auto worker = std::make_unique<SWorker>();
    auto thread = std::make_unique<CPlatformThread>();
    thread->SetStackSize(kWorkerStackSize);
    // The thread keeps a plain pointer to the SWorker, which stays valid when the owning
    // unique_ptr moves into m_workers.
    SWorker* body = worker.get();
    if (!thread->Start([this, body] { Work(*body); })) {
      break;
    }
    m_workers.push_back(std::move(worker));
    m_threads.push_back(std::move(thread));
  }
}

CCoreDBContentsVerifier::~CCoreDBContentsVerifier() {
  m_stopping.store(true);
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
  }
  // After the pass through the mutex no worker can be between its check of m_stopping and its
  // sleep, so this wake is not missed.
  m_work.notify_all();
  for (const std::unique_ptr<CPlatformThread>& thread : m_threads) {
    thread->Join();
  }
  for (SSlot& slot : m_slots) {
    FreeSlot(slot);
  }
  FreeBuffers(m_inline);
  for (const std::unique_ptr<SWorker>& worker : m_workers) {
    FreeBuffers(*worker);
  }
}

void CCoreDBContentsVerifier::FreeBuffers(SWorker& worker) {
  for (uint8_t* buffer : {worker.plain, worker.output}) {
    if (buffer != nullptr) {
      m_cache.Free(buffer);
    }
  }
  worker.plain = nullptr;
  worker.output = nullptr;
  worker.capacity = 0;
}

// With no block pending, one of whatever size is let in, so a block larger than kMaxPendingBytes
// is decoded alone instead of holding up the owner for good.
bool CCoreDBContentsVerifier::HasRoom(int64_t size) const {
  const int64_t pending = m_handedIn - m_taken;
  return pending == 0 ||
         (pending < static_cast<int64_t>(m_slots.size()) && m_pendingBytes + size <= kMaxPendingBytes);
}

void CCoreDBContentsVerifier::FreeSlot(SSlot& slot) {
  if (slot.stored != nullptr) {
    m_cache.Free(slot.stored);
  }
  slot.stored = nullptr;
  slot.capacity = 0;
}

// Works on the slot the next Submit will use and does not advance, so a buffer whose read failed
// is handed out again. Call it after HasRoom: otherwise the slot may still hold a pending block.
// Growing the buffer drops its old bytes.
uint8_t* CCoreDBContentsVerifier::Buffer(int64_t size) {
  SSlot& slot = SlotOf(m_handedIn);
  if (size > slot.capacity || slot.stored == nullptr) {
    FreeSlot(slot);
    slot.stored = static_cast<uint8_t*>(m_cache.Allocate(size));
    if (slot.stored == nullptr) {
      return nullptr;
    }
    slot.capacity = size;
  }
  return slot.stored;
}

void CCoreDBContentsVerifier::Submit(int32_t storedLength, uint32_t originalSize, uint32_t crc) {
  const int64_t sequence = m_handedIn++;
  SSlot& slot = SlotOf(sequence);
  slot.storedLength = storedLength;
  slot.originalSize = originalSize;
  slot.crc = crc;
  slot.size = std::max<int64_t>(storedLength, originalSize);
  slot.done.store(false, std::memory_order_relaxed);
  m_pendingBytes += slot.size;
  if (m_threads.empty()) {
    Publish();
    (void)Claim();
    Decode(m_inline, slot);
    return;
  }
  if (m_handedIn - m_published >= kPublishBatch) {
    Publish();
  }
}

void CCoreDBContentsVerifier::Publish() {
  m_published = m_handedIn;
  m_submitted.store(m_published);
  // Waking a worker costs the owner a system call: wake one only once a
  // batch waits; a busy worker takes what comes without one.
  if (m_idleWorkers.load() > 0 && m_published - m_claimed.load() >= kWakeBatch) {
    { const std::lock_guard<std::mutex> guard(m_mutex); }
    // Below 32 waiting blocks a sleeping worker stays asleep; no block is stranded, as Take
    // decodes unclaimed ones itself.
    m_work.notify_one();
  }
}

int64_t CCoreDBContentsVerifier::Claim() {
  int64_t claimed = m_claimed.load();
  while (claimed < m_submitted.load()) {
    if (m_claimed.compare_exchange_weak(claimed, claimed + 1)) {
      return claimed;
    }
  }
  return -1;
}

void CCoreDBContentsVerifier::Decode(SWorker& worker, SSlot& slot) {
  // The block cache takes its own lock, so a worker may grow its buffers.
  if (slot.size > worker.capacity) {
    FreeBuffers(worker);
    worker.plain = static_cast<uint8_t*>(m_cache.Allocate(slot.size));
    worker.output = static_cast<uint8_t*>(m_cache.Allocate(slot.size));
    if (worker.plain == nullptr || worker.output == nullptr) {
      FreeBuffers(worker);
    } else {
      worker.capacity = slot.size;
    }
  }
  slot.verified = worker.capacity >= slot.size &&
                  DecodeStoredContents(worker.cipher, worker.compression, slot.stored, slot.storedLength,
                                       worker.plain, worker.output, slot.originalSize, slot.crc);
  // From here on the owner may reuse the slot, so nothing after this line touches it.
  slot.done.store(true);
  if (m_ownerWaiting.load()) {
    { const std::lock_guard<std::mutex> guard(m_mutex); }
    m_done.notify_one();
  }
}

bool CCoreDBContentsVerifier::Take() {
  if (m_published < m_handedIn) {
    Publish();
  }
  SSlot& slot = SlotOf(m_taken);
  // A block no worker has taken yet is decoded here rather than waited for.
  while (!slot.done.load()) {
    // The number claimed may be a later one: if a worker holds block 5, the owner decodes 6 and
    // then looks at 5 again.
    const int64_t sequence = Claim();
    if (sequence < 0) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_ownerWaiting.store(true);
      // Nothing left to claim means that a worker holds this block and will set its done flag.
      m_done.wait(lock, [&slot] { return slot.done.load(); });
      m_ownerWaiting.store(false);
      break;
    }
    Decode(m_inline, SlotOf(sequence));
  }
  ++m_taken;
  m_pendingBytes -= slot.size;
  return slot.verified;
}

void CCoreDBContentsVerifier::Work(SWorker& worker) {
  while (!m_stopping.load()) {
    const int64_t sequence = Claim();
    if (sequence >= 0) {
      Decode(worker, SlotOf(sequence));
      continue;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idleWorkers.fetch_add(1);
    m_work.wait(lock, [this] { return m_stopping.load() || m_claimed.load() < m_submitted.load(); });
    m_idleWorkers.fetch_sub(1);
  }
}
