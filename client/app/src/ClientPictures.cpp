/*
 * Describes the client's pictures as strips of theme icons and cuts single icons out of them.
 * RegisterClientPictures() hands the table to CThemePictures along with a painter for icons the
 * theme lacks. ClientCommandIcon() and ClientProgramIcon() then fetch the strips by the same
 * picture numbers, so registration has to come first.
 */
#include "client/app/ClientPictures.h"

#include <QPainter>
#include <QPixmap>
#include <vector>

#include "client/app/AboutDialog.h"
#include "platform/gui/ResourceImages.h"

namespace {

// The theme icon of each command, in the order of kClientCommandImageIds.
constexpr std::array<const char*, 55> kCommandIcons = {"network-connect",
                                                       "network-disconnect",
                                                       "folder-new",
                                                       "list-add",
                                                       "folder-add",
                                                       "document-properties",
                                                       "folder-open",
                                                       "tag-new",
                                                       "vcs-pull",
                                                       "document-edit",
                                                       "vcs-commit",
                                                       "edit-undo",
                                                       "view-history",
                                                       "vcs-diff",
                                                       "vcs-merge",
                                                       "vcs-merge-request",
                                                       "edit-copy",
                                                       "vcs-branch",
                                                       "view-list-details",
                                                       "document-preview",
                                                       "help-contents",
                                                       "view-refresh",
                                                       "help-about",
                                                       "network-wired",
                                                       "mail-send",
                                                       "dialog-password",
                                                       "bookmark-new",
                                                       "document-revert",
                                                       "edit-redo",
                                                       "view-split-left-right",
                                                       "edit-delete",
                                                       "vcs-normal",
                                                       "view-hidden",
                                                       "view-visible",
                                                       "vcs-update-required",
                                                       "vcs-diff",
                                                       "vcs-locally-modified",
                                                       "view-calendar",
                                                       "user-identity",
                                                       "document-open-folder",
                                                       "server-database",
                                                       "configure",
                                                       "format-text-code",
                                                       "edit-rename",
                                                       "transform-move",
                                                       "edit-rename",
                                                       "edit-find-replace",
                                                       "folder-sync",
                                                       "edit-find",
                                                       "system-search",
                                                       "color-management",
                                                       "vcs-merge",
                                                       "view-restore",
                                                       "view-split-left-right",
                                                       "internet-services"};

// Makes one cell for each name in kCommandIcons, in the same order. The position of a command in
// kClientCommandImageIds is thus also its cell number in both command strips, and a new command
// needs its entry at the same place in both lists.
std::vector<CThemePictureCell> CommandCells() {
  std::vector<CThemePictureCell> cells;
  for (const char* icon : kCommandIcons) {
    cells.push_back({icon, 0});
  }
  return cells;
}

const std::vector<CThemePicture>& Table() {
  // Built on the first call and kept until the program ends, so the span from ClientPictureTable()
  // stays valid. Each row gives the picture number, the cell size in pixels and the cells from
  // left to right.
  static const std::vector<CThemePicture> table = {
      {kPictureCommands20, 20, CommandCells()},
      {kPictureCommands16, 16, CommandCells()},
      {kPictureTaskPanelItems, 20, {{"document-multiple"}, {"vcs-commit"}, {"view-calendar"}, {"user-identity"}}},
      {kPictureGroupGlyphs, 9, {{"arrow-down"}, {"arrow-right"}}},
      // The program's icon at 32 px, then at 16 px in the middle of a cell.
      {kIconClient, 32, {{"vcs-branch"}, {"vcs-branch", 16}}},
  };
  return table;
}

// A plain square for a cell the installed theme lacks, so that no command
// shows an empty button.
void DrawMissingCell(QPainter& painter, int /*number*/, int /*cell*/, const QRect& rect) {
  // The far edges move in by 3, not 2, because drawRect() with a one-pixel pen paints one pixel
  // beyond the rectangle's width and height. In a 20 px cell the box starts at 2 and is 15 wide,
  // so its outline covers pixels 2 to 17 and leaves a margin of 2 on each side.
  const QRect box = rect.adjusted(2, 2, -3, -3);
  painter.fillRect(box, QColor(214, 225, 240));
  painter.setPen(QColor(60, 90, 140));
  painter.drawRect(box);
}

// Set by the first RegisterClientPictures() call and not reset here.
bool s_registered = false;

}  // namespace

std::span<const CThemePicture> ClientPictureTable() { return Table(); }

// Returns what CThemePictures::Register() reports on the first call and 0 on later ones. The flag
// is set before the work starts, so a later call does not try again, whatever the first one
// returned.
int RegisterClientPictures() {
  if (s_registered) {
    return 0;
  }
  s_registered = true;
  // No theme icon is a banner: the About box's is drawn here once.
  CResourceImages::RegisterImage(kAboutBannerPicture, DrawAboutBanner());
  return CThemePictures::Register(Table(), DrawMissingCell);
}

// Builds an icon in two sizes from the command's cell in the 16 px and 20 px strips. The command
// at position 3, for example, has its 16 px image at x = 48 and its 20 px image at x = 60. The
// first matching id wins, and an unknown id gives an empty icon.
QIcon ClientCommandIcon(int id) {
  for (size_t i = 0; i < kClientCommandImageIds.size(); ++i) {
    if (kClientCommandImageIds[i] != id) {
      continue;
    }
    QIcon icon;
    for (const auto& [number, size] : {std::pair{kPictureCommands16, 16}, std::pair{kPictureCommands20, 20}}) {
      const QImage strip = CResourceImages::Bitmap(number);
      const QRect cell(static_cast<int>(i) * size, 0, size, size);
      // A strip that is missing or too short for this cell is passed over, so the icon may end up
      // with one size or none.
      if (!strip.isNull() && strip.rect().contains(cell)) {
        icon.addPixmap(QPixmap::fromImage(strip.copy(cell)));
      }
    }
    return icon;
  }
  return QIcon();
}

QIcon ClientProgramIcon() {
  const QImage strip = CResourceImages::Bitmap(kIconClient);
  QIcon icon;
  // Both copies below must lie inside the strip, which holds two cells of 32 px. A null image has
  // width 0 and so leaves the icon empty.
  if (strip.width() >= 64 && strip.height() >= 32) {
    // The small image sits in the middle of the second cell: that cell starts at x = 32 and the
    // margin is (32 - 16) / 2 = 8, so the copy starts at (40, 8).
    icon.addPixmap(QPixmap::fromImage(strip.copy(32 + 8, 8, 16, 16)));
    icon.addPixmap(QPixmap::fromImage(strip.copy(0, 0, 32, 32)));
  }
  return icon;
}
