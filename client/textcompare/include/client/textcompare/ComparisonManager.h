#pragma once
// CComparisonManager: the one entry point for every file comparison and
// file merge of the client. Each request loads its contents on the request
// thread, tells text from image from neither, and back on the GUI thread
// opens the matching window modally or shows one of its fixed messages,
// then frees the contents and lets the calling pane reopen its selection.
//
// A request owns itself from the call until its done has run, so the
// manager may be a short-lived object of its caller: each operation takes
// the captions, owner and pane set at the call and returns at once. The
// completion gets the result (for the merges: true when the window was
// shown and closed) once, after the window has closed or the message was
// shown; at once when the request ends before any load. It is dropped,
// with the loaded contents, when the parent dies first.
//
// As the frame's comparison launcher it fills a fresh request from each
// CComparisonRequest (its owner's frame, pane, titles and completion).
//
// Thread safety: GUI thread only.

#include <functional>
#include <memory>

#include "client/app/ComparisonLauncher.h"
#include "foundation/CoreString.h"

class CComparisonContentSource;
class CFileEntity;
class CFileVersionEntity;
class CMainFrame;
class CMergeControlFile;
class QWidget;

class CComparisonManager : public CComparisonLauncher {
 public:
  using Completion = std::function<void(bool)>;

  // source null: the data layer's; a source given must outlive every
  // request started.
  explicit CComparisonManager(CComparisonContentSource* source = nullptr);
  ~CComparisonManager() override;

  void SetCaption1(CCoreString caption) { m_strCaption1 = std::move(caption); }
  void SetCaption2(CCoreString caption) { m_strCaption2 = std::move(caption); }
  void SetCaption3(CCoreString caption) { m_strCaption3 = std::move(caption); }
  void SetCaption4(CCoreString caption) { m_strCaption4 = std::move(caption); }

  CMainFrame* m_pOwner = nullptr;
  CFileEntity* m_pFile = nullptr;
  CComparisonCallingPane* m_pPane = nullptr;

  // Each returns true when its loads were started, false when the request
  // ended at once (a missing argument or owner, or the runner busy).
  bool CompareFiles(QWidget* parent, const CCoreString& firstPath, const CCoreString& secondPath, Completion done = {});
  bool CompareWithLocalFile(QWidget* parent, CFileEntity* file, Completion done = {});
  bool CompareThreeVersions(QWidget* parent, CFileEntity* firstFile, CFileVersionEntity* firstVersion,
                            CFileEntity* baseFile, CFileVersionEntity* baseVersion, CFileEntity* secondFile,
                            CFileVersionEntity* secondVersion, Completion done = {});
  bool CompareFileVersions(QWidget* parent, CFileEntity* file, CFileVersionEntity* firstVersion,
                           CFileVersionEntity* secondVersion, Completion done = {});
  // kind 1 shown as added, 2 as deleted.
  bool ShowVersion(QWidget* parent, CFileEntity* file, CFileVersionEntity* version, int32_t kind, Completion done = {});
  // A changed side against its base; one side may be left out.
  bool CompareVersions(QWidget* parent, CFileEntity* firstFile, CFileVersionEntity* firstVersion, CFileEntity* baseFile,
                       CFileVersionEntity* baseVersion, CFileEntity* secondFile, CFileVersionEntity* secondVersion,
                       Completion done = {});
  bool OpenImageMerge(QWidget* parent, CMergeControlFile* controlFile, CFileEntity* sourceFile,
                      CFileVersionEntity* sourceVersion, CFileEntity* baseFile, CFileVersionEntity* baseVersion,
                      CFileEntity* targetFile, CFileVersionEntity* targetVersion, const CCoreString& mergedPath,
                      const CCoreString& baseName, bool newFile, Completion done = {});
  bool OpenTextMerge(QWidget* parent, CMergeControlFile* controlFile, CFileEntity* sourceFile,
                     CFileVersionEntity* sourceVersion, CFileEntity* baseFile, CFileVersionEntity* baseVersion,
                     CFileEntity* targetFile, CFileVersionEntity* targetVersion, const CCoreString& mergedPath,
                     const CCoreString& baseName, bool newFile, Completion done = {});

  // The text before the first '-' without its trailing blanks, tabs and
  // line ends; empty when there is no '-'.
  [[nodiscard]] static CCoreString GetShortCaption(const CCoreString& caption);
  // Clears the pane's reopen request; true when there is a pane.
  bool ClearPaneRequest();

  // --- CComparisonLauncher ----------------------------------------------------------
  bool CompareDiskFiles(const CComparisonRequest& request, const CCoreString& left, const CCoreString& right) override;
  bool CompareWithWorkingCopy(const CComparisonRequest& request, CFileEntity* file) override;
  bool CompareThreeVersions(const CComparisonRequest& request, CFileEntity* file1, CFileVersionEntity* version1,
                            CFileEntity* file2, CFileVersionEntity* version2, CFileEntity* file3,
                            CFileVersionEntity* version3) override;
  bool CompareTwoVersions(const CComparisonRequest& request, CFileEntity* file, CFileVersionEntity* older,
                          CFileVersionEntity* newer) override;
  bool ViewSingleVersion(const CComparisonRequest& request, CFileEntity* file, CFileVersionEntity* version,
                         int32_t number) override;
  bool CompareMergeVersions(const CComparisonRequest& request, CFileEntity* file1, CFileVersionEntity* version1,
                            CFileEntity* file2, CFileVersionEntity* version2, CFileEntity* file3,
                            CFileVersionEntity* version3) override;
  // The text merge; number is the new-file flag.
  bool MergeTwoWay(const CComparisonRequest& request, CMergeDataEntity* merge, CFileEntity* fileA,
                   CFileVersionEntity* versionA, CFileEntity* fileB, CFileVersionEntity* versionB, CFileEntity* fileC,
                   CFileVersionEntity* versionC, CCoreString& mergedPath, const CCoreString& baseTitle,
                   int32_t number) override;
  // The image merge; number is the new-file flag.
  bool MergeThreeWay(const CComparisonRequest& request, CMergeDataEntity* merge, CFileEntity* fileA,
                     CFileVersionEntity* versionA, CFileEntity* fileB, CFileVersionEntity* versionB, CFileEntity* fileC,
                     CFileVersionEntity* versionC, CCoreString& mergedPath, const CCoreString& baseTitle,
                     int32_t number) override;

  struct CRun;

 private:
  // A request with this manager's settings; null without an owner.
  [[nodiscard]] std::shared_ptr<CRun> NewRun(QWidget* parent, Completion done) const;
  // A manager for one launcher request.
  [[nodiscard]] std::unique_ptr<CComparisonManager> ForRequest(const CComparisonRequest& request) const;

  CComparisonContentSource* m_pSource = nullptr;
  CCoreString m_strCaption1;
  CCoreString m_strCaption2;
  CCoreString m_strCaption3;
  CCoreString m_strCaption4;
};
