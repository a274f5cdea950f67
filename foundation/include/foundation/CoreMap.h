#pragma once
// CCoreMap: a CCoreList with a key index of hash buckets over its elements.
// The list keeps the entries in insertion order (walk it with the list's
// IterFirst / IterNext / IterEnd) and may own the values like any list (see
// CoreList.h for who owns payloads). Keys are 64-bit numbers or texts; a text
// key is found by its 64-bit hash (CCoreString::GetHash, after optional
// upper-casing) and then compared as text, so two texts that hash alike stay
// two keys. Numeric keys and the hashes of text keys share one key space:
// Find and Remove by number see text entries too.
//
// No duplicate check: adding a key twice stores two entries, and lookups and
// removals find the newest. A key's bucket is the magnitude of its low 32 bits
// modulo the bucket count; the high half is compared, not hashed. The map
// never grows; past a few ten thousand entries its chains lengthen. For a
// growing map of keys to values use CCoreOptimizedMap.
//
// The list's own removals (Remove of a payload, RemoveHead, an iterator's
// Remove) keep the key index in step, so any removal path is safe.
//
// Thread safety: none of its own; guarded by its owner's CCoreLock for every
// access, reads included.

#include <cstdint>
#include <memory>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"

// One key of a CCoreMap; created and deleted only by the map.
class CCoreMapElement {
 public:
  CCoreMapElement(const CCoreMapElement&) = delete;
  CCoreMapElement& operator=(const CCoreMapElement&) = delete;

  [[nodiscard]] int64_t GetKey() const { return m_key; }
  // The list element that holds the entry's payload.
  [[nodiscard]] CCoreListElement* GetListElement() const { return m_listElement; }

 private:
  friend class CCoreMap;

  CCoreMapElement() = default;

  int64_t m_key = 0;
  CCoreListElement* m_listElement = nullptr;
  // The key text of a text key (upper-cased when asked); null for a number.
  std::unique_ptr<CCoreString> m_text;
  std::unique_ptr<CCoreMapElement> m_next;
};

class CCoreMap : public CCoreList {
 public:
  static constexpr int32_t kDefaultBucketCount = 10009;

  CCoreMap();
  ~CCoreMap() override;

  // Adds payload to the list (a copy with a value type) and indexes it under
  // key. False for a null payload or no memory; nothing is added then.
  [[nodiscard]] bool Add(int64_t key, void* payload);
  // The same under the text key, upper-cased first when asked.
  [[nodiscard]] bool AddByText(CCoreString key, void* payload, bool upperCase);
  // Payload of the newest entry with key; null when absent.
  [[nodiscard]] void* Find(int64_t key) const;
  // Payload of the newest entry with this key text; null when absent.
  [[nodiscard]] void* FindByText(CCoreString key, bool upperCase) const;
  // Removes the newest entry with key and its list element (destroying the
  // value when the list owns values; a raw payload is not freed). The
  // iterators are reset as for every list removal. False when absent.
  bool Remove(int64_t key);
  bool RemoveByText(CCoreString key, bool upperCase);

  [[nodiscard]] int32_t GetBucketCount() const { return m_bucketCount; }
  // Only before the first Add (else false); n < 1: false.
  bool SetBucketCount(int32_t n);

  // Drops every key, then the list's RemoveAll.
  bool RemoveAll() override;

 protected:
  std::unique_ptr<CCoreListElement> NewElement() override;
  void OnUnlink(CCoreListElement& element) override;

 private:
  [[nodiscard]] bool AddEntry(int64_t key, std::unique_ptr<CCoreString> text, void* payload);
  [[nodiscard]] CCoreMapElement* FindEntry(int64_t key, const CCoreString* text) const;
  [[nodiscard]] std::unique_ptr<CCoreMapElement>& Bucket(int64_t key) const;
  void ClearBuckets();

  // Allocated on the first Add.
  std::unique_ptr<std::unique_ptr<CCoreMapElement>[]> m_buckets;
  int32_t m_bucketCount = kDefaultBucketCount;
};
