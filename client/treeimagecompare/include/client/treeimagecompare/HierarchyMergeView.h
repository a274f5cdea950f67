#pragma once
// CHierarchyMergeView: the "Project Merge" window (dialog 4076), in which a
// user carries one project merge from its start to the hand-over for
// completion: the three-way rows of the merge, the structural conflicts
// resolved one by one or all at once, the merged content staged into the
// staging folder, the text or image merge window opened on each merged file
// with conflicts, and Complete Merge handed to the project view. Every
// decision is written at once into the merge's control file, so that the
// merge can be left and resumed.
//
// The project view's open-merge routine (through CHierarchyProjectMergeWindows)
// sets the main frame, the captions, Project (the source), BaseProject,
// TargetProject, SecondTime (the time of the merge's start label), the
// staging folder and ProjectView, runs it modally and reads Opened and
// StagedNow afterwards.
//
// Thread safety: GUI thread only; staging and remerge run as the work of
// a request while the window waits.

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/treeimagecompare/HierarchyViewThreeWay.h"

class CBaseView;
class CHierarchyComparisonResultEntry;
class CHierarchyComparisonResultsConflict;
class CMergeControlFile;
class CMergeControlFileEntry;
class CMergeDataEntity;
class CProgressIndicatorExecutor;

class CHierarchyMergeView : public CHierarchyViewThreeWay {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4076;
  static constexpr int kHelpTopic = 1067;
  static constexpr int kToolBarId = 7017;
  static constexpr int kToolBarTitle = 8426;
  static constexpr int kToolBarNormal = 2065;
  static constexpr int kToolBarHot = 2066;
  static constexpr int kToolBarDisabled = 2067;
  static constexpr int kToolBarLayoutKey = 15;
  static constexpr int kMenuPosition = 18;
  static constexpr int kProgressTitle = 8654;
  static constexpr int kCommandResolveAllSource = 6118;
  static constexpr int kCommandResolveAllTarget = 6119;
  static constexpr int kCommandCompleteMerge = 6121;
  static constexpr int kCommandEditMergedFile = 6124;
  static constexpr int kCommandNextUnresolved = 6128;
  static constexpr int kCommandRemergeFile = 6132;
  static constexpr int kCommandResolveConflict = 6133;
  static constexpr int kCommandStageMerge = 6134;
  // The project view's own Complete Merge.
  static constexpr int kProjectViewCompleteMerge = 6052;

  explicit CHierarchyMergeView(QWidget* parent);
  ~CHierarchyMergeView() override;

  // --- set-up and results --------------------------------------------------------------
  void SetStagingFolder(const CCoreString& folder) { Rows().m_merge.m_stagingFolder = folder; }
  [[nodiscard]] const CCoreString& GetStagingFolder() const { return Rows().m_merge.m_stagingFolder; }
  CBaseView* m_projectView = nullptr;
  bool m_stagedNow = false;
  bool m_opened = false;
  bool m_firstPaintDone = false;

  // The source project's merge record (the one in progress included) and
  // its control file; null when either is missing.
  [[nodiscard]] CMergeDataEntity* GetMergeRecord() const;
  [[nodiscard]] CMergeControlFile* GetControlFile() const;
  [[nodiscard]] bool IsContentStaged() const;

  // --- commands (their states follow the command table) --------------------------------
  void ResolveConflict();
  // source: with the source version (6118), else the target (6119).
  void ResolveAllConflicts(bool source);
  // Stage Merge (6134) and the offer's Yes; the outcome follows in the
  // request's done.
  void StageMerge();
  void EditMergedFile();
  void RemergeFile();
  void CompleteMerge();
  void GoToNextUnresolvedConflict();
  [[nodiscard]] bool CanEditMergedFile() const;
  [[nodiscard]] bool CanResolveConflict() const;
  [[nodiscard]] bool CanStageMerge() const;
  [[nodiscard]] bool CanCompleteMerge() const;
  [[nodiscard]] bool CanGoToNextUnresolved() const;
  [[nodiscard]] bool CanResolveAll() const;

  // Where the merged file of a row lies in the staging folder; empty when
  // it cannot be placed.
  [[nodiscard]] CCoreString GetMergedFilePath(const CHierarchyViewControlEntry* entry);
  // The offer 8749 / 8750 when the content is not staged and nothing blocks.
  void OfferStaging();
  // Applies a stored or chosen value through the conflict's setter of its
  // kind; false when the setter refuses it.
  static bool ApplyResolution(CHierarchyComparisonResultsConflict* conflict, int32_t value, const CCoreString& name);
  // Restores every stored resolution from the control file (see the .cpp).
  void RestoreResolutions();

  // --- overrides ----------------------------------------------------------------------
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void UpdateTitle() override;
  void OnHelp() override;
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers) override;
  int32_t ShowSelectedDifferences() override;
  [[nodiscard]] bool IsComparableFileRow(const CHierarchyViewControlEntry* entry) const override;
  void UpdateStatisticsAndCaptions() override;
  void PaintStatistics() override;
  bool UpdateInfoStrip(const CHierarchyViewControlEntry* entry) override;
  void OnRowDoubleClicked(CHierarchyViewControl& pane, CHierarchyViewControlEntry* entry) override;
  [[nodiscard]] bool GetAdjacentChangedFileWithPath(bool next, CAdjacentMergedFile* out) override;
  void OnMergedFileClosed(int32_t kind) override;

 protected:
  int32_t ComputeComparison() override;
  void OnComparisonComputed(int32_t state) override;
  void ShowNoDifferences(int32_t state) override;
  void LayoutStatisticsPanel() override;
  bool CreateToolBar() override;
  bool ShowContextMenu(const QPoint& screenPoint) override;
  void OnCloseWindow() override;
  void paintEvent(QPaintEvent* event) override;

  // --- seams the tests replace -------------------------------------------------------
  // Runs on the request thread: the merge's StageMerge.
  virtual int32_t StageContent(CMergeControlFile* controlFile);
  // The conflict dialog of kind for the row's conflict; true on OK, the
  // conflict then carrying the chosen resolution.
  virtual bool RunConflictDialog(int32_t kind, CHierarchyViewControlEntry* entry,
                                 CHierarchyComparisonResultsConflict* conflict);
  // The rename dialog's name test, without the dialog.
  [[nodiscard]] virtual bool NameUsable(CHierarchyViewControlEntry* entry, const CCoreString& name);
  [[nodiscard]] virtual bool IsMergeOwnedByCurrentUser() const;

  // The stop word the progress box's Cancel sets; read after staging.
  std::atomic<int32_t> m_cancelWord{0};

 private:
  // The three-way rows; the const queries read the merge's counters, which
  // iterate.
  [[nodiscard]] CHierarchyThreeWayDisplayManager& Rows() const {
    return const_cast<CHierarchyMergeView*>(this)->GetRows();
  }
  [[nodiscard]] CHierarchyDisplayEntry* BaseRowOfEntry(const CHierarchyViewControlEntry* entry) const;
  [[nodiscard]] CHierarchyComparisonResultEntry* ResultOf(const CHierarchyViewControlEntry* entry) const;
  [[nodiscard]] CMergeControlFileEntry* FileEntryOf(const CHierarchyDisplayEntry* row) const;
  // A version is binary and not every present version is an image.
  [[nodiscard]] bool IsBinaryNotImage(const CHierarchyDisplayEntry* row) const;
  [[nodiscard]] bool AllPresentImages(const CHierarchyDisplayEntry* row) const;
  // The conflict's value into its HierarchyConflict entry.
  void WriteResolution(CHierarchyComparisonResultsConflict* conflict);
  // Saves the control file; 8323 with its path when that fails.
  bool SaveControlFile();
  void MarkFileConflictResolved(CHierarchyDisplayEntry* row);
  void RefreshConflict(CHierarchyComparisonResultsConflict* conflict);
  void SettleReaddedConflicts();
  void ShowBlockingConflicts();
  void QueueFirstPaintOffer();
  void OnFirstPaint();
  void OnStagingDone(int32_t result);
  [[nodiscard]] int Ask(int32_t id, std::initializer_list<QString> arguments, uint32_t style);
  void Say(int32_t id, std::initializer_list<QString> arguments, uint32_t style);
  void RegisterMergeCommands();

  std::unique_ptr<CProgressIndicatorExecutor> m_progress;
  bool m_staging = false;
  bool m_painted = false;
};
