/*
 * Defines the numbers that tell one administrator request from another, as compile-time constants.
 * They are inline, so the files that include the header share one definition of each. Both ends of
 * a connection must agree on the numbers, so a changed value breaks peers that still use the old
 * one.
 */
#pragma once
// The transaction types of the administrator protocol, shared by the
// router's dispatch and its handler files.

#include <cstdint>

inline constexpr int32_t kAdminLogIn = 23;
inline constexpr int32_t kAdminGetNewestVersion = 33;
inline constexpr int32_t kAdminListCPServers = 35;
inline constexpr int32_t kAdminAddAdministrator = 55;
inline constexpr int32_t kAdminEditAdministrator = 56;
inline constexpr int32_t kAdminDeleteAdministrator = 57;
inline constexpr int32_t kAdminListAdministrators = 58;
inline constexpr int32_t kAdminAddCPServer = 60;
inline constexpr int32_t kAdminRemoveCPServer = 62;
inline constexpr int32_t kAdminEditCPServer = 63;
inline constexpr int32_t kAdminBeginUserInformationEdit = 97;
inline constexpr int32_t kAdminEndUserInformationEdit = 98;
inline constexpr int32_t kAdminGetGlobalOptions = 100;
inline constexpr int32_t kAdminSetGlobalOptions = 102;
inline constexpr int32_t kAdminSetGlobalOptionsText = 299;

// The values are not sorted across the two groups (299 stands above, 89 here), so look through
// both before choosing a new number: two equal cases in one switch do not compile.
inline constexpr int32_t kAdminListUsers = 89;
inline constexpr int32_t kAdminAddUser = 91;
inline constexpr int32_t kAdminEditUser = 93;
inline constexpr int32_t kAdminDeleteUser = 94;
inline constexpr int32_t kAdminSetUsersGroup = 95;
inline constexpr int32_t kAdminForceUserLogOut = 96;
inline constexpr int32_t kAdminListGroups = 251;
inline constexpr int32_t kAdminAddGroup = 253;
inline constexpr int32_t kAdminDeleteGroup = 255;
inline constexpr int32_t kAdminEditGroup = 256;
inline constexpr int32_t kAdminCopyGroup = 257;
inline constexpr int32_t kAdminGetGroupRights = 261;
inline constexpr int32_t kAdminSetGroupRights = 263;
inline constexpr int32_t kAdminReassignWorkspace = 296;
