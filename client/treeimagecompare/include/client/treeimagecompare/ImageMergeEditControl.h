#pragma once
// The merge pane of the image merge window: an image pane over a display
// manager of its own whose composite is the merged image being edited
// (CImageMergeEditDisplayManager), with the pane's two flags: modified
// (changes not saved) and resolved (the image's conflicts count as
// resolved). The undo history reaches the image and the flags through
// CImageEditUndoTarget.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "client/treeimagecompare/ImageDisplayManager.h"
#include "client/treeimagecompare/ImageEditUndoRedoManager.h"
#include "client/treeimagecompare/ImageViewControl.h"
#include "foundation/CoreString.h"

class CImageMergeEditControl;
class CImageMergeView;

class CImageMergeEditDisplayManager : public CImageDisplayManager {
 public:
  explicit CImageMergeEditDisplayManager(CImageMergeEditControl* owner) : m_pOwner(owner) {}

  // Resets, then, for an image with pixels, takes a copy of it as the
  // edited image with its per-pixel states; false for an empty image.
  bool SetImage(const CCoreImage& image);
  // The edited image resized (pixels kept at their places, new area fill);
  // false below 1 x 1 or when memory is short.
  bool ResizeImage(int32_t width, int32_t height, const CCoreImagePixel& fill);
  // The edited image becomes a copy of image; false for an empty one.
  bool ReplaceImage(const CCoreImage& image);
  // The edited image (the composite the pane shows).
  [[nodiscard]] CCoreImage& GetImage() { return GetComposite(); }
  // After the image's pixels changed: layouts and kept pictures are stale.
  void ImageChanged() { InvalidateComposite(); }

  CImageMergeEditControl* m_pOwner;
};

class CImageMergeEditControl : public CImageViewControl, public CImageEditUndoTarget {
  Q_OBJECT

 public:
  explicit CImageMergeEditControl(CImageMergeView* view);
  ~CImageMergeEditControl() override;

  // Makes the display manager and the pane's window.
  bool Create() override;
  void ResetState() override;
  // The pane shows a copy of image, unmodified; false without a display
  // manager or for an empty image.
  bool SetMergedImage(const CCoreImage& image);
  // The edited image written to path in format; false when the write
  // failed.
  [[nodiscard]] bool WriteImageFile(const CCoreString& path, int32_t format) const;
  // Ctrl+Y redo, Ctrl+Z undo, other keys the pane's.
  void OnEditKey(int key, Qt::KeyboardModifiers modifiers);
  bool Undo();
  bool Redo();
  // Sets the resolved flag; true when it was clear.
  bool MarkResolved();
  [[nodiscard]] CImageMergeEditDisplayManager* GetMergeDisplay() const { return m_pMergeDisplay.get(); }

  // --- CImageEditUndoTarget ----------------------------------------------------------
  [[nodiscard]] CCoreImage* GetEditImage() override;
  [[nodiscard]] bool IsModified() const override { return m_bModified; }
  void SetModified(bool modified) override { m_bModified = modified; }
  [[nodiscard]] bool IsResolved() const override { return m_bResolved; }
  void SetResolved(bool resolved) override { m_bResolved = resolved; }
  [[nodiscard]] bool ResizeEditImage(int32_t width, int32_t height, const CCoreImagePixel& fill) override;
  [[nodiscard]] bool ReplaceEditImage(const CCoreImage& image) override;
  void OnImageResized() override;
  void OnImageChanged() override;

  CImageMergeView* m_pView;
  bool m_bResolved = true;
  bool m_bModified = false;

 private:
  std::unique_ptr<CImageMergeEditDisplayManager> m_pMergeDisplay;
};
