#pragma once
// The pictures of the user, group and administrator lists, drawn from the
// icon theme: the users list 1022 (offline, online), the groups list 1011
// (a group without users greyed, one with users), the administrators tree
// 1007 (offline, online), the user assignments list 1018 (assigned, none,
// assigned away from a user of the same id), and the toolbars 5007 (1019
// normal, 1020 hot, 1021 disabled), 5004 (1008, 1009, 1010), 5003 (1004,
// 1005, 1006), 5006 (1015, 1016, 1017) and 5010 (1032, 1033, 1034), one
// cell per button in the toolbar's order. The disabled strips are the same icons in the
// theme's disabled mode.
//
// Thread safety: GUI thread only.

#include <vector>

#include "gui/ThemePictures.h"

[[nodiscard]] const std::vector<CThemePicture>& UserGroupPictureTable();
// Renders and registers the table once it is missing; the count of cells
// left blank.
int EnsureUserGroupPictures();
// Draws a cell the table leaves without a theme name: the icon of the same
// cell of the picture's normal strip in disabled mode.
void DrawUserGroupCell(QPainter& painter, int number, int cell, const QRect& rect);
