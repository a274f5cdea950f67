// The merge pane's undo history over a stand-in pane: records filled as
// the tools and the resize dialog fill them.
#include "client/treeimagecompare/ImageEditUndoRedoManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The pane starts in this colour, so a level of 255 in the tests below means a pixel that is
// unpainted or fully undone.
const CCoreImagePixel kWhite(255, 255, 255, 255);

// An in-memory pane whose image and flags the tests set and read directly. It counts resize
// notifications and ignores those for changed pixels.
class CTargetPane final : public CImageEditUndoTarget {
 public:
  CTargetPane() { EXPECT_TRUE(image.Resize(4, 2, kWhite)); }
  CCoreImage* GetEditImage() override { return &image; }
  bool IsModified() const override { return modified; }
  void SetModified(bool value) override { modified = value; }
  bool IsResolved() const override { return resolved; }
  void SetResolved(bool value) override { resolved = value; }
  bool ResizeEditImage(int32_t width, int32_t height, const CCoreImagePixel& fill) override {
    return image.Resize(width, height, fill);
  }
  bool ReplaceEditImage(const CCoreImage& other) override {
    image.CopyFrom(other);
    return image.IsValid();
  }
  void OnImageResized() override { ++resized; }
  void OnImageChanged() override {}

  CCoreImage image;
  bool modified = false;
  bool resolved = false;
  int resized = 0;
};

class ImageEditUndoRedoTest : public testing::Test {
 protected:
  // The history works on the pane through this pointer, so it is set before a test makes its first
  // record.
  void SetUp() override { m_undo.SetTarget(&m_pane); }

  // A one-pixel change of (x, 0) to grey level, as a tool records it.
  CImageEditUndoRedoEntry* Paint(int32_t x, uint8_t level) {
    // The record joins the history first and is filled afterwards. The old pixel and both flags
    // must be taken before the pixel is painted and the flags are set, or undo would restore the
    // new state.
    CImageEditUndoRedoEntry* record = m_undo.AddRecord(1);
    EXPECT_NE(record, nullptr);
    record->m_rect = CPixelRect(x, 0, x + 1, 1);
    record->m_bRestoreModified = m_pane.modified;
    record->m_bRestoreResolved = m_pane.resolved;
    EXPECT_TRUE(record->m_before.ExtractRect(m_pane.image, x, 0, 1, 1));
    EXPECT_TRUE(m_pane.image.SetPixel(x, 0, CCoreImagePixel(level, level, level, 255)));
    EXPECT_TRUE(record->m_after.ExtractRect(m_pane.image, x, 0, 1, 1));
    m_pane.modified = true;
    m_pane.resolved = true;
    return record;
  }
  uint8_t Level(int32_t x) const {
    CCoreImagePixel pixel;
    EXPECT_TRUE(m_pane.image.GetPixel(x, 0, &pixel));
    return pixel.GetRed();
  }
  std::vector<int32_t> History() const {
    std::vector<int32_t> rects;
    // The list runs from newest to oldest, so inserting at the front returns the oldest first. A
    // record is known by its left edge, which is why each Paint in a test uses another x.
    for (const CImageEditUndoRedoEntry* at = m_undo.GetNewest(); at != nullptr; at = at->m_pOlder) {
      rects.insert(rects.begin(), at->m_rect.left);
    }
    return rects;
  }

  CTargetPane m_pane;
  CImageEditUndoRedoManager m_undo;
};

// After two undos just the record of x 0 is applied. Painting x 3 then drops the records of x 1
// and x 2, which leaves {0, 3} and nothing to redo.
TEST_F(ImageEditUndoRedoTest, ANewRecordCutsWhatWasUndone) {
  Paint(0, 10);
  Paint(1, 20);
  Paint(2, 30);
  EXPECT_TRUE(m_undo.Undo());
  EXPECT_TRUE(m_undo.Undo());
  EXPECT_EQ(Level(1), 255);
  EXPECT_EQ(Level(2), 255);
  Paint(3, 40);
  EXPECT_EQ(History(), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(m_undo.GetCount(), 2);
  EXPECT_FALSE(m_undo.CanRedo());
  EXPECT_TRUE(m_undo.Undo());
  EXPECT_TRUE(m_undo.Undo());
  EXPECT_FALSE(m_undo.CanUndo());
  EXPECT_EQ(Level(0), 255);
  EXPECT_TRUE(m_undo.Redo());
  EXPECT_EQ(Level(0), 10);
}

// With its single record undone the history has no applied record at all, and the new one must
// replace the old one and not follow it.
TEST_F(ImageEditUndoRedoTest, UndoingTheOnlyRecordThenEditingLeavesTheNewOne) {
  Paint(0, 10);
  EXPECT_TRUE(m_undo.Undo());
  Paint(1, 20);
  EXPECT_EQ(History(), (std::vector<int32_t>{1}));
  EXPECT_EQ(m_undo.GetCount(), 1);
}

TEST_F(ImageEditUndoRedoTest, NothingToUndoOrRedoDoesNothing) {
  EXPECT_FALSE(m_undo.CanUndo());
  EXPECT_FALSE(m_undo.Undo());
  Paint(0, 10);
  EXPECT_FALSE(m_undo.CanRedo());
  EXPECT_FALSE(m_undo.Redo());
  EXPECT_EQ(Level(0), 10);
  // The eye dropper and unknown types make no records.
  EXPECT_EQ(m_undo.AddRecord(6), nullptr);
  EXPECT_EQ(m_undo.AddRecord(0), nullptr);
  EXPECT_EQ(m_undo.AddRecord(11), nullptr);
  EXPECT_EQ(m_undo.GetCount(), 1);
}

TEST_F(ImageEditUndoRedoTest, UndoingEverythingOfAFreshPaneRestoresItsFlags) {
  m_pane.resolved = false;
  Paint(0, 10);
  Paint(1, 20);
  EXPECT_TRUE(m_undo.Undo());
  // The second record was made on a pane already modified, so undoing it keeps the flag. The first
  // record holds the untouched pane's flags, and undoing that one clears both.
  EXPECT_TRUE(m_pane.modified);
  EXPECT_TRUE(m_undo.Undo());
  EXPECT_FALSE(m_pane.modified);
  EXPECT_FALSE(m_pane.resolved);
}

TEST_F(ImageEditUndoRedoTest, TheSavePointDecidesModified) {
  m_pane.resolved = false;
  Paint(0, 10);
  Paint(1, 20);
  // The save point lies after the second record. The pane's own flag is cleared by the test, as
  // MarkSaved is given just the history.
  m_undo.MarkSaved();
  m_pane.modified = false;
  // After a save an undo makes the pane modified and never brings back the
  // unresolved conflicts.
  EXPECT_TRUE(m_undo.Undo());
  EXPECT_TRUE(m_pane.modified);
  EXPECT_TRUE(m_pane.resolved);
  EXPECT_TRUE(m_undo.Undo());
  // The first record remembers an unmodified pane, but the file on disk now holds both changes, so
  // the position relative to the save point decides and not the record.
  EXPECT_TRUE(m_pane.modified);
  EXPECT_TRUE(m_pane.resolved);
  // Save, undo, redo: back at the save point, unmodified.
  EXPECT_TRUE(m_undo.Redo());
  EXPECT_TRUE(m_undo.Redo());
  EXPECT_FALSE(m_pane.modified);
  // A save while records are undone: that position is the point.
  EXPECT_TRUE(m_undo.Undo());
  // The point moves to the position after the first record. Redo now leads away from it and undo
  // leads back.
  m_undo.MarkSaved();
  m_pane.modified = false;
  EXPECT_TRUE(m_undo.Redo());
  EXPECT_TRUE(m_pane.modified);
  EXPECT_TRUE(m_undo.Undo());
  EXPECT_FALSE(m_pane.modified);
}

TEST_F(ImageEditUndoRedoTest, AResizeRecordBringsBackTheOldSizeAndEveryPixel) {
  // Column 3 is cut off by the new width of 2, so undo can bring this pixel back only from the
  // full copy in the record.
  ASSERT_TRUE(m_pane.image.SetPixel(3, 1, CCoreImagePixel(1, 2, 3, 255)));
  // Type 7 makes a resize record, which holds both sizes and two whole images instead of a
  // rectangle.
  auto* record = dynamic_cast<CImageEditUndoRedoEntryResize*>(m_undo.AddRecord(7));
  ASSERT_NE(record, nullptr);
  record->m_nOldWidth = 4;
  record->m_nOldHeight = 2;
  record->m_nNewWidth = 2;
  record->m_nNewHeight = 4;
  record->m_before.CopyFrom(m_pane.image);
  ASSERT_TRUE(m_pane.image.Resize(2, 4, CCoreImagePixel(9, 9, 9, 255)));
  record->m_after.CopyFrom(m_pane.image);
  m_pane.modified = true;
  EXPECT_TRUE(m_undo.Undo());
  EXPECT_EQ(m_pane.image.GetWidth(), 4);
  EXPECT_EQ(m_pane.image.GetHeight(), 2);
  CCoreImagePixel pixel;
  ASSERT_TRUE(m_pane.image.GetPixel(3, 1, &pixel));
  EXPECT_EQ(pixel.GetBlue(), 3);
  EXPECT_FALSE(m_pane.modified);
  EXPECT_TRUE(m_undo.Redo());
  EXPECT_EQ(m_pane.image.GetWidth(), 2);
  EXPECT_EQ(m_pane.image.GetHeight(), 4);
  // Row 3 exists only in the new size, so its 9 shows that redo restored the filled pixels too.
  ASSERT_TRUE(m_pane.image.GetPixel(0, 3, &pixel));
  EXPECT_EQ(pixel.GetRed(), 9);
  // One notification for the undo and one for the redo; the direct Resize above goes past the
  // pane's interface and is not counted.
  EXPECT_EQ(m_pane.resized, 2);
  EXPECT_TRUE(m_undo.RemoveNewest());
  EXPECT_EQ(m_undo.GetCount(), 0);
  EXPECT_FALSE(m_undo.CanUndo());
}

}  // namespace
