#pragma once
// Where copies of repository versions go to be viewed: a new subfolder
// "File_<local time>" of the staging folder (client option 25) for every
// view, made owner-only and marked with a ".qvviewed" file, and the removal
// of the marked subfolders when the client ends. A staging folder that is
// the program's, the user data or the common data folder itself gets the
// copies directly and is never emptied.
//
// Used by CMainFrame, which embeds one. Thread safety: GUI thread only.

#include "foundation/CoreString.h"

class CMainFrame;

class CViewedFileManager {
 public:
  // The file that marks a subfolder as made here.
  static constexpr const char* kMarkerName = ".qvviewed";

  CViewedFileManager() = default;
  // Empties once more; nothing when the frame already did or is gone.
  virtual ~CViewedFileManager();

  CViewedFileManager(const CViewedFileManager&) = delete;
  CViewedFileManager& operator=(const CViewedFileManager&) = delete;

  void SetFrame(CMainFrame* frame) { m_frame = frame; }
  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame; }

  // The folder, with a trailing '/', that the next view would go to: the
  // staging folder plus "File_" and the present local time; the staging
  // folder itself when it is one of the three special folders. Empty
  // without a frame. Nothing is made.
  [[nodiscard]] CCoreString BuildStagingPath() const;
  // Makes the folder of a new view: BuildStagingPath, with "_2", "_3", ...
  // added while that name exists, created owner-only and marked. The
  // folder with a trailing '/'; empty when the staging folder is not an
  // absolute folder, is a link, or the subfolder could not be made.
  [[nodiscard]] CCoreString CreateViewFolder();
  // Deletes every marked "File_" subfolder of the staging folder; true when
  // at least one went. Nothing for a special folder or without a frame with
  // options.
  bool EmptyStagingFolder();

 private:
  CMainFrame* m_frame = nullptr;
};
