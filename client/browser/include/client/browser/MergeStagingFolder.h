#pragma once
// The rule a merge's staging folder must pass before the start-merge dialog
// writes into it and before Complete Merge deletes it: the folder is a
// scratch area the merge may wipe, so it must never be, or hold, a folder
// the user or the program keeps data in.
//
// Refused: a relative path, the root, the home folder, any protected folder
// (working folders, the program, user data, merge-data and cache folders)
// and every folder that holds one of them (paths compared component by
// component, case-sensitive, after resolving links), and an existing
// non-empty folder without the staging marker at its top.
//
// Thread safety: pure functions; they read the file system only.

#include <QString>
#include <vector>

class CClientDataManager;

enum class EStagingFolderCheck {
  kRefused,
  // Missing or empty: usable as it is.
  kUsable,
  // A non-empty folder an earlier merge staged into: usable once emptied.
  kMarkedNotEmpty,
};

[[nodiscard]] EStagingFolderCheck CheckStagingFolder(const QString& folder, const std::vector<QString>& protectedFolders);

// The folders no staging folder may be or hold for this client: the home,
// program, user data, merge-data and file-version cache folders and the
// working folders of every loaded project.
[[nodiscard]] std::vector<QString> StagingProtectedFolders(CClientDataManager* manager, const QString& cacheFolder);
