#pragma once
// CFileMergeSaveManager: how the text merge window saves the merged text of
// an unfinished merge and keeps the merge control file in step, and how it
// checks, when it opens a merged file, that the file is still the one the
// control file describes. Without a toolkit: the window shows the message
// that each operation selects.
//
// Saving writes the merged file first (replaced whole, refused outside the
// control file's staging folder and at a symbolic link), then, only after
// that write, leaves the undo history's save marker, writes the
// contribution ranges and the CRC of exactly the text written into the
// file's entry and writes the control file again.
//
// Thread safety: the user-interface thread.

#include <cstdint>

#include "client/engines/MergeControlFile.h"
#include "client/textcompare/model/FileMergeEditModel.h"
#include "foundation/CoreString.h"
#include "foundation/TextFileManager.h"

class CFileMergeSaveManager {
 public:
  // Messages the window shows with the path or name given.
  static constexpr int32_t kModifiedOutside = 8310;
  static constexpr int32_t kModifiedOutsideResolved = 8311;
  static constexpr int32_t kCannotOpenForWriting = 8322;
  static constexpr int32_t kErrorWriting = 8323;
  static constexpr int32_t kNoData = 8324;

  // What a check found.
  enum class ECheck { kNotChecked, kTracking, kTrackingOffSilently, kModifiedOutside };

  struct CResult {
    // 0 when there is nothing to report.
    int32_t message = 0;
    CCoreString path;
    bool textWritten = false;
    bool controlWritten = false;
  };

  // All borrowed; control may be null (no control file).
  void Set(CFileMergeEditModel* model, CTextFileManager* text, CMergeControlFile* control) {
    m_model = model;
    m_text = text;
    m_control = control;
  }
  // The merged file's entity ids: its origin id (-1 when none) and its own.
  void SetFileIds(int64_t originId, int64_t fileId) {
    m_originId = originId;
    m_fileId = fileId;
  }
  void SetMergedPath(const CCoreString& path) { m_path = path; }
  [[nodiscard]] const CCoreString& GetMergedPath() const { return m_path; }
  void SetNewFile(bool newFile) { m_newFile = newFile; }
  [[nodiscard]] bool IsNewFile() const { return m_newFile; }

  // The control file's entry of the merged file, by the origin id first,
  // then by the file's own id; null when none or without a control file.
  [[nodiscard]] CMergeControlFileEntry* FindControlFileEntry() const;
  // Saves as described above, leading tabs written as tabSize blanks when
  // replaceTabs. False when the merged text was not written (message says
  // why; 0 when there was nothing to save). A control file that cannot be
  // written gives message 8323 with its path while the text stays saved.
  bool Save(bool replaceTabs, int32_t tabSize, CResult* result);
  // The check at opening; *message 8310 or 8311 for kModifiedOutside.
  ECheck CheckMergedFile(int32_t* message);
  // The merged path lies inside the staging folder (both made canonical)
  // and is not a symbolic link; true without a control file or staging
  // folder.
  [[nodiscard]] bool IsPathAllowed() const;

 private:
  CFileMergeEditModel* m_model = nullptr;
  CTextFileManager* m_text = nullptr;
  CMergeControlFile* m_control = nullptr;
  int64_t m_originId = -1;
  int64_t m_fileId = -1;
  CCoreString m_path;
  bool m_newFile = false;
};
