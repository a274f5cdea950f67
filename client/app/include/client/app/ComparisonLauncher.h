#pragma once
// What the frame asks of the text comparison and merge windows: one
// operation per kind of comparison, each running its window modally and
// answering true when the window ran. The text views fill it in through
// the window factory; without it every comparison answers false and opens
// nothing. CComparisonCallingPane is what those windows ask of the project
// comparison window that opened them (null when a pane or dialog did), and
// CSavableText is a text model that can write itself to a file.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>
#include <functional>

#include "foundation/CoreString.h"

class CFileEntity;
class CFileVersionEntity;
class CMergeDataEntity;
class QWidget;

class CComparisonCallingPane {
 public:
  // One file of the comparison's list, as the text window shows it next.
  struct CAdjacentFile {
    CFileEntity* file1 = nullptr;
    CFileVersionEntity* version1 = nullptr;
    CFileEntity* file2 = nullptr;
    CFileVersionEntity* version2 = nullptr;
    CCoreString title;
    CCoreString caption1;
    CCoreString caption2;
    CCoreString localPath;
  };

  // One file of a three-way comparison's list: its three versions.
  struct CAdjacentChangedFile {
    CFileEntity* file = nullptr;
    CFileVersionEntity* first = nullptr;
    CFileVersionEntity* base = nullptr;
    CFileVersionEntity* second = nullptr;
    CCoreString title;
    CCoreString firstCaption;
    CCoreString baseCaption;
    CCoreString secondCaption;
  };

  // One merged file of a project merge: its three versions and where its
  // merged text lies.
  struct CAdjacentMergedFile : CAdjacentChangedFile {
    CCoreString mergedPath;
    bool newFile = false;
  };

  virtual ~CComparisonCallingPane() = default;
  [[nodiscard]] virtual bool HasNextChangedFile() = 0;
  [[nodiscard]] virtual bool HasPreviousChangedFile() = 0;
  // The changed file after (next) or before the selected one; false, *out
  // untouched, when there is none.
  [[nodiscard]] virtual bool GetAdjacentFile(bool next, CAdjacentFile* out) = 0;
  // The three-way form, the pane's selection moving to the file; false,
  // *out untouched, when there is none (always for a two-way pane).
  [[nodiscard]] virtual bool GetAdjacentChangedFile(bool /*next*/, CAdjacentChangedFile* /*out*/) { return false; }
  // The kind of change of the selected row (0 none ... 5 no item).
  [[nodiscard]] virtual int32_t GetSelectedRowKind() = 0;
  [[nodiscard]] virtual bool IsSelectedChangedOnBothSides() = 0;
  // The text window asks for the comparison to be opened again once it
  // has closed.
  virtual void RequestReopen() = 0;
  // The next (or previous) merged file of a project merge; false when
  // there is none (the default).
  [[nodiscard]] virtual bool GetAdjacentChangedFileWithPath(bool /*next*/, CAdjacentMergedFile* /*out*/) {
    return false;
  }
  // A merge window ended its editing of the pane's file (kind 1 a text
  // merge); nothing by default.
  virtual void OnMergedFileClosed(int32_t /*kind*/) {}
  // Opens it when asked; true when it did.
  virtual bool ReopenIfRequested() = 0;
  virtual void ClearReopenRequest() = 0;
  [[nodiscard]] virtual CCoreString GetSourceCaption() const = 0;
  [[nodiscard]] virtual CCoreString GetTargetCaption() const = 0;
};

class CSavableText {
 public:
  virtual ~CSavableText() = default;
  // Writes the text to path; false when it could not be written.
  [[nodiscard]] virtual bool WriteToPath(const CCoreString& path) = 0;
};

// What every comparison is given: the owner the window belongs to, the
// calling pane (passed on unchanged; may be null), up to four titles and
// the completion. A launcher's operation returns at once; the completion
// gets the result once the window has closed or the message was shown (at
// once when nothing is started), and is dropped when the owner dies first.
struct CComparisonRequest {
  QWidget* owner = nullptr;
  CComparisonCallingPane* pane = nullptr;
  std::array<CCoreString, 4> titles;
  std::function<void(bool)> completion{};
};

class CComparisonLauncher {
 public:
  virtual ~CComparisonLauncher() = default;
  virtual bool CompareDiskFiles(const CComparisonRequest& request, const CCoreString& left,
                                const CCoreString& right) = 0;
  virtual bool CompareWithWorkingCopy(const CComparisonRequest& request, CFileEntity* file) = 0;
  virtual bool CompareThreeVersions(const CComparisonRequest& request, CFileEntity* file1, CFileVersionEntity* version1,
                                    CFileEntity* file2, CFileVersionEntity* version2, CFileEntity* file3,
                                    CFileVersionEntity* version3) = 0;
  virtual bool CompareTwoVersions(const CComparisonRequest& request, CFileEntity* file, CFileVersionEntity* older,
                                  CFileVersionEntity* newer) = 0;
  virtual bool ViewSingleVersion(const CComparisonRequest& request, CFileEntity* file, CFileVersionEntity* version,
                                 int32_t number) = 0;
  virtual bool CompareMergeVersions(const CComparisonRequest& request, CFileEntity* file1, CFileVersionEntity* version1,
                                    CFileEntity* file2, CFileVersionEntity* version2, CFileEntity* file3,
                                    CFileVersionEntity* version3) = 0;
  // The file merges of a project-tree merge: merge record, the three sides,
  // the path of the merged result, the base title and a number passed on.
  virtual bool MergeTwoWay(const CComparisonRequest& request, CMergeDataEntity* merge, CFileEntity* fileA,
                           CFileVersionEntity* versionA, CFileEntity* fileB, CFileVersionEntity* versionB,
                           CFileEntity* fileC, CFileVersionEntity* versionC, CCoreString& mergedPath,
                           const CCoreString& baseTitle, int32_t number) = 0;
  virtual bool MergeThreeWay(const CComparisonRequest& request, CMergeDataEntity* merge, CFileEntity* fileA,
                             CFileVersionEntity* versionA, CFileEntity* fileB, CFileVersionEntity* versionB,
                             CFileEntity* fileC, CFileVersionEntity* versionC, CCoreString& mergedPath,
                             const CCoreString& baseTitle, int32_t number) = 0;
};
