#pragma once
// The graphical client's numbered texts: captions, status texts and
// messages of the shell, with the framework's own (kGuiFrameworkStrings).
// RegisterClientStrings makes them the program's string table; tests call it
// too.
//
// Thread safety: constant data; RegisterClientStrings at start-up.

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "foundation/CoreString.h"
#include "platform/StringTable.h"

inline constexpr int32_t kStringClientTitle = 1000;
inline constexpr int32_t kStringConnectionLost = 8192;
inline constexpr int32_t kStringNotContacted = 8563;
inline constexpr int32_t kStringOtherVersion = 8564;
inline constexpr int32_t kStringLogOutFailed = 8565;
inline constexpr int32_t kStringDatabaseOffline = 8217;
inline constexpr int32_t kStringLoggingIntoVeltmark = 8762;
inline constexpr int32_t kStringLoggingOut = 8764;
inline constexpr int32_t kStringMoveStatus = 8765;
inline constexpr int32_t kStringRefreshing = 8769;
inline constexpr int32_t kStringFileStatus = 8770;
inline constexpr int32_t kStringOneFile = 8771;
inline constexpr int32_t kStringFiles = 8772;
inline constexpr int32_t kStringProjectStatus = 8773;
inline constexpr int32_t kStringUserStatus = 8774;
inline constexpr int32_t kStringNotLoggedIn = 8775;
inline constexpr int32_t kStringGroupChangeSets = 8568;
inline constexpr int32_t kStringGroupProjectsAndFiles = 8570;
inline constexpr int32_t kStringNoChangeSet = 8138;
inline constexpr int32_t kStringChangeSetRequired = 8139;
inline constexpr int32_t kStringChangeSetChosen = 8140;
inline constexpr int32_t kStringVeltmarkCategory = 8160;
inline constexpr int32_t kStringVeltmarkNotLoaded = 8161;
inline constexpr int32_t kStringVeltmarkLogInFailed = 8162;
inline constexpr int32_t kStringVeltmarkNotInstalled = 8163;
inline constexpr int32_t kStringNoVeltmarkItem = 8165;
inline constexpr int32_t kStringVeltmarkItemRequired = 8166;
inline constexpr int32_t kStringVeltmarkItemChosen = 8167;
inline constexpr int32_t kStringSelectVeltmarkItem = 8169;
inline constexpr int32_t kStringAssociatedVeltmarkItem = 8170;
inline constexpr int32_t kStringVeltmarkConnectionLost = 8191;
inline constexpr int32_t kStringBase = 8193;
inline constexpr int32_t kStringFileVersionCacheFolder = 8226;
inline constexpr int32_t kStringResourceFileSpec = 8227;
inline constexpr int32_t kStringBaseTitle = 8294;
inline constexpr int32_t kStringSecondVersionTitle = 8295;
inline constexpr int32_t kStringMergedTitle = 8296;
inline constexpr int32_t kStringVersionsIdentical = 8297;
inline constexpr int32_t kStringFirstVersionTitle = 8299;
inline constexpr int32_t kStringThirdVersionTitle = 8301;
inline constexpr int32_t kStringVersionTitle = 8302;
inline constexpr int32_t kStringVersionNumber = 8353;
inline constexpr int32_t kStringInstallationFolder = 8364;
inline constexpr int32_t kStringDriveMissing = 8551;
inline constexpr int32_t kStringShareMissing = 8553;
inline constexpr int32_t kStringLatestVersionTitle = 8559;
inline constexpr int32_t kStringLocalTitle = 8560;
inline constexpr int32_t kStringMessageCaption = 8629;
inline constexpr int32_t kStringLatestVersion = 8669;
inline constexpr int32_t kStringWorkingFolderEmpty = 8673;
inline constexpr int32_t kStringLocalCaption = 8680;
inline constexpr int32_t kStringPointCaption = 8681;
inline constexpr int32_t kStringEditFailed = 8786;
inline constexpr int32_t kStringViewFailed = 8788;
inline constexpr int32_t kStringStagingSubfolder = 8800;

// Replaces the program's string table with the client's, with every table
// added by AddClientStrings after it.
void RegisterClientStrings();
// The texts of a library the client links (the comparison windows') join
// the program's table at the next RegisterClientStrings. The entries are
// borrowed and outlive the program.
void AddClientStrings(std::span<const PlatformStringEntry> entries);

// Text id of the program's table; empty when missing.
[[nodiscard]] CCoreString ClientText(int32_t id);
// text with each "%s" in turn replaced by the next argument (an argument's
// own "%s" stays as it is); surplus arguments are dropped.
[[nodiscard]] QString FillTextArguments(QString text, std::initializer_list<QString> arguments);
// ClientText of id, filled.
[[nodiscard]] QString ClientFormat(int32_t id, std::initializer_list<QString> arguments);
