/*
 * Loads the contents of files or versions in the background and shows them in a comparison, single
 * or merge window, or shows a message if that is not possible. Each public method checks its
 * arguments, copies what it needs into a shared CRun and hands Start a piece of work; the work
 * loads into the run's slots and sets show, which later opens the window. Finish then frees the
 * contents and calls the completion. The launcher methods at the end make a short-lived manager
 * for each request, which works because the run and not the manager carries the state.
 */
#include "client/textcompare/ComparisonManager.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>

#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/textcompare/ComparisonContentSource.h"
#include "client/textcompare/FileComparisonViewSingle.h"
#include "client/textcompare/FileComparisonViewThreeWay.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "client/textcompare/FileMergeView.h"
#include "client/textcompare/ImageWindowOpener.h"
#include "client/textcompare/TextCompareStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/Folder.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

// One request: what it was given, what it loaded, and what its done shows.
struct CComparisonManager::CRun {
  // The plain pointers here are borrowed: the source, frame, pane and file must last until the
  // request has finished.
  CComparisonContentSource* source = nullptr;
  CMainFrame* owner = nullptr;
  // The widget may be destroyed while the work runs; the QPointer then turns null and Parent falls
  // back to the frame.
  QPointer<QWidget> parent;
  CComparisonCallingPane* pane = nullptr;
  CFileEntity* file = nullptr;
  std::array<CCoreString, 4> captions;
  Completion done;
  // CompareFiles leaves the pane alone.
  bool reopen = true;
  // Without an image window an image counts as one that could not be read.
  bool imagesShown = false;

  // Which side a slot holds depends on the request, and texts and images number their sides
  // differently, so the work and the show function must agree on the slots.
  std::array<std::unique_ptr<CReadOnlyTextFileManager>, 4> texts;
  std::unique_ptr<CTextFileManager> merged;
  std::array<std::unique_ptr<CCoreImage>, 4> images;
  // Set by the work; runs in done and gives the request's result.
  std::function<bool(CRun&)> show;

  // Replaces what the slot held, so a pointer taken from it earlier is no longer valid. Image does
  // the same.
  CReadOnlyTextFileManager& Text(size_t i) {
    texts[i] = std::make_unique<CReadOnlyTextFileManager>();
    return *texts[i];
  }
  CCoreImage& Image(size_t i) {
    images[i] = std::make_unique<CCoreImage>();
    return *images[i];
  }
  [[nodiscard]] QWidget* Parent() const { return parent != nullptr ? parent.data() : owner; }
};

namespace {

using CRun = CComparisonManager::CRun;

// id's text with each "%s" or "%ld" replaced by the next argument.
CCoreString Formatted(int32_t id, std::initializer_list<QString> arguments) {
  QString text = ToQString(TextCompareText(id));
  QString result;
  // One pass over the table text, so a '%' inside an argument is copied as it is. "%s: %ld%" with
  // "a%s" and "7" gives "a%s: 7%": once the arguments are used up, the last '%' is an ordinary
  // character.
  auto next = arguments.begin();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && next != arguments.end()) {
      if (text.mid(i, 2) == QStringLiteral("%s")) {
        result += *next++;
        i += 1;
        continue;
      }
      if (text.mid(i, 3) == QStringLiteral("%ld")) {
        result += *next++;
        i += 2;
        continue;
      }
    }
    result += text[i];
  }
  return FromQString(result, false);
}

// A regular file (a device, pipe or socket would block or mislead the
// loads).
bool IsRegularFile(const CCoreString& path) {
  if (path.IsEmpty()) return false;
  PlatformPathInfo info;
  return PlatformGetPathInfo(ToQString(path).toStdString(), true, &info) == PlatformFileResult::kOk &&
         info.kind == PlatformPathKind::kFile;
}

QString NameOf(const CFileEntity* file) { return file != nullptr ? ToQString(file->name) : QString(); }

std::function<bool(CRun&)> Message(int32_t id, std::initializer_list<QString> arguments, uint32_t style) {
  // Formatted now, while the arguments exist: an initializer_list only points at temporaries and
  // must not be captured by a function that runs later.
  const CCoreString text = Formatted(id, arguments);
  return [text, style](CRun& run) {
    (void)run.owner->ShowMessage(run.Parent(), text, style);
    // A message gives the request the result false, also when it is only information.
    return false;
  };
}

// 8799 for one binary version: its number, its time and its comment.
std::function<bool(CRun&)> BinaryVersionMessage(const CFileVersionEntity& version) {
  QString when = ToQString(FormatFileTimeText(version.checkInTime, true, false));
  // With the comment "draft" the text is the time followed by " (draft)"; without one it is the
  // time alone.
  if (!version.comment.IsEmpty()) when += QStringLiteral(" (%1)").arg(ToQString(version.comment));
  return Message(8799, {QString::number(version.versionNumber), when}, kMbIconInformation);
}

bool LoadVersionText(CRun& run, CFileVersionEntity* version, size_t slot, int32_t* status) {
  // The slot is replaced before the read, so after a failure it holds a new text object and not
  // null.
  return run.source->ReadText(*version, run.Text(slot), status);
}

bool LoadVersionImage(CRun& run, CFileVersionEntity* version, size_t slot) {
  // Without an image window nothing is loaded and the answer is false, which takes the callers to
  // their message instead.
  return run.imagesShown && run.source->LoadImage(*version, run.Image(slot));
}

bool LoadDiskImage(CRun& run, const CCoreString& path, size_t slot) {
  return run.imagesShown && LoadImageFile(run.Image(slot), path);
}

// What a text window is given beyond the captions.
struct CTextPlan {
  // Filled by the work and copied into the show function, as the work has returned by the time the
  // window opens. The defaults describe a side that is absent or is no stored version: null, 0 and
  // false.
  CFileEntity* file = nullptr;
  CFileEntity* firstFile = nullptr;
  CFileEntity* secondFile = nullptr;
  int32_t firstVersion = 0;
  int32_t secondVersion = 0;
  bool firstIsVersion = false;
  bool secondIsVersion = false;
  CCoreString firstName;
  CCoreString secondName;
  CCoreString title;
};

void FillTextWindow(CFileComparisonViewBase& window, CRun& run, const CTextPlan& plan) {
  window.m_pOwner = run.owner;
  window.m_pPane = run.pane;
  // The window gets plain pointers to texts the run owns. They hold because the window is a local
  // of the show function and is gone before Finish clears the slots. A slot that was not loaded
  // gives null.
  window.m_pFirstText = run.texts[0].get();
  window.m_pSecondText = run.texts[1].get();
  window.m_pFile = plan.file;
  window.m_pFirstFile = plan.firstFile;
  window.m_pSecondFile = plan.secondFile;
  window.m_nFirstVersion = plan.firstVersion;
  window.m_nSecondVersion = plan.secondVersion;
  window.m_bFirstIsVersion = plan.firstIsVersion;
  window.m_bSecondIsVersion = plan.secondIsVersion;
  window.SetFirstName(plan.firstName);
  window.SetSecondName(plan.secondName);
  window.SetTitle(plan.title);
  // Only the first caption is set here; the others go to different captions of the window
  // depending on its kind, so the caller sets them.
  window.SetFirstCaption(run.captions[0]);
}

std::function<bool(CRun&)> ShowTwoWay(CTextPlan plan) {
  return [plan = std::move(plan)](CRun& run) {
    CFileComparisonViewTwoWay window(run.Parent());
    FillTextWindow(window, run, plan);
    window.SetSecondCaption(run.captions[1]);
    (void)GuiEnvironment().Prompts().RunDialog(window);
    // The result of a plain comparison is false, whether or not a window was shown; only the
    // merges report true.
    return false;
  };
}

// The first, base and second sides are texts 0, 2 and 1.
std::function<bool(CRun&)> ShowThreeWay(CTextPlan plan, CFileEntity* baseFile, int32_t baseVersion) {
  return [plan = std::move(plan), baseFile, baseVersion](CRun& run) {
    CFileComparisonViewThreeWay window(run.Parent());
    FillTextWindow(window, run, plan);
    window.m_pBaseText = run.texts[2].get();
    window.m_pBaseFile = baseFile;
    window.m_nBaseVersion = baseVersion;
    // The captions run first, base, second, while the texts run first, second, base. So text 2
    // goes with caption 1 and text 1 with caption 2.
    window.SetBaseCaption(run.captions[1]);
    window.SetSecondCaption(run.captions[2]);
    (void)GuiEnvironment().Prompts().RunDialog(window);
    return false;
  };
}

enum class EImageWindow { kSingle, kTwoWay, kThreeWay };

std::function<bool(CRun&)> ShowImages(EImageWindow kind, std::initializer_list<size_t> captionSlots,
                                      CImageWindowInputs extra) {
  // Copied because the lambda outlives the list. Entry i is the caption number for image i: {0, 2}
  // gives image 0 the caption 0 and image 1 the caption 2.
  std::vector<size_t> sides(captionSlots);
  return [kind, sides, extra](CRun& run) {
    CImageWindowOpener* opener = GetImageWindowOpener();
    // The opener is fetched anew when the window is due, as the flag in the run dates from the
    // start of the request.
    if (opener == nullptr) return false;
    CImageWindowInputs inputs = extra;
    inputs.owner = run.owner;
    inputs.pane = run.pane;
    for (size_t side = 0; side < sides.size(); ++side) {
      inputs.captions[side] = run.captions[sides[side]];
      // Captions of stored versions are cut before the dash for the short form; for files on disk
      // the whole caption is used, since a path may contain dashes.
      inputs.shortCaptions[side] = inputs.repositoryVersions
                                       ? CComparisonManager::GetShortCaption(run.captions[sides[side]])
                                       : run.captions[sides[side]];
      inputs.images[side] = run.images[side].get();
    }
    // The fourth caption is passed on for every kind and does not depend on captionSlots.
    inputs.captions[3] = run.captions[3];
    switch (kind) {
      case EImageWindow::kSingle:
        opener->RunSingle(run.Parent(), inputs);
        break;
      case EImageWindow::kTwoWay:
        opener->RunTwoWay(run.Parent(), inputs);
        break;
      case EImageWindow::kThreeWay:
        opener->RunThreeWay(run.Parent(), inputs);
        break;
    }
    return false;
  };
}

// Frees the contents, lets the pane reopen its selection and hands the
// result on.
void Finish(CRun& run, bool result) {
  // By now the window has closed, as show returned before this call. The contents are freed ahead
  // of the pane and the completion, so neither runs with the texts and images still in memory.
  for (auto& text : run.texts) {
    if (text) (void)text->Clear();
    text.reset();
  }
  run.merged.reset();
  for (auto& image : run.images) image.reset();
  // Drops the function and what it captured; it has already returned its result, so it does not
  // destroy itself while running.
  run.show = nullptr;
  if (run.reopen && run.pane != nullptr) (void)run.pane->ReopenIfRequested();
  // Moved out first, so the run no longer holds the callback, or anything the callback refers to,
  // when it is called.
  const CComparisonManager::Completion done = std::move(run.done);
  run.done = nullptr;
  // The last step, after the pane has had its chance to reopen, so the completion sees the pane as
  // it will stay.
  if (done) done(result);
}

// Runs work on the request thread and what it decided in done.
bool Start(const std::shared_ptr<CRun>& run, std::function<void(CRun&)> work) {
  CRequestRunner& runner = GuiEnvironment().Requests();
  QObject* owner = run->Parent();
  // If the runner is busy or turns the request down, the run is finished here with false, so the
  // completion is called before Start returns. Otherwise it is called later, from the callback
  // below.
  if (runner.IsBusy() || !runner.Run<bool>(
                             owner,
                             [run, work = std::move(work)] {
                               // The work may load and decide but must not open a window; it
                               // leaves that to run->show. The true it returns is ignored: with
                               // show unset, the callback opens nothing and the result is false.
                               work(*run);
                               return true;
                             },
                             [run](bool) { Finish(*run, run->show ? run->show(*run) : false); })) {
    Finish(*run, false);
    return false;
  }
  return true;
}

// The request ends before any load.
bool EndAtOnce(const std::shared_ptr<CRun>& run) {
  // The completion is called even for a request that is refused, and before the public method
  // returns, so callers must be ready for it that early.
  Finish(*run, false);
  return false;
}

CMainFrame* FrameOf(QWidget* widget) {
  // The search starts with the widget itself. A null result leaves the manager without an owner,
  // and every request then ends at once.
  for (QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (auto* frame = dynamic_cast<CMainFrame*>(at)) return frame;
  }
  return nullptr;
}

bool IsBinary(const CFileVersionEntity* version) { return version->contentKind == 2; }

}  // namespace

CComparisonManager::CComparisonManager(CComparisonContentSource* source) : m_pSource(source) {
  // The data layer's source holds nothing, so one serves every request,
  // however long it outlives the manager that started it.
  static CDataLayerContentSource s_dataLayer;
  if (m_pSource == nullptr) m_pSource = &s_dataLayer;
}

CComparisonManager::~CComparisonManager() = default;

std::shared_ptr<CComparisonManager::CRun> CComparisonManager::NewRun(QWidget* parent, Completion done) const {
  // Copies all the request needs from the manager, so the manager may be destroyed or get new
  // captions while the request is still running.
  auto run = std::make_shared<CRun>();
  run->source = m_pSource;
  run->owner = m_pOwner;
  run->parent = parent;
  run->pane = m_pPane;
  run->captions = {m_strCaption1, m_strCaption2, m_strCaption3, m_strCaption4};
  run->done = std::move(done);
  // Asked here, once, before the work starts; the work reads only the flag.
  run->imagesShown = GetImageWindowOpener() != nullptr;
  return run;
}

CCoreString CComparisonManager::GetShortCaption(const CCoreString& caption) {
  const QString text = ToQString(caption);
  // "Source - 12" has its dash at 7, which leaves "Source " and, with the trailing blank cut,
  // "Source". A caption without a dash gives an empty text.
  const qsizetype dash = text.indexOf('-');
  if (dash < 0) return {};
  QString left = text.left(dash);
  while (!left.isEmpty() && QStringLiteral(" \t\r\n").contains(left.back())) left.chop(1);
  return FromQString(left, false);
}

bool CComparisonManager::ClearPaneRequest() {
  if (m_pPane == nullptr) return false;
  // Forgets earlier wishes to reopen, so what Finish finds in the pane was asked for after this
  // request began.
  m_pPane->ClearReopenRequest();
  return true;
}

bool CComparisonManager::CompareFiles(QWidget* parent, const CCoreString& firstPath, const CCoreString& secondPath,
                                      Completion done) {
  auto request = NewRun(parent, std::move(done));
  request->reopen = false;
  // Checked before the start, so a path that cannot be compared ends the request without occupying
  // the runner.
  if (m_pOwner == nullptr || !IsRegularFile(firstPath) || !IsRegularFile(secondPath)) return EndAtOnce(request);
  // The paths are captured by value, as the caller's strings may be gone when the work runs.
  return Start(request, [firstPath, secondPath](CRun& r) {
    int32_t status = 4;
    const bool firstText = LoadFileIntoManager(firstPath, r.Text(0), &status);
    // Both files are read even if the first fails, because the choice below depends on which of
    // them are text.
    const bool secondText = LoadFileIntoManager(secondPath, r.Text(1), &status);
    const QString first = ToQString(firstPath);
    const QString second = ToQString(secondPath);
    if (firstText && secondText) {
      CTextPlan plan;
      plan.firstName = firstPath;
      plan.secondName = secondPath;
      plan.title = r.captions[0];
      r.show = ShowTwoWay(plan);
    } else if (firstText || secondText) {
      // The file that could not be read as text is named first. If only the first was read, the
      // second is at fault and the order is second, first.
      r.show = firstText ? Message(8262, {second, first}, kMbIconError) : Message(8262, {first, second}, kMbIconError);
    } else {
      const bool firstImage = LoadDiskImage(r, firstPath, 0);
      // The second image is tried only after the first was read, so firstImage being true in the
      // message branch means the second one failed.
      const bool secondImage = firstImage && LoadDiskImage(r, secondPath, 1);
      if (firstImage && secondImage) {
        CImageWindowInputs extra;
        extra.fileName = firstPath;
        extra.title = r.captions[0];
        r.show = ShowImages(EImageWindow::kTwoWay, {0, 1}, extra);
      } else {
        r.show = firstImage ? Message(8262, {second, first}, kMbIconInformation)
                            : Message(8262, {first, second}, kMbIconInformation);
      }
    }
  });
}

bool CComparisonManager::CompareWithLocalFile(QWidget* parent, CFileEntity* file, Completion done) {
  auto request = NewRun(parent, std::move(done));
  if (file == nullptr || m_pOwner == nullptr) return EndAtOnce(request);
  request->file = file;
  (void)ClearPaneRequest();
  // The entity is captured as a plain pointer, so it must stay alive until the request has
  // finished; the same holds for the files and versions of the other requests.
  return Start(request, [file](CRun& r) {
    const CCoreString path = r.source->GetWorkingPath(*file);
    // Without a working copy, or without a current version below, show stays unset: the request
    // ends with false and without a message.
    if (path.IsEmpty()) return;
    const QString name = NameOf(file);
    // Answered before anything is loaded, as an unchanged copy has no differences to show.
    if (r.source->IsLocalCopyCurrent(*file)) {
      r.show = Message(8309, {name}, kMbIconInformation);
      return;
    }
    CFileVersionEntity* version = r.source->GetCurrentVersion(*file);
    if (version == nullptr) return;
    CImageWindowInputs extra;
    extra.files[0] = file;
    extra.versions[0] = version->versionNumber;
    extra.repositoryVersions = true;
    extra.fileName = file->name;
    extra.title = file->name;
    if (version->IsText()) {
      int32_t status = 4;
      if (!LoadVersionText(r, version, 0, &status) || !LoadFileIntoManager(path, r.Text(1), &status)) {
        // The second load is skipped if the first fails, so status belongs to the side that
        // failed. Status 2 gives the same text as content that is neither text nor a readable
        // image; any other status gives the general read error.
        r.show = Message(status == 2 ? 8198 : 8797, {name}, kMbIconError);
        return;
      }
      // The second side is the file on disk, so its file stays null, its version 0 and
      // secondIsVersion false.
      CTextPlan plan;
      plan.file = file;
      plan.firstFile = file;
      plan.firstVersion = version->versionNumber;
      plan.firstIsVersion = true;
      plan.firstName = file->name;
      plan.secondName = file->name;
      plan.title = file->name;
      r.show = ShowTwoWay(plan);
    } else if (r.source->IsImage(*version) && LoadVersionImage(r, version, 0) && LoadDiskImage(r, path, 1)) {
      r.show = ShowImages(EImageWindow::kTwoWay, {0, 1}, extra);
    } else {
      r.show = Message(8198, {name}, kMbIconInformation);
    }
  });
}

bool CComparisonManager::CompareFileVersions(QWidget* parent, CFileEntity* file, CFileVersionEntity* firstVersion,
                                             CFileVersionEntity* secondVersion, Completion done) {
  auto request = NewRun(parent, std::move(done));
  // A version is not compared with itself; the test is on the pointers, not on the version
  // numbers.
  if (file == nullptr || m_pOwner == nullptr || firstVersion == nullptr || secondVersion == nullptr ||
      firstVersion == secondVersion) {
    return EndAtOnce(request);
  }
  request->file = file;
  (void)ClearPaneRequest();
  return Start(request, [file, firstVersion, secondVersion](CRun& r) {
    const QString name = NameOf(file);
    // One binary side is enough to rule out the text window. An image window needs both sides to
    // be images that load.
    if (IsBinary(firstVersion) || IsBinary(secondVersion)) {
      if (r.source->IsImage(*firstVersion) && r.source->IsImage(*secondVersion) &&
          LoadVersionImage(r, firstVersion, 0) && LoadVersionImage(r, secondVersion, 1)) {
        CImageWindowInputs extra;
        extra.files = {file, file, nullptr};
        extra.versions = {firstVersion->versionNumber, secondVersion->versionNumber, 0};
        extra.repositoryVersions = true;
        extra.fileName = file->name;
        extra.title = file->name;
        r.show = ShowImages(EImageWindow::kTwoWay, {0, 1}, extra);
      } else if (firstVersion->contentKind == secondVersion->contentKind) {
        r.show = Message(8796, {name}, kMbIconInformation);
      } else {
        r.show = BinaryVersionMessage(IsBinary(firstVersion) ? *firstVersion : *secondVersion);
      }
      return;
    }
    int32_t status = 4;
    if (!LoadVersionText(r, firstVersion, 0, &status) || !LoadVersionText(r, secondVersion, 1, &status)) {
      // One message serves both sides, since it names the file and not the version that failed.
      r.show = Message(8797, {name}, kMbIconError);
      return;
    }
    CTextPlan plan;
    plan.file = file;
    plan.firstFile = file;
    plan.secondFile = file;
    plan.firstVersion = firstVersion->versionNumber;
    plan.secondVersion = secondVersion->versionNumber;
    plan.firstIsVersion = true;
    plan.secondIsVersion = true;
    // The file may have had another name at each check-in, so each side shows the name of its own
    // time, while the title has the present one.
    plan.firstName = file->GetNameAtTime(firstVersion->checkInTime);
    plan.secondName = file->GetNameAtTime(secondVersion->checkInTime);
    plan.title = file->name;
    r.show = ShowTwoWay(plan);
  });
}

bool CComparisonManager::ShowVersion(QWidget* parent, CFileEntity* file, CFileVersionEntity* version, int32_t kind,
                                     Completion done) {
  auto request = NewRun(parent, std::move(done));
  if (file == nullptr || version == nullptr || m_pOwner == nullptr) return EndAtOnce(request);
  request->file = file;
  (void)ClearPaneRequest();
  return Start(request, [file, version, kind](CRun& r) {
    if (IsBinary(version)) {
      if (r.source->IsImage(*version) && LoadVersionImage(r, version, 0)) {
        // Only side 0 is filled; the other files stay as CImageWindowInputs sets them up.
        CImageWindowInputs extra;
        extra.files[0] = file;
        extra.versions[0] = version->versionNumber;
        extra.repositoryVersions = true;
        extra.fileName = file->name;
        extra.title = file->name;
        extra.rowKind = kind;
        r.show = ShowImages(EImageWindow::kSingle, {0}, extra);
      } else {
        r.show = BinaryVersionMessage(*version);
      }
      return;
    }
    int32_t status = 4;
    if (!LoadVersionText(r, version, 0, &status)) {
      r.show = Message(8797, {NameOf(file)}, kMbIconError);
      return;
    }
    CTextPlan plan;
    plan.file = file;
    plan.firstFile = file;
    plan.firstVersion = version->versionNumber;
    plan.firstIsVersion = true;
    plan.firstName = file->GetNameAtTime(version->checkInTime);
    plan.title = file->name;
    // ShowTwoWay is no use here, as it sets a second caption. Slot 1 was not loaded, so
    // FillTextWindow gives this window a null second text.
    r.show = [plan, kind](CRun& run) {
      CFileComparisonViewSingle window(run.Parent());
      FillTextWindow(window, run, plan);
      window.m_nSingleKind = kind;
      (void)GuiEnvironment().Prompts().RunDialog(window);
      return false;
    };
  });
}

bool CComparisonManager::CompareThreeVersions(QWidget* parent, CFileEntity* firstFile, CFileVersionEntity* firstVersion,
                                              CFileEntity* baseFile, CFileVersionEntity* baseVersion,
                                              CFileEntity* secondFile, CFileVersionEntity* secondVersion,
                                              Completion done) {
  auto request = NewRun(parent, std::move(done));
  // All three sides are required here; CompareVersions is the one that gets by without one of the
  // outer two.
  if (m_pOwner == nullptr || firstFile == nullptr || firstVersion == nullptr || baseFile == nullptr ||
      baseVersion == nullptr || secondFile == nullptr || secondVersion == nullptr) {
    return EndAtOnce(request);
  }
  // The base file stands for the whole request: it gives the title and the name in the messages.
  request->file = baseFile;
  (void)ClearPaneRequest();
  return Start(request, [=](CRun& r) {
    const std::array<CFileVersionEntity*, 3> order = {firstVersion, baseVersion, secondVersion};
    CFileVersionEntity* binary = nullptr;
    for (CFileVersionEntity* version : order) {
      // Keeps the first binary version in the order first, base, second; that is the one the
      // message describes if the images cannot be shown.
      if (binary == nullptr && IsBinary(version)) binary = version;
    }
    if (binary != nullptr) {
      bool images = true;
      for (size_t i = 0; i < order.size() && images; ++i) {
        // Image slots follow order, so the base is image 1. The loop stops at the first version
        // that is no image or does not load.
        images = r.source->IsImage(*order[i]) && LoadVersionImage(r, order[i], i);
      }
      if (images) {
        CImageWindowInputs extra;
        extra.files = {firstFile, baseFile, secondFile};
        extra.versions = {firstVersion->versionNumber, baseVersion->versionNumber, secondVersion->versionNumber};
        extra.repositoryVersions = true;
        extra.fileName = baseFile->name;
        extra.title = baseFile->name;
        r.show = ShowImages(EImageWindow::kThreeWay, {0, 1, 2}, extra);
      } else {
        r.show = BinaryVersionMessage(*binary);
      }
      return;
    }
    int32_t status = 4;
    // Here the base goes to slot 2 and the second side to slot 1, as ShowThreeWay expects.
    if (!LoadVersionText(r, firstVersion, 0, &status) || !LoadVersionText(r, secondVersion, 1, &status) ||
        !LoadVersionText(r, baseVersion, 2, &status)) {
      r.show = Message(8797, {NameOf(baseFile)}, kMbIconError);
      return;
    }
    CTextPlan plan;
    plan.file = baseFile;
    plan.firstFile = firstFile;
    plan.secondFile = secondFile;
    plan.firstVersion = firstVersion->versionNumber;
    plan.secondVersion = secondVersion->versionNumber;
    plan.firstIsVersion = true;
    plan.secondIsVersion = true;
    plan.title = baseFile->name;
    r.show = ShowThreeWay(plan, baseFile, baseVersion->versionNumber);
  });
}

bool CComparisonManager::CompareVersions(QWidget* parent, CFileEntity* firstFile, CFileVersionEntity* firstVersion,
                                         CFileEntity* baseFile, CFileVersionEntity* baseVersion,
                                         CFileEntity* secondFile, CFileVersionEntity* secondVersion, Completion done) {
  auto request = NewRun(parent, std::move(done));
  // A side counts only with both its file and its version. One of the two may be missing, but not
  // both, and the base is required.
  const bool haveFirst = firstFile != nullptr && firstVersion != nullptr;
  const bool haveSecond = secondFile != nullptr && secondVersion != nullptr;
  if (m_pOwner == nullptr || baseFile == nullptr || baseVersion == nullptr || (!haveFirst && !haveSecond)) {
    return EndAtOnce(request);
  }
  request->file = baseFile;
  (void)ClearPaneRequest();
  return Start(request, [=](CRun& r) {
    CFileVersionEntity* first = haveFirst ? firstVersion : nullptr;
    CFileVersionEntity* second = haveSecond ? secondVersion : nullptr;
    std::vector<CFileVersionEntity*> binaries;
    for (CFileVersionEntity* version : {first, baseVersion, second}) {
      // The missing side is null and has to be skipped before IsBinary, which dereferences its
      // argument.
      if (version != nullptr && IsBinary(version)) binaries.push_back(version);
    }
    if (!binaries.empty()) {
      // Not null, since the request is refused unless one side is complete. The image window takes
      // two pictures here: the base and this side.
      CFileVersionEntity* side = first != nullptr ? first : second;
      CFileEntity* sideFile = first != nullptr ? firstFile : secondFile;
      if (r.source->IsImage(*baseVersion) && r.source->IsImage(*side) && LoadVersionImage(r, baseVersion, 0) &&
          LoadVersionImage(r, side, 1)) {
        CImageWindowInputs extra;
        extra.files = {baseFile, sideFile, nullptr};
        extra.versions = {baseVersion->versionNumber, side->versionNumber, 0};
        extra.repositoryVersions = true;
        extra.fileName = baseFile->name;
        extra.title = baseFile->name;
        r.show = ShowImages(EImageWindow::kTwoWay, {0, 2}, extra);
      } else if (binaries.size() == 1) {
        r.show = BinaryVersionMessage(*binaries.front());
      } else {
        r.show = Message(8796, {NameOf(baseFile)}, kMbIconInformation);
      }
      return;
    }
    // The side left out shows a copy of the base.
    int32_t status = 4;
    const bool loaded = LoadVersionText(r, baseVersion, 2, &status) &&
                        LoadVersionText(r, first != nullptr ? first : baseVersion, 0, &status) &&
                        LoadVersionText(r, second != nullptr ? second : baseVersion, 1, &status);
    if (!loaded) {
      r.show = Message(8797, {NameOf(baseFile)}, kMbIconError);
      return;
    }
    CTextPlan plan;
    plan.file = baseFile;
    plan.title = baseFile->name;
    // A missing side takes the base's file, to match the copy of the base loaded as its text.
    plan.firstFile = haveFirst ? firstFile : baseFile;
    plan.secondFile = haveSecond ? secondFile : baseFile;
    plan.firstIsVersion = true;
    plan.secondIsVersion = true;
    if (first != nullptr) {
      plan.firstVersion = first->versionNumber;
      plan.secondVersion = baseVersion->versionNumber;
    } else {
      plan.firstVersion = baseVersion->versionNumber;
      plan.secondVersion = second->versionNumber;
    }
    r.show = ShowThreeWay(plan, baseFile, baseVersion->versionNumber);
  });
}

namespace {

struct CMergeSides {
  // Carries the arguments of a merge from the request to the work and on to the show function. It
  // is copied each time; the entities and the control file behind the pointers are not.
  CMergeControlFile* controlFile = nullptr;
  CFileEntity* sourceFile = nullptr;
  CFileVersionEntity* sourceVersion = nullptr;
  CFileEntity* baseFile = nullptr;
  CFileVersionEntity* baseVersion = nullptr;
  CFileEntity* targetFile = nullptr;
  CFileVersionEntity* targetVersion = nullptr;
  CCoreString mergedPath;
  CCoreString baseName;
  bool newFile = false;

  [[nodiscard]] bool Complete(CMainFrame* owner) const {
    // A merge needs the control file, a path for the result, a frame and at least one complete
    // side, target or source. The base may be missing.
    return controlFile != nullptr && !mergedPath.IsEmpty() && owner != nullptr &&
           ((targetFile != nullptr && targetVersion != nullptr) || (sourceFile != nullptr && sourceVersion != nullptr));
  }
  [[nodiscard]] CFileEntity* File() const {
    // The file that names the merge: the base if there is one, then the source, then the target.
    // Not null once Complete has been true, as at least one side then has a file.
    return baseFile != nullptr ? baseFile : (sourceFile != nullptr ? sourceFile : targetFile);
  }
  [[nodiscard]] int32_t Number(const CFileVersionEntity* version) const {
    // 0 stands for a side without a version.
    return version != nullptr ? version->versionNumber : 0;
  }
};

}  // namespace

bool CComparisonManager::OpenTextMerge(QWidget* parent, CMergeControlFile* controlFile, CFileEntity* sourceFile,
                                       CFileVersionEntity* sourceVersion, CFileEntity* baseFile,
                                       CFileVersionEntity* baseVersion, CFileEntity* targetFile,
                                       CFileVersionEntity* targetVersion, const CCoreString& mergedPath,
                                       const CCoreString& baseName, bool newFile, Completion done) {
  auto request = NewRun(parent, std::move(done));
  // The braces fill CMergeSides in the order of its members, so a member added or moved there has
  // to be added or moved here and in OpenImageMerge.
  const CMergeSides sides{controlFile, sourceFile,    sourceVersion, baseFile, baseVersion,
                          targetFile,  targetVersion, mergedPath,    baseName, newFile};
  if (!sides.Complete(m_pOwner)) return EndAtOnce(request);
  request->file = sides.File();
  (void)ClearPaneRequest();
  return Start(request, [sides](CRun& r) {
    int32_t status = 4;
    // Source, target and base: texts 0, 1 and 2.
    const std::array<CFileVersionEntity*, 3> versions = {sides.sourceVersion, sides.targetVersion, sides.baseVersion};
    for (size_t i = 0; i < versions.size(); ++i) {
      // A side without a version is passed over and its slot stays null, which the window receives
      // as a null text.
      if (versions[i] != nullptr && !LoadVersionText(r, versions[i], i, &status)) {
        r.show = Message(8797, {NameOf(r.file)}, kMbIconError);
        return;
      }
    }
    // The merged text is opened for editing, so it has its own manager type and not one of the
    // read-only slots.
    r.merged = std::make_unique<CTextFileManager>();
    const TextFileReadResult read = r.merged->Open(sides.mergedPath);
    // A result file without text is accepted as well, so a merge can start from it.
    if (read != TextFileReadResult::kOk && read != TextFileReadResult::kNoText) {
      r.show = Message(8798, {ToQString(sides.mergedPath)}, kMbIconError);
      return;
    }
    r.show = [sides](CRun& run) {
      CFileMergeView window(run.Parent());
      CTextPlan plan;
      plan.file = run.file;
      // The window's first side is the source and its second the target, matching texts 0 and 1.
      plan.firstFile = sides.sourceFile;
      plan.secondFile = sides.targetFile;
      plan.firstVersion = sides.Number(sides.sourceVersion);
      plan.secondVersion = sides.Number(sides.targetVersion);
      plan.firstIsVersion = true;
      plan.secondIsVersion = true;
      plan.title = run.file->name;
      FillTextWindow(window, run, plan);
      window.m_pBaseText = run.texts[2].get();
      window.m_pBaseFile = sides.baseFile;
      window.m_nBaseVersion = sides.Number(sides.baseVersion);
      // As in ShowThreeWay, the captions run source, base, target, so the base in text slot 2
      // takes caption 1 and the target caption 2. Caption 3 is for the merge pane.
      window.SetBaseCaption(run.captions[1]);
      window.SetSecondCaption(run.captions[2]);
      window.SetMergePaneCaption(run.captions[3]);
      window.SetBaseName(sides.baseName);
      // The saver records the merged text against the file's ids.
      window.m_nMergedOriginId = run.file->GetOriginId();
      window.m_nMergedFileId = run.file->GetEntityId();
      // Only lent to the window; the run owns the merged text and Finish frees it after the window
      // has closed.
      window.m_pMergedText = run.merged.get();
      window.m_pControlFile = sides.controlFile;
      window.m_strMergedPath = sides.mergedPath;
      window.m_bNewFile = sides.newFile;
      (void)GuiEnvironment().Prompts().RunDialog(window);
      // True says that the merge window was shown, not that the merge was saved or completed.
      // After a load error the message's show function gives false instead.
      return true;
    };
  });
}

bool CComparisonManager::OpenImageMerge(QWidget* parent, CMergeControlFile* controlFile, CFileEntity* sourceFile,
                                        CFileVersionEntity* sourceVersion, CFileEntity* baseFile,
                                        CFileVersionEntity* baseVersion, CFileEntity* targetFile,
                                        CFileVersionEntity* targetVersion, const CCoreString& mergedPath,
                                        const CCoreString& baseName, bool newFile, Completion done) {
  auto request = NewRun(parent, std::move(done));
  const CMergeSides sides{controlFile, sourceFile,    sourceVersion, baseFile, baseVersion,
                          targetFile,  targetVersion, mergedPath,    baseName, newFile};
  if (!sides.Complete(m_pOwner)) return EndAtOnce(request);
  request->file = sides.File();
  (void)ClearPaneRequest();
  return Start(request, [sides](CRun& r) {
    // Source, base and target: images 0, 1 and 2; the merged result 3.
    const std::array<CFileVersionEntity*, 3> versions = {sides.sourceVersion, sides.baseVersion, sides.targetVersion};
    for (size_t i = 0; i < versions.size(); ++i) {
      // Without an image window LoadVersionImage fails for the first version present, so the
      // request ends here with the same message as an image that cannot be read.
      if (versions[i] != nullptr && !LoadVersionImage(r, versions[i], i)) {
        r.show = Message(8797, {NameOf(r.file)}, kMbIconError);
        return;
      }
    }
    // The merged result is read from disk and, unlike the sides, must be present.
    if (!LoadDiskImage(r, sides.mergedPath, 3)) {
      r.show = Message(8798, {ToQString(sides.mergedPath)}, kMbIconError);
      return;
    }
    r.show = [sides](CRun& run) {
      CImageWindowOpener* opener = GetImageWindowOpener();
      // The opener may have gone since the request began; nothing is shown then and the result is
      // false.
      if (opener == nullptr) return false;
      CImageWindowInputs inputs;
      inputs.owner = run.owner;
      inputs.pane = run.pane;
      // Captions and images have the same order here, source, base, target, so no slot list is
      // needed as in ShowImages.
      inputs.captions = run.captions;
      for (size_t i = 0; i < 3; ++i) {
        inputs.shortCaptions[i] = GetShortCaption(run.captions[i]);
        // A side without a version has no image and passes null.
        inputs.images[i] = run.images[i].get();
      }
      inputs.files = {sides.sourceFile, sides.baseFile, sides.targetFile};
      inputs.versions = {sides.Number(sides.sourceVersion), sides.Number(sides.baseVersion),
                         sides.Number(sides.targetVersion)};
      inputs.repositoryVersions = true;
      inputs.fileName = run.file->name;
      inputs.title = run.file->name;
      // The merged image is not one of the three sides and goes along as an argument of its own,
      // still owned by the run.
      opener->RunMerge(run.Parent(), inputs, sides.controlFile, run.images[3].get(), sides.mergedPath, sides.newFile);
      return true;
    };
  });
}

// --- the frame's launcher ---------------------------------------------------------------

std::unique_ptr<CComparisonManager> CComparisonManager::ForRequest(const CComparisonRequest& request) const {
  // The new manager lasts only for the launcher's single statement. That is enough, since NewRun
  // copies the owner, pane, captions and source into the run before the launcher returns.
  auto manager = std::make_unique<CComparisonManager>(m_pSource);
  // The frame is found from the request's widget; if no parent of it is a main frame, the call
  // ends at once with false and the completion is still called.
  manager->m_pOwner = FrameOf(request.owner);
  manager->m_pPane = request.pane;
  manager->SetCaption1(request.titles[0]);
  manager->SetCaption2(request.titles[1]);
  manager->SetCaption3(request.titles[2]);
  manager->SetCaption4(request.titles[3]);
  return manager;
}

bool CComparisonManager::CompareDiskFiles(const CComparisonRequest& request, const CCoreString& left,
                                          const CCoreString& right) {
  // The returned value says only whether the request was started; its outcome comes through the
  // completion. This holds for all the launchers below.
  return ForRequest(request)->CompareFiles(request.owner, left, right, request.completion);
}

bool CComparisonManager::CompareWithWorkingCopy(const CComparisonRequest& request, CFileEntity* file) {
  return ForRequest(request)->CompareWithLocalFile(request.owner, file, request.completion);
}

bool CComparisonManager::CompareThreeVersions(const CComparisonRequest& request, CFileEntity* file1,
                                              CFileVersionEntity* version1, CFileEntity* file2,
                                              CFileVersionEntity* version2, CFileEntity* file3,
                                              CFileVersionEntity* version3) {
  return ForRequest(request)->CompareThreeVersions(request.owner, file1, version1, file2, version2, file3, version3,
                                                   request.completion);
}

bool CComparisonManager::CompareTwoVersions(const CComparisonRequest& request, CFileEntity* file,
                                            CFileVersionEntity* older, CFileVersionEntity* newer) {
  // The older version becomes the first side and the newer one the second.
  return ForRequest(request)->CompareFileVersions(request.owner, file, older, newer, request.completion);
}

bool CComparisonManager::ViewSingleVersion(const CComparisonRequest& request, CFileEntity* file,
                                           CFileVersionEntity* version, int32_t number) {
  return ForRequest(request)->ShowVersion(request.owner, file, version, number, request.completion);
}

bool CComparisonManager::CompareMergeVersions(const CComparisonRequest& request, CFileEntity* file1,
                                              CFileVersionEntity* version1, CFileEntity* file2,
                                              CFileVersionEntity* version2, CFileEntity* file3,
                                              CFileVersionEntity* version3) {
  // The second file and version are the base here, as in CompareThreeVersions, but either outer
  // side may be null.
  return ForRequest(request)->CompareVersions(request.owner, file1, version1, file2, version2, file3, version3,
                                              request.completion);
}

bool CComparisonManager::MergeTwoWay(const CComparisonRequest& request, CMergeDataEntity* merge, CFileEntity* fileA,
                                     CFileVersionEntity* versionA, CFileEntity* fileB, CFileVersionEntity* versionB,
                                     CFileEntity* fileC, CFileVersionEntity* versionC, CCoreString& mergedPath,
                                     const CCoreString& baseTitle, int32_t number) {
  // Opens the text merge with all three sides: A is the source, B the base and C the target. A
  // null merge gives a null control file, which Complete refuses. The control file is part of the
  // merge entity, so that entity must outlive the request. Any number but 0 marks the result as a
  // new file.
  return ForRequest(request)->OpenTextMerge(request.owner, merge != nullptr ? &merge->controlFile : nullptr, fileA,
                                            versionA, fileB, versionB, fileC, versionC, mergedPath, baseTitle,
                                            number != 0, request.completion);
}

bool CComparisonManager::MergeThreeWay(const CComparisonRequest& request, CMergeDataEntity* merge, CFileEntity* fileA,
                                       CFileVersionEntity* versionA, CFileEntity* fileB, CFileVersionEntity* versionB,
                                       CFileEntity* fileC, CFileVersionEntity* versionC, CCoreString& mergedPath,
                                       const CCoreString& baseTitle, int32_t number) {
  // Differs from MergeTwoWay in the kind of content, images instead of text, and not in the number
  // of sides; the arguments map in the same way.
  return ForRequest(request)->OpenImageMerge(request.owner, merge != nullptr ? &merge->controlFile : nullptr, fileA,
                                             versionA, fileB, versionB, fileC, versionC, mergedPath, baseTitle,
                                             number != 0, request.completion);
}
