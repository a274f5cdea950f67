#pragma once
// CPasswordHash: the one place where the central server turns passwords
// into stored texts and checks them: Argon2id hash strings of libsodium
// ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"), each carrying its own salt
// and cost. The user records and the administrator accounts keep these
// strings in place of passwords; log-ins verify against them. A stored text
// that is not such a string never verifies.
//
// Hashing and verifying take the cost's memory for their run, so at most
// GetConcurrencyLimit() of them (the machine's processors) run at once in
// the process; the others queue.
//
// Thread safety: every operation may run on any thread; the cost is set
// before the object is shared.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class CPasswordHash {
 public:
  // Two passes over 19 MiB: the common minimum for Argon2id.
  static constexpr uint64_t kDefaultOperations = 2;
  static constexpr size_t kDefaultMemoryBytes = size_t{19} * 1024 * 1024;
  static constexpr const char* kHashPrefix = "$argon2id$";

  CPasswordHash();
  virtual ~CPasswordHash() = default;

  CPasswordHash(const CPasswordHash&) = delete;
  CPasswordHash& operator=(const CPasswordHash&) = delete;

  // libsodium's bounds of the two costs.
  [[nodiscard]] static uint64_t GetMinOperations();
  [[nodiscard]] static uint64_t GetMaxOperations();
  [[nodiscard]] static size_t GetMinMemoryBytes();
  [[nodiscard]] static size_t GetMaxMemoryBytes();
  // True when libsodium takes the cost.
  [[nodiscard]] static bool IsValidCost(uint64_t operations, uint64_t memoryBytes);

  // The cost of new hashes; false, cost unchanged, when IsValidCost refuses.
  [[nodiscard]] bool SetCost(uint64_t operations, uint64_t memoryBytes);
  [[nodiscard]] uint64_t GetOperations() const { return m_operations; }
  [[nodiscard]] size_t GetMemoryBytes() const { return m_memoryBytes; }

  // *hash receives a new hash string of password (a fresh salt each time).
  // False (and *hash empty) when libsodium fails, which only lack of memory
  // makes it do.
  [[nodiscard]] bool Hash(std::string_view password, std::string* hash) const;

  // True when stored is an Argon2id hash string and password is the one it
  // was made from. Virtual for tests that hold a check at its start.
  [[nodiscard]] virtual bool Verify(std::string_view stored, std::string_view password) const;

  // True when text has the form of a stored hash (the prefix and a length
  // libsodium can hold); says nothing of the password.
  [[nodiscard]] static bool IsHashText(std::string_view text);

  // How many hash or verify runs the process lets run at once.
  [[nodiscard]] static int32_t GetConcurrencyLimit();
  // The most runs seen at once since the last reset.
  [[nodiscard]] static int32_t GetHighWaterMark();
  static void ResetHighWaterMark();

 private:
  // Counts the runs of the whole process.
  class CRunGate {
   public:
    explicit CRunGate(int32_t limit) : m_limit(limit) {}
    void Enter();
    void Leave();
    [[nodiscard]] int32_t GetLimit() const { return m_limit; }
    [[nodiscard]] int32_t GetHighWaterMark();
    void ResetHighWaterMark();

   private:
    const int32_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    int32_t m_running = 0;
    int32_t m_highWaterMark = 0;
  };
  // Enters the gate for its life.
  class CRunTicket {
   public:
    CRunTicket();
    ~CRunTicket();
    CRunTicket(const CRunTicket&) = delete;
    CRunTicket& operator=(const CRunTicket&) = delete;
  };
  [[nodiscard]] static CRunGate& Gate();

  uint64_t m_operations = kDefaultOperations;
  size_t m_memoryBytes = kDefaultMemoryBytes;
};

// A new password of length letters and digits, each equally likely, from
// the system's random source: the setup tools' first passwords. False when
// the source gives no bytes.
[[nodiscard]] bool MakeRandomPassword(size_t length, std::string* password);
