#pragma once
// CImageEditResizeDialog (4087, "Resize Image"): the merged image's new
// width and height. The fields keep only digits; OK is enabled for a size
// of at least 1 x 1 that differs from the present one. OK makes a resize
// record, resizes the image (pixels kept at their coordinates, new area in
// the window's background colour) and completes the record; a resize that
// fails removes its record again and leaves the dialog open.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <QPushButton>
#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "gui/EditField.h"
#include "gui/GroupBox.h"

class CImageMergeEditControl;
class CImageMergeView;

// A size field: digits only.
class CImageEditSizeField : public CEditField {
  Q_OBJECT

 public:
  using CEditField::CEditField;
  [[nodiscard]] bool IsCharAllowed(QChar character) const override { return character.isDigit(); }
};

class CImageEditResizeDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4087;
  static constexpr int kHelpTopic = 1110;

  explicit CImageEditResizeDialog(QWidget* parent);
  ~CImageEditResizeDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;
  // A new-size field changed: digits kept, OK's state.
  void OnSizeChanged();
  [[nodiscard]] bool IsOkEnabled() const { return m_ok.isEnabled(); }

  [[nodiscard]] CImageEditSizeField& NewWidth() { return m_newWidth; }
  [[nodiscard]] CImageEditSizeField& NewHeight() { return m_newHeight; }
  [[nodiscard]] QLabel& ExistingWidth() { return m_existingWidth; }
  [[nodiscard]] QLabel& ExistingHeight() { return m_existingHeight; }

  CImageMergeView* m_pView = nullptr;
  CImageMergeEditControl* m_pMergeEdit = nullptr;

 private:
  // "%ld" of a text; 0 for an empty or unreadable one.
  [[nodiscard]] static int32_t ReadNumber(const QString& text);
  static void KeepDigits(CImageEditSizeField& field);

  QLabel m_existingWidth;
  QLabel m_existingHeight;
  CImageEditSizeField m_newWidth;
  CImageEditSizeField m_newHeight;
  CGroupBox m_groupExisting;
  CGroupBox m_groupNew;
  QPushButton m_ok;
  QPushButton m_cancel;
  QPushButton m_help;
};
