/*
 * Provides a hash and an equality test for names that ignore the case of the letters A to Z. The
 * two must fold alike, because names that compare equal have to give the same hash for a hashed
 * lookup to find them.
 */
#include "client/data/EntityNameIndex.h"

namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Letters outside A to Z pass unchanged, so "É" and "é" stay different.
QVWChar Fold(QVWChar unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<QVWChar>(unit + (u'a' - u'A')) : unit; }

}  // namespace

uint64_t FoldedNameHash(const CCoreString& name) {
  // A copy, since widening works in place; both widths give one hash.
  CCoreString text = name;
  const int32_t length = text.GetLength();
  const QVWChar* units = text.GetWideBuffer();
  uint64_t hash = kFnvOffset;
  for (int32_t i = 0; i < length; ++i) {
    const uint16_t unit = static_cast<uint16_t>(Fold(units[i]));
    // Each unit goes in as two bytes, low before high: "A" is folded to 0x61 and adds 0x61, then
    // 0x00.
    hash = (hash ^ (unit & 0xFFu)) * kFnvPrime;
    hash = (hash ^ (unit >> 8)) * kFnvPrime;
  }
  return hash;
}

bool FoldedNamesEqual(const CCoreString& a, const CCoreString& b) {
  CCoreString left = a;
  CCoreString right = b;
  const int32_t length = left.GetLength();
  if (length != right.GetLength()) return false;
  const QVWChar* l = left.GetWideBuffer();
  const QVWChar* r = right.GetWideBuffer();
  for (int32_t i = 0; i < length; ++i) {
    if (Fold(l[i]) != Fold(r[i])) return false;
  }
  return true;
}
