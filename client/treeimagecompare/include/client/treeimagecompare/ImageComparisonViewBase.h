#pragma once
// CImageComparisonViewBase: the common base of the image comparison
// windows (single, two-way, three-way; the image merge window through the
// three-way one). Around one image pane (CImageViewControl) over an image
// display manager it keeps the statistics header, the captions and name
// fields, the pointer read-out, two scroll bars and the transparency
// slider with the sides' short captions beside it, and carries the
// display-mode, zoom and next/previous-file commands. The opener fills the
// inputs before the modal run; images it gives stay its own, images the
// window loads while stepping through its pane's files are the window's.
//
// CImageFileStatistics holds the header's counts; CImageTransparencySlider
// hands each slider move to its window.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <QScrollBar>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/treeimagecompare/ImageDisplayManager.h"
#include "client/treeimagecompare/ImageViewControl.h"
#include "client/treeimagecompare/ImageViewControlOwner.h"
#include "foundation/CoreString.h"
#include "gui/SliderControl.h"
#include "gui/StaticField.h"
#include "gui/ViewHeaderPanel.h"

class CCoreImage;
class CFileEntity;
class CFileVersionEntity;
class CImageComparisonPane;
class CImageComparisonViewBase;
class CMainFrame;
class QLabel;

class CImageFileStatistics {
 public:
  virtual ~CImageFileStatistics() = default;
  void Reset() { m_nAdds = m_nDeletes = m_nChanges = m_nTotal = m_nConflicts = 0; }

  int64_t m_nAdds = 0;
  int64_t m_nDeletes = 0;
  int64_t m_nChanges = 0;
  int64_t m_nTotal = 0;
  int64_t m_nConflicts = 0;
};

class CImageTransparencySlider : public CSliderControl {
  Q_OBJECT

 public:
  void OnPositionChanged(int position) override;

  CImageComparisonViewBase* m_pView = nullptr;
};

// The header strip, whose statistics the window draws after the groups.
class CImageComparisonHeaderPanel : public CViewHeaderPanel {
  Q_OBJECT

 public:
  std::function<void()> drawStatistics;

 protected:
  bool DrawContent() override;
};

class CImageComparisonViewBase : public CClientResizableDialog, public CImageViewControlOwner {
  Q_OBJECT

 public:
  // Control ids.
  static constexpr int kHeaderId = 225;
  static constexpr int kPositionId = 3332;
  static constexpr int kLabel1Id = 3333;
  static constexpr int kLabel2Id = 3334;
  static constexpr int kSliderId = 3335;
  static constexpr int kHorzScrollId = 3336;
  static constexpr int kNameFieldId = 3337;
  static constexpr int kCaptionsFieldId = 3338;
  static constexpr int kVertScrollId = 3339;
  // Commands.
  static constexpr int kCommandChangesOnly = 6136;
  static constexpr int kCommandComposite = 6137;
  static constexpr int kCommandConflictsOnly = 6138;
  static constexpr int kCommandImagesOnly = 6139;
  static constexpr int kCommandNextFile = 6140;
  static constexpr int kCommandPreviousFile = 6141;
  static constexpr int kCommandShowBase = 6142;
  static constexpr int kCommandShowSource = 6143;
  static constexpr int kCommandShowTarget = 6144;
  static constexpr int kCommandZoomExtents = 6145;
  static constexpr int kCommandFitScreen = 6146;
  static constexpr int kCommandZoomIn = 6147;
  static constexpr int kCommandZoomMax = 6148;
  static constexpr int kCommandZoomOut = 6149;
  // Keys without a caption of their own: Ctrl+A and Ctrl+C.
  static constexpr int kKeySelectAll = 32401;
  static constexpr int kKeyCopy = 32402;
  // Pictures.
  static constexpr int kWindowIcon = 5003;
  static constexpr int kSliderThumb = 2112;
  static constexpr int kHeaderHeight = 70;
  static constexpr int kStatisticsGroup = 8549;

  // One DrawStatistic call as the header made it.
  struct StatisticDrawn {
    int stringId;
    int64_t value;
    int x;
    int y;
    int valueX;
    QColor colour;
  };

  CImageComparisonViewBase(QWidget* parent, int templateId);
  ~CImageComparisonViewBase() override;

  // --- inputs ---------------------------------------------------------------------
  void SetMainFrame(CMainFrame* frame) { m_pMainFrame = frame; }
  [[nodiscard]] CMainFrame* GetOwnerMainFrame() const { return m_pMainFrame; }
  [[nodiscard]] CImageComparisonPane* GetPane() const { return m_pPane; }
  void SetPane(CImageComparisonPane* pane) { m_pPane = pane; }
  [[nodiscard]] const CCoreString& GetCaption1() const { return m_strCaption1; }
  void SetCaption1(CCoreString caption) { m_strCaption1 = std::move(caption); }
  [[nodiscard]] const CCoreString& GetCaption2() const { return m_strCaption2; }
  void SetCaption2(CCoreString caption) { m_strCaption2 = std::move(caption); }
  [[nodiscard]] const CCoreString& GetLabel1() const { return m_strLabel1; }
  void SetLabel1(CCoreString label) { m_strLabel1 = std::move(label); }
  [[nodiscard]] const CCoreString& GetLabel2() const { return m_strLabel2; }
  void SetLabel2(CCoreString label) { m_strLabel2 = std::move(label); }
  [[nodiscard]] CCoreImage* GetImage1() const { return m_pImage1; }
  void SetImage1(CCoreImage* image) { m_pImage1 = image; }
  [[nodiscard]] CCoreImage* GetImage2() const { return m_pImage2; }
  void SetImage2(CCoreImage* image) { m_pImage2 = image; }
  [[nodiscard]] CFileEntity* GetTitleFile() const { return m_pTitleFile; }
  void SetTitleFile(CFileEntity* file) { m_pTitleFile = file; }
  [[nodiscard]] CFileEntity* GetFile() const { return m_pFile; }
  void SetFile(CFileEntity* file) { m_pFile = file; }
  [[nodiscard]] int32_t GetFirstVersion() const { return m_nFirstVersion; }
  void SetFirstVersion(int32_t version) { m_nFirstVersion = version; }
  [[nodiscard]] CFileEntity* GetSecondFile() const { return m_pSecondFile; }
  void SetSecondFile(CFileEntity* file) { m_pSecondFile = file; }
  [[nodiscard]] int32_t GetSecondVersion() const { return m_nSecondVersion; }
  void SetSecondVersion(int32_t version) { m_nSecondVersion = version; }
  [[nodiscard]] const CCoreString& GetNameText() const { return m_strNameText; }
  void SetNameText(CCoreString text) { m_strNameText = std::move(text); }
  [[nodiscard]] bool IsVersionsShown() const { return m_bVersionsShown; }
  void SetVersionsShown(bool shown) { m_bVersionsShown = shown; }
  [[nodiscard]] CCoreString GetTitle() const { return m_strTitle; }
  // Also the display manager's title.
  void SetTitle(CCoreString title);
  [[nodiscard]] bool IsDrawingEnabled() const { return m_bDrawingEnabled; }
  void SetDrawingEnabled(bool enabled) { m_bDrawingEnabled = enabled; }

  // --- state ------------------------------------------------------------------------
  [[nodiscard]] CImageDisplayManager* GetDisplayManager() const { return m_pDisplay.get(); }
  [[nodiscard]] CImageViewControl* GetViewControl() const { return m_pViewControl.get(); }
  [[nodiscard]] virtual CImageViewControl* GetActiveViewControl() const { return GetViewControl(); }
  [[nodiscard]] const CImageFileStatistics& Statistics() const { return m_statistics; }
  [[nodiscard]] CImageTransparencySlider& Slider() { return m_slider; }
  [[nodiscard]] CImageComparisonHeaderPanel& Header() { return m_header; }
  [[nodiscard]] CStaticField& NameField() { return m_nameField; }
  [[nodiscard]] CStaticField& CaptionsField() { return m_captionsField; }
  [[nodiscard]] QLabel& Label1() const { return *m_label1; }
  [[nodiscard]] QLabel& Label2() const { return *m_label2; }
  [[nodiscard]] QLabel& PositionText() const { return *m_position; }
  [[nodiscard]] QScrollBar& HorizontalScrollBar() { return m_hScroll; }
  [[nodiscard]] QScrollBar& VerticalScrollBar() { return m_vScroll; }
  [[nodiscard]] const std::vector<StatisticDrawn>& DrawnStatistics() const { return m_drawn; }
  [[nodiscard]] bool IsCompared() const { return m_bCompared; }
  [[nodiscard]] bool IsPanning() const { return m_bPanning; }
  [[nodiscard]] bool IsMouseDown() const { return m_bMouseDown; }
  [[nodiscard]] bool OwnsImages() const { return m_bOwnsImages; }
  // OnClose has run.
  [[nodiscard]] bool IsClosed() const { return m_bClosed; }
  // The option key the toolbar layout lives under (21, 22 or 23).
  [[nodiscard]] virtual int ToolBarLayoutKey() const;
  [[nodiscard]] virtual int ToolBarId() const;

  // --- CImageViewControlOwner ----------------------------------------------------------
  [[nodiscard]] QWidget* GetOwnerWindow() override { return this; }
  [[nodiscard]] bool IsConnected() const override;
  [[nodiscard]] bool IsLeftButtonDown() const override { return m_bMouseDown; }
  void OnPaneLeftButtonDown(CImageViewControl& pane, const QPoint& point) override;
  void OnPaneLeftButtonDoubleClick(CImageViewControl& pane, const QPoint& point) override;
  void OnPaneLeftButtonUp(CImageViewControl& pane, const QPoint& point) override;
  void OnPaneRightButtonDown(CImageViewControl& pane, const QPoint& point) override;
  void OnPaneMouseMove(CImageViewControl& pane, const QPoint& point, Qt::MouseButtons buttons) override;
  void OnPaneKeyDown(CImageViewControl& pane, int key, Qt::KeyboardModifiers modifiers) override;

  // --- dialog -------------------------------------------------------------------------
  bool OnInitDialog() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnResized() override;
  // Saves the toolbar layout, clears, drops the display manager and closes.
  virtual void OnClose();

  // --- commands -------------------------------------------------------------------------
  virtual void OnComposite();
  virtual void OnImagesOnly();
  virtual void OnChangesOnly();
  virtual void OnZoomIn();
  virtual void OnZoomOut();
  virtual void OnZoomExtents();
  virtual void OnZoomMax();
  virtual void OnFitScreen();
  virtual void OnNextFile();
  virtual void OnPreviousFile();
  virtual void OnShowSource();
  virtual void OnShowTarget();
  virtual bool OnCopy();
  [[nodiscard]] virtual bool CanComposite() const;
  [[nodiscard]] virtual bool CanImagesOnly() const;
  [[nodiscard]] virtual bool CanChangesOnly() const;
  [[nodiscard]] virtual bool CanZoomIn() const;
  [[nodiscard]] virtual bool CanZoomOut() const;
  [[nodiscard]] virtual bool CanZoomExtents() const;
  [[nodiscard]] virtual bool CanZoomMax() const;
  [[nodiscard]] virtual bool CanFitScreen() const;
  [[nodiscard]] virtual bool HasNextFile() const;
  [[nodiscard]] virtual bool HasPreviousFile() const;
  [[nodiscard]] virtual bool CanShowSource() const;
  [[nodiscard]] virtual bool CanShowTarget() const;
  virtual void WheelZoomIn();
  virtual void WheelZoomOut();

  // --- display ------------------------------------------------------------------------
  virtual void Refresh();
  virtual void ClearSelection();
  virtual void SelectAll();
  virtual bool CopySelection();
  virtual bool ScrollToStart();
  virtual bool ScrollToEnd();
  // Steps to the pane's next (forward) or previous changed file; false
  // when it handed over to the pane and closes.
  virtual bool OpenAdjacentFile(bool forward);
  virtual void GetStatistics(CImageFileStatistics& statistics);
  virtual void RefreshLayout();
  virtual void ResetScrollOrigin();
  virtual bool ClampScrollOrigin();
  virtual void ApplyZoom();
  // A slider move: images only at position (0 the first image).
  virtual void SetTransparency(int position);
  virtual void ResetTransparency();
  virtual void UpdatePositionText();
  virtual bool ZoomToBestFit();
  [[nodiscard]] virtual bool CanPan() const;
  virtual void Pan(const QPoint& point);
  virtual void SetTransparencyAndSlider(int position);
  virtual bool CreateDisplayManager();
  virtual bool DestroyDisplayManager();
  virtual bool CreateToolbar();
  virtual bool CreateSlider();
  virtual bool CreateViewControl();
  virtual bool DestroyViewControl();
  [[nodiscard]] bool HasViewControl() const { return m_pViewControl != nullptr; }
  virtual void DrawStatistics();
  virtual bool LayoutHeader(bool withTexts);
  virtual bool LayoutPanes();
  [[nodiscard]] virtual int GetTextFieldWidth() const;
  virtual bool Compare();
  virtual bool CompareAndShow();
  virtual void UpdateHeaderTexts();
  virtual void UpdateScrollRanges();
  virtual void UpdateAllScrollRanges();
  virtual void ShowScrollBars();
  virtual void SyncScrollPositions();
  virtual bool ShowContextMenu(const QPoint& global);
  virtual void UpdateTitle();
  virtual bool FillNameFromBranch();
  virtual void Clear();
  // The window's layout: header, then panes.
  void RecalcLayout();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Help topic, placement option, context menu position.
  [[nodiscard]] virtual int HelpTopic() const = 0;
  [[nodiscard]] virtual int PlacementOption() const;
  [[nodiscard]] virtual int ContextMenuPosition() const = 0;
  // The commands of the window's table; derived windows add theirs.
  virtual void RegisterCommands();
  // id's text with each "%s" / "%ld" replaced by the next argument.
  [[nodiscard]] static CCoreString Formatted(int32_t id, std::initializer_list<QString> arguments);
  [[nodiscard]] static QString Text(int32_t id);
  // Shows 8505 with the title, hides the window and closes it after the
  // present handler.
  void FailAndClose();
  // The pane's RequestReopen and a close after the present handler;
  // returns false.
  bool HandOverToPane();
  // Pixels of the point (window coordinates) in the image; false off it.
  bool PointToPixel(const QPoint& point, int32_t* x, int32_t* y) const;
  void UpdatePanCursor();
  // Shows or hides the bars when the pane's last paint changed its needs.
  void FollowPaneScrollNeeds();
  void OnScroll(bool horizontal, int action);
  // The pane's scroll code (EScrollCode) of a scroll bar's action; -1 for
  // none.
  [[nodiscard]] static int32_t ScrollCodeOf(int action);
  // Draws one statistic and records it.
  void DrawStatisticRow(int stringId, int64_t value, int x, int y, int valueX, const QColor& colour);
  // Whether the display shows images, changes (and conflicts).
  struct CDisplaySwitches {
    bool images = true;
    bool changes = true;
    bool conflicts = true;
  };
  [[nodiscard]] virtual CDisplaySwitches GetSwitches() const;
  virtual void SetSwitches(const CDisplaySwitches& switches);
  // Display modes' common end: 50, render, layout, refresh, title.
  void AfterModeChange();
  // A stepped-to file's images in place: switches restored, compared,
  // texts, scroll ranges and zoom (fit again when it was); on a failed
  // comparison 8505 and the hand-over to the pane (false).
  bool ShowSteppedFile(const CDisplaySwitches& switches, bool fitted);

  CMainFrame* m_pMainFrame = nullptr;
  CImageComparisonPane* m_pPane = nullptr;
  std::unique_ptr<CImageDisplayManager> m_pDisplay;
  std::unique_ptr<CImageViewControl> m_pViewControl;
  CImageTransparencySlider m_slider;
  CCoreString m_strCaption1;
  CCoreString m_strCaption2;
  CCoreString m_strLabel1;
  CCoreString m_strLabel2;
  CCoreImage* m_pImage1 = nullptr;
  CCoreImage* m_pImage2 = nullptr;
  QScrollBar m_hScroll;
  QScrollBar m_vScroll;
  CImageComparisonHeaderPanel m_header;
  CStaticField m_nameField;
  CStaticField m_captionsField;
  QLabel* m_label1 = nullptr;
  QLabel* m_label2 = nullptr;
  QLabel* m_position = nullptr;
  bool m_bMouseDown = false;
  bool m_bTrackingMouse = false;
  CFileEntity* m_pTitleFile = nullptr;
  CFileEntity* m_pFile = nullptr;
  CCoreString m_strNameText;
  int32_t m_nFirstVersion = 0;
  CFileEntity* m_pSecondFile = nullptr;
  int32_t m_nSecondVersion = 0;
  bool m_bVersionsShown = false;
  CCoreString m_strTitle;
  bool m_bDrawingEnabled = true;
  QPoint m_lastPoint;
  bool m_bOwnsImages = false;
  bool m_bSavedAccelerators = true;
  bool m_bAcceleratorsTaken = false;
  bool m_bCompared = false;
  bool m_bPanning = false;
  bool m_bClosed = false;
  CImageFileStatistics m_statistics;
  // Images the window loaded itself while stepping.
  std::vector<std::shared_ptr<CCoreImage>> m_ownedImages;
  // The modifiers of the last mouse event over the pane.
  Qt::KeyboardModifiers m_paneModifiers;
  std::vector<StatisticDrawn> m_drawn;
};
