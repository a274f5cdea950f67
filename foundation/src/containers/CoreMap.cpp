#include "foundation/CoreMap.h"

#include <new>
#include <utility>

namespace {

// Every element of a map's list; points back at the key that indexes it, or
// at nothing for a payload added through the plain list operations.
class CMapListElement final : public CCoreListElement {
 public:
  CCoreMapElement* m_entry = nullptr;
};

// Texts whose hashes match are one key only when they are the same text in
// the same width: the hash covers the width, so the comparison must too.
bool SameKeyText(const CCoreString& a, const CCoreString& b) { return a.IsWide() == b.IsWide() && a == b; }

int64_t TextKey(CCoreString& text, bool upperCase) {
  if (upperCase) text.MakeUpper();
  return static_cast<int64_t>(text.GetHash());
}

}  // namespace

CCoreMap::CCoreMap() = default;

CCoreMap::~CCoreMap() { ClearBuckets(); }

std::unique_ptr<CCoreListElement> CCoreMap::NewElement() {
  return std::unique_ptr<CCoreListElement>(new (std::nothrow) CMapListElement());
}

std::unique_ptr<CCoreMapElement>& CCoreMap::Bucket(int64_t key) const {
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key)));
  const int64_t magnitude = low < 0 ? -static_cast<int64_t>(low) : low;
  return m_buckets[static_cast<size_t>(magnitude % m_bucketCount)];
}

bool CCoreMap::AddEntry(int64_t key, std::unique_ptr<CCoreString> text, void* payload) {
  if (payload == nullptr) return false;
  if (m_buckets == nullptr) {
    m_buckets.reset(new (std::nothrow) std::unique_ptr<CCoreMapElement>[static_cast<size_t>(m_bucketCount)]);
    if (m_buckets == nullptr) return false;
  }
  // The key is made before the list element so that a failure leaves both
  // the list and the index unchanged.
  std::unique_ptr<CCoreMapElement> entry(new (std::nothrow) CCoreMapElement());
  if (entry == nullptr || !AddValue(payload)) return false;
  entry->m_key = key;
  entry->m_text = std::move(text);
  entry->m_listElement = GetLastElement();
  static_cast<CMapListElement*>(entry->m_listElement)->m_entry = entry.get();
  std::unique_ptr<CCoreMapElement>& head = Bucket(key);
  entry->m_next = std::move(head);
  head = std::move(entry);
  return true;
}

bool CCoreMap::Add(int64_t key, void* payload) { return AddEntry(key, nullptr, payload); }

bool CCoreMap::AddByText(CCoreString key, void* payload, bool upperCase) {
  const int64_t hash = TextKey(key, upperCase);
  std::unique_ptr<CCoreString> text(new (std::nothrow) CCoreString(std::move(key)));
  if (text == nullptr) return false;
  return AddEntry(hash, std::move(text), payload);
}

CCoreMapElement* CCoreMap::FindEntry(int64_t key, const CCoreString* text) const {
  if (m_buckets == nullptr) return nullptr;
  for (CCoreMapElement* entry = Bucket(key).get(); entry != nullptr; entry = entry->m_next.get()) {
    if (entry->m_key != key) continue;
    if (text == nullptr || (entry->m_text != nullptr && SameKeyText(*entry->m_text, *text))) return entry;
  }
  return nullptr;
}

void* CCoreMap::Find(int64_t key) const {
  CCoreMapElement* entry = FindEntry(key, nullptr);
  return entry != nullptr ? entry->m_listElement->GetPayload() : nullptr;
}

void* CCoreMap::FindByText(CCoreString key, bool upperCase) const {
  const int64_t hash = TextKey(key, upperCase);
  CCoreMapElement* entry = FindEntry(hash, &key);
  return entry != nullptr ? entry->m_listElement->GetPayload() : nullptr;
}

bool CCoreMap::Remove(int64_t key) {
  CCoreMapElement* entry = FindEntry(key, nullptr);
  if (entry == nullptr) return false;
  // OnUnlink drops the key.
  RemoveElement(entry->m_listElement);
  return true;
}

bool CCoreMap::RemoveByText(CCoreString key, bool upperCase) {
  const int64_t hash = TextKey(key, upperCase);
  CCoreMapElement* entry = FindEntry(hash, &key);
  if (entry == nullptr) return false;
  RemoveElement(entry->m_listElement);
  return true;
}

void CCoreMap::OnUnlink(CCoreListElement& element) {
  auto& mapElement = static_cast<CMapListElement&>(element);
  CCoreMapElement* target = mapElement.m_entry;
  if (target == nullptr) return;
  mapElement.m_entry = nullptr;
  for (std::unique_ptr<CCoreMapElement>* link = &Bucket(target->m_key); *link != nullptr; link = &(*link)->m_next) {
    if (link->get() == target) {
      *link = std::move(target->m_next);
      return;
    }
  }
}

bool CCoreMap::SetBucketCount(int32_t n) {
  if (n < 1 || m_buckets != nullptr) return false;
  m_bucketCount = n;
  return true;
}

// Callers delete every list element right afterwards, without OnUnlink, so
// the elements' back pointers are left as they are.
void CCoreMap::ClearBuckets() {
  if (m_buckets == nullptr) return;
  for (int32_t i = 0; i < m_bucketCount; ++i) {
    std::unique_ptr<CCoreMapElement>& head = m_buckets[static_cast<size_t>(i)];
    while (head != nullptr) head = std::move(head->m_next);
  }
}

bool CCoreMap::RemoveAll() {
  ClearBuckets();
  return CCoreList::RemoveAll();
}
