/*
 * Drives the list through its three ways of being read: nested IterFirst, IterNext and IterEnd
 * walks, access by position or current element, and separate iterator objects attached to it. The
 * first tests use raw pointers, which the list hands back but doesn't own; the last ones give it a
 * value type, after which it copies what is added, compares by content and destroys what is
 * removed. A walk needs an IterEnd for its IterFirst, since walks stack up and reaching the end
 * doesn't close one.
 */
#include "foundation/CoreList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CoreListIterator.h"
#include "foundation/CoreString.h"

namespace {

// A list of the raw payloads A, B, C (never owned by the list).
class CoreListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::string& name : m_names) ASSERT_TRUE(m_list.AddTail(&name));
  }

  void* A() { return &m_names[0]; }
  void* B() { return &m_names[1]; }
  void* C() { return &m_names[2]; }

  static std::string NameOf(void* payload) { return payload != nullptr ? *static_cast<std::string*>(payload) : "-"; }

  // The payloads in list order, read by position.
  std::string ByPosition() {
    std::string out;
    for (int32_t i = 0; i < m_list.GetCount(); ++i) out += NameOf(m_list.GetAt(i));
    return out;
  }

  // Members are destroyed in reverse order, so the list goes before the strings its payloads point
  // at.
  std::string m_names[3] = {"A", "B", "C"};
  CCoreList m_list;
};

// Remove sends the walk back to the start, so the next IterNext gives A again: A, B (removed), A,
// C. A loop that removes while it walks must therefore cope with seeing earlier payloads twice.
TEST_F(CoreListTest, WalkRemovingTheReturnedPayloadContinuesFromTheFirst) {
  std::string seen;
  for (void* p = m_list.IterFirst(); p != nullptr; p = m_list.IterNext()) {
    seen += NameOf(p);
    if (p == B()) {
      EXPECT_TRUE(m_list.Remove(p));
    }
  }
  EXPECT_TRUE(m_list.IterEnd());
  EXPECT_EQ(seen, "ABAC");
  EXPECT_EQ(ByPosition(), "AC");
  EXPECT_EQ(m_list.GetIterationDepth(), 0);
}

TEST_F(CoreListTest, RemovingAnAbsentPayloadStillResetsTheWalk) {
  std::string other = "X";
  EXPECT_EQ(m_list.IterFirst(), A());
  EXPECT_EQ(m_list.IterNext(), B());
  EXPECT_FALSE(m_list.Remove(&other));
  // The walk stood at B, but the failed Remove has reset it, so the next payload is A and not C.
  EXPECT_EQ(m_list.IterNext(), A());
  EXPECT_TRUE(m_list.IterEnd());
}

TEST_F(CoreListTest, InnerWalkLeavesTheOuterWalkWhereItStood) {
  std::string outer;
  std::string inner;
  for (void* p = m_list.IterFirst(); p != nullptr; p = m_list.IterNext()) {
    outer += NameOf(p);
    if (p == A()) {
      for (void* q = m_list.IterFirst(); q != nullptr; q = m_list.IterNext()) inner += NameOf(q);
      // The inner walk has run out, yet its cursor stays open until IterEnd. Without that call the
      // outer IterNext would act on the inner cursor and not on its own.
      EXPECT_EQ(m_list.GetIterationDepth(), 2);
      EXPECT_TRUE(m_list.IterEnd());
    }
  }
  EXPECT_TRUE(m_list.IterEnd());
  EXPECT_EQ(outer, "ABC");
  EXPECT_EQ(inner, "ABC");
  EXPECT_FALSE(m_list.IterEnd());
  EXPECT_EQ(m_list.GetIteratorCount(), 0);
}

TEST(CoreListEmptyTest, WalkOfAnEmptyListLeavesOneCursorOpen) {
  CCoreList list;
  EXPECT_EQ(list.IterFirst(), nullptr);
  EXPECT_EQ(list.GetIterationDepth(), 1);
  EXPECT_EQ(list.IterNext(), nullptr);
  // RemoveAll of an empty list is refused and leaves the cursor alone.
  EXPECT_FALSE(list.RemoveAll());
  EXPECT_EQ(list.GetIterationDepth(), 1);
  EXPECT_TRUE(list.IterEnd());
  EXPECT_EQ(list.GetIterationDepth(), 0);
  EXPECT_EQ(list.MoveFirst(), nullptr);
  EXPECT_EQ(list.RemoveHead(), nullptr);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_FALSE(list.AddTail(nullptr));
}

TEST_F(CoreListTest, PositionalAccessFollowsEveryChange) {
  EXPECT_EQ(m_list.GetElementAt(3), nullptr);
  EXPECT_EQ(m_list.GetElementAt(-1), nullptr);
  EXPECT_EQ(m_list.GetAt(0), A());
  EXPECT_EQ(m_list.GetCurrentElement(), m_list.GetElementAt(0));
  EXPECT_EQ(ByPosition(), "ABC");

  std::string d = "D";
  std::string e = "E";
  ASSERT_TRUE(m_list.AddHead(&d));
  EXPECT_EQ(ByPosition(), "DABC");
  // Position 1 in DABC is A, so E goes in behind it. The whole list is read again after each
  // change, so a position remembered from before it would show.
  ASSERT_TRUE(m_list.InsertAfter(m_list.GetElementAt(1), &e));
  EXPECT_EQ(ByPosition(), "DAEBC");
  EXPECT_TRUE(m_list.Remove(B()));
  EXPECT_EQ(ByPosition(), "DAEC");
  EXPECT_EQ(m_list.RemoveHead(), &d);
  EXPECT_EQ(ByPosition(), "AEC");
  EXPECT_TRUE(m_list.SetAt(1, B()));
  EXPECT_EQ(ByPosition(), "ABC");
  EXPECT_FALSE(m_list.SetAt(3, A()));
  EXPECT_FALSE(m_list.SetAt(0, nullptr));
  EXPECT_EQ(m_list.GetTail(), C());
}

TEST_F(CoreListTest, NeighboursSwapsAndTheCurrentElement) {
  EXPECT_EQ(m_list.GetPreviousPayload(A()), nullptr);
  EXPECT_EQ(m_list.GetNextPayload(C()), nullptr);
  EXPECT_EQ(m_list.GetNextPayload(A()), B());
  EXPECT_EQ(m_list.GetPreviousPayload(C()), B());

  EXPECT_TRUE(m_list.SwapPayloads(A(), C()));
  EXPECT_EQ(ByPosition(), "CBA");
  EXPECT_FALSE(m_list.SwapPayloads(A(), A()));
  EXPECT_FALSE(m_list.SwapPayloads(A(), nullptr));

  // The list's own steps fall off the front and stay there: before C comes null, and MoveNext then
  // does nothing. A CCoreListIterator differs, as its step from nothing starts again at one end.
  EXPECT_EQ(m_list.MoveFirst()->GetPayload(), C());
  EXPECT_EQ(m_list.MoveNext()->GetPayload(), B());
  EXPECT_EQ(m_list.MovePrevious()->GetPayload(), C());
  EXPECT_EQ(m_list.MovePrevious(), nullptr);
  EXPECT_EQ(m_list.MoveNext(), nullptr);  // nothing current: nothing happens

  // Removing the current element makes its previous one current.
  ASSERT_NE(m_list.FindElement(B()), nullptr);
  EXPECT_TRUE(m_list.Remove(B()));
  EXPECT_EQ(m_list.GetCurrentElement()->GetPayload(), C());
}

TEST_F(CoreListTest, IteratorRemovesAsItWalks) {
  std::string d = "D";
  ASSERT_TRUE(m_list.AddTail(&d));
  // The pattern the header describes: no step after a removal.
  CCoreListIterator it(&m_list);
  std::string visited;
  while (void* p = it.GetCurrent()) {
    visited += NameOf(p);
    if (p == B() || p == &d) {
      EXPECT_TRUE(it.Remove(p));
      EXPECT_EQ(it.GetCurrent(), A());
      // The removal has already moved the iterator to the first element; falling through to the
      // step would skip A.
      continue;
    }
    ++it;
  }
  // A, B (removed), A, C, D (removed), A, C: each removal costs a new pass from the head.
  EXPECT_EQ(visited, "ABACD" "AC");
  EXPECT_EQ(ByPosition(), "AC");
}

TEST_F(CoreListTest, IteratorStepsBothWays) {
  CCoreListIterator it(&m_list);
  EXPECT_EQ(it.GetCount(), 3);
  EXPECT_EQ(it.GetCurrent(), A());
  EXPECT_EQ(m_list.GetIteratorCount(), 1);

  ASSERT_TRUE(it.MoveLast());
  std::string backwards;
  for (; it.GetCurrent() != nullptr; --it) backwards += NameOf(it.GetCurrent());
  EXPECT_EQ(backwards, "CBA");
  --it;  // from nothing, to the last element
  EXPECT_EQ(it.GetCurrent(), C());
  ++it;
  ++it;  // past the end, then from nothing to the first
  EXPECT_EQ(it.GetCurrent(), A());

  EXPECT_EQ(it.MoveTo(1), B());
  EXPECT_EQ(it.MoveTo(7), nullptr);
  EXPECT_EQ(it.GetCurrent(), B());

  std::string x = "X";
  ASSERT_TRUE(it.InsertAfterCurrent(&x));
  EXPECT_EQ(ByPosition(), "ABXC");

  CCoreListIterator copy;
  EXPECT_EQ(copy.GetCount(), 0);
  EXPECT_FALSE(copy.AddTail(&x));
  // CopyFrom takes over both the list and the position, and the copy counts as a second attached
  // iterator until it is detached.
  copy.CopyFrom(it);
  EXPECT_EQ(copy.GetCurrent(), B());
  EXPECT_EQ(m_list.GetIteratorCount(), 2);
  copy.Attach(nullptr);
  EXPECT_EQ(m_list.GetIteratorCount(), 1);

  EXPECT_TRUE(it.RemoveAll());
  EXPECT_EQ(it.GetCurrent(), nullptr);
  EXPECT_EQ(m_list.GetCount(), 0);
}

TEST(CoreListIteratorTest, OutlivingItsListLeavesItDetached) {
  // Fault caught: an iterator that outlived its list reached into freed memory.
  CCoreListIterator it;
  int value = 1;
  {
    CCoreList list;
    ASSERT_TRUE(list.AddTail(&value));
    // The list keeps track of the attached iterator and detaches it when it is destroyed at the
    // closing brace, so the calls below find no list and return null or false.
    it.Attach(&list);
    EXPECT_EQ(it.GetCurrent(), &value);
  }
  EXPECT_EQ(it.GetList(), nullptr);
  EXPECT_EQ(it.GetCurrent(), nullptr);
  EXPECT_FALSE(it.MoveFirst());
}

TEST(CoreListValueTest, Int32ValuesAreOwnedCopies) {
  CCoreList list;
  list.UseInt32Values();
  int32_t seven = 7;
  int32_t otherSeven = 7;
  int32_t eight = 8;
  ASSERT_TRUE(list.AddValueTail(&seven));
  ASSERT_TRUE(list.AddValueHead(&eight));
  seven = 70;  // the list holds a copy
  // The search compares contents, so a different variable holding 7 finds the copy; comparing
  // addresses would find nothing.
  CCoreListElement* found = list.FindElement(&otherSeven);
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found->GetPayload(), &seven);
  EXPECT_EQ(*static_cast<int32_t*>(found->GetPayload()), 7);
  EXPECT_TRUE(list.RemoveValue(&otherSeven));
  EXPECT_FALSE(list.RemoveValue(&otherSeven));
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(*static_cast<int32_t*>(list.GetHead()), 8);
  EXPECT_FALSE(list.AddValueTail(nullptr));
}

TEST(CoreListValueTest, SettingTheValueTypeEmptiesTheList) {
  CCoreList list;
  list.UseInt64Values();
  EXPECT_TRUE(list.HasInt64Values());
  const int64_t big = int64_t{1} << 40;
  ASSERT_TRUE(list.AddValue(const_cast<int64_t*>(&big)));
  // Choosing the type already in use empties the list as well, so set it before adding values.
  list.UseInt64Values();
  EXPECT_EQ(list.GetCount(), 0);
  list.UseDoubleValues();
  EXPECT_FALSE(list.HasInt64Values());
  const double half = 0.5;
  ASSERT_TRUE(list.AddValueTail(&half));
  EXPECT_TRUE(list.RemoveAllAndFree());
  EXPECT_FALSE(list.RemoveAllAndFree());

  CCoreList raw;
  int value = 3;
  // Without a value type the list can't copy or free: AddValueTail and RemoveAllAndFree refuse,
  // the latter even with an element present, while AddValue stores the pointer itself.
  EXPECT_FALSE(raw.AddValueTail(&value));
  ASSERT_TRUE(raw.AddValue(&value));  // no value type: the raw pointer
  EXPECT_EQ(raw.GetHead(), &value);
  EXPECT_FALSE(raw.RemoveAllAndFree());
  EXPECT_TRUE(raw.RemoveValueOrPayload(&value));
  EXPECT_EQ(raw.GetCount(), 0);
}

TEST(CoreListValueTest, EveryRemovalDestroysOwnedValues) {
  // Fault caught: owned values leaked on Remove, RemoveHead, RemoveAll and
  // destruction, and a raw pointer added to a value list was later freed.
  CCoreList list;
  list.UseStringValues();
  CCoreString alpha("alpha");
  CCoreString beta("beta");
  CCoreString gamma("gamma");
  ASSERT_TRUE(list.AddTail(&alpha));  // copied like AddValueTail
  ASSERT_TRUE(list.AddValueTail(&beta));
  ASSERT_TRUE(list.AddValueTail(&gamma));
  EXPECT_NE(list.GetHead(), &alpha);
  EXPECT_TRUE(*static_cast<CCoreString*>(list.GetHead()) == alpha);

  CCoreString otherBeta("beta");
  EXPECT_TRUE(list.Remove(&otherBeta));
  // Null here doesn't mean an empty list, as it does for raw payloads: the owned copy of alpha is
  // gone, and gamma remains.
  EXPECT_EQ(list.RemoveHead(), nullptr);  // destroyed, not handed out
  EXPECT_EQ(list.GetCount(), 1);
  CCoreString delta("delta");
  ASSERT_TRUE(list.SetAt(0, &delta));  // assigns into the owned value
  EXPECT_TRUE(*static_cast<CCoreString*>(list.GetAt(0)) == delta);
  // The list was declared before the strings and so is destroyed after them. It must hold copies,
  // since pointers to them would dangle by then.
  ASSERT_TRUE(list.AddValueTail(&alpha));
  // The rest goes with the list.
}

}  // namespace
