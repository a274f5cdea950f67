/*
 * Builds the table of picture strips for the administrator's commands, trees and toolbars from
 * theme icon names, and registers it together with a fallback painter. A cell's position in its
 * strip is its picture index, so the order of the name arrays matters. An empty name is
 * deliberate: it leads to DrawMissingCell, which draws a related icon in grey, or a plain tile if
 * that fails.
 */
#include "administration/program/AdministratorPictures.h"

#include <QPainter>
#include <array>
#include <span>
#include <utility>

#include "administration/program/MainFrame.h"
#include "administration/program/ManageProjectsDialog.h"
#include "administration/program/ManageWorkspacesDialog.h"
#include "administration/program/SelectDataServerFolderDisplay.h"

namespace {

// The theme icon of each cell, in the strips' order.
constexpr std::array<const char*, kCommandImageOrder.size()> kCellIcons = {
    "network-connect",      "network-disconnect",    "system-users",      "project-development",
    "computer",             "network-server",        "media-playback-start", "media-playback-stop",
    "help-contents",        "folder-development",    "security-high",     "user-group-properties",
    "configure",            "view-refresh",          "run-install",       "list-remove",
    "mail-send",            "help-about",            "network-wired",     "view-restore",
};

// The large and small command strips share the same icons and differ in number and cell size.
// kCellIcons takes its length from kCommandImageOrder, so a command added there needs a name here
// too, or its entry would be a null pointer.
CThemePicture Strip(int number, int cellSize) {
  CThemePicture picture{number, cellSize, {}};
  for (const char* icon : kCellIcons) {
    picture.cells.push_back(CThemePictureCell{icon, 0});
  }
  return picture;
}

// The system tree's pictures; a cell without a name is its left
// neighbour's icon, greyed, for an entry that is not active.
constexpr std::array<const char*, 15> kSystemTreeIcons = {
    "network-workgroup", "network-workgroup",    "",          "network-server",      "network-server",
    "",                  "server-database",      "server-database", "", "folder",
    "folder-open",       "emblem-checked",       "vcs-locally-modified", "vcs-locally-modified", "emblem-error",
};

// Cells 2, 5 and 8 go in without a name. Such a cell needs a named one directly to its left, so
// cell 0 can't be empty and two empty cells can't be neighbours.
CThemePicture SystemTreeStrip() {
  CThemePicture picture{kSystemTreeBitmap, 16, {}};
  for (const char* icon : kSystemTreeIcons) {
    picture.cells.push_back(CThemePictureCell{icon, 0});
  }
  return picture;
}

// The list dialogs' toolbars: the normal and hot strips show the icons,
// the disabled one (no names) draws them greyed.
struct CToolBarPictures {
  int normal;
  int hot;
  int disabled;
  int cellSize;
  // Only a view of the names; the arrays it points to must live as long as the table, which the
  // constants here do.
  std::span<const char* const> icons;
};

constexpr std::array<const char*, 2> kManageProjectsToolBarIcons = {"edit-undo", "process-stop"};
constexpr std::array<const char*, 2> kManageWorkspacesToolBarIcons = {"document-export", "help-contents"};
constexpr std::array<CToolBarPictures, 2> kToolBars = {{
    {kManageProjectsToolBarNormal, kManageProjectsToolBarHot, kManageProjectsToolBarDisabled, 16,
     kManageProjectsToolBarIcons},
    {kManageWorkspacesToolBarNormal, kManageWorkspacesToolBarHot, kManageWorkspacesToolBarDisabled, 20,
     kManageWorkspacesToolBarIcons},
}};

// The workspaces tree: servers, database, unchecked and checked workspace.
constexpr std::array<const char*, 5> kWorkspacesTreeIcons = {"network-workgroup", "network-server",
                                                             "server-database", "checkbox", "emblem-checked"};

void AddToolBarStrips(std::vector<CThemePicture>& table) {
  for (const CToolBarPictures& bar : kToolBars) {
    for (const int number : {bar.normal, bar.hot, bar.disabled}) {
      CThemePicture picture{number, bar.cellSize, {}};
      for (const char* icon : bar.icons) {
        // The disabled strip gets as many cells as the others, but without names, so that the
        // fallback painter is asked for them.
        picture.cells.push_back(CThemePictureCell{number == bar.disabled ? "" : icon, 0});
      }
      table.push_back(std::move(picture));
    }
  }
}

// The icon drawn as a disabled control shows it.
bool DrawGreyed(QPainter& painter, const char* icon, const QRect& rect) {
  QImage image = CThemePictures::RenderIcon(QString::fromLatin1(icon), rect.width());
  if (image.isNull()) {
    return false;
  }
  // The loop below reads each line as QRgb values with separate alpha, which this format
  // guarantees; a premultiplied one would give wrong colours.
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Lifts the grey into the upper half of the range and halves the opacity: black 0 becomes
      // 128, white 255 stays 255, and alpha 255 becomes 127.
      const int grey = 128 + qGray(line[x]) / 2;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
    }
  }
  painter.drawImage(rect.topLeft(), image);
  return true;
}

// A cell the theme lacks: a navy tile, so that the command still shows a
// picture of its own place.
void DrawMissingCell(QPainter& painter, int number, int cell, const QRect& rect) {
  // The disabled strip has no names of its own, so the icon is looked up again by cell in the
  // toolbar's list. If it cannot be rendered, the search goes on and ends at the tile.
  for (const CToolBarPictures& bar : kToolBars) {
    if (number == bar.disabled && cell >= 0 && static_cast<size_t>(cell) < bar.icons.size() &&
        DrawGreyed(painter, bar.icons[static_cast<size_t>(cell)], rect)) {
      return;
    }
  }
  // cell > 0 keeps the index of the left neighbour valid. Cell 5, for example, has no name and
  // shows the "network-server" of cell 4 in grey.
  if (number == kSystemTreeBitmap && cell > 0 && kSystemTreeIcons[static_cast<size_t>(cell)][0] == '\0') {
    if (DrawGreyed(painter, kSystemTreeIcons[static_cast<size_t>(cell - 1)], rect)) {
      return;
    }
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1f, 0x3a, 0x7a));
  // Leaves 2 pixels free on each side, so a 16 pixel cell gets a tile 12 pixels wide.
  painter.drawRoundedRect(rect.adjusted(2, 2, -2, -2), 3, 3);
}

}  // namespace

const std::vector<CThemePicture>& AdministratorPictureTable() {
  // Built on the first call and kept, so later calls return a reference to the same table.
  static const std::vector<CThemePicture> table = [] {
    std::vector<CThemePicture> pictures = {Strip(kCommandBitmapLarge, 20), Strip(kCommandBitmapSmall, 16),
                                           SystemTreeStrip(), ServerFolderPicture()};
    AddToolBarStrips(pictures);
    CThemePicture workspaces{kManageWorkspacesTreeBitmap, 16, {}};
    for (const char* icon : kWorkspacesTreeIcons) {
      workspaces.cells.push_back(CThemePictureCell{icon, 0});
    }
    pictures.push_back(std::move(workspaces));
    return pictures;
  }();
  return table;
}

int RegisterAdministratorPictures() { return CThemePictures::Register(AdministratorPictureTable(), DrawMissingCell); }

QIcon AdministratorFrameIcon() {
  // The frame icon is offered in several sizes, so that a fitting one can be picked for each use.
  static constexpr std::array<int, 3> kSizes = {16, 20, 32};
  return CThemePictures::Icon(QStringLiteral("network-server"), kSizes);
}
