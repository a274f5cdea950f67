#pragma once
// QVAdministrator's numbered pictures, drawn from the icon theme: the
// command strips 5000 (20 px cells) and 5001 (16 px cells), each in the
// order of kCommandImageOrder, the system tree's strip 1035 (16 px cells,
// the pictures of connection point servers, data servers, databases and
// projects, greyed for those not active) and the frame's icon. A cell the theme
// lacks is drawn in code, so that no command is without its picture.
//
// Thread safety: GUI thread only, at start-up.

#include <QIcon>
#include <vector>

#include "gui/ThemePictures.h"

inline constexpr int kSystemTreeBitmap = 1035;

// The two command strips and the system tree's.
[[nodiscard]] const std::vector<CThemePicture>& AdministratorPictureTable();
// Renders the table and registers it with CResourceImages; the count of
// cells the theme had no icon for (drawn in code).
int RegisterAdministratorPictures();
// Icon 5000: "network-server" at 16, 20 and 32 px.
[[nodiscard]] QIcon AdministratorFrameIcon();
