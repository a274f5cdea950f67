/*
 * Asks for a new size for the merged image and carries out the resize as one undoable step. The
 * fields start with the present size, and OK stays disabled until both numbers are positive and at
 * least one differs. On OK an undo record is filled with the old state before the image is
 * touched, and with the new image afterwards. If the resize fails, a message appears and the
 * dialog stays open.
 */
#include "client/treeimagecompare/ImageEditResizeDialog.h"

#include "client/app/MainFrame.h"
#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageMergeEditControl.h"
#include "client/treeimagecompare/ImageMergeView.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"

CImageEditResizeDialog::CImageEditResizeDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Resize Image"));
  resize(300, 196);
  // Gives a member control its parent, id and place. The ids used for the two size fields must be
  // the same ones that OnInitDialog passes to InitializeAttached.
  const auto place = [this](QWidget& control, int id, int x, int y, int width, int height) {
    control.setParent(this);
    control.setObjectName(QString::number(id));
    control.setGeometry(x, y, width, height);
  };
  place(m_groupExisting, 3341, 12, 10, 276, 64);
  m_groupExisting.SetCaption(QStringLiteral("Existing Image Dimensions"));
  place(m_groupNew, 3344, 12, 84, 276, 64);
  m_groupNew.SetCaption(QStringLiteral("New Image Dimensions"));
  const auto label = [this](const char* text, int x, int y) {
    auto* shown = new QLabel(QString::fromUtf8(text), this);
    shown->setGeometry(x, y, 50, 20);
  };
  label("Width:", 24, 38);
  label("Height:", 150, 38);
  label("Width:", 24, 112);
  label("Height:", 150, 112);
  place(m_existingWidth, 3342, 76, 38, 64, 20);
  place(m_existingHeight, 3340, 204, 38, 64, 20);
  place(m_newWidth, 3345, 76, 110, 64, 22);
  place(m_newHeight, 3343, 204, 110, 64, 22);
  place(m_ok, kDialogOkId, 50, 160, 76, 26);
  m_ok.setText(QStringLiteral("OK"));
  m_ok.setDefault(true);
  place(m_cancel, kDialogCancelId, 132, 160, 76, 26);
  m_cancel.setText(QStringLiteral("Cancel"));
  place(m_help, 9, 214, 160, 76, 26);
  m_help.setText(QStringLiteral("&Help"));
  connect(&m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  // Connected before OnInitDialog fills the fields, so OnSizeChanged can run while just one of
  // them has its text.
  connect(&m_newWidth, &CEditField::changed, this, [this] { OnSizeChanged(); });
  connect(&m_newHeight, &CEditField::changed, this, [this] { OnSizeChanged(); });
}

CImageEditResizeDialog::~CImageEditResizeDialog() = default;

// Reads a size without failing: empty, negative or unreadable text gives 0, which keeps OK
// disabled. "3000000000" is cut to 2147483647, while a number beyond 64 bits does not parse and
// gives 0.
int32_t CImageEditResizeDialog::ReadNumber(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok || value < 0) return 0;
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

bool CImageEditResizeDialog::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  (void)m_groupExisting.InitializeFromDialogItem(this, GetMainFrame());
  (void)m_groupNew.InitializeFromDialogItem(this, GetMainFrame());
  (void)m_newWidth.InitializeAttached(3345);
  (void)m_newHeight.InitializeAttached(3343);
  m_newWidth.UseFontOf(this);
  m_newHeight.UseFontOf(this);
  // Without a view or an image the fields stay unfilled and count as 0.
  CCoreImage* image = m_pMergeEdit != nullptr ? m_pMergeEdit->GetEditImage() : nullptr;
  if (m_pView != nullptr && image != nullptr) {
    const QString width = QString::number(image->GetWidth());
    const QString height = QString::number(image->GetHeight());
    m_existingWidth.setText(width);
    m_existingHeight.setText(height);
    m_newWidth.SetText(FromQString(width, false));
    m_newHeight.SetText(FromQString(height, false));
  }
  // Sets the OK button for the first time. The new size equals the existing one here, so it starts
  // disabled.
  OnSizeChanged();
  m_newWidth.setFocus();
  return result;
}

void CImageEditResizeDialog::KeepDigits(CImageEditSizeField& field) {
  QString digits;
  for (const QChar c : field.Text()) {
    if (c.isDigit()) digits += c;
  }
  // Writing back just when something was removed ends the recursion: the change notice from
  // SetText leads here again, and the second pass finds clean text. "12px4" becomes "124".
  if (digits != field.Text()) field.SetText(FromQString(digits, false));
}

void CImageEditResizeDialog::OnSizeChanged() {
  KeepDigits(m_newWidth);
  KeepDigits(m_newHeight);
  const int32_t width = ReadNumber(m_newWidth.Text());
  const int32_t height = ReadNumber(m_newHeight.Text());
  const int32_t existingWidth = ReadNumber(m_existingWidth.text());
  const int32_t existingHeight = ReadNumber(m_existingHeight.text());
  // For a 640 by 480 image, 640 by 480 keeps OK off and 640 by 481 turns it on.
  m_ok.setEnabled(width >= 1 && height >= 1 && (width != existingWidth || height != existingHeight));
}

void CImageEditResizeDialog::OnOK() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || m_pView == nullptr || m_pMergeEdit == nullptr) return;
  const int32_t width = ReadNumber(m_newWidth.Text());
  const int32_t height = ReadNumber(m_newHeight.Text());
  CCoreImage* image = m_pMergeEdit->GetEditImage();
  CImageEditUndoRedoEntry* record = nullptr;
  // Type 7 is the number for resize records. With no image or a zero size no record is made, and
  // the cast below turns that null into the failure path.
  if (image != nullptr && width > 0 && height > 0) record = m_pView->UndoManager().AddRecord(7);
  auto* resize = dynamic_cast<CImageEditUndoRedoEntryResize*>(record);
  bool resized = false;
  if (resize != nullptr) {
    resize->m_nOldWidth = image->GetWidth();
    resize->m_nOldHeight = image->GetHeight();
    resize->m_nNewWidth = width;
    resize->m_nNewHeight = height;
    // Both flags and the old pixels must be taken before ResizeEditImage, since undo has to return
    // to the state from before the change.
    resize->m_bRestoreModified = m_pMergeEdit->IsModified();
    resize->m_bRestoreResolved = m_pMergeEdit->IsResolved();
    resize->m_before.CopyFrom(*image);
    // The copy is checked first, so the image is not resized when its old content could not be
    // kept for undo.
    resized = resize->m_before.IsValid() && m_pMergeEdit->ResizeEditImage(width, height, m_pView->GetBackground());
    // A record without its after-image never stays in the history.
    if (!resized) (void)m_pView->UndoManager().RemoveNewest();
  }
  // Returning without the base OnOK keeps the dialog open, so the user can try another size. The
  // message text has a "%s" that takes the merged file's name.
  if (!resized) {
    const QString text = ToQString(ImageComparisonText(8548)).replace(QStringLiteral("%s"),
                                                                       ToQString(m_pView->GetMergedFile()));
    (void)frame->ShowMessage(this, FromQString(text, false), kMbIconError);
    return;
  }
  m_pView->OnImageResized();
  // The image is asked for again because the earlier pointer was read before the resize.
  resize->m_after.CopyFrom(*m_pMergeEdit->GetEditImage());
  CClientNonResizableDialog::OnOK();
}
