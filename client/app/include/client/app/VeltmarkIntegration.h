#pragma once
// The link to the Veltmark work-item product: the integration library that
// the installation's settings name (workitem_library, optionally pinned by
// workitem_library_sha256). The file is loaded only after it passed its
// checks (a canonical path to a regular file which, with every folder up to
// the root, is owned by root or the user and writable by neither group nor
// others; the pin when set). Without the setting nothing is loaded and the
// integration is neutral.
//
// Every export is wrapped: a wrapper checks that the library is loaded and
// the export bound and answers the neutral value otherwise, calling
// nothing. Data from the library is read within bounds.
//
// The frame is the owner: it sets itself, keeps the session token and
// receives the host table's calls (posted to its GUI thread).
//
// Thread safety: GUI thread only; the host table's functions any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "client/app/WorkItemLibraryAbi.h"
#include "foundation/CoreString.h"

class CMainFrame;
class QWidget;

class CVeltmarkIntegration {
 public:
  static constexpr int32_t kDefaultPort = 8307;
  static constexpr int32_t kMaxApiVersion = 1;
  static constexpr size_t kTitleBufferSize = 1024;
  static constexpr size_t kChangeDataBufferSize = 1024;

  CVeltmarkIntegration();
  virtual ~CVeltmarkIntegration();
  CVeltmarkIntegration(const CVeltmarkIntegration&) = delete;
  CVeltmarkIntegration& operator=(const CVeltmarkIntegration&) = delete;

  void SetOwner(CMainFrame* frame) { m_owner = frame; }
  [[nodiscard]] CMainFrame* GetOwner() const { return m_owner; }

  // The installation's setting (CClientSettings); both may be empty.
  void SetLibrarySetting(std::string path, std::string sha256);
  // The setting as it stands.
  [[nodiscard]] CCoreString GetInstallPath() const;
  // The setting when it names an existing regular file, else empty; also
  // stored as the library path.
  CCoreString GetDllPath();
  // Stores the library path; true when not empty.
  bool IsInstalled();

  // The checked file loaded, bound and initialised; false otherwise. A
  // file that fails a check is never opened as code; a library that lacks
  // an export, reports an API version above kMaxApiVersion, refuses its
  // initialisation or the challenge is shut down (when initialised) and
  // released.
  bool Load();
  // Each export by its exact name; true when AreExportsBound.
  bool BindExports();
  [[nodiscard]] bool AreExportsBound() const;
  [[nodiscard]] bool IsDllLoaded() const;
  // InitializeIntegration, then the frame's session token; true when both.
  bool Initialize();
  // ShutDownIntegration, the exports cleared, the library released; the
  // shutdown's result, false when nothing was loaded.
  bool Unload();

  // --- wrappers; the neutral value when not loaded or not bound ------------
  // The library's answer to a session challenge; 0 or less refuses.
  [[nodiscard]] int64_t InitProcess(uint64_t challenge);
  bool Login(CCoreString user, CCoreString password, CCoreString host, int32_t port);
  bool Logout();
  [[nodiscard]] bool IsCommunicationsAvailable() const;
  [[nodiscard]] int32_t GetSummaryMenuItem() const;
  [[nodiscard]] int32_t GetConversationsMenuItem() const;
  [[nodiscard]] int32_t GetWorkItemGroup() const;
  [[nodiscard]] int32_t GetMessagesMenuItem() const;
  bool GetMessagesIconIndexes(int32_t* withUnread, int32_t* withoutUnread) const;
  [[nodiscard]] bool GetUnreadMessagesExistForUser() const;
  // The image id; *count the number of images (0 when none).
  int32_t GetMainDisplayImageList(int32_t* count) const;
  // The library's pane, a child of container; owned by the library.
  QWidget* CreatePanelControl(int64_t item, int32_t value, QWidget* container);
  bool DestroyPanelControl(QWidget* pane);
  // The library's tree (its memory) until DestroyMenuStructure; null when
  // none.
  [[nodiscard]] const QVWorkItemMenuGroup* GetMenuStructure();
  bool DestroyMenuStructure(const QVWorkItemMenuGroup* root);
  // The item the user picked; -1 for none.
  [[nodiscard]] int64_t SelectVeltmarkItemID(QWidget* owner);
  // The items the user picked (copied); empty for none.
  [[nodiscard]] std::vector<int64_t> SelectVeltmarkItemIDList(QWidget* owner);
  // The change-set name of an item, read within a buffer of bufferSize
  // bytes; false when it has none.
  [[nodiscard]] bool GetQVChangeDataForItem(int64_t item, CCoreString* name,
                                            size_t bufferSize = kChangeDataBufferSize);
  [[nodiscard]] bool CreateQVChangeDataForItem(int64_t item, CCoreString* name,
                                               size_t bufferSize = kChangeDataBufferSize);
  [[nodiscard]] bool GetAttributesForItem(int64_t item, int64_t* number, CCoreString* title);
  bool UpdateToolbarsForPanel(QWidget* pane);
  [[nodiscard]] bool GetCanCloseControl(QWidget* pane);

  // The frame's token, empty without a frame or a session.
  [[nodiscard]] std::string GetSessionToken() const;
  // The folder of the loaded library with a trailing '/'; empty when none.
  [[nodiscard]] const std::string& GetLibraryFolder() const { return m_folder; }

 private:
  void ClearExports();
  [[nodiscard]] bool IsModuleLoaded() const { return m_module != nullptr; }
  // Shuts down (when initialised), clears and releases; Load's refusal.
  bool Refuse();

  CMainFrame* m_owner = nullptr;
  std::string m_setting;
  std::string m_sha256;
  CCoreString m_path;
  std::string m_folder;
  void* m_module = nullptr;
  bool m_initialized = false;
  QVWorkItemHost m_host{};

  QVWorkItemGetAPIVersionFn m_getAPIVersion = nullptr;
  QVWorkItemInitProcessFn m_initProcess = nullptr;
  QVWorkItemInitializeIntegrationFn m_initializeIntegration = nullptr;
  QVWorkItemShutDownIntegrationFn m_shutDownIntegration = nullptr;
  QVWorkItemLoginUserFn m_loginUser = nullptr;
  QVWorkItemLogoutUserFn m_logoutUser = nullptr;
  QVWorkItemGetCommunicationsAvailableFn m_getCommunicationsAvailable = nullptr;
  QVWorkItemCreatePanelControlFn m_createPanelControl = nullptr;
  QVWorkItemDestroyPanelControlFn m_destroyPanelControl = nullptr;
  QVWorkItemGetVeltmarkProductVersionFn m_getVeltmarkProductVersion = nullptr;
  QVWorkItemGetSummaryMenuItemFn m_getSummaryMenuItem = nullptr;
  QVWorkItemGetConversationsMenuItemFn m_getConversationsMenuItem = nullptr;
  QVWorkItemGetWorkItemGroupFn m_getWorkItemGroup = nullptr;
  QVWorkItemGetMessagesMenuItemFn m_getMessagesMenuItem = nullptr;
  QVWorkItemGetUnreadMessagesExistForUserFn m_getUnreadMessagesExistForUser = nullptr;
  QVWorkItemGetMessagesIconIndexesFn m_getMessagesIconIndexes = nullptr;
  QVWorkItemGetMainDisplayImageListFn m_getMainDisplayImageList = nullptr;
  QVWorkItemGetMenuStructureFn m_getMenuStructure = nullptr;
  QVWorkItemDestroyMenuStructureFn m_destroyMenuStructure = nullptr;
  QVWorkItemSelectVeltmarkItemIDFn m_selectVeltmarkItemID = nullptr;
  QVWorkItemSelectVeltmarkItemIDListFn m_selectVeltmarkItemIDList = nullptr;
  QVWorkItemDestroyVeltmarkItemIDListFn m_destroyVeltmarkItemIDList = nullptr;
  QVWorkItemGetQVChangeDataForItemFn m_getQVChangeDataForItem = nullptr;
  QVWorkItemCreateQVChangeDataForItemFn m_createQVChangeDataForItem = nullptr;
  QVWorkItemGetAttributesForItemFn m_getAttributesForItem = nullptr;
  QVWorkItemUpdateToolbarsForPanelFn m_updateToolbarsForPanel = nullptr;
  QVWorkItemGetCanCloseControlFn m_getCanCloseControl = nullptr;
};

// The checks a library file must pass before it is loaded. On success *fd
// is an open descriptor of the checked file (the caller closes it) and
// *canonical its canonical path; on failure *fd is -1.
[[nodiscard]] bool OpenCheckedWorkItemFile(const std::string& path, const std::string& sha256, int* fd,
                                           std::string* canonical);
