/*
 * Implements a doubly linked list whose elements own their successor and point back at their
 * predecessor without owning it. A payload is either a caller's pointer, compared by address and
 * not deleted here, or, once SetValueType has set a function, a private copy that this function
 * creates, assigns, compares and destroys. Insertions go through Link and single removals through
 * RemoveElement, which update m_last, m_count and the validity of the position index. Searches and
 * the Iter calls share one current element, m_current. Each IterFirst opens a cursor that IterEnd
 * must close, so such walks can nest.
 */
#include "foundation/CoreList.h"

#include <algorithm>
#include <new>

#include "foundation/CoreListIterator.h"
#include "foundation/CoreString.h"

namespace {

// Here slot is the address of a pointer to an owned T. kAssign and kEqual need a value already in
// it and return false without one.
template <typename T>
bool PlainValueType(CoreValueOperation operation, void** slot, const void* argument) {
  if (slot == nullptr) return false;
  switch (operation) {
    case CoreValueOperation::kCreate: {
      T* value = new (std::nothrow) T();
      if (value == nullptr) return false;
      // The earlier value is deleted only after the new one exists, so a failed allocation keeps
      // it. The slot must therefore hold null or an owned T on entry.
      delete static_cast<T*>(*slot);
      *slot = value;
      return true;
    }
    case CoreValueOperation::kDestroy:
      delete static_cast<T*>(*slot);
      *slot = nullptr;
      return true;
    case CoreValueOperation::kAssign:
      if (argument == nullptr || *slot == nullptr) return false;
      *static_cast<T*>(*slot) = *static_cast<const T*>(argument);
      return true;
    case CoreValueOperation::kEqual:
      return argument != nullptr && *slot != nullptr && *static_cast<const T*>(*slot) == *static_cast<const T*>(argument);
  }
  return false;
}

}  // namespace

bool CoreInt32ValueType(CoreValueOperation operation, void** slot, const void* argument) {
  return PlainValueType<int32_t>(operation, slot, argument);
}

bool CoreInt64ValueType(CoreValueOperation operation, void** slot, const void* argument) {
  return PlainValueType<int64_t>(operation, slot, argument);
}

bool CoreDoubleValueType(CoreValueOperation operation, void** slot, const void* argument) {
  return PlainValueType<double>(operation, slot, argument);
}

bool CoreStringValueType(CoreValueOperation operation, void** slot, const void* argument) {
  return PlainValueType<CCoreString>(operation, slot, argument);
}

// --- CCoreListElement ---------------------------------------------------------

CCoreListElement::CCoreListElement() = default;

CCoreListElement::~CCoreListElement() = default;

// --- CCoreList ------------------------------------------------------------------

CCoreList::CCoreList() = default;

CCoreList::~CCoreList() {
  // Detach every iterator first, so that neither the cursors closed below nor
  // iterators that outlive the list reach back into it.
  for (CCoreListIterator* iterator : m_iterators) {
    iterator->m_list = nullptr;
    iterator->m_current = nullptr;
  }
  m_iterators.clear();
  m_cursors.clear();
  DestroyAllElements();
}

std::unique_ptr<CCoreListElement> CCoreList::NewElement() {
  return std::unique_ptr<CCoreListElement>(new (std::nothrow) CCoreListElement());
}

// RemoveElement calls this hook while the element is still linked and its payload intact; CCoreMap
// overrides it to drop the key. Clearing the whole list does not call it.
void CCoreList::OnUnlink(CCoreListElement& /*element*/) {}

// Link passes a slot that still holds the caller's pointer; clearing it first keeps kCreate from
// deleting that object.
bool CCoreList::MakeValue(const void* value, void** slot) const {
  *slot = nullptr;
  if (!m_valueType(CoreValueOperation::kCreate, slot, nullptr)) return false;
  if (!m_valueType(CoreValueOperation::kAssign, slot, value)) {
    (void)m_valueType(CoreValueOperation::kDestroy, slot, nullptr);
    return false;
  }
  return true;
}

void CCoreList::DestroyValue(CCoreListElement& element) const {
  if (m_valueType != nullptr && element.m_payload != nullptr) {
    (void)m_valueType(CoreValueOperation::kDestroy, &element.m_payload, nullptr);
  }
}

// Inserts behind the given element, or at the head when after is null. Value and element are both
// made before any link changes, so a failure leaves the list as it was.
bool CCoreList::Link(CCoreListElement* after, const void* payload) {
  if (payload == nullptr) return false;
  void* stored = const_cast<void*>(payload);
  if (m_valueType != nullptr && !MakeValue(payload, &stored)) return false;
  std::unique_ptr<CCoreListElement> element = NewElement();
  if (element == nullptr) {
    if (m_valueType != nullptr) (void)m_valueType(CoreValueOperation::kDestroy, &stored, nullptr);
    return false;
  }
  CCoreListElement* raw = element.get();
  raw->m_payload = stored;
  raw->m_previous = after;
  std::unique_ptr<CCoreListElement>& slot = after != nullptr ? after->m_next : m_first;
  raw->m_next = std::move(slot);
  if (raw->m_next != nullptr) {
    raw->m_next->m_previous = raw;
  } else {
    m_last = raw;
  }
  slot = std::move(element);
  ++m_count;
  m_indexValid = false;
  return true;
}

bool CCoreList::AddTail(void* payload) { return Link(m_last, payload); }

bool CCoreList::AddHead(void* payload) { return Link(nullptr, payload); }

bool CCoreList::InsertAfter(CCoreListElement* element, void* payload) {
  if (element == nullptr) return false;
  return Link(element, payload);
}

// Fills an array of element pointers so that repeated GetElementAt calls need no walk. Link and
// Unlink invalidate it, and the next access by position rebuilds it.
bool CCoreList::BuildIndex() {
  m_index.reset(new (std::nothrow) CCoreListElement*[static_cast<size_t>(m_count)]);
  if (m_index == nullptr) return false;
  int32_t i = 0;
  for (CCoreListElement* e = m_first.get(); e != nullptr; e = e->GetNext()) m_index[i++] = e;
  m_indexValid = true;
  return true;
}

CCoreListElement* CCoreList::GetElementAt(int32_t position) {
  if (position < 0 || position >= m_count) return nullptr;
  if (!m_indexValid && !BuildIndex()) return nullptr;
  return m_index[position];
}

// Also makes the element current, so MoveNext continues from it.
void* CCoreList::GetAt(int32_t position) {
  CCoreListElement* element = GetElementAt(position);
  if (element == nullptr) return nullptr;
  m_current = element;
  return element->m_payload;
}

bool CCoreList::SetAt(int32_t position, void* payload) {
  CCoreListElement* element = GetElementAt(position);
  if (element == nullptr || payload == nullptr) return false;
  // An owned value takes the new value; the slot never adopts a foreign pointer.
  if (m_valueType != nullptr) return m_valueType(CoreValueOperation::kAssign, &element->m_payload, payload);
  element->m_payload = payload;
  return true;
}

void* CCoreList::GetHead() const { return m_first != nullptr ? m_first->m_payload : nullptr; }

void* CCoreList::GetTail() const { return m_last != nullptr ? m_last->m_payload : nullptr; }

CCoreListElement* CCoreList::MoveFirst() {
  if (m_count <= 0) return nullptr;
  m_current = m_first.get();
  return m_current;
}

CCoreListElement* CCoreList::MoveNext() {
  if (m_current == nullptr) return nullptr;
  m_current = m_current->GetNext();
  return m_current;
}

CCoreListElement* CCoreList::MovePrevious() {
  if (m_current == nullptr) return nullptr;
  m_current = m_current->m_previous;
  return m_current;
}

// Walks with m_current, so a hit leaves the match current and a full walk without one leaves null.
// With a value type, payload is compared by content and the first equal element wins.
CCoreListElement* CCoreList::FindElement(const void* payload) {
  if (payload == nullptr || m_count == 0) return nullptr;
  for (CCoreListElement* e = MoveFirst(); e != nullptr; e = MoveNext()) {
    if (m_valueType != nullptr ? m_valueType(CoreValueOperation::kEqual, &e->m_payload, payload)
                               : e->m_payload == payload) {
      return e;
    }
  }
  return nullptr;
}

void* CCoreList::GetPreviousPayload(const void* payload) {
  CCoreListElement* element = FindElement(payload);
  if (element == nullptr || element->m_previous == nullptr) return nullptr;
  return element->m_previous->m_payload;
}

void* CCoreList::GetNextPayload(const void* payload) {
  CCoreListElement* element = FindElement(payload);
  if (element == nullptr || element->GetNext() == nullptr) return nullptr;
  return element->GetNext()->m_payload;
}

bool CCoreList::SwapPayloads(void* a, void* b) {
  if (a == nullptr || b == nullptr || a == b) return false;
  CCoreListElement* first = FindElement(a);
  CCoreListElement* second = FindElement(b);
  if (first == nullptr || second == nullptr) return false;
  std::swap(first->m_payload, second->m_payload);
  return true;
}

// Takes the element out and deletes it on return. The local owner keeps it alive while its m_next
// is still read. With A, B, C, removing B makes A own C and C point back at A.
void CCoreList::Unlink(CCoreListElement* element) {
  m_indexValid = false;
  // Stepping back lets a following MoveNext reach the element after the removed one; removing a
  // current head leaves null instead.
  if (m_current == element) m_current = element->m_previous;
  std::unique_ptr<CCoreListElement>& slot = element->m_previous != nullptr ? element->m_previous->m_next : m_first;
  std::unique_ptr<CCoreListElement> owned = std::move(slot);
  if (element->m_next != nullptr) {
    element->m_next->m_previous = element->m_previous;
  } else {
    m_last = element->m_previous;
  }
  slot = std::move(element->m_next);
  --m_count;
}

// The order matters: OnUnlink needs the element whole, DestroyValue needs its payload, and Unlink
// deletes the element. Registered iterators then restart at the head, so none keeps a pointer to
// it.
void CCoreList::RemoveElement(CCoreListElement* element) {
  OnUnlink(*element);
  DestroyValue(*element);
  Unlink(element);
  ResetIterators();
}

bool CCoreList::Remove(const void* payload) {
  if (payload == nullptr) return false;
  CCoreListElement* element = FindElement(payload);
  if (element == nullptr) {
    ResetIterators();
    return false;
  }
  RemoveElement(element);
  return true;
}

// Returns the payload only when the list does not own it. An owned value is destroyed, so null
// comes back both then and for an empty list.
void* CCoreList::RemoveHead() {
  CCoreListElement* element = MoveFirst();
  if (element == nullptr) {
    ResetIterators();
    return nullptr;
  }
  void* payload = m_valueType != nullptr ? nullptr : element->m_payload;
  RemoveElement(element);
  return payload;
}

void CCoreList::DestroyAllElements() {
  // One element at a time: letting the chain of owners unwind would recurse
  // once per element.
  while (m_first != nullptr) {
    DestroyValue(*m_first);
    m_first = std::move(m_first->m_next);
  }
  m_last = nullptr;
  m_current = nullptr;
  m_count = 0;
  m_indexValid = false;
  m_index.reset();
}

bool CCoreList::RemoveAll() {
  if (m_count == 0) return false;
  DestroyAllElements();
  ResetIterators();
  return true;
}

bool CCoreList::RemoveValue(const void* value) {
  if (m_valueType == nullptr || value == nullptr) return false;
  return Remove(value);
}

bool CCoreList::RemoveAllAndFree() {
  if (m_valueType == nullptr || m_count == 0) return false;
  return RemoveAll();
}

bool CCoreList::RemoveValueOrPayload(const void* value) {
  if (RemoveValue(value)) return true;
  return Remove(value);
}

// Elements made under the old type go first, so that their values are destroyed by the function
// that created them.
void CCoreList::SetValueType(CoreValueTypeFunction valueType) {
  RemoveAll();
  m_valueType = valueType;
}

bool CCoreList::AddValueTail(const void* value) {
  if (m_valueType == nullptr) return false;
  return Link(m_last, value);
}

bool CCoreList::AddValueHead(const void* value) {
  if (m_valueType == nullptr) return false;
  return Link(nullptr, value);
}

bool CCoreList::AddValue(void* pointer) {
  return m_valueType != nullptr ? AddValueTail(pointer) : AddTail(pointer);
}

// Opens a cursor even on an empty list, so each call needs its own IterEnd. The cursor already
// points at the next element when a payload is returned, and IterNext hands that one out; removing
// an element sends the cursor back to the head.
void* CCoreList::IterFirst() {
  auto cursor = std::make_unique<CCoreListIterator>(this);
  CCoreListIterator* raw = cursor.get();
  m_cursors.push_back(std::move(cursor));
  CCoreListElement* element = raw->m_current;
  m_current = element;
  if (element == nullptr) return nullptr;
  raw->m_current = element->GetNext();
  return element->m_payload;
}

// Reads the innermost open cursor, so a nested walk must be closed before the outer one goes on.
void* CCoreList::IterNext() {
  if (m_cursors.empty()) return nullptr;
  CCoreListIterator* cursor = m_cursors.back().get();
  CCoreListElement* element = cursor->m_current;
  m_current = element;
  if (element == nullptr) return nullptr;
  cursor->m_current = element->GetNext();
  return element->m_payload;
}

bool CCoreList::IterEnd() {
  if (m_cursors.empty()) return false;
  m_cursors.pop_back();
  return true;
}

// Remove also calls this when a non-null payload is not found, so even that restarts the
// registered iterators.
void CCoreList::ResetIterators() {
  for (CCoreListIterator* iterator : m_iterators) iterator->m_current = m_first.get();
}

// A second entry for the same iterator would survive UnregisterIterator, which erases one, and
// leave a dangling pointer.
void CCoreList::RegisterIterator(CCoreListIterator* iterator) {
  if (iterator == nullptr) return;
  if (std::find(m_iterators.begin(), m_iterators.end(), iterator) == m_iterators.end()) {
    m_iterators.push_back(iterator);
  }
}

void CCoreList::UnregisterIterator(CCoreListIterator* iterator) {
  auto found = std::find(m_iterators.begin(), m_iterators.end(), iterator);
  if (found != m_iterators.end()) m_iterators.erase(found);
}
