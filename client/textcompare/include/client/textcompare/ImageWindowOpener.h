#pragma once
// The seam through which the comparison launcher opens the image windows,
// which live in the image comparison library above this one. Its start-up
// registers the opener; without one an image pair is reported as an image
// that could not be read. Each call runs its window modally and returns
// once it has closed; the images stay the launcher's.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>

#include "foundation/CoreString.h"

class CComparisonCallingPane;
class CCoreImage;
class CFileEntity;
class CMainFrame;
class CMergeControlFile;
class QWidget;

// What an image window is given. Sides run first (source), base, second
// (target); a single window uses the first. Unused entries are null or 0.
struct CImageWindowInputs {
  CMainFrame* owner = nullptr;
  CComparisonCallingPane* pane = nullptr;
  // Full captions; the fourth names the merged result.
  std::array<CCoreString, 4> captions;
  std::array<CCoreString, 3> shortCaptions;
  std::array<CCoreImage*, 3> images{};
  std::array<CFileEntity*, 3> files{};
  std::array<int32_t, 3> versions{};
  // The images are repository versions (not files on disk).
  bool repositoryVersions = false;
  CCoreString fileName;
  CCoreString title;
  // 1 shown as added, 2 as deleted (single window).
  int32_t rowKind = 0;
};

class CImageWindowOpener {
 public:
  virtual ~CImageWindowOpener() = default;
  virtual void RunSingle(QWidget* parent, const CImageWindowInputs& inputs) = 0;
  virtual void RunTwoWay(QWidget* parent, const CImageWindowInputs& inputs) = 0;
  virtual void RunThreeWay(QWidget* parent, const CImageWindowInputs& inputs) = 0;
  virtual void RunMerge(QWidget* parent, const CImageWindowInputs& inputs, CMergeControlFile* controlFile,
                        CCoreImage* merged, const CCoreString& mergedPath, bool newFile) = 0;
};

// The opener the launcher uses (borrowed; null removes it).
void SetImageWindowOpener(CImageWindowOpener* opener);
[[nodiscard]] CImageWindowOpener* GetImageWindowOpener();
