#pragma once
// CRenamesViewControl: the read-only list of a file's or a project's names
// over time on the "Renames" pages of the file and project properties: a
// row per rename record (its date, the name taken then, the user who
// renamed) and a last row for the creation (date, name at creation,
// creator). Rows sort by date, newest first; the date column sorts by the
// rows' times, whatever the date order of its text.
//
// The page that hosts it sets the main frame before creating it as child
// 265; the display names come from the frame's data manager, so a page
// fills the list after they were fetched on the request runner
// (FetchUserNames) when they may need the server.
//
// Thread safety: GUI thread only; FetchUserNames on the request thread.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "gui/ColumnViewControl.h"
#include "platform/Clock.h"

class CDataManager;
class CFileEntity;
class CMainFrame;
class CProjectEntity;
class CRenameDataEntity;

class CRenamesViewControlEntity : public CColumnViewControlEntry {
 public:
  CRenamesViewControlEntity() = default;
  ~CRenamesViewControlEntity() override;

  void SetName(CCoreString text) { name = std::move(text); }
  void SetUser(CCoreString text) { user = std::move(text); }
  // The base's keys; the date column then sorts by time.
  bool BuildSortKeys() override;

  QVFileTime time = 0;
  CCoreString name;
  CCoreString user;
};

class CRenamesViewControl : public CColumnViewControl {
  Q_OBJECT

 public:
  static constexpr int kPicture = 2092;
  static constexpr int32_t kStringDate = 8729;
  static constexpr int32_t kStringName = 8730;
  static constexpr int32_t kStringUser = 8731;

  CRenamesViewControl();
  ~CRenamesViewControl() override;

  void SetMainFrame(CMainFrame* frame);
  [[nodiscard]] CMainFrame* GetMainFrame() const { return m_frame; }

  // "Date" (kind 1), "Name", "User" (kind 0).
  bool SetupColumns() override;
  // Picture 2092, one transparent 1-px cell: it only sets the row height.
  bool SetupImages() override;
  [[nodiscard]] bool IsEnabledForInput() const override;

  // A row for record with name: its time, name and its user's display
  // name (secondId). False without a frame.
  bool AddRename(const CRenameDataEntity* record, const CCoreString& name);
  // A row per rename record (the name valid 1 ms after it) and the
  // creation row, sorted. False without file or frame, else whether the
  // creation row was added.
  bool AddFileRenames(CFileEntity* file);
  // The same for a project; names through the name-resolution time, which
  // is reset afterwards.
  bool AddProjectRenames(CProjectEntity* project);
  // ResetState, then sorted and rebuilt.
  void ResetAndRebuild();
  // No selection, sort by date descending, no hover row.
  void ResetState();

  // The display names of the users of records and creatorId fetched into
  // manager's cache. REQUIRES: runs on the request thread (it sends).
  static void FetchUserNames(CDataManager& manager, const std::vector<int64_t>& userIds);
  // The user ids a filling of file or project needs.
  [[nodiscard]] static std::vector<int64_t> UserIdsOf(const CFileEntity* file);
  [[nodiscard]] static std::vector<int64_t> UserIdsOf(const CProjectEntity* project);

 private:
  CMainFrame* m_frame = nullptr;
};
