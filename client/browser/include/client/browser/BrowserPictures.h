#pragma once
// The project browser's pictures, drawn from the icon theme: the project
// tree's strip 2115 (61 cells of 16 px: the state images the project view
// chooses, each odd cell the even one before it in the icon's selected
// mode, 60 alone), the time field's button 2114 (one 16-px cell) and the
// file list's strip 2053 (seven 16-px cells indexed by the row state code,
// each the "text-x-generic" document: 0 and 1 plain, then with an emblem
// in the lower right: 2 checked out by the user "emblem-checked", 3 by
// another user "emblem-locked", 4 renegade "emblem-warning", 5 stale
// "vcs-update-required", 6 missing "emblem-question").
// The history list's strip 2074 (16 px: 0 file version "vcs-commit", 1
// label "tag") and the file history toolbar's strips 2057, 2058, 2059 (20
// px; its six buttons' icons in the normal, active and disabled modes).
// RegisterBrowserPictures renders them once.
// The show-hidden-projects toolbar's strips 2109 (normal), 2110 (hot) and
// 2111 (disabled), three 20-px cells each: "view-visible",
// "edit-select-all", "edit-clear-all", in the icon's normal, active and
// disabled modes. RegisterBrowserPictures renders them once.
// The add-new toolbar's strips 2003 (normal), 2004 (hot) and 2005
// (disabled), four 20-px cells each: "edit-find", "process-stop",
// "list-add", "help-contents", in the same three modes.
// The file status search toolbar's strips 2060 (normal), 2061 (hot) and
// 2062 (disabled), three 20-px cells each: "edit-find", "process-stop",
// "help-contents", in the same three modes.
// The project history toolbar's strips 2106 (normal), 2107 (hot) and 2108
// (disabled), six 20-px cells in button order: "vcs-pull", "vcs-diff",
// "vcs-branch", "edit-delete", "documentinfo", "help-contents".
//
// Cells of 2115 (pairs of image, selected image):
//   0 merge in progress; 2 committed feature;
//   4/12/32 plain Unmanaged: nobody, by me, others only;
//   10/18/38 and 24/30/44 Unmanaged in a branch, plain and flagged;
//   6/14/34 and 20/26/40 Maintenance; 8/16/36 and 22/28/42 Feature;
//   46/48 and 50/52 Workspace: nobody, by anyone, plain and flagged;
//   54 database, 56 with files checked out by me, 58 by others only;
//   60 offline database.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

inline constexpr int kPictureAddNewNormal = 2003;
inline constexpr int kPictureAddNewHot = 2004;
inline constexpr int kPictureAddNewDisabled = 2005;
inline constexpr int kAddNewCells = 4;
inline constexpr int kPictureStatusSearchNormal = 2060;
inline constexpr int kPictureStatusSearchHot = 2061;
inline constexpr int kPictureStatusSearchDisabled = 2062;
inline constexpr int kStatusSearchCells = 3;
inline constexpr int kPictureProjectHistoryToolBarNormal = 2106;
inline constexpr int kPictureProjectHistoryToolBarHot = 2107;
inline constexpr int kPictureProjectHistoryToolBarDisabled = 2108;
inline constexpr int kProjectHistoryToolBarCells = 6;
inline constexpr int kPictureShowProjectNormal = 2109;
inline constexpr int kPictureShowProjectHot = 2110;
inline constexpr int kPictureShowProjectDisabled = 2111;
inline constexpr int kShowProjectCells = 3;
inline constexpr int kShowProjectCellSize = 20;
inline constexpr int kPictureProjectTree = 2115;
inline constexpr int kPictureProjectTreeCells = 61;
inline constexpr int kPictureTimeButton = 2114;
inline constexpr int kPictureFileStates = 2053;
inline constexpr int kFileStateCells = 7;
inline constexpr int kPictureHistoryRows = 2074;
inline constexpr int kPictureFileHistoryToolBarNormal = 2057;
inline constexpr int kPictureFileHistoryToolBarHot = 2058;
inline constexpr int kPictureFileHistoryToolBarDisabled = 2059;
inline constexpr int kFileHistoryToolBarCells = 6;
// The projects-and-files pane's toolbar 7029: one 20-px cell per button in
// toolbar order, in the icon's normal, active and disabled modes.
inline constexpr int kPictureProjectFilesToolBarNormal = 2103;
inline constexpr int kPictureProjectFilesToolBarHot = 2104;
inline constexpr int kPictureProjectFilesToolBarDisabled = 2105;
inline constexpr int kProjectFilesToolBarCells = 34;

// The table RegisterBrowserPictures renders.
[[nodiscard]] std::span<const CThemePicture> BrowserPictureTable();

// Renders and registers the browser's pictures (once; later calls do
// nothing). The count of cells left blank.
int RegisterBrowserPictures();
