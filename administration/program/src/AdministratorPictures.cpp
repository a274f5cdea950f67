#include "administration/program/AdministratorPictures.h"

#include <QPainter>
#include <array>

#include "administration/program/MainFrame.h"

namespace {

// The theme icon of each cell, in the strips' order.
constexpr std::array<const char*, kCommandImageOrder.size()> kCellIcons = {
    "network-connect",      "network-disconnect",    "system-users",      "project-development",
    "computer",             "network-server",        "media-playback-start", "media-playback-stop",
    "help-contents",        "folder-development",    "security-high",     "user-group-properties",
    "configure",            "view-refresh",          "run-install",       "list-remove",
    "mail-send",            "help-about",            "network-wired",     "view-restore",
};

CThemePicture Strip(int number, int cellSize) {
  CThemePicture picture{number, cellSize, {}};
  for (const char* icon : kCellIcons) {
    picture.cells.push_back(CThemePictureCell{icon, 0});
  }
  return picture;
}

// A cell the theme lacks: a navy tile, so that the command still shows a
// picture of its own place.
void DrawMissingCell(QPainter& painter, int /*number*/, int /*cell*/, const QRect& rect) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1f, 0x3a, 0x7a));
  painter.drawRoundedRect(rect.adjusted(2, 2, -2, -2), 3, 3);
}

}  // namespace

const std::vector<CThemePicture>& AdministratorPictureTable() {
  static const std::vector<CThemePicture> table = {Strip(kCommandBitmapLarge, 20), Strip(kCommandBitmapSmall, 16)};
  return table;
}

int RegisterAdministratorPictures() { return CThemePictures::Register(AdministratorPictureTable(), DrawMissingCell); }

QIcon AdministratorFrameIcon() {
  static constexpr std::array<int, 3> kSizes = {16, 20, 32};
  return CThemePictures::Icon(QStringLiteral("network-server"), kSizes);
}
