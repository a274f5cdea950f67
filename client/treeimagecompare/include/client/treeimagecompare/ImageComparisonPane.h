#pragma once
// CImageComparisonPane: what the image windows ask of the project
// comparison window that opened them (their calling pane): the next and
// previous changed file, the selected row's kind, the hand-over when the
// window cannot show a file itself, and the sides' captions that the
// three-way window shows. CImageComparisonPaneAdapter answers it for the
// launcher's calling pane, which has no base caption of its own.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/app/ComparisonLauncher.h"
#include "foundation/CoreString.h"

class CImageComparisonPane {
 public:
  virtual ~CImageComparisonPane() = default;
  [[nodiscard]] virtual bool HasNextChangedFile() = 0;
  [[nodiscard]] virtual bool HasPreviousChangedFile() = 0;
  // The changed file after (next) or before the selected one; false, *out
  // untouched, when there is none.
  [[nodiscard]] virtual bool GetAdjacentFile(bool next, CComparisonCallingPane::CAdjacentFile* out) = 0;
  // The three-way form: first, base and second versions.
  [[nodiscard]] virtual bool GetAdjacentChangedFile(bool next, CComparisonCallingPane::CAdjacentChangedFile* out) = 0;
  // The kind of the selected row (0 unchanged ... 5 absent).
  [[nodiscard]] virtual int32_t GetSelectedRowKind() = 0;
  [[nodiscard]] virtual bool IsSelectedChangedOnBothSides() = 0;
  // The window closes; the pane opens its selection once it has.
  virtual void RequestReopen() = 0;
  [[nodiscard]] virtual CCoreString GetSourceCaption() const = 0;
  [[nodiscard]] virtual CCoreString GetTargetCaption() const = 0;
  [[nodiscard]] virtual CCoreString GetBaseCaption() const = 0;
  // The project merge window's next (or previous) merged file; false when
  // there is none.
  [[nodiscard]] virtual bool GetAdjacentChangedFileWithPath(bool /*next*/,
                                                            CComparisonCallingPane::CAdjacentMergedFile* /*out*/) {
    return false;
  }
  // The merge window ended its editing of the pane's file (kind 0 an
  // image).
  virtual void OnMergedFileClosed(int32_t /*kind*/) {}
};

// The launcher's calling pane (borrowed) as an image window's pane.
class CImageComparisonPaneAdapter final : public CImageComparisonPane {
 public:
  CImageComparisonPaneAdapter(CComparisonCallingPane& pane, CCoreString baseCaption)
      : m_pane(pane), m_baseCaption(std::move(baseCaption)) {}

  [[nodiscard]] bool HasNextChangedFile() override { return m_pane.HasNextChangedFile(); }
  [[nodiscard]] bool HasPreviousChangedFile() override { return m_pane.HasPreviousChangedFile(); }
  [[nodiscard]] bool GetAdjacentFile(bool next, CComparisonCallingPane::CAdjacentFile* out) override {
    return m_pane.GetAdjacentFile(next, out);
  }
  [[nodiscard]] bool GetAdjacentChangedFile(bool next, CComparisonCallingPane::CAdjacentChangedFile* out) override {
    return m_pane.GetAdjacentChangedFile(next, out);
  }
  [[nodiscard]] int32_t GetSelectedRowKind() override { return m_pane.GetSelectedRowKind(); }
  [[nodiscard]] bool IsSelectedChangedOnBothSides() override { return m_pane.IsSelectedChangedOnBothSides(); }
  void RequestReopen() override { m_pane.RequestReopen(); }
  [[nodiscard]] CCoreString GetSourceCaption() const override { return m_pane.GetSourceCaption(); }
  [[nodiscard]] CCoreString GetTargetCaption() const override { return m_pane.GetTargetCaption(); }
  [[nodiscard]] CCoreString GetBaseCaption() const override { return m_baseCaption; }
  [[nodiscard]] bool GetAdjacentChangedFileWithPath(bool next,
                                                    CComparisonCallingPane::CAdjacentMergedFile* out) override {
    return m_pane.GetAdjacentChangedFileWithPath(next, out);
  }
  void OnMergedFileClosed(int32_t kind) override { m_pane.OnMergedFileClosed(kind); }

 private:
  CComparisonCallingPane& m_pane;
  CCoreString m_baseCaption;
};
