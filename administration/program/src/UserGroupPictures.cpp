/*
 * Describes the picture strips for users, groups, administrators, assignments and policies as
 * lists of theme icon names, and draws the cells that need a disabled look.
 * EnsureUserGroupPictures registers the table from UserGroupPictureTable together with
 * DrawUserGroupCell as the drawing function. Cells with an empty name in the table are the ones
 * DisabledIconOf can map back to an icon. Both sides read the same name arrays, which keeps the
 * disabled pictures in step with the normal ones.
 */
#include "administration/program/UserGroupPictures.h"

#include <QIcon>
#include <QPixmap>
#include <array>
#include <span>

#include "administration/program/UserGroupCommands.h"
#include "platform/gui/ResourceImages.h"

namespace {

// The position in the array is the cell number. Normal, hot and disabled strips share one array,
// so inserting a name in the middle shifts the cells of all three.
constexpr std::array<const char*, 5> kUsersToolBarIcons = {"list-add-user", "user-properties", "list-remove-user",
                                                           "user-group-properties", "im-kick-user"};
constexpr std::array<const char*, 5> kGroupsToolBarIcons = {"group-new", "user-group-properties", "security-high",
                                                            "edit-copy", "group-delete"};
constexpr std::array<const char*, 3> kAdministratorsToolBarIcons = {"list-add-user", "user-properties",
                                                                    "list-remove-user"};
// Cell 0 is the offline picture and cell 1 the online one, the same order as in kUsersListIcons.
constexpr std::array<const char*, 2> kAdministratorsTreeIcons = {"im-user-offline", "im-user-online"};
constexpr std::array<const char*, 2> kAssignmentsToolBarIcons = {"dialog-ok-apply", "user-identity"};
constexpr std::array<const char*, 3> kAssignmentsListIcons = {"user-identity", "emblem-warning", "emblem-important"};
constexpr std::array<const char*, 4> kPolicyToolBarIcons = {"edit-clear", "document-revert", "edit-undo", "unlock"};
constexpr std::array<const char*, 2> kUsersListIcons = {"user-offline", "user-online"};
// The first is drawn disabled.
constexpr std::array<const char*, 2> kGroupsListIcons = {"system-users", "system-users"};

// Cells named by the theme, or left to the drawer (disabled) when asked.
CThemePicture Strip(int number, int cellSize, std::span<const char* const> icons, bool disabled) {
  // A disabled strip still gets one cell per icon, so its cell 3 shows the same subject as cell 3
  // of the normal strip.
  CThemePicture picture{number, cellSize, {}};
  for (const char* icon : icons) {
    picture.cells.push_back(CThemePictureCell{disabled ? "" : icon, 0});
  }
  return picture;
}

// The theme name a drawn cell stands for; null when none.
const char* DisabledIconOf(int number, int cell) {
  const auto at = [cell](std::span<const char* const> icons) -> const char* {
    // The sign is tested before the cast, since a negative cell would turn into a huge index. For
    // five icons, cells 0 to 4 give a name and cell 5 gives null.
    return cell >= 0 && static_cast<size_t>(cell) < icons.size() ? icons[static_cast<size_t>(cell)] : nullptr;
  };
  // Each strip that the table builds as disabled needs a case here; without one its cells would
  // stay undrawn.
  switch (number) {
    case kUsersToolBarDisabled:
      return at(kUsersToolBarIcons);
    case kGroupsToolBarDisabled:
      return at(kGroupsToolBarIcons);
    case kAdministratorsToolBarDisabled:
      return at(kAdministratorsToolBarIcons);
    case kAssignmentsToolBarDisabled:
      return at(kAssignmentsToolBarIcons);
    case kPolicyToolBarDisabled:
      return at(kPolicyToolBarIcons);
    case kGroupsListPicture:
      // Only cell 0 of this strip is left unnamed in the table; cell 1 comes from the theme by
      // name.
      return cell == 0 ? kGroupsListIcons[0] : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

const std::vector<CThemePicture>& UserGroupPictureTable() {
  // Built once, on the first call, and kept for the rest of the program, so the returned reference
  // stays valid.
  static const std::vector<CThemePicture> table = [] {
    std::vector<CThemePicture> pictures = {
        Strip(kUsersListPicture, 16, kUsersListIcons, false),
        Strip(kUsersToolBarNormal, 16, kUsersToolBarIcons, false),
        Strip(kUsersToolBarHot, 16, kUsersToolBarIcons, false),
        Strip(kUsersToolBarDisabled, 16, kUsersToolBarIcons, true),
        Strip(kGroupsToolBarNormal, 16, kGroupsToolBarIcons, false),
        Strip(kGroupsToolBarHot, 16, kGroupsToolBarIcons, false),
        Strip(kGroupsToolBarDisabled, 16, kGroupsToolBarIcons, true),
        Strip(kAdministratorsToolBarNormal, 16, kAdministratorsToolBarIcons, false),
        Strip(kAdministratorsToolBarHot, 16, kAdministratorsToolBarIcons, false),
        Strip(kAdministratorsToolBarDisabled, 16, kAdministratorsToolBarIcons, true),
        Strip(kAdministratorsTreePicture, 16, kAdministratorsTreeIcons, false),
        Strip(kAssignmentsToolBarNormal, 16, kAssignmentsToolBarIcons, false),
        Strip(kAssignmentsToolBarHot, 16, kAssignmentsToolBarIcons, false),
        Strip(kAssignmentsToolBarDisabled, 16, kAssignmentsToolBarIcons, true),
        Strip(kAssignmentsListPicture, 16, kAssignmentsListIcons, false),
        Strip(kPolicyToolBarNormal, 16, kPolicyToolBarIcons, false),
        Strip(kPolicyToolBarHot, 16, kPolicyToolBarIcons, false),
        Strip(kPolicyToolBarDisabled, 16, kPolicyToolBarIcons, true),
    };
    CThemePicture groups = Strip(kGroupsListPicture, 16, kGroupsListIcons, false);
    // Both cells carry the same icon name, and clearing the first sends it to DrawUserGroupCell
    // for the disabled look. This has to happen before push_back, which stores a copy.
    groups.cells[0].icon = "";
    pictures.push_back(groups);
    return pictures;
  }();
  return table;
}

void DrawUserGroupCell(QPainter& painter, int number, int cell, const QRect& rect) {
  const char* name = DisabledIconOf(number, cell);
  // A strip or cell without a disabled icon leaves the painter untouched.
  if (name == nullptr) {
    return;
  }
  // The width alone is passed as the wanted size, which suits the square 16-pixel cells of the
  // table.
  const std::array<int, 1> sizes = {rect.width()};
  const QIcon icon = CThemePictures::Icon(QString::fromLatin1(name), sizes);
  // When no icon is found for the name, the cell stays as it was.
  if (icon.isNull()) {
    return;
  }
  // QIcon derives the greyed look from the normal icon when it has no disabled one. The pixmap may
  // come out smaller than the cell and then sits at its top left corner.
  painter.drawPixmap(rect.topLeft(), icon.pixmap(rect.size(), QIcon::Disabled));
}

int EnsureUserGroupPictures() {
  // One strip, the last in the table, stands for the whole set: if it already has a bitmap,
  // nothing is registered and the result is 0. Otherwise the caller gets the result of Register.
  if (!CResourceImages::Bitmap(kGroupsListPicture).isNull()) {
    return 0;
  }
  return CThemePictures::Register(UserGroupPictureTable(), DrawUserGroupCell);
}
