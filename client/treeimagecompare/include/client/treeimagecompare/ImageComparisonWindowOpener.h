#pragma once
// The launcher's image-window seam answered by the image comparison
// windows: each call fills a single, two-way or three-way window from the
// launcher's inputs and runs it modally. The launcher's calling pane
// reaches the window as a CImageComparisonPane (itself when it is one,
// else through CImageComparisonPaneAdapter). The image merge window comes
// with its own issue; until then RunMerge opens nothing.
//
// Thread safety: GUI thread only.

#include "client/textcompare/ImageWindowOpener.h"

class CImageComparisonViewBase;

class CImageComparisonWindowOpener : public CImageWindowOpener {
 public:
  void RunSingle(QWidget* parent, const CImageWindowInputs& inputs) override;
  void RunTwoWay(QWidget* parent, const CImageWindowInputs& inputs) override;
  void RunThreeWay(QWidget* parent, const CImageWindowInputs& inputs) override;
  void RunMerge(QWidget* parent, const CImageWindowInputs& inputs, CMergeControlFile* controlFile, CCoreImage* merged,
                const CCoreString& mergedPath, bool newFile) override;

  // The inputs every window takes, the second side from slot second.
  static void Fill(CImageComparisonViewBase& window, const CImageWindowInputs& inputs, size_t second);
};

// Registers the windows' context menus (sub-menus 26-29 of menu 7028).
void RegisterImageComparisonMenus();
// Makes the program's opener the launcher's (once; it lives as long as the
// program).
void InstallImageComparisonWindows();
