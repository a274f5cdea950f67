/*
 * Gives the user, group, administrator, assignment and policy windows one set of numbers, so that
 * a command, its toolbar button, its pictures and its saved layout can be matched by value alone.
 * Nothing here runs; the values are compile-time constants, and code that registers something
 * under a number must use the same constant as the code that looks it up. Commands, toolbars,
 * pictures, layout keys and placement options are separate number ranges.
 */
#pragma once
// The numbers the user, group and administrator lists share with the rest
// of the program: their commands, toolbars, pictures, the pop-ups of menu 5009,
// the toolbar-layout keys of option 80 and the window-position options.
//
// Thread safety: constant data.

#include <cstdint>

// Manage Users (toolbar 5007).
inline constexpr int kCommandAddUser = 4038;
// The commands 4038 to 4042 have the same numbers as the captions in kUserDialogStrings: 4039 is
// "&Delete User" there. Renumbering one side alone would part a command from its text.
inline constexpr int kCommandDeleteUser = 4039;
inline constexpr int kCommandEditUser = 4040;
inline constexpr int kCommandForceLogOut = 4041;
inline constexpr int kCommandSelectGroup = 4042;
inline constexpr int kUsersToolBar = 5007;
// A toolbar's normal, hot and disabled strips take three consecutive numbers, and the list or tree
// picture, where there is one, takes the next: 1019, 1020, 1021, then 1022.
inline constexpr int kUsersToolBarNormal = 1019;
inline constexpr int kUsersToolBarHot = 1020;
inline constexpr int kUsersToolBarDisabled = 1021;
inline constexpr int kUsersListPicture = 1022;

// Manage Security Groups (toolbar 5004).
inline constexpr int kCommandAddGroup = 4025;
inline constexpr int kCommandCopyGroup = 4026;
inline constexpr int kCommandDeleteGroup = 4027;
inline constexpr int kCommandEditGroup = 4028;
inline constexpr int kCommandSetGroupPolicy = 4029;
inline constexpr int kGroupsToolBar = 5004;
inline constexpr int kGroupsToolBarNormal = 1008;
inline constexpr int kGroupsToolBarHot = 1009;
inline constexpr int kGroupsToolBarDisabled = 1010;
inline constexpr int kGroupsListPicture = 1011;

// Manage Administrators (toolbar 5003).
inline constexpr int kCommandAddAdministrator = 4021;
inline constexpr int kCommandDeleteAdministrator = 4022;
inline constexpr int kCommandEditAdministrator = 4023;
inline constexpr int kAdministratorsToolBar = 5003;
inline constexpr int kAdministratorsToolBarNormal = 1004;
inline constexpr int kAdministratorsToolBarHot = 1005;
inline constexpr int kAdministratorsToolBarDisabled = 1006;
inline constexpr int kAdministratorsTreePicture = 1007;

// Manage User Assignments (toolbar 5006).
inline constexpr int kCommandSelectAssignedUser = 4035;
inline constexpr int kCommandUpdateAssignments = 4036;
inline constexpr int kAssignmentsToolBar = 5006;
inline constexpr int kAssignmentsToolBarNormal = 1015;
inline constexpr int kAssignmentsToolBarHot = 1016;
inline constexpr int kAssignmentsToolBarDisabled = 1017;
inline constexpr int kAssignmentsListPicture = 1018;

// Select Group Policy (toolbar 5010).
inline constexpr int kCommandResetDatabaseRights = 4063;
inline constexpr int kCommandResetGroupRights = 4064;
inline constexpr int kCommandResetProjectRights = 4065;
inline constexpr int kCommandEnableProjectOnly = 4066;
inline constexpr int kPolicyToolBar = 5010;
inline constexpr int kPolicyToolBarNormal = 1032;
inline constexpr int kPolicyToolBarHot = 1033;
inline constexpr int kPolicyToolBarDisabled = 1034;


// Keys of option 80.
inline constexpr int32_t kUsersLayoutKey = 0;
// The keys must differ within option 80; this header uses 0 to 3 and 6 to 8, not 4 or 5.
inline constexpr int32_t kGroupsLayoutKey = 1;
inline constexpr int32_t kSelectGroupLayoutKey = 2;
inline constexpr int32_t kPolicyLayoutKey = 3;
inline constexpr int32_t kAdministratorsLayoutKey = 6;
inline constexpr int32_t kAssignmentsLayoutKey = 7;
inline constexpr int32_t kSelectUserLayoutKey = 8;

// Window-position options.
inline constexpr int32_t kManageAdministratorsPlacement = 48;
// These are option numbers themselves, unlike the layout keys above, which are keys inside one
// option.
inline constexpr int32_t kManageUsersPlacement = 55;
inline constexpr int32_t kManageGroupsPlacement = 76;
inline constexpr int32_t kSelectGroupPlacement = 77;
inline constexpr int32_t kSetPolicyPlacement = 78;
inline constexpr int32_t kUserAssignmentsPlacement = 106;
inline constexpr int32_t kSelectUserPlacement = 107;
