#pragma once
// CSortManager: sorts a CCoreList or an array of object pointers with a
// comparison the caller chooses (the virtual Compare of a subclass, or a
// plain comparison function), in a direction, with a tie-break on each
// object's position before the sort that makes its heap sort stable. The
// column view sorts its rows with a subclass; the project-tree comparison
// sorts its results by name with the natural-key comparison
// (UseDefaultCompare), whose objects are CColumnTextSortContext keys.
//
// Every sort step: the comparison function when set, else Compare; a 0 with
// the tie-break flag set goes to CompareByKey; with the normalise flag the
// result becomes -1, 0 or 1; descending negates it. A descending sort is
// therefore the exact reverse of the ascending one, ties included.
//
// QuickSort does not record positions and is not stable.
//
// Thread safety: none; a manager belongs to the thread that sorts with it.

#include <cstdint>

#include "foundation/CoreList.h"
#include "foundation/CoreOptimizedMap.h"
#include "gui/sort/ColumnTextSortContext.h"

// A plain comparison of two objects: negative, 0 or positive.
using SortCompareFunction = int32_t (*)(void* a, void* b);

// The objects of a heap sort: count + 1 pointer slots used from 1, so slot 0
// is never used.
class CSortManagerElementArray {
 public:
  CSortManagerElementArray() = default;
  virtual ~CSortManagerElementArray();

  CSortManagerElementArray(const CSortManagerElementArray&) = delete;
  CSortManagerElementArray& operator=(const CSortManagerElementArray&) = delete;

  // Frees an old buffer, then count + 1 null slots. False for a count below
  // 1 or no memory (the count is then 0).
  [[nodiscard]] bool Allocate(int32_t count);
  // The address of slot 1, null without a buffer; GetElements()[i - 1] is slot i.
  [[nodiscard]] void** GetElements() const;
  // False when there was no buffer.
  bool Free();
  [[nodiscard]] int32_t GetCount() const { return m_count; }
  // Slot i, 1 <= i <= count. REQUIRES: a buffer.
  [[nodiscard]] void*& Slot(int32_t i) { return m_buffer[i]; }

 private:
  void** m_buffer = nullptr;
  int32_t m_count = 0;
};

class CSortManager;

// A natural key that knows the object it belongs to: callers build one per
// object, give it its text and sort the keys.
class CSortManagerElementListSortEntry : public CColumnTextSortContext {
 public:
  CSortManagerElementListSortEntry(CSortManager* manager, void* object) : m_manager(manager), m_object(object) {}
  ~CSortManagerElementListSortEntry() override;

  CSortManager* m_manager;
  void* m_object;
};

class CSortManager {
 public:
  static constexpr int32_t kAscending = 0;
  static constexpr int32_t kDescending = 1;
  static constexpr int32_t kPreparedNodes = 50;

  // Ascending, no comparison function, normalise and tie-break on, 50 free
  // range-stack nodes.
  CSortManager();
  // Frees the recorded positions and every node.
  virtual ~CSortManager();

  CSortManager(const CSortManager&) = delete;
  CSortManager& operator=(const CSortManager&) = delete;

  // 0 in the base; subclasses order two objects here.
  virtual int32_t Compare(void* a, void* b);
  // 0 when either is null; else their positions before the sort, -1, 0 or 1.
  virtual int32_t CompareByKey(void* a, void* b);
  // The comparison becomes the natural-key comparison of two
  // CColumnTextSortContext objects (0 when either is null).
  virtual void UseDefaultCompare();
  // Sorts the payloads of list from first to last in place. False for fewer
  // than two elements, last not below the count, or first not below last.
  virtual bool QuickSort(CCoreList* list, int32_t first, int32_t last);
  // Heap sort of a copy of the payloads; on success the list is refilled in
  // sorted order. False for fewer than two elements or no memory (the list
  // is then as it was).
  virtual bool SortList(CCoreList* list);
  // Sorts slots 1..count. False without a buffer or with fewer than two
  // elements; no comparison is made then.
  virtual bool HeapSort(CSortManagerElementArray* array);
  // Records each non-null object of the array under its 0-based position,
  // after ClearKeys; true when any was recorded.
  virtual bool PrepareKeys(CSortManagerElementArray* array);
  virtual void ClearKeys();
  // The recorded position of object, 0 when none.
  virtual int64_t GetKey(void* object);
  virtual int32_t GetKeyCount();

  void SetDirection(int32_t direction) { m_direction = direction; }
  [[nodiscard]] int32_t GetDirection() const { return m_direction; }
  void SetCompareFunction(SortCompareFunction function) { m_compareFunction = function; }
  void SetNormalize(bool normalize) { m_normalize = normalize; }
  void SetTieBreak(bool tieBreak) { m_tieBreak = tieBreak; }
  // Nodes currently on the free list (for the node-reuse tests).
  [[nodiscard]] int32_t GetFreeNodeCount() const;

 protected:
  // One sort step's comparison, as described above.
  int32_t CompareForSort(void* a, void* b);

 private:
  struct RangeNode {
    int32_t value;
    RangeNode* next;
  };

  // False when a node could not be had (the push is lost).
  bool Push(int32_t value);
  // -1 from an empty stack.
  int32_t Pop();
  [[nodiscard]] bool StackEmpty() const { return m_stack == nullptr; }
  int32_t Partition(CCoreList* list, int32_t first, int32_t last);
  void SiftDown(void** slots, int32_t k, int32_t n);
  static void FreeNodes(RangeNode* node);

  int32_t m_direction = kAscending;
  RangeNode* m_stack = nullptr;
  RangeNode* m_freeNodes = nullptr;
  SortCompareFunction m_compareFunction = nullptr;
  CCoreOptimizedMap m_keys;
  bool m_normalize = true;
  bool m_tieBreak = true;
};
