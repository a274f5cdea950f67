#pragma once
// CFileComparisonViewBase: the common base of the two-pane text comparison
// windows (CFileComparisonViewTwoWay, CFileComparisonViewSingle). It owns
// the line model and the panes, runs the comparison when it opens, shows
// the statistics header, captions, position texts and scroll bars, and
// carries the commands, keys and scrolling of a comparison. The launcher
// (or the report code, through BuildForReport) fills the public members
// before it runs; the texts it is given stay the caller's.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <QMenu>
#include <QScrollBar>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/app/ComparisonLauncher.h"
#include "client/app/ReportTextSource.h"
#include "client/textcompare/FileMagViewManager.h"
#include "client/textcompare/FileViewControl.h"
#include "client/textcompare/FileViewWindow.h"
#include "client/textcompare/model/FileDisplayManager.h"
#include "foundation/CoreString.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "gui/StaticField.h"
#include "gui/ViewHeaderPanel.h"

class CFileEntity;
class CFileVersionEntity;
class CMainFrame;

// The counts of the statistics header; the last two are the three-way
// windows'.
class CFileViewStatistics {
 public:
  virtual ~CFileViewStatistics() = default;
  void Clear() { *this = CFileViewStatistics(); }

  int32_t m_nAdds = 0;
  int32_t m_nDeletes = 0;
  int32_t m_nMoves = 0;
  int32_t m_nChanges = 0;
  int32_t m_nTotalModifications = 0;
  int32_t m_nTotalLinesInvolved = 0;
  int32_t m_nConflicts = 0;
  int32_t m_nUnresolvedConflicts = 0;
};

// The header of the window: the panel with its statistics drawn by the
// window after the groups.
class CFileViewHeaderPanel : public CViewHeaderPanel {
 public:
  std::function<void()> drawStatistics;

 protected:
  bool DrawContent() override;
};

class CFileComparisonViewBase : public CClientResizableDialog, public CFileViewWindow, public CReportTextSource {
 public:
  // Control and command ids.
  static constexpr int kHeaderId = 225;
  static constexpr int kHorzScrollId = 3204;
  static constexpr int kFirstPositionId = 3205;
  static constexpr int kFirstNameId = 3206;
  static constexpr int kFirstCaptionId = 3207;
  static constexpr int kSecondPositionId = 3208;
  static constexpr int kSecondNameId = 3209;
  static constexpr int kSecondCaptionId = 3210;
  static constexpr int kVertScrollId = 3211;
  static constexpr int kCommandNextChange = 6071;
  static constexpr int kCommandPreviousChange = 6079;
  static constexpr int kCommandNextAdd = 6070;
  static constexpr int kCommandNextDelete = 6074;
  static constexpr int kCommandNextEdit = 6072;
  static constexpr int kCommandPreviousAdd = 6078;
  static constexpr int kCommandPreviousDelete = 6082;
  static constexpr int kCommandPreviousEdit = 6080;
  static constexpr int kCommandFind = 6067;
  static constexpr int kCommandGoToLine = 6068;
  static constexpr int kCommandCopy = 6066;
  static constexpr int kCommandBlockVersions = 6064;
  static constexpr int kCommandViewFile = 6089;
  static constexpr int kCommandPlaceholders = 6088;
  static constexpr int kCommandLineChangeDetail = 6087;
  static constexpr int kCommandChangesOnly = 6086;
  static constexpr int kCommandNextFile = 6075;
  static constexpr int kCommandPreviousFile = 6083;
  static constexpr int kCommandMagnify = 6069;
  static constexpr int kCommandPublish = 6084;
  // Vertical scroll positions are limited to this many units.
  static constexpr int32_t kScrollUnits = 30000;

  // One DrawStatistic call as the header made it.
  struct StatisticDrawn {
    int stringId;
    int64_t value;
    int y;
    int x;
    int valueX;
  };

  CFileComparisonViewBase(QWidget* parent, int templateId);
  ~CFileComparisonViewBase() override;

  // --- filling --------------------------------------------------------------------
  void SetFirstCaption(CCoreString caption) { m_strFirstCaption = std::move(caption); }
  void SetSecondCaption(CCoreString caption) { m_strSecondCaption = std::move(caption); }
  void SetFirstName(CCoreString name) { m_strFirstName = std::move(name); }
  void SetSecondName(CCoreString name) { m_strSecondName = std::move(name); }
  [[nodiscard]] const CCoreString& GetFirstName() const { return m_strFirstName; }
  [[nodiscard]] const CCoreString& GetSecondName() const { return m_strSecondName; }
  // Also the line model's file name, which picks the colour profile.
  void SetTitle(CCoreString title);
  [[nodiscard]] CCoreString GetTitle() const { return m_strTitle; }

  CMainFrame* m_pOwner = nullptr;
  CComparisonCallingPane* m_pPane = nullptr;
  CReadOnlyTextFileManager* m_pFirstText = nullptr;
  CReadOnlyTextFileManager* m_pSecondText = nullptr;
  CFileEntity* m_pFile = nullptr;
  CFileEntity* m_pFirstFile = nullptr;
  CFileEntity* m_pSecondFile = nullptr;
  bool m_bFirstIsVersion = false;
  bool m_bSecondIsVersion = true;
  int32_t m_nFirstVersion = 0;
  int32_t m_nSecondVersion = 0;

  // The comparison built without showing the window, for a report: true
  // when it was built.
  bool BuildForReport();
  [[nodiscard]] bool Snapshot(CReportTextData* out) override;

  // --- state ------------------------------------------------------------------------
  [[nodiscard]] const CFileViewStatistics& Statistics() const { return m_statistics; }
  [[nodiscard]] CFileDisplayManager* GetDisplayManager() const { return m_pDisplay.get(); }
  [[nodiscard]] CFileViewControl* GetFirstView() const { return m_pFirstView.get(); }
  [[nodiscard]] CFileViewControl* GetSecondView() const { return m_pSecondView.get(); }
  [[nodiscard]] int32_t GetCurrentChangeRow() const { return m_nCurrentChangeRow; }
  [[nodiscard]] int32_t GetPaneScrollScale() const { return m_nPaneScrollScale; }
  [[nodiscard]] QScrollBar& VerticalScrollBar() { return m_vertScroll; }
  [[nodiscard]] QScrollBar& HorizontalScrollBar() { return m_horzScroll; }
  [[nodiscard]] CStaticField& FirstNameField() { return m_firstName; }
  [[nodiscard]] CStaticField& SecondNameField() { return m_secondName; }
  [[nodiscard]] CStaticField& FirstCaptionField() { return m_firstCaption; }
  [[nodiscard]] CStaticField& FirstPositionField() { return m_firstPosition; }
  [[nodiscard]] CFileViewHeaderPanel& Header() { return m_header; }
  [[nodiscard]] const std::vector<StatisticDrawn>& DrawnStatistics() const { return m_drawn; }
  [[nodiscard]] CFileMagViewManager& Magnifier() { return m_magnifier; }

  // --- CFileViewWindow ----------------------------------------------------------------
  [[nodiscard]] bool IsConnected() const override;
  [[nodiscard]] CFileViewControl* GetActivePaneControl() const override { return GetActivePane(); }
  [[nodiscard]] CFileViewControl* GetLeftPaneControl() const override { return m_pFirstView.get(); }
  void ActivatePane(int32_t pane) override;
  void SelectInPane(int32_t row, int32_t column, int32_t count) override { SelectTextRange(row, column, count); }
  void CloseMagnificationView() override;
  [[nodiscard]] CCoreString GetPlaceholderText(CFileViewControl& control, int32_t row,
                                               const CFileDisplayPlaceholderEntry& placeholder) override;
  void OnPaneLeftButtonDown(CFileViewControl& control, const QPoint& point) override;
  void OnPaneLeftButtonDoubleClick(CFileViewControl& control, const QPoint& point) override;
  // Dragging extends the selection, scrolling towards a point outside the
  // pane; the release drops a selection that never left its start.
  void OnPaneMouseMove(CFileViewControl& control, const QPoint& point) override;
  void OnPaneLeftButtonUp(CFileViewControl& control, const QPoint& point) override;
  void OnPaneRightButtonDown(CFileViewControl& control, const QPoint& point) override;

  // --- dialog ---------------------------------------------------------------------------
  bool OnInitDialog() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnResized() override;

  // --- navigation -----------------------------------------------------------------------
  virtual bool GoToNextChange();
  virtual bool GoToPreviousChange();
  virtual bool GoToNextChangeOfKind(int32_t kind);
  virtual bool GoToPreviousChangeOfKind(int32_t kind);
  virtual bool CopySelection();
  // Command 6067: the find dialog over the active pane.
  virtual bool FindText();
  // F3: the last find again without the dialog; true when it found.
  virtual bool RepeatFind();
  // Command 6068: the go-to-line dialog.
  virtual bool GoToLine();
  virtual void EnableTooltips(bool enable);

  // --- scrolling ---------------------------------------------------------------------------
  virtual bool PageUp();
  virtual bool PageDown();
  virtual bool ScrollToTop();
  virtual bool ScrollToBottom();
  virtual bool LineUp();
  virtual bool LineDown();
  virtual bool ScrollUpTenRows();
  virtual bool ScrollDownTenRows();
  // Makes row (moved to the nearest shown row with changes only) the top
  // row of the panes; false without panes.
  virtual bool ScrollToLine(int32_t row);
  virtual void SetHorizontalOffset(int32_t column);
  // The scroll ranges from the line model's shown rows.
  void SetScrollRanges();
  void UpdateScrollPositions();
  // A vertical scroll bar action (QAbstractSlider::SliderAction).
  void OnVerticalScroll(int action);
  void OnHorizontalScroll(int action);

  // --- display -------------------------------------------------------------------------------
  virtual void RefreshPanes();
  virtual void ClearPaneHighlights();
  virtual void ResetPaneDisplayState();
  virtual void UpdatePositionTexts();
  virtual bool SelectTextRange(int32_t row, int32_t column, int32_t length);
  [[nodiscard]] virtual CFileViewControl* GetActivePane() const;
  [[nodiscard]] virtual CFileViewControl* GetPrimaryPane() const { return m_pFirstView.get(); }
  [[nodiscard]] bool IsShowPlaceholders() const;
  virtual void SetShowPlaceholders(bool show);
  [[nodiscard]] bool IsShowLineChangeDetail() const;
  virtual void SetShowLineChangeDetail(bool show);
  [[nodiscard]] bool IsChangesOnly() const;
  virtual void SetChangesOnly(bool on);
  virtual void SetCurrentChangeRows(int32_t first, int32_t last);
  virtual void ClearCurrentChangeRows();
  virtual bool GoToMovedBlock(const QPoint& point);
  // The pane that shows the side of entry's moved partner, that partner's
  // result block and its first display row in pane; null (-1) when the
  // entry has none or an argument is missing.
  [[nodiscard]] virtual CFileViewControl* GetPaneOfEntry(const CFileDisplayEntry& entry) const;
  [[nodiscard]] virtual CFileComparisonResultEntry* GetComparisonBlockOfEntry(const CFileDisplayEntry& entry) const;
  [[nodiscard]] virtual int32_t GetBlockStartRowOfEntry(const CFileDisplayEntry& entry,
                                                        const CFileComparisonResultEntry* block,
                                                        CFileViewControl* pane) const;
  virtual bool ShowMagnificationAt(const QPoint& point);
  virtual bool ActivatePaneAt(const QPoint& point);
  virtual void MarkActivePane();
  virtual void UpdateWindowTitle();
  virtual bool UpdateCaptions();
  virtual void ComputeStatistics(CFileViewStatistics& statistics);
  virtual bool BuildSideNames();
  virtual void ReleaseTexts();
  virtual void DrawStatistics();
  // A side field made plain: no focus colour and no hover tip; the second
  // form keeps the tip that shows a cut text whole.
  static void ResetStaticTextStyle(CStaticField& field);
  static void ResetStaticTextStyleKeepHover(CStaticField& field);
  [[nodiscard]] virtual int GetPaneWidth() const;

  // --- rules ---------------------------------------------------------------------------
  [[nodiscard]] virtual bool CanGoToNextChange() const;
  [[nodiscard]] virtual bool CanGoToPreviousChange() const;
  [[nodiscard]] bool CanFind() const;
  [[nodiscard]] bool CanGoToLine() const;
  [[nodiscard]] bool CanCopy() const;
  // A version pair at least two apart, the first pane active with a
  // selection.
  [[nodiscard]] virtual bool CanShowBlockVersions() const;
  // Command 6064: the selected lines followed through the versions between
  // the two on the request runner, then the block comparison window, or
  // message 8032 when no version between touched them. False when nothing
  // was started.
  bool OnBlockVersions();
  // Only for text files by their extension: the opener never gets a
  // program or a script.
  [[nodiscard]] virtual bool CanViewFile() const;
  [[nodiscard]] virtual bool CanTogglePlaceholders() const;
  [[nodiscard]] virtual bool CanToggleLineChangeDetail() const;
  [[nodiscard]] virtual bool CanToggleChangesOnly() const;
  [[nodiscard]] bool CanGoToNextFile() const;
  [[nodiscard]] bool CanGoToPreviousFile() const;
  [[nodiscard]] bool CanPublish() const;
  [[nodiscard]] bool CanMagnify() const;

  // Command 6089: the active side's version opened read-only through the
  // frame.
  virtual bool OnViewFile();
  // Commands 6075 and 6083: the calling pane's next (or previous) changed
  // file, loaded on the request runner and shown in place; a file this
  // window cannot show is left to the pane (RequestReopen) and the window
  // closes. False when nothing was started.
  virtual bool ShowAdjacentFile(bool next);
  // Command 6084: the comparison published through the handler the
  // program installs (the report dialog); nothing without one.
  using PublishHandler = std::function<void(CFileComparisonViewBase&)>;
  static void SetPublishHandler(PublishHandler handler);
  void OnPublishToPdf();

  // The file name passes the View File gate.
  [[nodiscard]] static bool IsViewableName(const CCoreString& name);

 protected:
  virtual bool CreatePanes();
  virtual void DestroyPanes();
  [[nodiscard]] virtual bool HasPanes() const;
  virtual bool LayoutStatisticsPanel(bool layout);
  virtual bool LayoutPanes();
  // Both texts rewritten in place when option 108 is on and the file's
  // name matches option 109; true when either changed.
  virtual bool NormalizeTexts();
  // The file is a resource script that the options say to normalise.
  [[nodiscard]] bool IsResourceScript() const;
  // The text rewritten in place by the resource-script normaliser; true
  // when it changed (then the text's earlier lines are gone).
  static bool NormalizeText(CReadOnlyTextFileManager& text);
  // First build (create) or a reload; true when the comparison was built.
  virtual bool CompareAndBuild(bool create);
  virtual void ShowContextMenu(const QPoint& /*global*/) {}
  // Adds id with text to menu, enabled by enabled; the chosen command of a
  // popup is posted to the window's command table by TrackPopup.
  static void AddMenuItem(QMenu& menu, int id, const char* text, bool enabled);
  void TrackPopup(QMenu& menu, const QPoint& global);
  // The version's text fetched and parsed (the request's work); null when
  // it could not be read, *binary set for binary content.
  [[nodiscard]] static std::shared_ptr<CReadOnlyTextFileManager> LoadVersion(CFileVersionEntity* version,
                                                                             bool* binary);
  virtual int HelpTopic() const = 0;
  void RegisterCommands();
  // Toolbar 7012 (with a calling pane) or 7013, its layout from key 10 or
  // 20 of the dialog layouts.
  virtual bool CreateWindowToolBar();
  // The key of option 80 the toolbar's layout is kept under.
  [[nodiscard]] virtual int ToolBarLayoutKey() const;
  // The client window position the placement is kept under.
  [[nodiscard]] virtual int32_t PlacementOption() const { return 85; }
  void InitialPosition();
  [[nodiscard]] int32_t VisibleRows() const;
  void OnCloseWindow();
  // Leaves the file to the calling pane and closes; false.
  bool ReopenFromPane();
  // The loaded pair (owned from now on; second null for one text) shown in
  // place of the texts.
  void ShowLoaded(std::shared_ptr<CReadOnlyTextFileManager> first, std::shared_ptr<CReadOnlyTextFileManager> second,
                  const CComparisonCallingPane::CAdjacentFile& answer);

  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  int32_t m_nPaneCount = 2;
  std::unique_ptr<CFileDisplayManager> m_pDisplay;
  std::unique_ptr<CFileViewControl> m_pFirstView;
  std::unique_ptr<CFileViewControl> m_pSecondView;
  CCoreString m_strFirstCaption;
  CCoreString m_strSecondCaption;
  // The texts ShowAdjacentFile loaded (shared with the request's work
  // until it has ended).
  std::shared_ptr<CReadOnlyTextFileManager> m_ownedFirst;
  std::shared_ptr<CReadOnlyTextFileManager> m_ownedSecond;
  QScrollBar m_horzScroll;
  QScrollBar m_vertScroll;
  CStaticField m_firstName;
  CStaticField m_secondName;
  CStaticField m_firstCaption;
  CStaticField m_firstPosition;
  CStaticField m_secondCaption;
  CStaticField m_secondPosition;
  CFileViewHeaderPanel m_header;
  int32_t m_nCurrentChangeRow = -1;
  int32_t m_nCurrentConflictRow = -1;
  int32_t m_nActivePane = 1;
  CCoreString m_strFirstName;
  CCoreString m_strSecondName;
  int32_t m_nPaneScrollScale = 1;
  CCoreString m_strTitle;
  bool m_bDisplayReady = true;
  QPoint m_ptLastClick;
  QPoint m_ptContext;
  bool m_bSavedOwnerFlag = true;
  bool m_bOwnsTexts = false;
  int32_t m_nFindDirection = 0;
  int32_t m_nFindStartRow = -1;
  CFileMagViewManager m_magnifier;
  bool m_bMagnifierAllowed = true;
  CFileViewStatistics m_statistics;
  bool m_bOwnerFlagTaken = false;
  std::vector<StatisticDrawn> m_drawn;
  bool m_bMouseCaptured = false;
  QPoint m_ptLastDrag;
};
