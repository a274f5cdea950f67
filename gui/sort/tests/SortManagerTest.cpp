/*
 * Exercises the sort manager with natural text keys, through an element array, a list and a range
 * of list positions. The fixture owns the keys and HeapSortAll feeds them to the manager in the
 * order they were made, so a test can compare pointers and see how equal texts were placed. A
 * second manager that finds every pair equal covers the cases where the order cannot help.
 */
#include "gui/sort/SortManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Keys made from texts, sorted through an element array or a list.
class SortManagerTest : public testing::Test {
 protected:
  CColumnTextSortContext* AddKey(const CCoreString& text) {
    // Keys are held by pointer, so the addresses handed to the tests and the sorter stay valid
    // while the vector grows.
    m_keys.push_back(std::make_unique<CColumnTextSortContext>());
    m_keys.back()->Parse(text);
    return m_keys.back().get();
  }

  // Heap-sorts every key made so far; the keys in sorted order.
  std::vector<CColumnTextSortContext*> HeapSortAll() {
    CSortManagerElementArray array;
    EXPECT_TRUE(array.Allocate(static_cast<int32_t>(m_keys.size())));
    for (size_t i = 0; i < m_keys.size(); ++i) array.Slot(static_cast<int32_t>(i) + 1) = m_keys[i].get();
    EXPECT_TRUE(m_manager.HeapSort(&array));
    std::vector<CColumnTextSortContext*> sorted;
    for (int32_t i = 1; i <= array.GetCount(); ++i) sorted.push_back(static_cast<CColumnTextSortContext*>(array.Slot(i)));
    return sorted;
  }

  CSortManager m_manager;
  std::vector<std::unique_ptr<CColumnTextSortContext>> m_keys;
};

// Counts its comparisons; every pair compares equal.
class CountingSortManager : public CSortManager {
 public:
  // No compare function is installed on this manager, so CompareForSort falls through to this
  // override.
  int32_t Compare(void* /*a*/, void* /*b*/) override {
    ++m_calls;
    return 0;
  }
  int32_t m_calls = 0;
};

TEST_F(SortManagerTest, HeapSortOrdersNamesNaturally) {
  CColumnTextSortContext* file2 = AddKey("file2");
  CColumnTextSortContext* file10 = AddKey("File10");
  CColumnTextSortContext* file1 = AddKey("file1");
  m_manager.UseDefaultCompare();
  EXPECT_EQ(HeapSortAll(), (std::vector<CColumnTextSortContext*>{file1, file2, file10}));
  // The position keys last only for the duration of the sort.
  EXPECT_EQ(m_manager.GetKeyCount(), 0);
}

TEST_F(SortManagerTest, TieBreakKeepsTheOrderOfEqualKeys) {
  // "007" and "7" have the same value, so their starting positions 0 and 2 decide between them.
  // Numbers sort ahead of texts.
  CColumnTextSortContext* first = AddKey("007");
  CColumnTextSortContext* b = AddKey("b");
  CColumnTextSortContext* second = AddKey("7");
  CColumnTextSortContext* a = AddKey("a");
  m_manager.UseDefaultCompare();
  EXPECT_EQ(HeapSortAll(), (std::vector<CColumnTextSortContext*>{first, second, a, b}));
}

TEST_F(SortManagerTest, DescendingReversesEqualRows) {
  CColumnTextSortContext* one = AddKey("row");
  CColumnTextSortContext* two = AddKey("row");
  CColumnTextSortContext* three = AddKey("row");
  m_manager.UseDefaultCompare();
  // The direction is applied after the tie-break, so rows with the same text come out in reverse
  // order of insertion.
  m_manager.SetDirection(CSortManager::kDescending);
  EXPECT_EQ(HeapSortAll(), (std::vector<CColumnTextSortContext*>{three, two, one}));
}

TEST_F(SortManagerTest, NothingToSortMakesNoComparison) {
  CountingSortManager manager;
  CSortManagerElementArray array;
  // One element is a valid array but needs no sorting, so HeapSort returns false before it
  // compares anything.
  ASSERT_TRUE(array.Allocate(1));
  array.Slot(1) = AddKey("only");
  EXPECT_FALSE(manager.HeapSort(&array));
  EXPECT_EQ(manager.m_calls, 0);
  CSortManagerElementArray empty;
  EXPECT_FALSE(manager.HeapSort(&empty));
  EXPECT_FALSE(empty.Allocate(0));
}

TEST_F(SortManagerTest, SortListRefillsTheListInOrder) {
  CCoreList list;
  // The natural order is "a", "b2", "b10"; a plain character comparison would put "b10" before
  // "b2".
  CColumnTextSortContext* b = AddKey("b2");
  CColumnTextSortContext* a = AddKey("b10");
  CColumnTextSortContext* c = AddKey("a");
  ASSERT_TRUE(list.AddTail(a));
  ASSERT_TRUE(list.AddTail(b));
  ASSERT_TRUE(list.AddTail(c));
  m_manager.UseDefaultCompare();
  ASSERT_TRUE(m_manager.SortList(&list));
  EXPECT_EQ(list.GetAt(0), c);
  EXPECT_EQ(list.GetAt(1), b);
  EXPECT_EQ(list.GetAt(2), a);
}

TEST_F(SortManagerTest, QuickSortOrdersARangeAndRefusesBadBounds) {
  CCoreList list;
  const char* texts[] = {"9", "3", "7", "1", "8", "2", "5", "4", "6", "0"};
  for (const char* text : texts) ASSERT_TRUE(list.AddTail(AddKey(text)));
  m_manager.UseDefaultCompare();
  // The last bound is inclusive, so the count itself lies one past the end. A range of a single
  // element is refused too.
  EXPECT_FALSE(m_manager.QuickSort(&list, 0, list.GetCount()));
  EXPECT_FALSE(m_manager.QuickSort(&list, 3, 3));
  ASSERT_TRUE(m_manager.QuickSort(&list, 0, list.GetCount() - 1));
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    SCOPED_TRACE(i);
    const auto* key = static_cast<CColumnTextSortContext*>(list.GetAt(i));
    // The texts are the digits 0 to 9, so after the sort each value must equal its position.
    EXPECT_EQ(static_cast<const CColumnTextSortContextElementNumber*>(key->GetElement(0))->m_value, i);
  }
  // Every range node that was pushed has been popped back to the free list.
  EXPECT_EQ(m_manager.GetFreeNodeCount(), CSortManager::kPreparedNodes);
}

// Regression: the partition's upward scan ran past the range when every
// element compared equal to the pivot.
TEST_F(SortManagerTest, QuickSortOfEqualElementsStaysInsideTheList) {
  CountingSortManager manager;
  CCoreList list;
  std::vector<void*> payloads;
  for (int32_t i = 0; i < 17; ++i) {
    payloads.push_back(AddKey("same"));
    ASSERT_TRUE(list.AddTail(payloads.back()));
  }
  // With equal elements the upward scan runs to the end of the range and the downward scan stays
  // there, so a partition settles just the last position and the range shrinks by one each time.
  ASSERT_TRUE(manager.QuickSort(&list, 0, list.GetCount() - 1));
  EXPECT_EQ(list.GetCount(), 17);
  for (void* payload : payloads) EXPECT_NE(list.FindElement(payload), nullptr);
  for (int32_t i = 0; i < list.GetCount(); ++i) EXPECT_NE(list.GetAt(i), nullptr);
}

}  // namespace
