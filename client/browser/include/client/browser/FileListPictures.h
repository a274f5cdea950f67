#pragma once
// The file list's picture 2053: seven 16-px cells indexed by the row state
// code, each the "text-x-generic" document: cells 0 and 1 plain (normal),
// then with an emblem in the lower right: 2 checked out by the user
// ("emblem-checked"), 3 by another user ("emblem-locked"), 4 renegade
// ("emblem-warning"), 5 stale ("vcs-update-required"), 6 missing
// ("emblem-question"). RegisterFileListPictures renders it once.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

inline constexpr int kPictureFileStates = 2053;
inline constexpr int kFileStateCells = 7;

// The table RegisterFileListPictures renders.
[[nodiscard]] std::span<const CThemePicture> FileListPictureTable();

// Renders and registers the picture (once; later calls do nothing).
// Returns the count of cells neither a theme icon nor the drawing filled.
int RegisterFileListPictures();
