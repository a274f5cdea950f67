#pragma once
// CCheckboxTreeControlEntry: an entry of a CCheckboxTreeControl. Kind 1 is
// a checkable entry whose picture is the tree's empty or ticked box; kind 0
// is a plain entry without a box; other kinds are free for derived entries,
// which choose their own pictures.
//
// Thread safety: the tree's window thread only.

#include <cstdint>

#include "gui/BaseTreeControlEntry.h"

class CCheckboxTreeControlEntry : public CBaseTreeControlEntry {
 public:
  static constexpr int32_t kPlain = 0;
  static constexpr int32_t kCheckable = 1;

  CCheckboxTreeControlEntry() = default;
  ~CCheckboxTreeControlEntry() override;

  // A checkable entry of a check-box tree: the tree's ticked or empty box as
  // both images; a plain entry: 0 and 0; any other kind leaves both as given.
  void GetImages(int32_t& image, int32_t& selectedImage) override;

  [[nodiscard]] int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }
  [[nodiscard]] bool IsCheckable() const { return m_kind == kCheckable; }
  [[nodiscard]] bool IsChecked() const { return m_checked; }
  // Only the flag; the tree's SetEntryChecked keeps the counts and spreads.
  void SetChecked(bool checked) { m_checked = checked; }

 private:
  int32_t m_kind = kPlain;
  bool m_checked = false;
};
