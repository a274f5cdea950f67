/*
 * Describes the browser's picture strips and draws their cells in code. Table() holds the strip
 * numbers, cell sizes and cells, and RegisterBrowserPictures hands it to CThemePictures together
 * with DrawStateCell as the drawing callback. DrawStateCell tries the toolbar strips first, then
 * the file states, then the project tree, and falls back to a plain square. The pictures come from
 * the icon theme through ThemePixmap or RenderIcon, with a drawn substitute where the theme has
 * none. The icon arrays and the table share their cell count constants, so the position of a name
 * in an array is its cell number in the strip.
 */
#include "client/browser/BrowserPictures.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <array>
#include <span>
#include <vector>

namespace {

// What one even cell of the tree's strip shows: a base icon, an emblem at
// the bottom right and an emblem at the top left (null: none).
struct CStateCell {
  const char* base;
  const char* emblem;
  const char* flag;
};

constexpr const char* kChecked = "emblem-checked";
constexpr const char* kLocked = "emblem-locked";
constexpr const char* kImportant = "emblem-important";

// By even cell index / 2.
constexpr std::array<CStateCell, 31> kStateCells = {{
    {"vcs-merge", nullptr, nullptr},              // 0
    {"vcs-commit", nullptr, nullptr},             // 2
    {"folder", nullptr, nullptr},                 // 4
    {"folder-blue", nullptr, nullptr},            // 6
    {"folder-green", nullptr, nullptr},           // 8
    {"folder-grey", nullptr, nullptr},            // 10
    {"folder", kChecked, nullptr},                // 12
    {"folder-blue", kChecked, nullptr},           // 14
    {"folder-green", kChecked, nullptr},          // 16
    {"folder-grey", kChecked, nullptr},           // 18
    {"folder-blue", nullptr, kImportant},         // 20
    {"folder-green", nullptr, kImportant},        // 22
    {"folder-grey", nullptr, kImportant},         // 24
    {"folder-blue", kChecked, kImportant},        // 26
    {"folder-green", kChecked, kImportant},       // 28
    {"folder-grey", kChecked, kImportant},        // 30
    {"folder", kLocked, nullptr},                 // 32
    {"folder-blue", kLocked, nullptr},            // 34
    {"folder-green", kLocked, nullptr},           // 36
    {"folder-grey", kLocked, nullptr},            // 38
    {"folder-blue", kLocked, kImportant},         // 40
    {"folder-green", kLocked, kImportant},        // 42
    {"folder-grey", kLocked, kImportant},         // 44
    {"folder-orange", nullptr, nullptr},          // 46
    {"folder-orange", kChecked, nullptr},         // 48
    {"folder-orange", nullptr, kImportant},       // 50
    {"folder-orange", kChecked, kImportant},      // 52
    {"server-database", nullptr, nullptr},        // 54
    {"server-database", kChecked, nullptr},       // 56
    {"server-database", kLocked, nullptr},        // 58
    {"network-server-database", "emblem-unavailable", nullptr},  // 60
}};

// Tree emblems are 9 pixels square. In a 16 pixel cell the bottom right one covers pixels 7 to 15
// and the top left one pixels 0 to 8 on both axes, so they overlap in a patch of 2 by 2 pixels,
// where the flag, drawn last, is on top.
constexpr int kEmblemSize = 9;

// Used both by the table's first two file state cells and by DrawFileStateCell, so that the two
// routes show the same document.
constexpr const char* kDocumentIcon = "text-x-generic";
constexpr int kFileEmblemSize = 10;
// The emblem of each file state cell from 2 on, and the colour drawn where
// the theme lacks it, so that the states still differ.
constexpr std::array<const char*, kFileStateCells> kFileEmblems = {
    nullptr, nullptr, "emblem-checked", "emblem-locked", "emblem-warning", "vcs-update-required", "emblem-question"};
// Written as 0xAARRGGBB. The two zeros only keep the index equal to the cell number:
// DrawFileStateCell returns before it reads either array for cells 0 and 1.
constexpr std::array<QRgb, kFileStateCells> kFileEmblemColours = {0, 0, 0xFF2E9E3E, 0xFF3060C0, 0xFFE0A000,
                                                                  0xFF8040C0, 0xFFD02020};

// The file history toolbar in button order: 6101, 6100, 6104, 6103, 6102, 9.
constexpr std::array<const char*, kFileHistoryToolBarCells> kFileHistoryToolBarIcons = {
    "vcs-pull", "vcs-diff", "document-preview", "view-filter", "document-properties", "help-contents"};

// The project history toolbar in button order: 6174, 6173, 6171, 6172, 6175, 9.
constexpr std::array<const char*, kProjectHistoryToolBarCells> kProjectHistoryToolBarIcons = {
    "vcs-pull", "vcs-diff", "vcs-branch", "edit-delete", "documentinfo", "help-contents"};
// The projects-and-files toolbar in button order: 6056, 6000, 6008, 6184,
// 6057, 6055, 6054, 6111, 6043, 6042, 6200, 6044, 6201, 6190, 6051, 6187,
// 6197, 6183, 6052, 6202, 6115, 6116, 6117, 6192, 6112, 6188, 6189, 6166,
// 6165, 6110, 6109, 6105, 6063, 9.
constexpr std::array<const char*, kProjectFilesToolBarCells> kProjectFilesToolBarIcons = {
    "folder-new",         "list-add",          "folder-add",         "document-open-folder", "folder-activities",
    "tag-new",            "tag-recents",       "vcs-pull",           "document-edit",        "vcs-push",
    "edit-undo",          "document-edit-sign", "document-revert",   "view-history",         "vcs-diff",
    "vcs-branch",         "vcs-merge",         "media-playback-start", "dialog-ok-apply",    "edit-undo-history",
    "view-hidden",        "hide_table_row",    "edit-select-invert", "view-visible",         "go-up",
    "document-swap",      "view-calendar-list", "transform-move",    "edit-cut",             "edit-find",
    "system-search",      "edit-find-replace", "view-split-left-right", "help-contents"};

// Makes cells that name no icon, one per button or state; DrawStateCell knows how to draw them.
std::vector<CThemePictureCell> DrawnCells(int count) { return std::vector<CThemePictureCell>(static_cast<size_t>(count)); }

// Built on the first call and kept for the rest of the run, so the reference, and the span that
// BrowserPictureTable makes of it, stay valid. Being local to the function, the table does not
// depend on the initialisation order of other source files.
const std::vector<CThemePicture>& Table() {
  static const std::vector<CThemePicture> table = {
      {kPictureAddNewNormal, 20, DrawnCells(kAddNewCells)},
      {kPictureAddNewHot, 20, DrawnCells(kAddNewCells)},
      {kPictureAddNewDisabled, 20, DrawnCells(kAddNewCells)},
      {kPictureStatusSearchNormal, 20, DrawnCells(kStatusSearchCells)},
      {kPictureStatusSearchHot, 20, DrawnCells(kStatusSearchCells)},
      {kPictureStatusSearchDisabled, 20, DrawnCells(kStatusSearchCells)},
      {kPictureProjectHistoryToolBarNormal, 20, DrawnCells(kProjectHistoryToolBarCells)},
      {kPictureProjectHistoryToolBarHot, 20, DrawnCells(kProjectHistoryToolBarCells)},
      {kPictureProjectHistoryToolBarDisabled, 20, DrawnCells(kProjectHistoryToolBarCells)},
      {kPictureShowProjectNormal, kShowProjectCellSize, DrawnCells(kShowProjectCells)},
      {kPictureShowProjectHot, kShowProjectCellSize, DrawnCells(kShowProjectCells)},
      {kPictureShowProjectDisabled, kShowProjectCellSize, DrawnCells(kShowProjectCells)},
      {kPictureProjectTree, 16, DrawnCells(kPictureProjectTreeCells)},
      {kPictureTimeButton, 16, {{"view-calendar-day"}}},
      {kPictureFileStates, 16, {{kDocumentIcon}, {kDocumentIcon}, {}, {}, {}, {}, {}}},
      {kPictureHistoryRows, 16, {{"vcs-commit"}, {"tag"}}},
      {kPictureFileHistoryToolBarNormal, 20, DrawnCells(kFileHistoryToolBarCells)},
      {kPictureFileHistoryToolBarHot, 20, DrawnCells(kFileHistoryToolBarCells)},
      {kPictureFileHistoryToolBarDisabled, 20, DrawnCells(kFileHistoryToolBarCells)},
      {kPictureProjectFilesToolBarNormal, 20, DrawnCells(kProjectFilesToolBarCells)},
      {kPictureProjectFilesToolBarHot, 20, DrawnCells(kProjectFilesToolBarCells)},
      {kPictureProjectFilesToolBarDisabled, 20, DrawnCells(kProjectFilesToolBarCells)},
  };
  return table;
}

// Gives a null pixmap when the theme has no such icon, so a caller must test for that and draw its
// own substitute. The mode selects the normal, active, disabled or selected look, which lets one
// icon name serve several strips.
QPixmap ThemePixmap(const char* name, int size, QIcon::Mode mode) {
  const int sizes[] = {size};
  const QIcon icon = CThemePictures::Icon(QString::fromLatin1(name), sizes);
  return icon.isNull() ? QPixmap() : icon.pixmap(QSize(size, size), mode);
}

// A plain square for a base the installed theme lacks.
void DrawMissing(QPainter& painter, const QRect& rect) {
  // In a 16 pixel cell the fill covers pixels 2 to 12, and the one pixel pen puts the right and
  // bottom edges at 13, which leaves an even margin of 2 pixels on each side.
  const QRect box = rect.adjusted(2, 2, -3, -3);
  painter.fillRect(box, QColor(214, 225, 240));
  painter.setPen(QColor(60, 90, 140));
  painter.drawRect(box);
}

// Paints the document first and the state's emblem over its bottom right corner. The icon size is
// taken from the width alone, so the cell is expected to be square.
void DrawFileStateCell(QPainter& painter, int cell, const QRect& rect) {
  const QImage document = CThemePictures::RenderIcon(QString::fromLatin1(kDocumentIcon), rect.width());
  if (document.isNull()) {
    DrawMissing(painter, rect);
  } else {
    painter.drawImage(rect.topLeft(), document);
  }
  // Cells 0 and 1 are the bare document. The upper test also keeps the index inside the two emblem
  // arrays.
  if (cell < 2 || cell >= kFileStateCells) return;
  // QRect::right() is the last pixel inside, hence the + 1. In a 16 pixel cell starting at 0 this
  // gives 15 + 1 - 10 = 6, so the emblem covers pixels 6 to 15.
  const QRect corner(rect.right() + 1 - kFileEmblemSize, rect.bottom() + 1 - kFileEmblemSize, kFileEmblemSize,
                     kFileEmblemSize);
  const QImage emblem =
      CThemePictures::RenderIcon(QString::fromLatin1(kFileEmblems[static_cast<size_t>(cell)]), kFileEmblemSize);
  if (!emblem.isNull()) {
    painter.drawImage(corner.topLeft(), emblem);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kFileEmblemColours[static_cast<size_t>(cell)]));
  painter.drawEllipse(corner.adjusted(0, 0, -1, -1));
}

// The toolbars' strips: the same icons in the normal, active (hot) and
// disabled modes.
struct CToolBarStrips {
  int normal;
  int hot;
  int disabled;
  // One icon list serves the three strips, and its length is the bound for the cell index in
  // DrawToolBarCell.
  std::span<const char* const> icons;
};
// std::array rejects surplus names at compile time but fills missing ones with null, so a raised
// cell count needs its new icon name here as well.
constexpr std::array<const char*, kShowProjectCells> kShowProjectIcons = {"view-visible", "edit-select-all",
                                                                          "edit-clear-all"};
constexpr std::array<const char*, kAddNewCells> kAddNewIcons = {"edit-find", "process-stop", "list-add",
                                                                 "help-contents"};
// The file status search toolbar in button order: 6107, 6106, 9.
constexpr std::array<const char*, kStatusSearchCells> kStatusSearchIcons = {"edit-find", "process-stop",
                                                                            "help-contents"};
// A new toolbar needs a row here besides its three rows in Table(). Without it DrawToolBarCell
// does not know the numbers, and DrawStateCell draws plain squares. The spans point at arrays with
// static storage, so they stay valid.
constexpr std::array<CToolBarStrips, 6> kToolBarStrips = {{
    {kPictureAddNewNormal, kPictureAddNewHot, kPictureAddNewDisabled, kAddNewIcons},
    {kPictureStatusSearchNormal, kPictureStatusSearchHot, kPictureStatusSearchDisabled, kStatusSearchIcons},
    {kPictureProjectHistoryToolBarNormal, kPictureProjectHistoryToolBarHot, kPictureProjectHistoryToolBarDisabled,
     kProjectHistoryToolBarIcons},
    {kPictureShowProjectNormal, kPictureShowProjectHot, kPictureShowProjectDisabled, kShowProjectIcons},
    {kPictureFileHistoryToolBarNormal, kPictureFileHistoryToolBarHot, kPictureFileHistoryToolBarDisabled,
     kFileHistoryToolBarIcons},
    {kPictureProjectFilesToolBarNormal, kPictureProjectFilesToolBarHot, kPictureProjectFilesToolBarDisabled,
     kProjectFilesToolBarIcons},
}};

// One toolbar icon in the mode of its strip; false for a cell of no
// toolbar strip.
bool DrawToolBarCell(QPainter& painter, int number, int cell, const QRect& rect) {
  // The picture number finds the strip and the cell finds the icon: kPictureAddNewHot with cell 1
  // is process-stop in Active mode. A cell outside the strip's icons counts as no match, which
  // leaves the fallback to the caller.
  for (const CToolBarStrips& strips : kToolBarStrips) {
    if ((number != strips.normal && number != strips.hot && number != strips.disabled) || cell < 0 ||
        static_cast<size_t>(cell) >= strips.icons.size()) {
      continue;
    }
    const QIcon::Mode mode = number == strips.hot        ? QIcon::Active
                             : number == strips.disabled ? QIcon::Disabled
                                                         : QIcon::Normal;
    const QPixmap picture = ThemePixmap(strips.icons[static_cast<size_t>(cell)], rect.width(), mode);
    if (picture.isNull()) {
      DrawMissing(painter, rect);
    } else {
      painter.drawPixmap(rect.topLeft(), picture);
    }
    // A missing icon counts as handled too, since the square is already drawn; true tells
    // DrawStateCell to draw nothing more.
    return true;
  }
  return false;
}

// The drawing callback given to CThemePictures::Register. Toolbar and file state cells are
// finished early, and what follows the number test is for the project tree alone.
void DrawStateCell(QPainter& painter, int number, int cell, const QRect& rect) {
  if (DrawToolBarCell(painter, number, cell, rect)) {
    return;
  }
  if (number == kPictureFileStates) {
    DrawFileStateCell(painter, cell, rect);
    return;
  }
  if (number != kPictureProjectTree) {
    DrawMissing(painter, rect);
    return;
  }
  // Two neighbouring cells share one row: 12 and 13 both give index 6, the checked folder, and the
  // odd one is its selected form. The index is not checked here, so cell must lie between 0 and
  // 61.
  const CStateCell& state = kStateCells[static_cast<size_t>(cell / 2)];
  // 60 has no selected partner; every other odd cell is its neighbour
  // selected.
  const QIcon::Mode mode = cell % 2 == 1 ? QIcon::Selected : QIcon::Normal;
  const QPixmap base = ThemePixmap(state.base, rect.width(), mode);
  if (base.isNull()) {
    DrawMissing(painter, rect);
  } else {
    painter.drawPixmap(rect.topLeft(), base);
    if (mode == QIcon::Selected) {
      // Themes whose selected mode equals the normal one still show the
      // selection.
      painter.save();
      // SourceAtop paints only where the icon already has pixels and keeps their alpha, so the
      // tint follows the icon's shape and the rest of the cell stays transparent. The restore
      // afterwards matters for the emblems, which would otherwise be clipped to that shape too.
      painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      painter.fillRect(rect, QColor(48, 140, 198, 80));
      painter.restore();
    }
  }
  // Draws one emblem after the selection tint, so that it keeps its own colours. A null name means
  // none, while a name the theme lacks becomes a red square, which keeps the state visible.
  const auto emblem = [&](const char* name, const QPoint& at) {
    if (name == nullptr) return;
    const QPixmap picture = ThemePixmap(name, kEmblemSize, QIcon::Normal);
    if (!picture.isNull()) {
      painter.drawPixmap(at, picture);
    } else {
      painter.fillRect(QRect(at, QSize(kEmblemSize, kEmblemSize)), QColor(200, 40, 40));
    }
  };
  emblem(state.emblem, rect.bottomRight() - QPoint(kEmblemSize - 1, kEmblemSize - 1));
  emblem(state.flag, rect.topLeft());
}

// Set before the table is registered and not cleared again in this code, so the registration runs
// once.
bool s_registered = false;

}  // namespace

std::span<const CThemePicture> BrowserPictureTable() { return Table(); }

// The first call returns what Register reports and later ones return 0, so a 0 can simply mean
// that the pictures were registered before.
int RegisterBrowserPictures() {
  if (s_registered) return 0;
  s_registered = true;
  return CThemePictures::Register(Table(), DrawStateCell);
}
