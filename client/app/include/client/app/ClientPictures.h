#pragma once
// The graphical client's pictures, drawn from the icon theme: the command
// strips 7024 (20 px) and 7025 (16 px), whose cell i belongs to the i-th
// command of kClientCommandImageIds; the task panel's items 2094 (20 px);
// its group glyphs 2113 (9 px: expanded, collapsed); and the program's
// icon 1000 (a strip of two 32-px cells: the icon at 32 px, then at 16 px
// in the cell's middle). RegisterClientPictures renders them once;
// ClientCommandIcon gives a command its cell of both strips.
//
// Thread safety: GUI thread only.

#include <QIcon>
#include <array>
#include <span>

#include "gui/ThemePictures.h"

inline constexpr int kPictureCommands20 = 7024;
inline constexpr int kPictureCommands16 = 7025;
inline constexpr int kPictureTaskPanelItems = 2094;
inline constexpr int kPictureGroupGlyphs = 2113;
inline constexpr int kIconClient = 1000;

inline constexpr std::array<int, 55> kClientCommandImageIds = {
    6152, 6153, 6056, 6000,  6008, 6057, 6184, 6055, 6111, 6043, 6042, 6200, 6190, 6197, 6183, 6052, 6051, 6187, 6032,
    6192, 6196, 6178, 57664, 6186, 6114, 6027, 6054, 6044, 6201, 6202, 6060, 6112, 6115, 6116, 6117, 6188, 6189, 6028,
    6030, 6099, 6108, 6090,  6182, 6166, 6165, 6179, 6176, 6110, 6109, 6105, 6050, 6053, 6181, 6063, 6185};

// The table RegisterClientPictures renders.
[[nodiscard]] std::span<const CThemePicture> ClientPictureTable();

// Renders and registers the client's pictures (once; later calls do
// nothing). Returns the count of cells no theme icon nor drawing filled.
int RegisterClientPictures();

// The icon of command id: its cells of 7024 and 7025; null for a command
// without a cell or before RegisterClientPictures.
[[nodiscard]] QIcon ClientCommandIcon(int id);

// The program's window icon (16 and 32 px); null before
// RegisterClientPictures.
[[nodiscard]] QIcon ClientProgramIcon();
