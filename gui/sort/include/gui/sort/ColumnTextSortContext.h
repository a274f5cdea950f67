#pragma once
// CColumnTextSortContext: the natural sort key of a text. It splits the
// text into runs of digits (numbers) and runs of other characters (texts),
// so that "file9" sorts before "file10"; or, when the owner marks it as a
// date key, it holds a time and compares by that alone. Every column-view
// row keeps one or two keys; the project-tree comparison sorts its results
// by name with them. Keys are parsed once before a sort, not per comparison.
//
// Digits are the ASCII digits of narrow text (bytes of 0x80 and above never
// are) and the digits iswdigit knows in UTF-16 text. Signs, decimal points
// and group separators are not part of a number.
//
// Thread safety: none; a key belongs to the thread that sorts with it.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CColumnTextSortContextElementBase {
 public:
  static constexpr int32_t kText = 0;
  static constexpr int32_t kNumber = 1;

  explicit CColumnTextSortContextElementBase(int32_t kind) : m_kind(kind) {}
  virtual ~CColumnTextSortContextElementBase();

  int32_t m_kind;
};

class CColumnTextSortContextElementText : public CColumnTextSortContextElementBase {
 public:
  explicit CColumnTextSortContextElementText(const CCoreString& text)
      : CColumnTextSortContextElementBase(kText), m_text(text) {}
  ~CColumnTextSortContextElementText() override;

  CCoreString m_text;
};

class CColumnTextSortContextElementNumber : public CColumnTextSortContextElementBase {
 public:
  explicit CColumnTextSortContextElementNumber(int64_t value)
      : CColumnTextSortContextElementBase(kNumber), m_value(value) {}
  ~CColumnTextSortContextElementNumber() override;

  int64_t m_value;
};

class CColumnTextSortContext {
 public:
  // Time now, no elements, flags clear.
  CColumnTextSortContext();
  virtual ~CColumnTextSortContext();

  CColumnTextSortContext(const CColumnTextSortContext&) = delete;
  CColumnTextSortContext& operator=(const CColumnTextSortContext&) = delete;

  // Time now, not a date key, no elements, no number.
  void Reset();
  // Reset, then the text's runs in order. True when the text produced at
  // least one element (false for an empty text).
  bool Parse(const CCoreString& text);
  bool SetText(CCoreString text) { return Parse(text); }
  // Appends a text element; false when no memory.
  bool AddText(const CCoreString& text);
  // Appends a number element when digits read as a signed 64-bit decimal
  // number; nothing (false) when they do not, e.g. beyond the range.
  bool AddNumberText(const char* digits);
  // Appends a number element and sets the has-number flag.
  bool AddNumber(int64_t value);
  // -1, 0 or 1. Either key a date key: their times decide (a key that is
  // not a date key compares by its creation time). Otherwise the element
  // runs pairwise: a number before a text, numbers by value, texts
  // ignoring case; a key that runs out first sorts first. An empty key
  // sorts before any other.
  [[nodiscard]] int32_t Compare(const CColumnTextSortContext& other) const;

  [[nodiscard]] int32_t GetElementCount() const { return static_cast<int32_t>(m_elements.size()); }
  [[nodiscard]] const CColumnTextSortContextElementBase* GetElement(int32_t index) const;
  [[nodiscard]] bool HasNumber() const { return m_hasNumber; }

  // Set directly by the column view when its sort column holds dates.
  QVFileTime m_time;
  bool m_isDate = false;

 private:
  std::vector<std::unique_ptr<CColumnTextSortContextElementBase>> m_elements;
  bool m_hasNumber = false;
};
