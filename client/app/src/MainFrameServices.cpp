// The frame's services for panes, dialogs and the comparison windows:
// message boxes, comparisons, viewing through the desktop, change-set
// association, folder checks and names.
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "client/app/BaseView.h"
#include "client/app/ChangeSetSelection.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/ComparisonLauncher.h"
#include "client/app/MainFrame.h"
#include "client/app/ProjectComparisonWindows.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientDataBase.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/MD5Checksum.h"
#include "foundation/PathHelpers.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/RibbonBar.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The association reads an item's change data into 256 bytes.
constexpr size_t kAssociationChangeDataSize = 256;

QString Text(int32_t id) { return ToQString(ClientText(id)); }

// Text id with its "%s" (or "%ld") placeholders replaced in order.
CCoreString Format(int32_t id, std::initializer_list<QString> values) {
  // Works on a copy of the text. Surplus placeholders stay visible in the result, and surplus
  // values are dropped at the break below.
  QString text = Text(id);
  for (const QString& value : values) {
    int at = text.indexOf(QLatin1Char('%'));
    // A doubled percent sign is not a placeholder, so the search steps over both characters. The
    // pair stays doubled in the result.
    while (at >= 0 && at + 1 < text.size() && text.at(at + 1) == QLatin1Char('%')) {
      at = text.indexOf(QLatin1Char('%'), at + 2);
    }
    if (at < 0) {
      break;
    }
    int end = at + 1;
    // Skips flags, width and precision up to the first letter. In "%5I64d" this passes the 5 and
    // stops at the I.
    while (end < text.size() && !text.at(end).isLetter()) {
      ++end;
    }
    // Skips the length modifier, so that end rests on the conversion letter. In "%5I64d" it passes
    // I, 6 and 4 and stops at d; in "%ld" it passes the l. The replacement below then takes
    // everything from the percent sign through that letter.
    while (end < text.size() &&
           (text.at(end) == QLatin1Char('l') || text.at(end) == QLatin1Char('I') || text.at(end).isDigit())) {
      ++end;
    }
    text.replace(at, end + 1 - at, value);
  }
  return FromQString(text, false);
}

QString Q(const CCoreString& text) { return ToQString(text); }

std::string Narrow(const CCoreString& text) {
  // GetBuffer is called on a copy, which leaves the caller's const string alone. The returned
  // std::string holds its own characters, so the copy may end here.
  CCoreString copy(text);
  return std::string(copy.GetBuffer());
}

QString VersionDate(const CFileVersionEntity* version) {
  return Q(FormatFileTimeText(version->checkInTime, true, false));
}

// "%s - %s" of id with the version's text and date.
CCoreString VersionTitle(int32_t id, const CFileVersionEntity* version) {
  // Callers must pass a version that is not null: FormatVersionNumber accepts null, but
  // VersionDate reads the check-in time without a test.
  return Format(id, {Q(CMainFrame::FormatVersionNumber(version)), VersionDate(version)});
}

// A copy written for viewing is never run: every execute bit goes.
bool DropExecuteBits(const CCoreString& path) {
  std::error_code error;
  // The write bits are removed along with the execute bits, so the viewer gets a read-only copy.
  // The error_code overload reports failure through the result instead of throwing, and callers
  // treat false as a failed view.
  std::filesystem::permissions(Narrow(path),
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove, error);
  return !error;
}

}  // namespace

bool MinimizeWindow(QWidget* window) {
  if (window == nullptr) {
    return false;
  }
  window->showMinimized();
  return true;
}

// --- message boxes ---------------------------------------------------------------------

int CMainFrame::ShowMessageBox(QWidget* owner, const CCoreString& text, const CCoreString& caption, uint32_t style,
                               bool topmost) {
  // 0 stands for "no box was shown". It differs from the button ids callers compare with, such as
  // kIdYes, so an empty text counts as no consent.
  if (text.IsEmpty() || caption.IsEmpty()) {
    return 0;
  }
  // A null owner falls back to the frame, which lets callers without a window of their own pass
  // nullptr.
  return GuiEnvironment().Prompts().ShowMessageBox(owner != nullptr ? owner : this, Q(text), Q(caption), style,
                                                   topmost);
}

int CMainFrame::ShowMessage(QWidget* owner, const CCoreString& text, uint32_t style, bool topmost) {
  if (text.IsEmpty()) {
    return 0;
  }
  return ShowMessageBox(owner, text, ClientText(kStringMessageCaption), style, topmost);
}

// Resolves the id and goes on through ShowMessage, which adds the standard caption, to
// ShowMessageBox. An id whose text is empty therefore shows nothing and returns 0.
int CMainFrame::ShowMessageResource(QWidget* owner, int32_t stringId, uint32_t style, bool topmost) {
  return ShowMessage(owner, ClientText(stringId), style, topmost);
}

// --- titles ------------------------------------------------------------------------------

CCoreString CMainFrame::FormatVersionNumber(const CFileVersionEntity* version) {
  if (version == nullptr) {
    return CCoreString();
  }
  return Format(kStringVersionNumber, {QString::number(version->versionNumber)});
}

void CMainFrame::BuildVersionTitle(const CFileVersionEntity* version, CCoreString& title) {
  // A title the caller has already set is kept; only an empty one is filled in.
  if (version != nullptr && title.IsEmpty()) {
    title = VersionTitle(kStringVersionTitle, version);
  }
}

void CMainFrame::BuildVersionTitles(const CFileVersionEntity* version1, const CFileVersionEntity* version2,
                                    CCoreString& title1, CCoreString& title2) {
  if (version1 == nullptr) {
    return;
  }
  // With two versions each title is filled separately, and titles passed in by the caller survive.
  BuildVersionTitle(version1, title1);
  if (version2 != nullptr) {
    BuildVersionTitle(version2, title2);
    return;
  }
  // A null version2 means the comparison is with the local file. Both titles are then replaced,
  // even if they were already set. The local date comes from the version's file, so without that
  // file title1 keeps its plain version text and title2 is left as it was.
  if (version1->file != nullptr) {
    title1 = Format(kStringLatestVersionTitle, {VersionDate(version1)});
    title2 = Format(kStringLocalTitle, {Q(version1->file->GetLocalFileTimeText())});
  }
}

bool CMainFrame::BuildMergeTitles(const CFileVersionEntity* version1, const CFileVersionEntity* version2,
                                  const CFileVersionEntity* version3, CCoreString& title1, CCoreString& title2,
                                  CCoreString& title3) {
  title2 = version2 != nullptr ? VersionTitle(kStringSecondVersionTitle, version2) : CCoreString();
  // A missing outer version borrows the middle one, so its column still gets a title. With only
  // version2 and version3 given, titles 1 and 2 both describe version2, each with its own wording.
  const CFileVersionEntity* first = version1 != nullptr ? version1 : version2;
  const CFileVersionEntity* third = version3 != nullptr ? version3 : version2;
  title1 = first != nullptr ? VersionTitle(kStringFirstVersionTitle, first) : CCoreString();
  title3 = third != nullptr ? VersionTitle(kStringThirdVersionTitle, third) : CCoreString();
  // Success depends on the middle version alone, because it is the fallback for both outer ones.
  return !title2.IsEmpty();
}

// --- comparisons of file versions ----------------------------------------------------------

namespace {

// Runs fn with both views disabled until the request's completion; its
// result.
template <typename Fn>
bool WithViewsDisabled(CMainFrame& frame, CComparisonRequest& request, Fn fn) {
  (void)frame.DisableViews();
  // The views are enabled again by the request's completion and not when fn returns, because the
  // comparison may go on after this call. The completion has to be set before fn hands the request
  // to the launcher. The guard makes a late completion harmless once the frame has been destroyed.
  request.completion = [guard = QPointer<CMainFrame>(&frame)](bool) {
    if (guard != nullptr) (void)guard->EnableViews();
  };
  return fn();
}

CComparisonLauncher* LauncherOf(const CMainFrame& frame) {
  // Null without a factory as well as without a launcher. The callers test it before they disable
  // the views, so an early return leaves the views usable.
  return frame.GetWindowFactory() != nullptr ? frame.GetWindowFactory()->GetComparisonLauncher() : nullptr;
}

}  // namespace

bool CMainFrame::CompareFileVersions(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file,
                                     CFileVersionEntity* version1, CFileVersionEntity* version2, CCoreString title1,
                                     CCoreString title2) {
  if (file == nullptr || version1 == nullptr || version2 == nullptr) {
    return false;
  }
  // The titles are built before the versions are put in order, so each title belongs to its
  // version and the two pairs can be swapped together.
  BuildVersionTitles(version1, version2, title1, title2);
  // Identity is tested by pointer: two separate objects are compared even if their contents are
  // equal.
  if (version1 == version2) {
    (void)ShowMessageResource(owner, kStringVersionsIdentical, kMbIconInformation);
    return false;
  }
  // The launcher receives the older version first. With check-in times 200 and 100, versions and
  // titles both change places and it gets 100, then 200. Equal times keep the caller's order.
  if (version1->checkInTime > version2->checkInTime) {
    std::swap(version1, version2);
    std::swap(title1, title2);
  }
  CComparisonLauncher* launcher = LauncherOf(*this);
  if (launcher == nullptr) {
    return false;
  }
  CComparisonRequest request{owner != nullptr ? owner : this, pane, {title1, title2, {}, {}}};
  return WithViewsDisabled(*this, request,
                           [&] { return launcher->CompareTwoVersions(request, file, version1, version2); });
}

bool CMainFrame::CompareThreeFileVersions(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file1,
                                          CFileVersionEntity* version1, CFileEntity* file2,
                                          CFileVersionEntity* version2, CFileEntity* file3,
                                          CFileVersionEntity* version3) {
  if (file1 == nullptr || version1 == nullptr || file2 == nullptr || version2 == nullptr || file3 == nullptr ||
      version3 == nullptr) {
    return false;
  }
  // One equal pair is enough to refuse, as a three-way comparison needs three different versions.
  // Unlike the two-version case, the order given by the caller is kept and not sorted by time.
  if (version1 == version2 || version1 == version3 || version2 == version3) {
    (void)ShowMessageResource(owner, kStringVersionsIdentical, kMbIconInformation);
    return false;
  }
  CComparisonLauncher* launcher = LauncherOf(*this);
  if (launcher == nullptr) {
    return false;
  }
  CComparisonRequest request{owner != nullptr ? owner : this,
                             pane,
                             {VersionTitle(kStringFirstVersionTitle, version1),
                              VersionTitle(kStringSecondVersionTitle, version2),
                              VersionTitle(kStringThirdVersionTitle, version3),
                              {}}};
  return WithViewsDisabled(*this, request, [&] {
    return launcher->CompareThreeVersions(request, file1, version1, file2, version2, file3, version3);
  });
}

bool CMainFrame::CompareMergeVersions(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file1,
                                      CFileVersionEntity* version1, CFileEntity* file2, CFileVersionEntity* version2,
                                      CFileEntity* file3, CFileVersionEntity* version3) {
  // A file counts only together with its version. The middle pair is required, and at least one
  // outer pair must be complete. A half-filled outer pair is still passed on as it is, so the
  // launcher has to cope with nulls there.
  const bool firstPair = file1 != nullptr && version1 != nullptr;
  const bool thirdPair = file3 != nullptr && version3 != nullptr;
  if (file2 == nullptr || version2 == nullptr || (!firstPair && !thirdPair)) {
    return false;
  }
  CComparisonLauncher* launcher = LauncherOf(*this);
  if (launcher == nullptr) {
    return false;
  }
  CComparisonRequest request{owner != nullptr ? owner : this, pane, {}};
  (void)BuildMergeTitles(version1, version2, version3, request.titles[0], request.titles[1], request.titles[2]);
  return WithViewsDisabled(*this, request, [&] {
    return launcher->CompareMergeVersions(request, file1, version1, file2, version2, file3, version3);
  });
}

bool CMainFrame::ViewVersion(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file,
                             CFileVersionEntity* version, int32_t number, CCoreString title) {
  if (file == nullptr || version == nullptr) {
    return false;
  }
  // The title parameter is a copy, so filling it in does not change the caller's string.
  BuildVersionTitle(version, title);
  CComparisonLauncher* launcher = LauncherOf(*this);
  if (launcher == nullptr) {
    return false;
  }
  CComparisonRequest request{owner != nullptr ? owner : this, pane, {title, {}, {}, {}}};
  return WithViewsDisabled(*this, request, [&] { return launcher->ViewSingleVersion(request, file, version, number); });
}

bool CMainFrame::CompareWithLocalFile(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file) {
  if (file == nullptr) {
    return false;
  }
  // Without a current version there is nothing to compare the working copy with, and the call ends
  // without a message.
  CFileVersionEntity* current = file->GetCurrentVersion(false);
  if (current == nullptr) {
    return false;
  }
  CComparisonLauncher* launcher = LauncherOf(*this);
  if (launcher == nullptr) {
    return false;
  }
  CComparisonRequest request{owner != nullptr ? owner : this, pane, {}};
  // The null second version selects the latest-against-local wording of BuildVersionTitles.
  BuildVersionTitles(current, nullptr, request.titles[0], request.titles[1]);
  return WithViewsDisabled(*this, request, [&] { return launcher->CompareWithWorkingCopy(request, file); });
}

bool CMainFrame::OpenFileMerge(CComparisonCallingPane* pane, QWidget* owner, CMergeDataEntity* merge,
                               CFileEntity* fileA, CFileVersionEntity* versionA, CFileEntity* fileB,
                               CFileVersionEntity* versionB, CFileEntity* fileC, CFileVersionEntity* versionC,
                               CCoreString& mergedPath, int32_t number, bool threeWay) {
  const bool haveA = fileA != nullptr && versionA != nullptr;
  const bool haveC = fileC != nullptr && versionC != nullptr;
  // The merge needs its data entity, a target path and at least one complete outer pair. File B
  // may be missing altogether.
  if (merge == nullptr || mergedPath.IsEmpty() || (!haveA && !haveC)) {
    return false;
  }
  // The ancestor that names the base is taken from file C first. File A's replaces it when C has
  // none, or when C's has a branch other than 0. For example, if C's ancestor has branch 7 and A
  // is present, A's ancestor is used; without A, C's stays.
  CProjectEntity* ancestor = fileC != nullptr ? fileC->FindBranchAncestor() : nullptr;
  if (ancestor == nullptr && fileA != nullptr) {
    ancestor = fileA->FindBranchAncestor();
  } else if (ancestor != nullptr && ancestor->branch != 0 && fileA != nullptr) {
    ancestor = fileA->FindBranchAncestor();
  }
  // This also catches the case where file A replaced a usable ancestor of C but has none itself.
  if (ancestor == nullptr) {
    return false;
  }
  CComparisonLauncher* launcher = LauncherOf(*this);
  if (launcher == nullptr) {
    return false;
  }
  const CCoreString baseTitle = Format(kStringBaseTitle, {Q(ancestor->GetResolvedName())});
  CComparisonRequest request{owner != nullptr ? owner : this, pane, {}};
  if (versionA != nullptr) {
    request.titles[0] = VersionTitle(kStringFirstVersionTitle, versionA);
  }
  if (versionB != nullptr) {
    request.titles[1] = VersionTitle(kStringSecondVersionTitle, versionB);
  }
  // The third title and the merged title exist only with a complete C pair. The merged title names
  // C's own branch ancestor, which can differ from the one chosen for the base title above.
  if (haveC) {
    request.titles[2] = VersionTitle(kStringThirdVersionTitle, versionC);
    CProjectEntity* merged = fileC->FindBranchAncestor();
    request.titles[3] = Format(kStringMergedTitle, {merged != nullptr ? Q(merged->GetResolvedName()) : QString()});
  }
  // Both launcher calls take the same arguments; threeWay only picks the kind of merge. mergedPath
  // is the caller's own string, passed on by reference.
  return WithViewsDisabled(*this, request, [&] {
    return threeWay ? launcher->MergeThreeWay(request, merge, fileA, versionA, fileB, versionB, fileC, versionC,
                                              mergedPath, baseTitle, number)
                    : launcher->MergeTwoWay(request, merge, fileA, versionA, fileB, versionB, fileC, versionC,
                                            mergedPath, baseTitle, number);
  });
}

// --- comparisons of project trees -------------------------------------------------------------

namespace {

CProjectComparisonWindows* WindowsOf(const CMainFrame& frame) {
  return frame.GetWindowFactory() != nullptr ? frame.GetWindowFactory()->GetProjectComparisonWindows() : nullptr;
}

// Runs fn with the project view taking no input.
template <typename Fn>
bool WithProjectViewInactive(CBaseView* view, Fn fn) {
  // The earlier state is remembered so that calls can be nested: an inner call finds input already
  // off and leaves it off, and only the outermost call turns it on again. For a null view the
  // value is not used.
  const bool was = view == nullptr || view->IsInputEnabled();
  if (view != nullptr) {
    view->EnableInput(false);
  }
  const bool ran = fn();
  if (view != nullptr) {
    view->EnableInput(was);
  }
  return ran;
}

}  // namespace

bool CMainFrame::CompareProjectVersions(QWidget* owner, CProjectEntity* project, const CLabelEntity* pointA,
                                        const CLabelEntity* pointB) {
  // pointA is required, while pointB may be null to mean the latest state. Equal pointers would
  // compare a point with itself.
  if (project == nullptr || pointA == nullptr || pointA == pointB) {
    return false;
  }
  // The earlier point becomes the source. The swap comes before the captions and times are read,
  // so these follow the new order. For labels at times 300 and 100, the source is the one at 100
  // and the target the one at 300.
  if (pointB != nullptr && pointA->time > pointB->time) {
    std::swap(pointA, pointB);
  }
  CProjectComparisonWindows* windows = WindowsOf(*this);
  if (windows == nullptr) {
    return false;
  }
  const QString name = Q(project->GetResolvedName());
  CProjectComparisonCaptions captions;
  captions.source = Format(kStringPointCaption, {name, Q(pointA->name)});
  captions.target =
      Format(kStringPointCaption, {name, pointB != nullptr ? Q(pointB->name) : Text(kStringLatestVersion)});
  // Without a second point the current UTC time is the end, which matches the "latest version"
  // caption above.
  const QVFileTime timeB = pointB != nullptr ? pointB->time : GetCurrentUtcFileTime();
  return WithProjectViewInactive(m_projectView, [&] {
    return windows->RunTwoWay(owner != nullptr ? owner : this, project, captions, pointA->time, timeB);
  });
}

bool CMainFrame::CompareLabels(QWidget* owner, CProjectEntity* project, const CLabelEntity* first,
                               const CLabelEntity* second) {
  // The order of the labels does not matter, as CompareProjectVersions sorts them by time. A null
  // second label compares the first with the latest state.
  return CompareProjectVersions(owner, project, first, second);
}

bool CMainFrame::CompareProjectWithLocal(QWidget* owner, CProjectEntity* project) {
  if (project == nullptr) {
    return false;
  }
  // A copy is kept, because the check, the message and a possible change to the project must not
  // see different folders.
  const CCoreString folder = project->effectiveWorkingFolder;
  // An unset folder and an empty one give the same message; for an unset one the folder name in it
  // is blank.
  if (folder.IsEmpty() || IsFolderEmpty(folder)) {
    (void)ShowMessage(owner, Format(kStringWorkingFolderEmpty, {Q(folder)}), kMbIconError);
    return false;
  }
  CProjectComparisonWindows* windows = WindowsOf(*this);
  if (windows == nullptr) {
    return false;
  }
  const QString name = Q(project->GetResolvedName());
  CProjectComparisonCaptions captions;
  captions.source = Format(kStringPointCaption, {name, Text(kStringLatestVersion)});
  captions.target = Format(kStringLocalCaption, {name});
  return WithProjectViewInactive(m_projectView, [&] {
    return windows->RunTwoWayWithWorkingFolder(owner != nullptr ? owner : this, project, captions);
  });
}

bool CMainFrame::ShowDifferencesForPeriod(QWidget* owner, CProjectEntity* project) {
  CProjectComparisonWindows* windows = WindowsOf(*this);
  if (project == nullptr || windows == nullptr) {
    return false;
  }
  // The old state is saved and restored rather than set to true, so a call made while the commands
  // are already off does not turn them on.
  const bool enabled = AreFrameCommandsEnabled();
  SetFrameCommandsEnabled(false);
  const bool ran = WithProjectViewInactive(
      m_projectView, [&] { return windows->RunDifferenceForPeriod(owner != nullptr ? owner : this, project); });
  SetFrameCommandsEnabled(enabled);
  return ran;
}

bool CMainFrame::CompareBranchToBase(QWidget* /*caller*/, CProjectEntity* base, CProjectEntity* branch) {
  CProjectComparisonWindows* windows = WindowsOf(*this);
  if (base == nullptr || branch == nullptr || windows == nullptr) {
    return false;
  }
  const QString latest = Text(kStringLatestVersion);
  CProjectComparisonCaptions captions;
  // The branch's latest state is the source and the base project's latest state the target. The
  // common base between them also carries the base project's name, with its own wording.
  captions.source = Format(kStringPointCaption, {Q(branch->GetResolvedName()), latest});
  captions.base = Format(kStringPointCaption, {Q(base->GetResolvedName()), Text(kStringBase)});
  captions.target = Format(kStringPointCaption, {Q(base->GetResolvedName()), latest});
  return WithProjectViewInactive(m_projectView, [&] { return windows->RunThreeWay(this, base, branch, captions); });
}

// --- viewing and editing through the desktop -------------------------------------------------

CCoreString CMainFrame::GetStagingFolder() const {
  // The result is meant to end with a separator, so that a name can be appended directly.
  CCoreString folder = GetClientOptions()->GetFileViewStagingFolder();
  (void)AddTrailingPathSeparator(folder);
  return folder;
}

bool CMainFrame::OpenCopy(const CCoreString& path) {
  CCoreString viewer;
  // A configured but empty viewer counts as none, and the desktop's own choice opens the file. The
  // viewer gets an absolute path, so it does not depend on the folder it starts in.
  if (GetOptions() != nullptr && GetOptions()->GetString(kOptionViewerProgram, viewer) && !viewer.IsEmpty()) {
    // The path is one argument of the program; no shell reads it.
    return QProcess::startDetached(Q(viewer), {QFileInfo(Q(path)).absoluteFilePath()});
  }
  return OpenWithShell(path, this);
}

bool CMainFrame::OpenFileInShell(CFileEntity* file) {
  if (file == nullptr || file->project == nullptr) {
    return false;
  }
  // Resolved up front and captured by value, so the failure message does not have to touch the
  // file after the request.
  const CCoreString name = file->GetResolvedName();
  struct Outcome {
    bool ready = false;
    CCoreString path;
  };
  // The first lambda does the check-out and file work and returns an Outcome; the second opens the
  // file or reports the failure. The result of this method is that of Run, so it does not tell
  // whether the file was opened.
  return GuiEnvironment().Requests().Run<Outcome>(
      this,
      [file] {
        Outcome outcome;
        // A file the user already has checked out is not checked out again. After CheckOut, the
        // codes 0 and 3 both count as having it.
        bool mine = file->IsCheckedOutByCurrentUser();
        if (!mine) {
          const int32_t code = file->CheckOut(true, true);
          mine = code == 0 || code == 3;
        }
        if (!mine) {
          return outcome;
        }
        outcome.path = file->GetWorkingFilePath();
        // The version is written only when the working file is missing. Writing over an existing
        // one would lose the user's local changes.
        if (!outcome.path.IsEmpty() && !FileExists(outcome.path)) {
          (void)file->WriteVersionToWorkingFolder(file->GetCurrentVersion(true), false);
        }
        outcome.ready = !outcome.path.IsEmpty() && FileExists(outcome.path);
        return outcome;
      },
      [this, name](Outcome outcome) {
        if (!outcome.ready || !OpenWithShell(outcome.path, this)) {
          (void)ShowMessage(nullptr, Format(kStringEditFailed, {Q(name)}), kMbIconError);
        }
      });
}

bool CMainFrame::ViewFileVersion(CFileEntity* file, CFileVersionEntity* version, QVFileTime nameTime,
                                 std::function<void(bool)> done) {
  if (file == nullptr || file->project == nullptr) {
    return false;
  }
  const CCoreString name = file->GetResolvedName();
  // The one failure path for all later steps: it shows the message and then tells done, if there
  // is one. It holds copies of name and done, so it can run after this method has returned.
  const auto fail = [this, name, done] {
    (void)ShowMessage(nullptr, Format(kStringViewFailed, {Q(name)}), kMbIconError);
    if (done) {
      done(false);
    }
  };
  const CCoreString folder = m_viewedFiles.CreateViewFolder();
  // Returns true although nothing was opened, because the failure has already been reported
  // through done. False is for the cases where done is not called: a missing file or project, or a
  // request that did not start.
  if (folder.IsEmpty()) {
    fail();
    return true;
  }
  CDataManager* manager = m_dataManager.get();
  const bool started = GuiEnvironment().Requests().Run<CCoreString>(
      this,
      [manager, file, version, nameTime, folder] {
        (void)manager->SetNameResolutionTime(nameTime);
        // Chosen after the name resolution time is set. A null version means the file's current
        // one.
        CFileVersionEntity* chosen = version != nullptr ? version : file->GetCurrentVersion(true);
        // Only a name that is one safe step below the folder gets a path.
        CCoreString path = CProjectEntity::ChildFolder(folder, file->GetResolvedName());
        (void)RemoveTrailingPathSeparators(path);
        // The time is set before this and reset after it, so the path built above and the file
        // written here use the name valid at nameTime. WriteVersionToFolder gets only the folder,
        // so the path is checked to make sure that the file arrived under the expected name.
        const bool written = chosen != nullptr && !path.IsEmpty() && file->WriteVersionToFolder(chosen, folder, true) &&
                             FileExists(path);
        (void)manager->ResetNameResolutionTime(file->project);
        // An empty path is the one sign of failure for the next lambda. It also covers a copy
        // whose permission bits could not be removed.
        return written && DropExecuteBits(path) ? path : CCoreString();
      },
      [this, fail, done](CCoreString path) {
        // done hears true only after the viewer was started, not when the copy was written.
        if (path.IsEmpty() || !OpenCopy(path)) {
          fail();
          return;
        }
        if (done) {
          done(true);
        }
      });
  return started;
}

bool CMainFrame::ViewTextInShell(CSavableText* text, CCoreString name) {
  if (text == nullptr) {
    return false;
  }
  const CCoreString folder = m_viewedFiles.CreateViewFolder();
  CCoreString path = folder.IsEmpty() ? CCoreString() : CProjectEntity::ChildFolder(folder, name);
  (void)RemoveTrailingPathSeparators(path);
  // The steps depend on each other and stop at the first failure: a path, the written text, the
  // removed permission bits, then the viewer. The write bits must go after the writing.
  if (path.IsEmpty() || !text->WriteToPath(path) || !DropExecuteBits(path) || !OpenCopy(path)) {
    (void)ShowMessage(nullptr, Format(kStringViewFailed, {Q(name)}), kMbIconError);
    return false;
  }
  return true;
}

bool CMainFrame::ViewBufferInShell(const void* bytes, int64_t length, CCoreString name) {
  // Empty or negative lengths are refused before a view folder is created, and without a message.
  if (bytes == nullptr || length <= 0) {
    return false;
  }
  const CCoreString folder = m_viewedFiles.CreateViewFolder();
  CCoreString path = folder.IsEmpty() ? CCoreString() : CProjectEntity::ChildFolder(folder, name);
  (void)RemoveTrailingPathSeparators(path);
  bool written = false;
  // An existing entry of that name is left alone and makes the call fail. The stream closes at the
  // end of this block, before the permissions change and the viewer opens the file.
  if (!path.IsEmpty() && !PathExists(path)) {
    std::ofstream out(Narrow(path), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    written = static_cast<bool>(out);
  }
  if (!written || !DropExecuteBits(path) || !OpenCopy(path)) {
    (void)ShowMessage(nullptr, Format(kStringViewFailed, {Q(name)}), kMbIconError);
    return false;
  }
  return true;
}

// --- change-set and Veltmark association ------------------------------------------------------

bool CMainFrame::IsAssociationAllowedForProject(const CProjectEntity* project) {
  // No project counts as allowed. A workspace, or a project anywhere below one, does not.
  return project == nullptr || (!project->IsWorkspace() && !project->HasWorkspaceAncestor());
}

bool CMainFrame::IsWorkItemIntegrationUsable() const { return m_veltmark.IsCommunicationsAvailable(); }

// Either source is enough: working communications with the work-item program, or a selection that
// has change sets. The first is tested first, so the factory is not needed when it holds.
bool CMainFrame::IsAssociationAvailable() {
  if (m_veltmark.IsCommunicationsAvailable()) {
    return true;
  }
  CChangeSetSelection* selection = m_factory != nullptr ? m_factory->GetChangeSetSelection() : nullptr;
  return selection != nullptr && selection->HasChangeSets();
}

bool CMainFrame::IsAssociationRequired() {
  // The server's option counts only while something can be selected. Otherwise the user would be
  // asked for an association that cannot be made.
  return IsAssociationAvailable() &&
         m_dataManager->GetServerInterface().GetGlobalOptionsSnapshot().GetRequireChangeSetAssociation();
}

bool CMainFrame::ShowAssociationPlaceholder(CStaticField* field) {
  if (field == nullptr) {
    return false;
  }
  const bool available = IsAssociationAvailable();
  const bool required = available && IsAssociationRequired();
  // The text and the colour come from the same two flags, so red appears exactly with the
  // "required" wording. With nothing available, the text is the plain "no change set" one in
  // black.
  field->SetText(ClientText(AssociationPlaceholderId(m_veltmark.IsCommunicationsAvailable(), available, required)));
  field->SetTextColour(required ? QColor(255, 0, 0) : QColor(0, 0, 0));
  return true;
}

int32_t CMainFrame::AssociationPlaceholderId(bool veltmark, bool available, bool required) {
  // Availability is tested first, so required has no effect without it. For example, (true, false,
  // true) gives kStringNoChangeSet, (true, true, true) the required work-item text, and (false,
  // true, true) the required change-set text.
  if (!available) {
    return kStringNoChangeSet;
  }
  if (veltmark) {
    return required ? kStringVeltmarkItemRequired : kStringNoVeltmarkItem;
  }
  return required ? kStringChangeSetRequired : kStringNoChangeSet;
}

bool CMainFrame::SetupWorkItemControls(QWidget* dialog) {
  if (dialog == nullptr || !IsConnected() || !m_veltmark.IsCommunicationsAvailable()) {
    return false;
  }
  bool changed = false;
  // The controls are found by object name, so a dialog that wants the work-item wording must name
  // them "3158" and "3160". Each is optional, and the result tells whether at least one was
  // changed.
  if (auto* group = dialog->findChild<CGroupBox*>(QStringLiteral("3158"))) {
    group->SetCaption(Text(kStringAssociatedVeltmarkItem));
    changed = true;
  }
  if (auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("3160"))) {
    button->setText(Text(kStringSelectVeltmarkItem));
    changed = true;
  }
  return changed;
}

CChangeSet* CMainFrame::SelectAssociatedItem(CStaticField* field, QWidget* owner) {
  if (field == nullptr || !IsConnected()) {
    return nullptr;
  }
  CChangeSet* chosen = nullptr;
  CCoreString shown;
  if (m_veltmark.IsCommunicationsAvailable()) {
    // -1 means that no item was chosen. It leads to the placeholder at the end, as every other
    // failure in this method does.
    const int64_t item = m_veltmark.SelectVeltmarkItemID(owner != nullptr ? owner : this);
    CCoreString name;
    // A modal choice runs while the request runner is idle: the lookups
    // below may send without racing another request.
    if (item != -1 && !GuiEnvironment().Requests().IsBusy() &&
        (m_veltmark.GetQVChangeDataForItem(item, &name, kAssociationChangeDataSize) ||
         m_veltmark.CreateQVChangeDataForItem(item, &name, kAssociationChangeDataSize))) {
      // The name filled in by the lookup identifies the change set, so choosing the same item
      // again finds the existing set instead of adding another.
      chosen = GetVeltmarkChangeSet(GetVeltmarkCategory(), name);
    }
    int64_t number = 0;
    CCoreString title;
    // The number and title are only for display. If they cannot be read, the choice still stands
    // and the name is shown instead.
    if (chosen != nullptr && m_veltmark.GetAttributesForItem(item, &number, &title)) {
      shown = Format(kStringVeltmarkItemChosen, {QString::number(number), Q(title)});
    } else if (chosen != nullptr) {
      shown = name;
    }
  } else if (CChangeSetSelection* selection = m_factory != nullptr ? m_factory->GetChangeSetSelection() : nullptr) {
    chosen = selection->RunSelection(owner != nullptr ? owner : this);
    // The connection may have ended while the selection was open. The choice is then dropped and
    // not handed to the caller.
    if (chosen != nullptr && IsConnected()) {
      shown = Format(kStringChangeSetChosen, {Q(selection->GetSelectionName())});
    } else {
      chosen = nullptr;
    }
  }
  if (chosen == nullptr) {
    (void)ShowAssociationPlaceholder(field);
    return nullptr;
  }
  field->SetText(shown);
  // Resets the red that ShowAssociationPlaceholder may have set for a required association.
  field->SetTextColour(QColor(0, 0, 0));
  return chosen;
}

CChangeSetCategory* CMainFrame::GetVeltmarkCategory() {
  CDatabaseInterface* database = m_dataManager->GetDatabaseInterface();
  if (database == nullptr) {
    return nullptr;
  }
  // Kind 1 marks the category, not its name, so renaming it does not lead to a second one. The
  // first match wins.
  for (const auto& category : database->GetCategories().GetAll()) {
    if (category->kind == 1) {
      return category.get();
    }
  }
  auto created = std::make_unique<CChangeSetCategory>();
  created->kind = 1;
  created->name = ClientText(kStringVeltmarkCategory);
  CChangeSetCategory* added = nullptr;
  // The database takes over the new object and gives back a plain pointer through added. A result
  // other than 0 means failure and yields null.
  return database->AddChangeSetCategory(std::move(created), &added) == 0 ? added : nullptr;
}

CChangeSet* CMainFrame::GetVeltmarkChangeSet(CChangeSetCategory* category, CCoreString name) {
  CDatabaseInterface* database = m_dataManager->GetDatabaseInterface();
  // The null test on category lets callers pass the result of GetVeltmarkCategory straight in.
  if (database == nullptr || category == nullptr || category->kind != 1 || name.IsEmpty()) {
    return nullptr;
  }
  // Looking up first makes repeated calls with one name return the same set; a new one is added
  // only when none is found.
  if (CChangeSet* found = category->FindChangeSetByName(name)) {
    return found;
  }
  auto created = std::make_unique<CChangeSet>();
  created->name = name;
  CChangeSet* added = nullptr;
  return database->AddChangeSet(category, std::move(created), &added) == 0 ? added : nullptr;
}

int64_t CMainFrame::CreateVeltmarkChangeSet(CDatabaseInterface* database, CCoreString name) {
  if (database == nullptr || name.IsEmpty() || !IsConnected() || !IsWorkItemIntegrationUsable()) {
    return -1;
  }
  // GetVeltmarkCategory and GetVeltmarkChangeSet read the database from the data manager, so the
  // requested one is put in place for the two calls. The id is read before the earlier database is
  // put back, and there is no return in between.
  CDatabaseInterface* previous = m_dataManager->GetDatabaseInterface();
  m_dataManager->SetDatabaseInterface(database);
  CChangeSet* set = GetVeltmarkChangeSet(GetVeltmarkCategory(), std::move(name));
  const int64_t id = set != nullptr ? set->GetEntityId() : -1;
  m_dataManager->SetDatabaseInterface(previous);
  return id;
}

uint32_t CMainFrame::GetChallengeMask() const {
  int32_t mask = 0;
  // The stored integer is signed and its bits are reused unchanged: -1 becomes 0xFFFFFFFF. The
  // default applies when there are no options or the option cannot be read.
  if (GetOptions() != nullptr && GetOptions()->GetInteger(kOptionChallengeMask, mask)) {
    return static_cast<uint32_t>(mask);
  }
  return kDefaultChallengeMask;
}

bool CMainFrame::CreateVeltmarkSessionToken() {
  if (!m_veltmark.IsDllLoaded()) {
    return false;
  }
  const uint64_t now = GetCurrentUtcFileTime();
  // The upper 32 bits of the time stay as they are, and the lower 32 are combined with the mask by
  // exclusive or. With a time of 0x0000000100000005 and a mask of 3, the challenge is
  // 0x0000000100000006.
  const uint64_t challenge = (now & 0xFFFFFFFF00000000ull) | ((now & 0xFFFFFFFFull) ^ GetChallengeMask());
  // Cleared before the exchange, so a failure at a later step leaves an empty token and not one
  // from an earlier session.
  m_veltmarkToken = CCoreString();
  const int64_t answer = m_veltmark.InitProcess(challenge);
  if (answer <= 0) {
    return false;
  }
  uint8_t bytes[16];
  // Both numbers are laid out lowest byte first, whatever the machine's own byte order: the
  // challenge in bytes 0 to 7, the answer in 8 to 15. A different order would change the digest
  // and so the token.
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(challenge >> (8 * i));
    bytes[8 + i] = static_cast<uint8_t>(static_cast<uint64_t>(answer) >> (8 * i));
  }
  CMD5ChecksumCalculator digest;
  if (!digest.AddData(bytes, sizeof(bytes), false)) {
    return false;
  }
  m_veltmarkToken = digest.GetDigestText();
  return true;
}

// --- folders and names ---------------------------------------------------------------------------

bool CMainFrame::ValidateFolder(CCoreString path, bool report) {
  // An empty path fails without a message, even when report is set.
  if (path.IsEmpty()) {
    return false;
  }
  QString checked = Q(path);
  if (QDir::isAbsolutePath(checked)) {
    // Links resolved for the part that exists: a link to the program's
    // folder is that folder.
    QString existing = QDir::cleanPath(checked);
    QString rest;
    // Walks up to the nearest part that exists and collects the remainder, since a canonical path
    // can only be had for something that exists. If only /data exists, /data/a/b ends with
    // existing "/data" and rest "/a/b", which are joined again below.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
      const int slash = existing.lastIndexOf(QLatin1Char('/'));
      rest = existing.mid(slash) + rest;
      existing = slash > 0 ? existing.left(slash) : QString();
    }
    const QString canonical = existing.isEmpty() ? QStringLiteral("/") : QFileInfo(existing).canonicalFilePath();
    checked = QDir::cleanPath(canonical + rest);
  }
  QString program = QFileInfo(Q(GetModuleFolder())).canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist; the cleaned text then serves for
  // the comparison.
  if (program.isEmpty()) {
    program = QDir::cleanPath(Q(GetModuleFolder()));
  }
  // Both sides end with a slash, so only whole folder names match. With the program in /opt/app,
  // /opt/app and /opt/app/x are refused, but /opt/app2 is not. Letter case is ignored.
  const QString withSlash = checked.endsWith(QLatin1Char('/')) ? checked : checked + QLatin1Char('/');
  const QString programSlash = program.endsWith(QLatin1Char('/')) ? program : program + QLatin1Char('/');
  if (!program.isEmpty() && withSlash.startsWith(programSlash, Qt::CaseInsensitive)) {
    if (report) {
      (void)ShowMessage(nullptr, Format(kStringInstallationFolder, {Q(path)}), kMbIconError);
    }
    return false;
  }
  // Only the root has to exist, so a folder still to be created is accepted.
  if (PathRootExists(path)) {
    return true;
  }
  if (report) {
    (void)ShowMessage(nullptr, Format(IsUncPath(path) ? kStringShareMissing : kStringDriveMissing, {Q(path)}),
                      kMbIconError);
  }
  return false;
}

CCoreString CMainFrame::GetDomainName() const { return m_dataManager->GetServerInterface().GetDomainName(); }

CCoreString CMainFrame::FormatNameWithHost(const CClientDataDBUser* user) const {
  return FormatNameWithDomain(user, GetDomainName());
}

CCoreString CMainFrame::FormatNameWithDomain(const CClientDataDBUser* user, const CCoreString& systemDomain) {
  if (user == nullptr) {
    return CCoreString();
  }
  const QString domain = Q(user->domainText);
  const QString system = Q(systemDomain);
  // The domain is left out when it equals the system's, ignoring case, or when both are empty.
  // With system "lab", a user "u1" of domain "LAB" is shown as "u1", one of "ops" as "u1 (ops)",
  // and one without a domain as "u1 (Remote)".
  if ((domain.isEmpty() && system.isEmpty()) || domain.compare(system, Qt::CaseInsensitive) == 0) {
    return user->userName;
  }
  const QString name = Q(user->userName);
  // The two-argument form of arg fills both places in one pass, so a "%2" inside a user name stays
  // plain text.
  return FromQString(
      domain.isEmpty() ? QStringLiteral("%1 (Remote)").arg(name) : QStringLiteral("%1 (%2)").arg(name, domain), false);
}

bool CMainFrame::IsWorkspaceNameInUse(const CCoreString& name) const {
  CDatabaseInterface* database = m_dataManager->GetDatabaseInterface();
  // Without a database there is nothing to clash with, so the name counts as free.
  if (database == nullptr) {
    return false;
  }
  const QString wanted = Q(name);
  // Only root projects that are workspaces are compared, and case is ignored: "Main" clashes with
  // "main", while an ordinary project of that name does not matter.
  for (const auto& root : database->GetRootProjects()) {
    if (root->IsWorkspace() && Q(root->name).compare(wanted, Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

bool CMainFrame::GetClientWindowPosition(int32_t id, int32_t& left, int32_t& top, int32_t& width,
                                         int32_t& height) const {
  // Without options the four values are left unchanged, so the caller must test the result before
  // using them.
  return GetOptions() != nullptr && GetOptions()->GetWindowPosition(id, left, top, width, height);
}

bool CMainFrame::SetClientWindowPosition(int32_t id, int32_t left, int32_t top, int32_t width, int32_t height) {
  return GetOptions() != nullptr && GetOptions()->SetWindowPosition(id, left, top, width, height);
}

// --- views ---------------------------------------------------------------------------------------

bool CMainFrame::DisableViews() {
  // Both views are disabled as widgets, but only the project view also has its input turned off.
  // The result tells whether there was a view at all.
  for (CBaseView* view : {m_projectView, m_fileView}) {
    if (view != nullptr) {
      view->setEnabled(false);
    }
  }
  if (m_projectView != nullptr) {
    m_projectView->EnableInput(false);
  }
  return m_projectView != nullptr || m_fileView != nullptr;
}

// Sets both views to enabled without regard to their earlier state. Calls are not counted, so one
// call undoes several DisableViews.
bool CMainFrame::EnableViews() {
  for (CBaseView* view : {m_projectView, m_fileView}) {
    if (view != nullptr) {
      view->setEnabled(true);
    }
  }
  if (m_projectView != nullptr) {
    m_projectView->EnableInput(true);
  }
  return m_projectView != nullptr || m_fileView != nullptr;
}

bool CMainFrame::RunDialogWithViewsInactive(QDialog* dialog) {
  if (dialog == nullptr) {
    return false;
  }
  // The parameter is a plain QDialog, so the owner frame can be set only on those that derive from
  // CDialogBase. It has to be set before the dialog runs.
  if (auto* base = dynamic_cast<CDialogBase*>(dialog)) {
    base->SetOwnerFrame(this);
  }
  (void)WithProjectViewInactive(m_projectView, [dialog] {
    (void)GuiEnvironment().Prompts().RunDialog(*dialog);
    return true;
  });
  // True says that the dialog was run. How the user closed it is not passed on, so a caller that
  // needs this must ask the dialog.
  return true;
}

void CMainFrame::RedrawCommandBars() {
  if (CRibbonBar* ribbon = GetRibbonBar()) {
    // update only schedules a repaint, so several calls in a row are cheap and nothing is drawn
    // before control returns to the event loop.
    ribbon->update();
  }
  update();
}
