#pragma once
// CDataServerUserIndex: the data server's users by id for the rights checks,
// which find their user here without the user manager's lock. Users are
// added one by one and removed only all at once, so the index is an
// open-addressing table whose slots, once filled, never change; a full
// table is replaced by one twice its size. CDataServerUserManager keeps it
// beside its own map, which owns the users.
//
// Thread safety: Add and Clear by one thread at a time (the manager's lock);
// Find from any thread, inside a CCoreReadSection that it holds for as long
// as it uses the user found. Add and Clear wait for the read sections that
// could still see a table they replaced (CCoreReadSection::WaitForReaders),
// so they must not be called inside one.

#include <atomic>
#include <cstdint>

class CDataServerUser;

class CDataServerUserIndex {
 public:
  CDataServerUserIndex();
  ~CDataServerUserIndex();

  CDataServerUserIndex(const CDataServerUserIndex&) = delete;
  CDataServerUserIndex& operator=(const CDataServerUserIndex&) = delete;

  // The user added under userId; null when none is.
  // REQUIRES: inside a CCoreReadSection.
  [[nodiscard]] CDataServerUser* Find(int64_t userId) const;
  // Adds user (borrowed) under userId. False for id -1, a null user, an id
  // added already or no memory left; the index is then as it was.
  [[nodiscard]] bool Add(int64_t userId, CDataServerUser* user);
  // Forgets every user. On return no read section still holds a user that
  // it found before, so the users may be deleted.
  void Clear();
  [[nodiscard]] int64_t GetCount() const { return m_count; }

 private:
  struct SSlot {
    // -1 (no user has it) while the slot is empty.
    std::atomic<int64_t> userId{-1};
    std::atomic<CDataServerUser*> user{nullptr};
  };
  struct STable;

  [[nodiscard]] static STable* NewTable(uint64_t slotCount);
  [[nodiscard]] static CDataServerUser* Lookup(const STable* table, int64_t userId);
  static void Put(STable* table, int64_t userId, CDataServerUser* user);
  // Publishes table in place of the present one, waits for the readers of
  // the old one and deletes it.
  void Replace(STable* table);

  // The present table, owned; replaced only by Replace.
  std::atomic<STable*> m_table{nullptr};
  // Touched by the writer only.
  int64_t m_count = 0;
};
