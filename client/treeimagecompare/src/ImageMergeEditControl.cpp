/*
 * Holds the editable copy of the merged image and gives the undo history and the view access to
 * it. SetMergedImage loads the image into the display manager's composite; resizes and undo steps
 * change that composite, and WriteImageFile saves it. Undo and Redo go through the view's history,
 * whose records call back into this control to change the pixels and refresh the pane. Until the
 * composite is valid, GetEditImage returns null and the records refuse to run.
 */
#include "client/treeimagecompare/ImageMergeEditControl.h"

#include "client/engines/ImageFileFunctions.h"
#include "client/treeimagecompare/ImageMergeView.h"

bool CImageMergeEditDisplayManager::SetImage(const CCoreImage& image) {
  (void)Clear();
  if (!image.IsValid()) return false;
  if (InitSingle(&image) != 0) return false;
  // The composite is the edited copy; it is never drawn again from image.
  m_pImageA = nullptr;
  return true;
}

bool CImageMergeEditDisplayManager::ResizeImage(int32_t width, int32_t height, const CCoreImagePixel& fill) {
  if (width < 1 || height < 1) return false;
  if (!m_composite.Resize(width, height, fill)) return false;
  // The states are freed and allocated again only after the composite has its new size.
  InvalidateComposite();
  (void)FreeStates();
  (void)AllocateStates();
  return true;
}

bool CImageMergeEditDisplayManager::ReplaceImage(const CCoreImage& image) {
  if (!image.IsValid()) return false;
  m_composite.CopyFrom(image);
  InvalidateComposite();
  (void)FreeStates();
  (void)AllocateStates();
  return m_composite.IsValid();
}

CImageMergeEditControl::CImageMergeEditControl(CImageMergeView* view) : m_pView(view) {}

// m_pDisplay points to the object that m_pMergeDisplay owns, so it is cleared before that member
// is destroyed.
CImageMergeEditControl::~CImageMergeEditControl() { m_pDisplay = nullptr; }

bool CImageMergeEditControl::Create() {
  if (!m_pMergeDisplay) m_pMergeDisplay = std::make_unique<CImageMergeEditDisplayManager>(this);
  m_pDisplay = m_pMergeDisplay.get();
  return CImageViewControl::Create();
}

void CImageMergeEditControl::ResetState() {
  CImageViewControl::ResetState();
  if (m_pMergeDisplay) (void)m_pMergeDisplay->Clear();
  // The pane's image is gone: nothing of it is left to save.
  m_bModified = false;
  m_bResolved = true;
}

bool CImageMergeEditControl::SetMergedImage(const CCoreImage& image) {
  if (!m_pMergeDisplay || !m_pMergeDisplay->SetImage(image)) return false;
  // m_bResolved is left alone here; the view sets it from the control file in LoadResolvedFlag.
  m_bModified = false;
  Relayout();
  update();
  return true;
}

bool CImageMergeEditControl::WriteImageFile(const CCoreString& path, int32_t format) const {
  return m_pMergeDisplay && SaveImageFile(m_pMergeDisplay->GetComposite(), path, format);
}

void CImageMergeEditControl::OnEditKey(int key, Qt::KeyboardModifiers modifiers) {
  // The modifiers must be exactly Ctrl: Ctrl+Shift+Z goes on to OnKey.
  if (modifiers == Qt::ControlModifier && key == Qt::Key_Y) {
    (void)Redo();
  } else if (modifiers == Qt::ControlModifier && key == Qt::Key_Z) {
    (void)Undo();
  } else {
    OnKey(key, modifiers);
  }
}

bool CImageMergeEditControl::Undo() {
  // The tool finishes before CanUndo is asked, so the question is answered for the history as it
  // stands once the tool is done.
  if (m_pView != nullptr && m_pView->GetTool() != nullptr) m_pView->GetTool()->Finish();
  if (m_pView == nullptr || !m_pView->UndoManager().CanUndo()) return false;
  const bool result = m_pView->UndoManager().Undo();
  m_pView->OnMergePaneChanged();
  return result;
}

bool CImageMergeEditControl::Redo() {
  if (m_pView != nullptr && m_pView->GetTool() != nullptr) m_pView->GetTool()->Finish();
  if (m_pView == nullptr || !m_pView->UndoManager().CanRedo()) return false;
  const bool result = m_pView->UndoManager().Redo();
  m_pView->OnMergePaneChanged();
  return result;
}

bool CImageMergeEditControl::MarkResolved() {
  // The result is true only when this call turned an unresolved image into a resolved one.
  const bool wasClear = !m_bResolved;
  m_bResolved = true;
  return wasClear;
}

CCoreImage* CImageMergeEditControl::GetEditImage() {
  return m_pMergeDisplay && m_pMergeDisplay->GetComposite().IsValid() ? &m_pMergeDisplay->GetImage() : nullptr;
}

bool CImageMergeEditControl::ResizeEditImage(int32_t width, int32_t height, const CCoreImagePixel& fill) {
  return m_pMergeDisplay && m_pMergeDisplay->ResizeImage(width, height, fill);
}

bool CImageMergeEditControl::ReplaceEditImage(const CCoreImage& image) {
  return m_pMergeDisplay && m_pMergeDisplay->ReplaceImage(image);
}

void CImageMergeEditControl::OnImageResized() {
  // The view calls back into OnImageChanged, so the pane is laid out and repainted from there.
  if (m_pView != nullptr) m_pView->OnImageResized();
}

void CImageMergeEditControl::OnImageChanged() {
  if (m_pMergeDisplay) m_pMergeDisplay->ImageChanged();
  Relayout();
  update();
}
