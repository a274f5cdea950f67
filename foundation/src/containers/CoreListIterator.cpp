/*
 * Walks a CCoreList from outside while staying registered with it, so that the list can reset the
 * position when elements are removed and detach the iterator when the list dies. Attach and Detach
 * keep that registration in step with m_list. Insertions and removals are passed on to the list,
 * and without one they return false or null.
 */
#include "foundation/CoreListIterator.h"

// Attach runs Detach first, which reads m_list, so the member has to be null before this body
// runs.
CCoreListIterator::CCoreListIterator(CCoreList* list) { Attach(list); }

CCoreListIterator::~CCoreListIterator() { Detach(); }

void CCoreListIterator::Detach() {
  if (m_list != nullptr) m_list->UnregisterIterator(this);
  m_list = nullptr;
  m_current = nullptr;
}

void CCoreListIterator::Attach(CCoreList* list) {
  Detach();
  if (list == nullptr) return;
  m_list = list;
  m_list->RegisterIterator(this);
  MoveFirst();
}

// Attach puts the position at the head, so the other iterator's position is copied afterwards.
void CCoreListIterator::CopyFrom(const CCoreListIterator& other) {
  if (&other == this) return;
  Attach(other.m_list);
  m_current = other.m_current;
}

void* CCoreListIterator::GetCurrent() const { return m_current != nullptr ? m_current->GetPayload() : nullptr; }

int32_t CCoreListIterator::GetCount() const { return m_list != nullptr ? m_list->GetCount() : 0; }

// Goes through the list's own MoveFirst and so moves the list's current element too.
bool CCoreListIterator::MoveFirst() {
  m_current = m_list != nullptr ? m_list->MoveFirst() : nullptr;
  return m_current != nullptr;
}

bool CCoreListIterator::MoveLast() {
  m_current = m_list != nullptr ? m_list->GetLastElement() : nullptr;
  return m_current != nullptr;
}

// A position out of range leaves the current one unchanged.
void* CCoreListIterator::MoveTo(int32_t position) {
  CCoreListElement* element = m_list != nullptr ? m_list->GetElementAt(position) : nullptr;
  if (element == nullptr) return nullptr;
  m_current = element;
  return element->GetPayload();
}

// Without a current element it starts at the head, so stepping past the end wraps: in a list A, B
// the steps from A give B, null, A.
CCoreListIterator& CCoreListIterator::operator++() {
  if (m_current == nullptr) {
    MoveFirst();
  } else {
    m_current = m_current->GetNext();
  }
  return *this;
}

CCoreListIterator& CCoreListIterator::operator--() {
  if (m_current == nullptr) {
    MoveLast();
  } else {
    m_current = m_current->GetPrevious();
  }
  return *this;
}

bool CCoreListIterator::AddTail(void* payload) { return m_list != nullptr && m_list->AddTail(payload); }

bool CCoreListIterator::AddHead(void* payload) { return m_list != nullptr && m_list->AddHead(payload); }

// Without a current element the payload goes after the head. An empty list has no element to
// follow, so the call returns false.
bool CCoreListIterator::InsertAfterCurrent(void* payload) {
  if (m_list == nullptr) return false;
  if (m_current == nullptr) MoveFirst();
  return m_list->InsertAfter(m_current, payload);
}

bool CCoreListIterator::Remove(const void* payload) { return m_list != nullptr && m_list->Remove(payload); }

bool CCoreListIterator::RemoveValue(const void* value) { return m_list != nullptr && m_list->RemoveValue(value); }

void* CCoreListIterator::RemoveHead() { return m_list != nullptr ? m_list->RemoveHead() : nullptr; }

bool CCoreListIterator::RemoveAll() { return m_list != nullptr && m_list->RemoveAll(); }

bool CCoreListIterator::AddValueTail(const void* value) { return m_list != nullptr && m_list->AddValueTail(value); }

bool CCoreListIterator::AddValueHead(const void* value) { return m_list != nullptr && m_list->AddValueHead(value); }

bool CCoreListIterator::RemoveAllAndFree() { return m_list != nullptr && m_list->RemoveAllAndFree(); }
