/*
 * Sorts untyped object pointers held in arrays or lists, by heap sort or quicksort, both of which
 * take their order from CompareForSort. HeapSort first records the starting position of the
 * objects through PrepareKeys, so that equal ones can be told apart, and drops those keys when it
 * is done. SortList copies a list into an element array, heap-sorts that and refills the list.
 * QuickSort exchanges list positions directly and keeps its pending ranges on a linked stack whose
 * nodes are recycled through m_freeNodes.
 */
#include "gui/sort/SortManager.h"

#include <new>
#include <vector>

CSortManagerElementArray::~CSortManagerElementArray() { Free(); }

bool CSortManagerElementArray::Allocate(int32_t count) {
  Free();
  if (count <= 0) return false;
  // One slot more than count is allocated because elements are numbered from 1: for a count of 3
  // the buffer has slots 0 to 3, and GetElements points past slot 0. The slots start zeroed, so an
  // unfilled one reads as null.
  m_buffer = new (std::nothrow) void*[static_cast<size_t>(count) + 1]();
  if (m_buffer == nullptr) return false;
  m_count = count;
  return true;
}

void** CSortManagerElementArray::GetElements() const { return m_buffer == nullptr ? nullptr : m_buffer + 1; }

bool CSortManagerElementArray::Free() {
  if (m_buffer == nullptr) return false;
  delete[] m_buffer;
  m_buffer = nullptr;
  m_count = 0;
  return true;
}

CSortManagerElementListSortEntry::~CSortManagerElementListSortEntry() = default;

namespace {

int32_t CompareNaturalKeys(void* a, void* b) {
  if (a == nullptr || b == nullptr) return 0;
  return static_cast<CColumnTextSortContext*>(a)->Compare(*static_cast<CColumnTextSortContext*>(b));
}

}  // namespace

CSortManager::CSortManager() {
  for (int32_t i = 0; i < kPreparedNodes; ++i) {
    auto* node = new (std::nothrow) RangeNode{0, m_freeNodes};
    // Running out of memory here is tolerated, because Push allocates a node itself when the free
    // list is empty.
    if (node == nullptr) break;
    m_freeNodes = node;
  }
}

CSortManager::~CSortManager() {
  ClearKeys();
  FreeNodes(m_stack);
  FreeNodes(m_freeNodes);
}

void CSortManager::FreeNodes(RangeNode* node) {
  while (node != nullptr) {
    RangeNode* next = node->next;
    delete node;
    node = next;
  }
}

int32_t CSortManager::GetFreeNodeCount() const {
  int32_t count = 0;
  for (const RangeNode* node = m_freeNodes; node != nullptr; node = node->next) ++count;
  return count;
}

int32_t CSortManager::Compare(void* /*a*/, void* /*b*/) { return 0; }

// An object without a key counts as position 0. QuickSort prepares no keys, so with the key table
// empty this tie-break leaves its equal objects equal.
int32_t CSortManager::CompareByKey(void* a, void* b) {
  if (a == nullptr || b == nullptr) return 0;
  const int64_t keyA = GetKey(a);
  const int64_t keyB = GetKey(b);
  if (keyA == keyB) return 0;
  return keyA < keyB ? -1 : 1;
}

void CSortManager::UseDefaultCompare() { m_compareFunction = &CompareNaturalKeys; }

int32_t CSortManager::CompareForSort(void* a, void* b) {
  int32_t result = m_compareFunction != nullptr ? m_compareFunction(a, b) : Compare(a, b);
  if (result == 0 && m_tieBreak) result = CompareByKey(a, b);
  if (m_normalize) result = result < 0 ? -1 : (result > 0 ? 1 : 0);
  // The direction is applied last and so turns the tie-break round as well: equal objects from
  // positions 0 and 2 give -1 ascending but 1 descending.
  if (m_direction == kDescending) result = -result;
  return result;
}

bool CSortManager::PrepareKeys(CSortManagerElementArray* array) {
  ClearKeys();
  if (array == nullptr || array->GetElements() == nullptr) return false;
  const int32_t count = array->GetCount();
  m_keys.ReserveBuckets(count);
  m_keys.ReserveEntries(count);
  bool any = false;
  for (int32_t i = 1; i <= count; ++i) {
    void* object = array->Slot(i);
    if (object == nullptr) continue;
    if (m_keys.AddInt64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(object)), i - 1)) any = true;
  }
  return any;
}

void CSortManager::ClearKeys() { m_keys.RemoveAll(); }

int64_t CSortManager::GetKey(void* object) {
  const auto* value = static_cast<const int64_t*>(m_keys.Lookup(static_cast<int64_t>(reinterpret_cast<uintptr_t>(object))));
  return value == nullptr ? 0 : *value;
}

int32_t CSortManager::GetKeyCount() { return m_keys.GetCount(); }

// Restores the max-heap in slots 1 to n below slot k, whose children are 2k and 2k + 1. Larger
// children move up into the gap and the held object is written once, at j / 2, which is the gap
// both after a break and when j has passed n. With 1, 5, 4 and k = 1, 5 moves to slot 1, j becomes
// 4 and 1 lands in slot 2.
void CSortManager::SiftDown(void** slots, int32_t k, int32_t n) {
  void* held = slots[k];
  int32_t j = 2 * k;
  while (j <= n) {
    if (j < n && CompareForSort(slots[j + 1], slots[j]) > 0) ++j;
    if (CompareForSort(held, slots[j]) > 0) break;
    slots[j / 2] = slots[j];
    j *= 2;
  }
  slots[j / 2] = held;
}

bool CSortManager::HeapSort(CSortManagerElementArray* array) {
  if (array == nullptr || array->GetElements() == nullptr || array->GetCount() < 2) return false;
  PrepareKeys(array);
  void** slots = array->GetElements() - 1;
  int32_t n = array->GetCount();
  for (int32_t k = n / 2; k >= 1; --k) SiftDown(slots, k, n);
  // The root is the largest object left, so moving it behind the shrinking heap fills the array
  // from the back.
  while (n > 1) {
    void* top = slots[1];
    slots[1] = slots[n];
    slots[n] = top;
    --n;
    SiftDown(slots, 1, n);
  }
  ClearKeys();
  return true;
}

bool CSortManager::SortList(CCoreList* list) {
  // A list that owns its values would destroy them when it is emptied.
  if (list == nullptr || list->GetCount() < 2 || list->HasValueType()) return false;
  CSortManagerElementArray array;
  if (!array.Allocate(list->GetCount())) return false;
  int32_t i = 1;
  for (void* payload = list->IterFirst(); payload != nullptr && i <= array.GetCount(); payload = list->IterNext()) {
    array.Slot(i++) = payload;
  }
  list->IterEnd();
  if (!HeapSort(&array)) return false;
  // The list is emptied only once the sort has succeeded, so a refusal above leaves it unchanged.
  list->RemoveAll();
  for (i = 1; i <= array.GetCount(); ++i) (void)list->AddTail(array.Slot(i));
  return true;
}

bool CSortManager::Push(int32_t value) {
  RangeNode* node = m_freeNodes;
  if (node != nullptr) {
    m_freeNodes = node->next;
  } else {
    node = new (std::nothrow) RangeNode{0, nullptr};
    if (node == nullptr) return false;
  }
  node->value = value;
  node->next = m_stack;
  m_stack = node;
  return true;
}

// Returns -1 on an empty stack. The node goes to the free list instead of being deleted, so its
// value can still be read afterwards.
int32_t CSortManager::Pop() {
  RangeNode* node = m_stack;
  if (node == nullptr) return -1;
  m_stack = node->next;
  node->next = m_freeNodes;
  m_freeNodes = node;
  return node->value;
}

// Takes the first element as pivot and returns its final position. For 5, 8, 2 the scans stop at 8
// and 2 and swap them; they then meet with j on the 2, which changes places with the pivot, giving
// 2, 5, 8 and position 1.
int32_t CSortManager::Partition(CCoreList* list, int32_t first, int32_t last) {
  void* pivot = list->GetAt(first);
  int32_t i = first;
  int32_t j = last;
  // Both scans stop at the range's ends: with every element equal to the
  // pivot the upward scan would otherwise run past last.
  for (;;) {
    while (i < last && CompareForSort(list->GetAt(i), pivot) <= 0) ++i;
    while (j > first && CompareForSort(list->GetAt(j), pivot) > 0) --j;
    if (i >= j) break;
    void* atI = list->GetAt(i);
    (void)list->SetAt(i, list->GetAt(j));
    (void)list->SetAt(j, atI);
  }
  (void)list->SetAt(first, list->GetAt(j));
  (void)list->SetAt(j, pivot);
  return j;
}

bool CSortManager::QuickSort(CCoreList* list, int32_t first, int32_t last) {
  if (list == nullptr || list->GetCount() < 2 || last >= list->GetCount() || first >= last || first < 0) return false;
  // Payloads are exchanged by position, which a list of owned values would copy.
  if (list->HasValueType()) return false;
  // This pair is a bottom marker: popping it empties the stack, so the loop ends without sorting
  // the whole range again.
  Push(first);
  Push(last);
  while (!StackEmpty()) {
    if (last > first) {
      const int32_t p = Partition(list, first, last);
      // The larger side is stacked and the smaller one sorted next, which keeps the stack to about
      // log2 of the range even when the splits are uneven.
      if (p - first <= last - p) {
        Push(p + 1);
        Push(last);
        last = p - 1;
      } else {
        Push(first);
        Push(p - 1);
        first = p + 1;
      }
    } else {
      // Ranges are pushed first then last, so they come back in the opposite order.
      last = Pop();
      first = Pop();
    }
  }
  return true;
}
