#pragma once
// CCoreListIterator: an external position in a CCoreList, for walks that
// step both ways, jump to a position, or remove as they go (see CoreList.h).
// While attached it is registered with its list, and every removal from the
// list moves it to the (new) first element, or to nothing when the list is
// empty, so it never stands on a deleted element. A list that is destroyed
// first detaches it; it then has no list.
//
// Thread safety: as its list's; the list's owner guards both with one lock.

#include <cstdint>

#include "foundation/CoreList.h"

class CCoreListIterator {
 public:
  // Attached to list (null: none) and on its first element.
  explicit CCoreListIterator(CCoreList* list = nullptr);
  ~CCoreListIterator();

  CCoreListIterator(const CCoreListIterator&) = delete;
  CCoreListIterator& operator=(const CCoreListIterator&) = delete;

  [[nodiscard]] CCoreList* GetList() const { return m_list; }
  // Leaves the old list and moves to the first element of the new one.
  void Attach(CCoreList* list);
  // Detaches, attaches to other's list and takes other's position.
  void CopyFrom(const CCoreListIterator& other);

  [[nodiscard]] CCoreListElement* GetCurrentElement() const { return m_current; }
  // Payload of the current element; null when none.
  [[nodiscard]] void* GetCurrent() const;
  // 0 without a list.
  [[nodiscard]] int32_t GetCount() const;

  // To the first element; this also makes it the list's current element.
  // True when there is one.
  bool MoveFirst();
  bool MoveLast();
  // To the element at position; its payload, or null and no move.
  void* MoveTo(int32_t position);
  // One element on (back); from nothing, to the first (last) element.
  CCoreListIterator& operator++();
  void operator++(int) { ++*this; }
  CCoreListIterator& operator--();
  void operator--(int) { --*this; }

  // The list's operations of the same name; false or null without a list.
  [[nodiscard]] bool AddTail(void* payload);
  [[nodiscard]] bool AddHead(void* payload);
  // After the current element (after MoveFirst when nothing is current).
  [[nodiscard]] bool InsertAfterCurrent(void* payload);
  // Afterwards this iterator, like every one, stands on the first element.
  bool Remove(const void* payload);
  bool RemoveValue(const void* value);
  void* RemoveHead();
  bool RemoveAll();
  [[nodiscard]] bool AddValueTail(const void* value);
  [[nodiscard]] bool AddValueHead(const void* value);
  bool RemoveAllAndFree();

 private:
  friend class CCoreList;

  void Detach();

  CCoreList* m_list = nullptr;
  CCoreListElement* m_current = nullptr;
};
