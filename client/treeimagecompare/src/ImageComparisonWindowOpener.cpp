/*
 * Opens the image comparison windows and builds their popup menus. Each Run method creates its
 * window on the stack, fills it from one CImageWindowInputs, attaches the pane and then runs it as
 * a dialog, so the setters must come before Run. A pane that is not an image pane is wrapped in an
 * adapter that lives as long as the Run method. The side arrays run first, base, second for three
 * images and first, second for two, which is why the index of the second side is passed to Fill.
 * InstallImageComparisonWindows registers the menus and then the one shared opener.
 */
#include "client/treeimagecompare/ImageComparisonWindowOpener.h"

#include <memory>

#include "client/data/FileEntity.h"
#include "client/treeimagecompare/ImageComparisonPane.h"
#include "client/treeimagecompare/ImageComparisonViewSingle.h"
#include "client/treeimagecompare/ImageComparisonViewThreeWay.h"
#include "client/treeimagecompare/ImageComparisonViewTwoWay.h"
#include "client/treeimagecompare/ImageMergeView.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

using V = CImageComparisonViewBase;

// The pane the window asks, kept for the length of its run.
class CPaneForWindow {
 public:
  // A pane that already is an image pane is used as it is; another kind is wrapped in an adapter,
  // which gets the base caption. A null pane leaves Get() returning null.
  CPaneForWindow(CComparisonCallingPane* pane, const CCoreString& baseCaption) {
    if (pane == nullptr) return;
    m_pane = dynamic_cast<CImageComparisonPane*>(pane);
    if (m_pane == nullptr) {
      m_adapter = std::make_unique<CImageComparisonPaneAdapter>(*pane, baseCaption);
      m_pane = m_adapter.get();
    }
  }
  [[nodiscard]] CImageComparisonPane* Get() const { return m_pane; }

 private:
  // Owns the adapter only when one was needed. m_pane points either here or at the caller's pane,
  // so it must not outlive this object.
  std::unique_ptr<CImageComparisonPaneAdapter> m_adapter;
  CImageComparisonPane* m_pane = nullptr;
};

// The dialog's result is dropped on purpose: callers get nothing back from the window through this
// path.
void Run(CImageComparisonViewBase& window) { (void)GuiEnvironment().Prompts().RunDialog(window); }

}  // namespace

// Copies the inputs that the window kinds share. Index 0 is always the first side, while second
// picks the other one: 0 for the single window, 1 for two-way, 2 for three-way and merge, where
// index 1 holds the base.
void CImageComparisonWindowOpener::Fill(CImageComparisonViewBase& window, const CImageWindowInputs& inputs,
                                        size_t second) {
  window.SetMainFrame(inputs.owner);
  window.SetCaption1(inputs.captions[0]);
  window.SetCaption2(inputs.captions[second]);
  window.SetLabel1(inputs.shortCaptions[0]);
  window.SetLabel2(inputs.shortCaptions[second]);
  window.SetImage1(inputs.images[0]);
  window.SetImage2(inputs.images[second]);
  window.SetTitleFile(inputs.files[0]);
  window.SetFile(inputs.files[0]);
  window.SetSecondFile(inputs.files[second]);
  window.SetFirstVersion(inputs.versions[0]);
  window.SetSecondVersion(inputs.versions[second]);
  window.SetVersionsShown(inputs.repositoryVersions);
  window.SetTitle(inputs.title);
}

// The inputs of a three-way window and of the merge window.
static void FillThreeWay(CImageComparisonViewThreeWay& window, const CImageWindowInputs& inputs,
                  CImageComparisonPane* pane) {
  // Index 2 skips over the base, which is then set on its own from index 1 below.
  CImageComparisonWindowOpener::Fill(window, inputs, 2);
  window.SetPane(pane);
  window.SetBaseImage(inputs.images[1]);
  window.SetBaseFile(inputs.files[1]);
  window.SetBaseVersion(inputs.versions[1]);
  window.SetBaseCaption(inputs.captions[1]);
  window.SetBaseLabel(inputs.shortCaptions[1]);
}

void CImageComparisonWindowOpener::RunSingle(QWidget* parent, const CImageWindowInputs& inputs) {
  CImageComparisonViewSingle window(parent);
  const CPaneForWindow pane(inputs.pane, CCoreString());
  // Passing 0 puts the only image on both sides, so the second side has to be emptied again by the
  // calls that follow. Moving them before Fill would undo them.
  Fill(window, inputs, 0);
  window.SetImage2(nullptr);
  window.SetCaption2(CCoreString());
  window.SetLabel2(CCoreString());
  window.SetSecondFile(nullptr);
  window.SetSecondVersion(0);
  window.SetPane(pane.Get());
  window.SetRowKind(inputs.rowKind);
  Run(window);
}

void CImageComparisonWindowOpener::RunTwoWay(QWidget* parent, const CImageWindowInputs& inputs) {
  CImageComparisonViewTwoWay window(parent);
  // Declared in this scope so that a wrapping adapter is still alive while the dialog runs. There
  // is no base here, hence the empty caption.
  const CPaneForWindow pane(inputs.pane, CCoreString());
  Fill(window, inputs, 1);
  window.SetPane(pane.Get());
  Run(window);
}

void CImageComparisonWindowOpener::RunThreeWay(QWidget* parent, const CImageWindowInputs& inputs) {
  // Sides run first, base, second.
  CImageComparisonViewThreeWay window(parent);
  // The adapter needs the base's caption, which is at index 1 as in FillThreeWay.
  const CPaneForWindow pane(inputs.pane, inputs.captions[1]);
  FillThreeWay(window, inputs, pane.Get());
  Run(window);
}

// Sets up the merge window like a three-way window and then adds the output: the merged image, its
// control file and its path. It reads captions[3], so the inputs must carry a fourth caption for
// the merge pane.
void CImageComparisonWindowOpener::RunMerge(QWidget* parent, const CImageWindowInputs& inputs,
                                            CMergeControlFile* controlFile, CCoreImage* merged,
                                            const CCoreString& mergedPath, bool newFile) {
  CImageMergeView window(parent);
  const CPaneForWindow pane(inputs.pane, inputs.captions[1]);
  FillThreeWay(window, inputs, pane.Get());
  window.SetMergedImage(merged);
  window.SetControlFile(controlFile);
  window.SetMergedFile(mergedPath);
  window.SetNewFile(newFile);
  window.SetMergePaneCaption(inputs.captions[3]);
  // The merged file's entry is found by the base's ids (else a side's).
  for (CFileEntity* file : {inputs.files[1], inputs.files[0], inputs.files[2]}) {
    // The first entry that is not null wins. With no base but a first side, the first side's ids
    // are used; with three nulls the ids are not set at all.
    if (file != nullptr) {
      window.SetMergedFileIds(file->GetOriginId(), file->GetEntityId());
      break;
    }
  }
  Run(window);
}

void RegisterImageComparisonMenus() {
  using M = CMenuItem;
  const std::vector<M> zoom{M::Command(V::kCommandZoomIn, QStringLiteral("Zoom &In")),
                            M::Command(V::kCommandZoomOut, QStringLiteral("Zoom &Out")), M::Separator(),
                            M::Command(V::kCommandZoomExtents, QStringLiteral("Zoom &Extents")),
                            M::Command(V::kCommandZoomMax, QStringLiteral("Zoom &Max")), M::Separator(),
                            M::Command(V::kCommandFitScreen, QStringLiteral("&Fit to Screen"))};
  std::vector<M> single = zoom;
  // Builds the menu for two or three images around the same zoom block. The three-way form adds
  // two entries, the conflicts view and Show Base. It holds zoom by reference, so it may only be
  // called while this function runs.
  const auto modes = [&zoom](bool threeWay) {
    std::vector<M> items{M::Command(V::kCommandComposite, QStringLiteral("&Composite View")),
                         M::Command(V::kCommandImagesOnly, QStringLiteral("&Images Only View")),
                         M::Command(V::kCommandChangesOnly, QStringLiteral("C&hanges Only View"))};
    if (threeWay) items.push_back(M::Command(V::kCommandConflictsOnly, QStringLiteral("Co&nflicts Only View")));
    items.push_back(M::Separator());
    items.insert(items.end(), zoom.begin(), zoom.end());
    items.push_back(M::Separator());
    items.push_back(M::Command(V::kCommandShowSource, QStringLiteral("Show &Source")));
    if (threeWay) items.push_back(M::Command(V::kCommandShowBase, QStringLiteral("Show &Base")));
    items.push_back(M::Command(V::kCommandShowTarget, QStringLiteral("Show &Target")));
    return items;
  };
  // The menus share 7028 and differ in the second number, 26 to 29, so a new menu needs a number
  // of its own.
  CCommandResources::RegisterSubMenu(7028, 26, M::SubMenu(QStringLiteral("ImageComparisonViewSinglePopup"), single));
  CCommandResources::RegisterSubMenu(7028, 27,
                                     M::SubMenu(QStringLiteral("ImageComparisonViewTwoWayPopup"), modes(false)));
  CCommandResources::RegisterSubMenu(7028, 28,
                                     M::SubMenu(QStringLiteral("ImageComparisonViewThreeWayPopup"), modes(true)));
  // The merge menu is the three-way menu with its own commands appended, so a change to the shared
  // entries reaches both.
  std::vector<M> merge = modes(true);
  merge.push_back(M::Separator());
  merge.push_back(M::Command(CImageMergeView::kCommandToggleSourcePane, QStringLiteral("Toggle Source &Pane")));
  merge.push_back(M::Command(CImageMergeView::kCommandSave, QStringLiteral("&Save\tCtrl+S")));
  CCommandResources::RegisterSubMenu(7028, 29, M::SubMenu(QStringLiteral("ImageMergeViewPopup"), merge));
}

void InstallImageComparisonWindows() {
  // Static because SetImageWindowOpener is given its address, which must stay valid after this
  // function returns.
  static CImageComparisonWindowOpener s_opener;
  RegisterImageComparisonMenus();
  SetImageWindowOpener(&s_opener);
}
