/*
 * Saves a small image in four formats and checks that it is identified and loaded again, both from
 * the file and from its bytes in memory. Other tests pass in data that is no image, or make a save
 * fail and check that the file already there survives. The fixture gives each test its own
 * temporary folder and the same 5 x 4 image, which the tests read but do not change.
 */
#include "client/engines/ImageFileFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ImageTestFiles.h"
#include "client/engines/CoreImageFormat.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

class ImageFileFunctionsTest : public testing::Test {
 protected:
  // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
  // The alpha values 128 and 0 are there so that a format that dropped transparency could not give
  // the same pixels back.
  ImageFileFunctionsTest() {
    EXPECT_TRUE(m_image.Create(5, 4));
    m_image.FillRect(1, 1, 3, 2, CCoreImagePixel(10, 200, 30, 128));
    m_image.SetPixel(0, 0, CCoreImagePixel(0, 0, 0, 0));
  }
  CCoreString Path(const char* name) const { return m_folder.PathOf(name).c_str(); }

  CTemporaryFolder m_folder{"images"};
  CCoreImage m_image;
};

}  // namespace

TEST_F(ImageFileFunctionsTest, EachFormatSavesIdentifiesAndLoads) {
  struct Case {
    const char* name;
    int32_t code;
    // False for JPEG: its lossy coding alters pixel values, so only the size can be compared with
    // the original.
    bool exact;
  };
  for (const Case& c : {Case{"image.bmp", kImageFormatBMP, true}, Case{"image.png", kImageFormatPNG, true},
                        Case{"image.jpg", kImageFormatJPEG, false}, Case{"image.ico", kImageFormatIcon, true}}) {
    SCOPED_TRACE(c.name);
    // The name says nothing: identification goes by the data.
    const CCoreString path = Path(c.name);
    ASSERT_TRUE(SaveImageFile(m_image, path, c.code));
    EXPECT_TRUE(IsImageFile(path));
    EXPECT_EQ(IdentifyFileFormat(path), c.code);
    const std::vector<uint8_t> bytes = m_folder.ReadFile(c.name);
    EXPECT_TRUE(IsImageBuffer(bytes.data(), bytes.size()));
    EXPECT_EQ(IdentifyBufferFormat(bytes.data(), bytes.size()), c.code);
    CCoreImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, path));
    EXPECT_EQ(loaded.GetWidth(), 5);
    EXPECT_EQ(loaded.GetHeight(), 4);
    if (c.exact) {
      EXPECT_EQ(loaded.GetPixelChecksum(), m_image.GetPixelChecksum());
    }
    CCoreImage fromBuffer;
    ASSERT_TRUE(LoadImageBuffer(fromBuffer, bytes.data(), bytes.size()));
    // Holds for JPEG too, since both loads decode the same bytes.
    EXPECT_EQ(fromBuffer.GetPixelChecksum(), loaded.GetPixelChecksum());
  }
}

// Where nothing is recognised, the identifying functions give 0 and the others false. A null
// buffer of length 0, an empty path and a file that does not exist have to be refused like any
// other bad input. Codes 4 and -1 belong to none of the formats saved above, so no save may
// succeed with them.
TEST_F(ImageFileFunctionsTest, WhatIsNotAnImage) {
  const uint8_t text[] = "just some text, not a picture";
  EXPECT_FALSE(IsImageBuffer(text, sizeof text));
  EXPECT_EQ(IdentifyBufferFormat(text, sizeof text), 0);
  EXPECT_FALSE(IsImageBuffer(nullptr, 0));
  CCoreImage image;
  EXPECT_FALSE(LoadImageBuffer(image, text, sizeof text));
  EXPECT_FALSE(IsImageFile(""));
  EXPECT_EQ(IdentifyFileFormat(Path("missing.png")), 0);
  EXPECT_FALSE(LoadImageFile(image, Path("missing.png")));
  EXPECT_FALSE(SaveImageFile(m_image, Path("x.img"), 4));
  EXPECT_FALSE(SaveImageFile(m_image, Path("x.img"), -1));
}

TEST_F(ImageFileFunctionsTest, PngIsTriedFirst) {
  // A PNG signature followed by bytes that a BMP, icon or JPEG reading
  // would look at: the answer is PNG.
  std::vector<uint8_t> data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The buffer is enlarged first so that offsets 14 and 18 exist. Both lie behind the eight
  // signature bytes, which therefore stay whole.
  data.resize(64, 0);
  image_test::Put32(data, 14, 40);
  image_test::Put32(data, 18, 22);
  EXPECT_EQ(IdentifyBufferFormat(data.data(), data.size()), kImageFormatPNG);
  EXPECT_TRUE(IsImageBuffer(data.data(), data.size()));
}

TEST_F(ImageFileFunctionsTest, FailedSaveLeavesTheOldFile) {
  // Regression: the writers emptied the file before encoding, so a save
  // that failed destroyed the image already there.
  const CCoreString path = Path("kept.ico");
  ASSERT_TRUE(SaveImageFile(m_image, path, kImageFormatIcon));
  const std::vector<uint8_t> before = m_folder.ReadFile("kept.ico");
  CCoreImage tooWide;
  // An icon is at most 256 pixels wide, so 257 is the smallest width that has to be refused.
  ASSERT_TRUE(tooWide.Create(257, 1));
  CCoreImage empty;
  struct Case {
    const char* name;
    const CCoreImage* image;
    int32_t code;
  };
  // Each save aims at kept.ico whatever its format, because what counts is the file already at the
  // target.
  for (const Case& c : {Case{"257 x 1 icon", &tooWide, kImageFormatIcon}, Case{"empty icon", &empty, kImageFormatIcon},
                        Case{"empty BMP", &empty, kImageFormatBMP}, Case{"empty PNG", &empty, kImageFormatPNG},
                        Case{"empty JPEG", &empty, kImageFormatJPEG}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SaveImageFile(*c.image, path, c.code));
    EXPECT_EQ(m_folder.ReadFile("kept.ico"), before);
  }
}

TEST_F(ImageFileFunctionsTest, FaultLoopLeavesTheOldFileOrTheNewOne) {
  const CCoreString path = Path("image.png");
  CCoreImage old;
  ASSERT_TRUE(old.Create(3, 3));
  ASSERT_TRUE(SaveImageFile(old, path, kImageFormatPNG));
  const std::vector<uint8_t> oldBytes = m_folder.ReadFile("image.png");
  // A save without faults supplies the bytes of a complete new file. The checks below rely on the
  // same image being encoded to the same bytes each time, and on old and new bytes being
  // different.
  ASSERT_TRUE(SaveImageFile(m_image, path, kImageFormatPNG));
  const std::vector<uint8_t> newBytes = m_folder.ReadFile("image.png");
  ASSERT_NE(oldBytes, newBytes);

  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    for (const FileFaultPersistence persistence : {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn}) {
      bool saved = false;
      // A run puts the old file back, saves under the fault and then checks. Without the first
      // step, a run after a successful save would start from the new file, and the loss of the old
      // one would go unseen.
      const FileFaultLoopResult result = RunFileFaultLoop(
          kind, persistence, [&] { ASSERT_TRUE(m_folder.WriteFile("image.png", oldBytes)); },
          [&] { saved = SaveImageFile(m_image, path, kImageFormatPNG); },
          [&](const FileFaultRun& run) {
            SCOPED_TRACE(run.Describe());
            const std::vector<uint8_t> now = m_folder.ReadFile("image.png");
            // A failure after the rename (the folder's flush) leaves the
            // new file although the save says it failed.
            EXPECT_TRUE(now == oldBytes || now == newBytes);
            // Reported success must mean the complete new file, while a reported failure allows
            // either one. A run that met no fault has no excuse to fail.
            if (saved) {
              EXPECT_EQ(now, newBytes);
            }
            if (!run.hit) {
              EXPECT_TRUE(saved);
            }
            // No temporary file is left behind.
            EXPECT_EQ(m_folder.ListNames(), std::vector<std::string>{"image.png"});
          });
      // At least one run must have met a fault, or the checks above would have passed without a
      // single failed operation.
      EXPECT_TRUE(result.finished);
      EXPECT_GE(result.faultedRuns, 1u);
    }
  }
}
