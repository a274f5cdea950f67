/*
 * Registers the strip of file state pictures and draws its cells: a document, with a small emblem
 * in the corner from cell 2 on. Where the theme has no icon, plain shapes take its place.
 */
#include "client/browser/FileListPictures.h"

#include <QColor>
#include <QPainter>
#include <array>
#include <vector>

namespace {

constexpr const char* kDocumentIcon = "text-x-generic";
constexpr int kEmblemSize = 10;

// The emblem of each state cell from 2 on.
constexpr std::array<const char*, kFileStateCells> kEmblems = {
    nullptr, nullptr, "emblem-checked", "emblem-locked", "emblem-warning", "vcs-update-required", "emblem-question"};
// Drawn where the theme lacks the emblem, so that the states still differ.
constexpr std::array<QRgb, kFileStateCells> kEmblemColours = {0, 0, 0xFF2E9E3E, 0xFF3060C0, 0xFFE0A000,
                                                              0xFF8040C0, 0xFFD02020};

const std::vector<CThemePicture>& Table() {
  static const std::vector<CThemePicture> table = {
      {kPictureFileStates, 16, {{kDocumentIcon}, {kDocumentIcon}, {}, {}, {}, {}, {}}},
  };
  return table;
}

void DrawStateCell(QPainter& painter, int /*number*/, int cell, const QRect& rect) {
  const QImage document = CThemePictures::RenderIcon(QString::fromLatin1(kDocumentIcon), rect.width());
  if (!document.isNull()) {
    painter.drawImage(rect.topLeft(), document);
  } else {
    // In a 16 by 16 cell at the origin the page runs from x 3 to 11 and from y 1 to 13.
    const QRect page = rect.adjusted(3, 1, -4, -2);
    painter.fillRect(page, QColor(250, 250, 250));
    painter.setPen(QColor(90, 90, 90));
    painter.drawRect(page);
  }
  // Cells 0 and 1 have null emblem names, and the upper bound guards both arrays.
  if (cell < 2 || cell >= kFileStateCells) {
    return;
  }
  // QRect::right() is left + width - 1, hence the + 1: in a 16-pixel cell at the origin, 15 + 1 -
  // 10 puts the emblem at 6.
  const QRect corner(rect.right() + 1 - kEmblemSize, rect.bottom() + 1 - kEmblemSize, kEmblemSize, kEmblemSize);
  const QImage emblem = CThemePictures::RenderIcon(QString::fromLatin1(kEmblems[static_cast<size_t>(cell)]), kEmblemSize);
  if (!emblem.isNull()) {
    painter.drawImage(corner.topLeft(), emblem);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kEmblemColours[static_cast<size_t>(cell)]));
  painter.drawEllipse(corner.adjusted(0, 0, -1, -1));
}

bool s_registered = false;

}  // namespace

std::span<const CThemePicture> FileListPictureTable() { return Table(); }

int RegisterFileListPictures() {
  // Only the first call registers; a later one returns 0.
  if (s_registered) return 0;
  s_registered = true;
  return CThemePictures::Register(Table(), DrawStateCell);
}
