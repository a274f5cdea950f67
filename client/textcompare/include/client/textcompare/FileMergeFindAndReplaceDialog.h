#pragma once
// CFileMergeFindAndReplaceDialog (dialog 4053, "Find And Replace"): the
// merge editor's find dialog with a replacement: Search, Replace (the
// current match), Skip and Replace All, forwards or backwards, wrapping
// once over the text. Every replacement made while it is open belongs to
// the one undo entry its opener (CFileMergeEditControl::FindAndReplace)
// began. Options 95 and 99 keep the last texts.
//
// Thread safety: GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "client/textcompare/FileComparisonFindTextDialog.h"
#include "gui/EditField.h"

class CFileMergeEditControl;

class CFileMergeFindAndReplaceDialog : public CFileComparisonFindTextDialog {
 public:
  static constexpr int kSearchId = 3225;
  static constexpr int kReplaceId = 3223;
  static constexpr int kReplaceAllId = 3224;
  static constexpr int kSkipId = 3226;
  static constexpr int kBackwardsId = 3228;
  static constexpr int kReplaceWithId = 3227;
  static constexpr int32_t kOptionReplaceText = 99;
  static constexpr int kHelpTopic = 1091;

  explicit CFileMergeFindAndReplaceDialog(QWidget* parent);

  bool OnInitDialog() override;
  [[nodiscard]] bool HasSearchTarget() const override;
  void ShowMatch(int32_t row, int32_t column, int32_t length, bool quiet) override;

  // The buttons' actions.
  void OnSearch();
  void OnReplace();
  void OnSkip();
  void OnReplaceAll();
  // Quiet: no message and nothing stored. True when a match was found.
  bool FindNextMatch(bool quiet);

  [[nodiscard]] QPushButton& SearchButton() { return m_search; }
  [[nodiscard]] QPushButton& ReplaceButton() { return m_replace; }
  [[nodiscard]] QPushButton& ReplaceAllButton() { return m_replaceAll; }
  [[nodiscard]] QPushButton& SkipButton() { return m_skip; }
  [[nodiscard]] QCheckBox& BackwardsBox() { return m_searchBackwards; }
  [[nodiscard]] CEditField& ReplaceField() { return m_replaceWith; }
  [[nodiscard]] bool HasMatch() const { return m_bHasMatch; }

  CFileMergeEditControl* m_pEditControl = nullptr;

 private:
  void UpdateMergeButtons();
  void EnableAllButtons(bool enabled);
  void OnChanged();
  void StoreTexts();
  [[nodiscard]] QString FindText() const;

  QLabel m_replaceLabel;
  QPushButton m_search;
  QPushButton m_replace;
  QPushButton m_replaceAll;
  QPushButton m_skip;
  QCheckBox m_searchBackwards;
  CEditField m_replaceWith;
  bool m_bHasMatch = false;
  int32_t m_matchLength = 0;
};
