#pragma once
// CSystemViewDisplay: the system tree of the administrator: the connection
// point servers registered with the central server, under each active one
// its data servers, under each data server its databases, each entry with
// the text and picture of its record's state, sorted in natural order. The
// system view (CSystemView) hosts it; the project dialogs switch project
// loading on to show each database's projects below it. While the tree is
// empty the not-logged-in panel covers it.
//
// A rebuild (Regenerate) fetches the lists on the request runner and builds
// the entries when they arrive; one asked while the runner is busy or a
// rebuild runs is remembered and runs once afterwards. BuildTree builds the
// entries from records already at hand.
//
// CSystemViewData holds an entry's record and pictures;
// CSystemViewDisplayEntry is the tree's entry of one record.
//
// Thread safety: GUI thread only.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "gui/BaseTreeControl.h"

class CAdminInterface;
class CMainFrame;
class CSystemView;
class CSystemViewDisplay;
class CSystemViewDisplayEntry;
class CSystemViewNotLoggedInDisplay;

// Picture cells of strip 1035.
enum ESystemTreeImage : int32_t {
  kImageCPServerSelected = 0,
  kImageCPServer = 1,
  kImageCPServerInactive = 2,
  kImageDataServerSelected = 3,
  kImageDataServer = 4,
  kImageDataServerInactive = 5,
  kImageDatabaseSelected = 6,
  kImageDatabase = 7,
  kImageDatabaseClosed = 8,
  kImageProject = 9,
  kImageProjectSelected = 10,
  kImageMarked = 11,
  kImageProjectHighlighted = 12,
  kImageProjectHighlightedSelected = 13,
  kImageIntegrityFailed = 14,
};

// The record behind one entry and its pictures.
class CSystemViewData {
 public:
  // owned: the data deletes record with itself (a database's record is its
  // data server record's).
  CSystemViewData(CAdminDataBase* record, bool owned);
  virtual ~CSystemViewData();

  CSystemViewData(const CSystemViewData&) = delete;
  CSystemViewData& operator=(const CSystemViewData&) = delete;

  [[nodiscard]] CAdminDataBase* GetRecord() const { return m_record; }
  [[nodiscard]] int32_t GetKind() const { return m_record->GetKind(); }
  virtual void GetImages(int32_t& image, int32_t& selectedImage) const;
  // True when the owning display decides the marked state.
  [[nodiscard]] virtual bool IsMarkedByDisplay() const { return true; }
  // Sets the pictures from the record's state and the marked flag.
  void UpdateImages();

  bool loaded = false;
  bool marked = false;
  CSystemViewDisplayEntry* entry = nullptr;

 private:
  CAdminDataBase* m_record;
  bool m_owned;
  int32_t m_image = 0;
  int32_t m_selectedImage = 0;
};

class CSystemViewDisplayEntry : public CBaseTreeControlEntry {
 public:
  CSystemViewDisplayEntry(CSystemViewDisplay* display, std::unique_ptr<CSystemViewData> data);
  // The children go before the data, since a database's record belongs to
  // its data server's.
  ~CSystemViewDisplayEntry() override;

  [[nodiscard]] CSystemViewData& GetData() const { return *m_data; }
  [[nodiscard]] CAdminDataBase* GetRecord() const { return m_data->GetRecord(); }
  [[nodiscard]] int32_t GetKind() const { return m_data->GetKind(); }
  void GetImages(int32_t& image, int32_t& selectedImage) override;
  void UpdateChildIndicator() override;
  // The child project of that id (databases and projects only); null when
  // none.
  [[nodiscard]] CSystemViewDisplayEntry* FindChildProject(int64_t projectId);

 private:
  CSystemViewDisplay* m_display;
  std::unique_ptr<CSystemViewData> m_data;
};

// What one rebuild fetched: the connection point servers in the order
// received and, beside each, its data servers (empty for an inactive one
// or a failed fetch). Deletes what it still holds.
struct CSystemRecords {
  struct CPServer {
    std::unique_ptr<CAdminDataCPServer> record;
    std::vector<std::unique_ptr<CAdminDataDataServer>> dataServers;
  };
  std::vector<CPServer> servers;
};

class CSystemViewDisplay : public CBaseTreeControl {
 public:
  static constexpr int kControlId = 2227;

  explicit CSystemViewDisplay(QWidget* parent = nullptr);
  ~CSystemViewDisplay() override;

  void SetView(CSystemView* view) { m_view = view; }
  void SetFrame(CMainFrame* frame) { m_frame = frame; }
  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame; }

  // Fills parent, image list 1035, then the panel. False without a parent.
  bool Create(QWidget* parent);

  // Not logged in: the entries go and the panel shows. Logged in: 35 and,
  // per active connection point server, 37 on the request runner, then
  // the entries; done (when given) runs after the entries were built (or
  // at once when no fetch was needed). Asked again meanwhile: one more
  // rebuild afterwards, whose done runs too.
  void Regenerate(std::function<void()> done = {});
  // The entries of records, sorted; the panel when there are none. True
  // when a connection point server was inserted.
  bool BuildTree(CSystemRecords records);
  // Request thread: the lists as Regenerate fetches them.
  [[nodiscard]] static CSystemRecords FetchRecords(CAdminInterface& admin);
  [[nodiscard]] bool IsRegenerating() const { return m_regenerating; }

  // Creates the entry of record under parent (a root for null), inserts it
  // last with GetEntryText and updates parent's indicator; the new item,
  // or null (the entry and, when owned, the record deleted) when refused.
  virtual QTreeWidgetItem* InsertRecord(CAdminDataBase* record, bool owned, CSystemViewDisplayEntry* parent);
  // The text of the record's entry by kind and state; empty for a closed
  // database in a state outside 0-5.
  [[nodiscard]] virtual CCoreString GetEntryText(const CAdminDataBase& record) const;
  // Expands the entry's ancestors, then the entry.
  virtual void ExpandEntry(CSystemViewDisplayEntry* entry);
  // The marked state the display gives an entry: none in the system tree.
  [[nodiscard]] virtual bool IsEntryMarked(CSystemViewDisplayEntry* /*entry*/) const { return false; }
  [[nodiscard]] virtual bool IsMarkedByDisplay() const { return false; }
  [[nodiscard]] virtual bool GetBorderFlag() const { return m_border; }
  virtual void SetBorderFlag(bool border) { m_border = border; }

  void SetProjectLoading(bool on) { m_projectLoading = on; }
  // Fetches the entry's child projects once (project loading on, logged
  // in, not loaded before); false when nothing was to be done. done, when
  // given, runs once the children are in, or at once when nothing is
  // fetched.
  bool LoadDatabaseProjects(CSystemViewDisplayEntry* entry, std::function<void()> done = {});

  [[nodiscard]] bool HasIntegrityFailure() const { return m_integrityFailure; }
  [[nodiscard]] CSystemViewNotLoggedInDisplay* GetPanel() const { return m_panel.get(); }
  // Deletes any panel and makes a new one over the tree.
  void CreatePanel();
  void DeletePanel();

  [[nodiscard]] CSystemViewDisplayEntry* GetSelectedSystemEntry() const;
  // --- lookups -----------------------------------------------------------------------------
  [[nodiscard]] CSystemViewDisplayEntry* FindCPServerEntry(int64_t cp);
  [[nodiscard]] CSystemViewDisplayEntry* FindDataServerEntry(int64_t cp, int64_t ds);
  [[nodiscard]] CSystemViewDisplayEntry* FindDatabaseEntry(int64_t cp, int64_t ds, int64_t db);
  // The server ids above entry (walking up); false when one is missing.
  static bool GetServerIds(const CSystemViewDisplayEntry* entry, int32_t* cp, int32_t* ds);
  // The database id above entry, through its projects; -1 when none.
  [[nodiscard]] static int64_t GetDatabaseId(const CSystemViewDisplayEntry* entry);

  // --- the base's hooks --------------------------------------------------------------------
  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  void OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) override;
  void OnDeleteKey() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void InsertDataServers(CSystemRecords::CPServer& server, CSystemViewDisplayEntry* cpEntry);
  // Runs the remembered rebuild, or the callers' dones.
  void FinishRegenerate();

  CSystemView* m_view = nullptr;
  CMainFrame* m_frame = nullptr;
  std::unique_ptr<CSystemViewNotLoggedInDisplay> m_panel;
  bool m_projectLoading = false;
  bool m_integrityFailure = false;
  bool m_border = false;
  bool m_regenerating = false;
  bool m_regeneratePending = false;
  std::vector<std::function<void()>> m_pendingDones;
};
