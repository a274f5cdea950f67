#pragma once
// The numbered texts of the project browser (the project view, its tree,
// its commands and dialogs), one table registered under
// kBrowserStringModule; BrowserText loads from it. Command captions are
// "caption\ntool-tip" as in the program's table.
//
// Thread safety: constant data; RegisterBrowserStrings at start-up (tests
// call it too), BrowserText on any thread.

#include <QString>
#include <cstdint>

#include "foundation/CoreString.h"

inline constexpr const char* kBrowserStringModule = "qv_client_browser";

inline constexpr int32_t kStringSourceDatabase = 8225;
inline constexpr int32_t kStringProjectExists = 8607;
inline constexpr int32_t kStringMoveFailed = 8608;
inline constexpr int32_t kStringSharedManagedBranches = 8611;
inline constexpr int32_t kStringRenegadedFile = 8625;
inline constexpr int32_t kStringProcessingFolder = 8658;
inline constexpr int32_t kStringCheckingIn = 8662;
inline constexpr int32_t kStringCheckingOut = 8666;
inline constexpr int32_t kStringLocalizingProject = 8684;
inline constexpr int32_t kStringMerging = 8686;
inline constexpr int32_t kStringUndoingCheckOut = 8696;
inline constexpr int32_t kStringUndoingMerge = 8699;
inline constexpr int32_t kStringReconciling = 8590;
inline constexpr int32_t kStringCheckingInModified = 8578;
inline constexpr int32_t kStringUpdatingMergeData = 8595;
inline constexpr int32_t kStringNoDatabases = 8704;
inline constexpr int32_t kStringNotLoggedInToServer = 8705;
inline constexpr int32_t kStringNoWorkingFolderForCheckOut = 8803;

// Makes the browser's table the one of kBrowserStringModule.
void RegisterBrowserStrings();

// Text id of the browser's table; empty when missing.
[[nodiscard]] CCoreString BrowserText(int32_t id);
[[nodiscard]] QString BrowserQText(int32_t id);
// The text with each "%s" in turn replaced by the next argument.
[[nodiscard]] QString BrowserFormat(int32_t id, std::initializer_list<QString> arguments);
// The part before the first line feed (a command's caption).
[[nodiscard]] QString BrowserCaption(int32_t id);
