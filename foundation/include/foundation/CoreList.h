#pragma once
// CCoreList: the system's general-purpose list, a doubly linked list of
// elements that each hold one untyped payload pointer. Lists of entities,
// sockets, transaction contexts and text lines are CCoreLists; CCoreMap
// derives from it. Besides the links a list keeps a current element that its
// own walking operations move, a stack of nested iteration cursors behind
// IterFirst / IterNext / IterEnd, the attached CCoreListIterators, and an
// index array built on demand for positional access.
//
// Ownership: the list owns its elements. A list without a value type holds
// raw payloads that its users own: removing an element never frees its
// payload, so the owner deletes the payloads before it empties the list. A
// list with a value type (UseInt32Values, UseStringValues, ...) owns every
// payload it holds: each is a copy the list made, and every removal (Remove,
// RemoveHead, RemoveValue, RemoveAll, destruction) destroys it. Adding to such
// a list always copies the value the argument points to.
//
// Walking: payload = IterFirst(); while (payload) { use it; payload =
// IterNext(); } IterEnd(); on every path out of the loop. Walks nest: an inner
// walk of the same list pushes its own cursor and the outer walk continues
// where it stood once the inner one is ended.
//
// Removing while walking: every removal moves every cursor and attached
// iterator back to the first element, so a walk that removes the payload it
// stands on continues from the first element (the next IterNext returns the
// first payload again). To remove as you go, walk with a CCoreListIterator and
// do not advance after a removal:
//   CCoreListIterator it(&list);
//   while (void* p = it.GetCurrent()) {
//     if (ShouldGo(p)) { it.Remove(p); continue; }  // back on the first element
//     ++it;
//   }
// Payloads kept are visited again after each removal, so the test must give
// the same answer for them twice. Or collect the payloads first, end the
// walk, then remove them.
//
// Positions are signed 32-bit and 0-based. GetElementAt builds the index array
// once after a change and then answers in constant time.
//
// Thread safety: none of its own. Even reading operations move the current
// element and the cursors, so a list shared between threads is guarded, for
// every access, by its owner's CCoreLock.

#include <cstdint>
#include <memory>
#include <vector>

class CCoreListIterator;

// Operations of a value-type function.
enum class CoreValueOperation : int32_t {
  kCreate = 0,   // store a new zero value (an empty string) in the slot
  kDestroy = 1,  // delete the slot's value and set the slot to null
  kAssign = 2,   // the slot's value takes the value the argument points to
  kEqual = 3,    // the slot's value equals the value the argument points to
};

// A value type: performs the operation on the value in *slot. False for a
// null slot, a null argument where one is needed, no memory, or an unequal
// value.
using CoreValueTypeFunction = bool (*)(CoreValueOperation operation, void** slot, const void* argument);

// Built-in value types.
[[nodiscard]] bool CoreInt32ValueType(CoreValueOperation operation, void** slot, const void* argument);
[[nodiscard]] bool CoreInt64ValueType(CoreValueOperation operation, void** slot, const void* argument);
[[nodiscard]] bool CoreDoubleValueType(CoreValueOperation operation, void** slot, const void* argument);
// Values are CCoreStrings.
[[nodiscard]] bool CoreStringValueType(CoreValueOperation operation, void** slot, const void* argument);

// One element of a CCoreList; created and deleted only by its list.
class CCoreListElement {
 public:
  virtual ~CCoreListElement();

  CCoreListElement(const CCoreListElement&) = delete;
  CCoreListElement& operator=(const CCoreListElement&) = delete;

  [[nodiscard]] CCoreListElement* GetPrevious() const { return m_previous; }
  [[nodiscard]] CCoreListElement* GetNext() const { return m_next.get(); }
  [[nodiscard]] void* GetPayload() const { return m_payload; }

 protected:
  CCoreListElement();

 private:
  friend class CCoreList;

  CCoreListElement* m_previous = nullptr;
  std::unique_ptr<CCoreListElement> m_next;
  void* m_payload = nullptr;
};

class CCoreList {
 public:
  CCoreList();
  // Destroys owned values and every element, closes the open cursors and
  // detaches the iterators still attached (they then have no list).
  virtual ~CCoreList();

  CCoreList(const CCoreList&) = delete;
  CCoreList& operator=(const CCoreList&) = delete;

  // --- adding and positional access -----------------------------------------
  // Appends payload (with a value type: a copy of the value it points to).
  // False for a null payload or no memory. The current element does not move.
  [[nodiscard]] bool AddTail(void* payload);
  [[nodiscard]] bool AddHead(void* payload);
  // New element right after element. False for a null element or payload.
  // REQUIRES: element belongs to this list.
  [[nodiscard]] bool InsertAfter(CCoreListElement* element, void* payload);
  // Null outside 0..count - 1.
  [[nodiscard]] CCoreListElement* GetElementAt(int32_t position);
  // The payload at position (null when none); its element becomes current.
  [[nodiscard]] void* GetAt(int32_t position);
  // Replaces the payload at position (with a value type: assigns the value
  // payload points to). False for a missing element or a null payload.
  [[nodiscard]] bool SetAt(int32_t position, void* payload);
  [[nodiscard]] int32_t GetCount() const { return m_count; }
  // Payload of the first or last element; null when empty.
  [[nodiscard]] void* GetHead() const;
  [[nodiscard]] void* GetTail() const;
  [[nodiscard]] CCoreListElement* GetLastElement() const { return m_last; }
  [[nodiscard]] CCoreListElement* GetCurrentElement() const { return m_current; }
  // REQUIRES: element is null or belongs to this list.
  void SetCurrentElement(CCoreListElement* element) { m_current = element; }

  // --- walking with the current element -------------------------------------
  // The first element becomes current; null when empty.
  CCoreListElement* MoveFirst();
  // The next (previous) element becomes current and is returned; past the end
  // the current element becomes null. Without a current element: null.
  CCoreListElement* MoveNext();
  CCoreListElement* MovePrevious();
  // The first element whose payload is payload, or with a value type whose
  // value equals the one payload points to. Moves the current element.
  CCoreListElement* FindElement(const void* payload);
  // Payload before (after) the element of payload; null when either is missing.
  [[nodiscard]] void* GetPreviousPayload(const void* payload);
  [[nodiscard]] void* GetNextPayload(const void* payload);
  // The elements of a and b exchange payloads. False when either is null or
  // missing, or both are the same.
  bool SwapPayloads(void* a, void* b);

  // --- removing --------------------------------------------------------------
  // Each removal ends by moving every cursor and iterator to the first element.
  // Removes the element FindElement finds; true when one was removed. The
  // iterators are reset also when nothing was found.
  bool Remove(const void* payload);
  // Removes the first element and returns its payload; null when empty. With a
  // value type the value is destroyed and null is returned: read it first.
  void* RemoveHead();
  // Removes every element. An empty list gives false and nothing happens.
  virtual bool RemoveAll();
  // With a value type: removes the element whose value equals *value.
  bool RemoveValue(const void* value);
  // With a value type: RemoveAll; true when a value was destroyed. Without a
  // value type or when empty: false, nothing happens.
  bool RemoveAllAndFree();
  // RemoveValue, and when that fails Remove of the pointer.
  bool RemoveValueOrPayload(const void* value);

  // --- owned values -----------------------------------------------------------
  // Empties the list, then sets the value type (null: raw payloads). Setting
  // the same type again also empties the list.
  void SetValueType(CoreValueTypeFunction valueType);
  void UseInt32Values() { SetValueType(&CoreInt32ValueType); }
  void UseInt64Values() { SetValueType(&CoreInt64ValueType); }
  void UseDoubleValues() { SetValueType(&CoreDoubleValueType); }
  void UseStringValues() { SetValueType(&CoreStringValueType); }
  [[nodiscard]] CoreValueTypeFunction GetValueType() const { return m_valueType; }
  [[nodiscard]] bool HasValueType() const { return m_valueType != nullptr; }
  [[nodiscard]] bool HasInt64Values() const { return m_valueType == &CoreInt64ValueType; }
  // With a value type: appends (prepends) a copy of *value. False without one.
  [[nodiscard]] bool AddValueTail(const void* value);
  [[nodiscard]] bool AddValueHead(const void* value);
  // A copy of *pointer with a value type, else the raw pointer.
  [[nodiscard]] bool AddValue(void* pointer);

  // --- nested walks ------------------------------------------------------------
  // Opens a new innermost cursor and returns the first payload (null when
  // empty; the cursor stays open all the same).
  void* IterFirst();
  // The payload the innermost cursor stands on, which then advances; null at
  // the end or when no cursor is open.
  void* IterNext();
  // Closes the innermost cursor; false when none is open.
  bool IterEnd();
  [[nodiscard]] int32_t GetIterationDepth() const { return static_cast<int32_t>(m_cursors.size()); }
  // Attached iterators, open cursors included.
  [[nodiscard]] int32_t GetIteratorCount() const { return static_cast<int32_t>(m_iterators.size()); }

 protected:
  // Makes the element for a new payload; null when no memory. A derived list
  // may return its own element type.
  virtual std::unique_ptr<CCoreListElement> NewElement();
  // Called before an element is unlinked by a single removal (not RemoveAll),
  // so that a derived list can drop what refers to it.
  virtual void OnUnlink(CCoreListElement& element);
  // Unlinks and deletes element (destroying its value with a value type),
  // then resets the iterators. REQUIRES: element belongs to this list.
  void RemoveElement(CCoreListElement* element);

 private:
  friend class CCoreListIterator;

  // Adds payload (a copy with a value type) after `after`, at the head for null.
  [[nodiscard]] bool Link(CCoreListElement* after, const void* payload);
  [[nodiscard]] bool MakeValue(const void* value, void** slot) const;
  void DestroyValue(CCoreListElement& element) const;
  void Unlink(CCoreListElement* element);
  void DestroyAllElements();
  [[nodiscard]] bool BuildIndex();
  void ResetIterators();
  void RegisterIterator(CCoreListIterator* iterator);
  void UnregisterIterator(CCoreListIterator* iterator);

  std::unique_ptr<CCoreListElement> m_first;
  CCoreListElement* m_last = nullptr;
  CCoreListElement* m_current = nullptr;
  int32_t m_count = 0;
  CoreValueTypeFunction m_valueType = nullptr;
  // Borrowed: each iterator unregisters itself when it detaches.
  std::vector<CCoreListIterator*> m_iterators;
  // Open cursors, innermost last; each is also in m_iterators.
  std::vector<std::unique_ptr<CCoreListIterator>> m_cursors;
  // Every element in order while m_indexValid; rebuilt after each change.
  std::unique_ptr<CCoreListElement*[]> m_index;
  bool m_indexValid = false;
};
