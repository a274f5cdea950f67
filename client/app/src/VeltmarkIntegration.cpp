/*
 * Loads a work item library at run time, checks its file before any of its code runs, and wraps
 * its exports in calls that return a plain failure value while nothing is loaded. Load goes in a
 * fixed order: check the file, open it through the checked descriptor, bind the exports, compare
 * the API version, initialize. A failure once the module is open goes through Unload, which undoes
 * the steps. The wrappers split 64-bit ids into two 32-bit halves and pass the owner frame's
 * session token where an export takes one. Calls from the library arrive through a host table and
 * are posted to the GUI thread.
 */
#include "client/app/VeltmarkIntegration.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QWidget>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "platform/gui/GuiThread.h"

namespace {

constexpr size_t kMaxIdCount = 100000;

// Owned by root or by us, and writable by neither group nor others.
bool IsTrustedOwnerAndMode(const struct stat& info) {
  // Mode 0755 passes, 0775 fails on the group bit and 0757 on the bit for others.
  return (info.st_uid == 0 || info.st_uid == geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder others may write into can swap the file beneath us; a
// root-owned sticky folder (as /tmp) lets nobody else replace our entries.
bool IsTrustedFolder(const std::string& folder) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a folder is refused here; callers pass a
  // resolved path.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (IsTrustedOwnerAndMode(info)) return true;
  // A root-owned folder of mode 1777 fails the test above and is accepted here for its sticky bit.
  return info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
}

bool HexToBytes(const std::string& text, std::array<unsigned char, crypto_hash_sha256_BYTES>* bytes) {
  // A SHA-256 digest is 32 bytes, so exactly 64 hex digits are needed. Separators are not skipped,
  // and a character that is not a hex digit makes the conversion fail.
  if (text.size() != 2 * bytes->size()) return false;
  size_t length = 0;
  return sodium_hex2bin(bytes->data(), bytes->size(), text.c_str(), text.size(), nullptr, &length, nullptr) == 0 &&
         length == bytes->size();
}

bool MatchesSha256(int fd, const std::string& expected) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> wanted{};
  // Rewinding first makes the digest cover the whole file wherever the offset stood. Reading
  // through the descriptor ties the result to the opened file, not to whatever its path names
  // later.
  if (!HexToBytes(expected, &wanted) || lseek(fd, 0, SEEK_SET) != 0) return false;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::array<unsigned char, 64 * 1024> chunk{};
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    // A read error fails the match, so a digest of only part of the file is never compared.
    if (got < 0) return false;
    if (got == 0) break;
    crypto_hash_sha256_update(&state, chunk.data(), static_cast<unsigned long long>(got));
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return sodium_memcmp(digest.data(), wanted.data(), digest.size()) == 0;
}

// A text the library wrote into buffer, up to its first NUL or the end.
CCoreString BoundedText(const char* buffer, size_t size) {
  const void* end = std::memchr(buffer, '\0', size);
  const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - buffer) : size;
  // The counted copy gives the text a closing NUL even when the buffer had none.
  return CCoreString(std::string(buffer, length).c_str());
}

// Going through unsigned keeps the bit pattern of negative ids: -1 gives 4294967295 for both
// halves, and Join turns these back into -1. The id 4294967298 splits into low 2 and high 1.
uint32_t Low(int64_t id) { return static_cast<uint32_t>(static_cast<uint64_t>(id)); }
uint32_t High(int64_t id) { return static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32); }
int64_t Join(uint32_t low, uint32_t high) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// The host table's functions: the library may call them from any thread.
void HostConnectionLost(void* context) {
  auto* frame = static_cast<CMainFrame*>(context);
  PostToGui(frame, [frame] { frame->OnWorkItemConnectionLost(); });
}

void HostShowItemActivity(void* context, uint32_t low, uint32_t high) {
  auto* frame = static_cast<CMainFrame*>(context);
  // The id is joined here and captured by value, as the posted call runs after this function may
  // have returned.
  const int64_t item = Join(low, high);
  PostToGui(frame, [frame, item] { frame->OnWorkItemShowActivity(item); });
}

void HostOpenConversation(void* context, int32_t first, int32_t second) {
  auto* frame = static_cast<CMainFrame*>(context);
  PostToGui(frame, [frame, first, second] { frame->OnWorkItemOpenConversation(first, second); });
}

// The loader knows an object by its name first: a library released earlier
// may stay resident under "/proc/self/fd/<n>" (a library with unique
// symbols is never unloaded), and opening that name again would give the
// old library instead of the checked file. A resident object is used only
// when it was loaded from the very file now checked; any other number whose
// name is resident is passed over.
struct CLoadedFile {
  // Device and inode together identify a file whatever name it was opened by.
  dev_t device;
  ino_t inode;
};
// Guards g_loaded. Entries are not erased on unloading, since a library that stays resident must
// still be matched to its file; a new load that gets the same handle overwrites the entry.
std::mutex g_loadedLock;
std::map<void*, CLoadedFile> g_loaded;

bool WasLoadedFrom(void* module, const struct stat& file) {
  std::lock_guard<std::mutex> lock(g_loadedLock);
  const auto found = g_loaded.find(module);
  return found != g_loaded.end() && found->second.device == file.st_dev && found->second.inode == file.st_ino;
}

// Returns a module handle the caller has to close, or null. With descriptor 7 whose name is
// resident from another file, the search moves to a duplicate numbered 8 or higher and tries that
// name, for at most 64 rounds.
void* OpenDescriptor(int fd) {
  constexpr int kMaxTries = 64;
  struct stat file {};
  if (fstat(fd, &file) != 0) {
    return nullptr;
  }
  std::vector<int> spares;
  void* module = nullptr;
  int current = fd;
  for (int i = 0; i < kMaxTries && current >= 0; ++i) {
    const std::string name = "/proc/self/fd/" + std::to_string(current);
    // RTLD_NOLOAD loads nothing and gives a handle only for a resident object. That handle counts
    // as a reference: it is kept on a match and given back with dlclose otherwise.
    if (void* resident = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      if (WasLoadedFrom(resident, file)) {
        module = resident;
        break;
      }
      (void)dlclose(resident);
      // The duplicate refers to the same open file, so the checks still hold for it. Asking for
      // current + 1 or above moves the search to a new name each round.
      current = fcntl(fd, F_DUPFD_CLOEXEC, current + 1);
      if (current >= 0) spares.push_back(current);
      continue;
    }
    // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here and not
    // in a later call. RTLD_LOCAL keeps its symbols from being used to resolve libraries loaded
    // afterwards.
    module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      std::lock_guard<std::mutex> lock(g_loadedLock);
      g_loaded[module] = CLoadedFile{file.st_dev, file.st_ino};
    }
    // A failed load also ends the search, since another number would name the same file.
    break;
  }
  // The mapped library needs no open descriptor, so the duplicates can go whether or not the load
  // worked.
  for (const int spare : spares) (void)close(spare);
  return module;
}

// A missing export leaves null in the slot; AreExportsBound and the wrappers test for that.
template <typename Fn>
void Bind(void* module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(dlsym(module, name));
}

}  // namespace

// On success the caller owns *fd and must close it; on failure *fd is -1 and *canonical is empty.
// Relative paths are refused, and an empty sha256 skips the digest comparison but none of the
// owner and mode checks.
bool OpenCheckedWorkItemFile(const std::string& path, const std::string& sha256, int* fd, std::string* canonical) {
  *fd = -1;
  canonical->clear();
  if (path.empty() || path.front() != '/') return false;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return false;
  const std::string name(resolved);
  // realpath has resolved the links already, so O_NOFOLLOW makes the open fail if the last part
  // has become a link since.
  const int opened = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (opened < 0) return false;
  struct stat info {};
  // fstat looks at the opened file itself, so a change of the path cannot alter what is being
  // checked.
  bool trusted = fstat(opened, &info) == 0 && S_ISREG(info.st_mode) && IsTrustedOwnerAndMode(info);
  // Each folder up to the root has to pass, as a writable one anywhere above could be used to swap
  // the path. For /opt/vm/lib.so the slash moves from 7 to 4 to 0, checking /opt/vm, /opt and /.
  // The break at 0 keeps slash - 1 from wrapping.
  for (size_t slash = name.rfind('/'); trusted; slash = name.rfind('/', slash - 1)) {
    trusted = IsTrustedFolder(slash == 0 ? std::string("/") : name.substr(0, slash));
    if (slash == 0) break;
  }
  // The digest comes last, so the file is read only when the owner and mode checks have passed.
  // sodium_init has to succeed before it.
  if (trusted && !sha256.empty()) trusted = sodium_init() >= 0 && MatchesSha256(opened, sha256);
  if (!trusted) {
    (void)close(opened);
    return false;
  }
  *fd = opened;
  *canonical = name;
  return true;
}

CVeltmarkIntegration::CVeltmarkIntegration() = default;

CVeltmarkIntegration::~CVeltmarkIntegration() {
  // The frame's members may be gone already: its token is not touched.
  m_owner = nullptr;
  (void)Unload();
}

// Only stores the values: a library already loaded stays in use until the next Load.
void CVeltmarkIntegration::SetLibrarySetting(std::string path, std::string sha256) {
  m_setting = std::move(path);
  m_sha256 = std::move(sha256);
}

CCoreString CVeltmarkIntegration::GetInstallPath() const { return CCoreString(m_setting.c_str()); }

// Looks at the disk on each call, so the answer can change while the setting does not. It asks
// only for a regular file; the owner, mode and digest checks wait until Load.
CCoreString CVeltmarkIntegration::GetDllPath() {
  struct stat info {};
  m_path = !m_setting.empty() && stat(m_setting.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? CCoreString(m_setting.c_str())
               : CCoreString();
  return m_path;
}

bool CVeltmarkIntegration::IsInstalled() { return !GetDllPath().IsEmpty(); }

bool CVeltmarkIntegration::Load() {
  // Loading again starts from a clean state: the old module, its exports and the session token go
  // first, even if the new load then fails.
  if (IsModuleLoaded()) (void)Unload();
  if (!IsInstalled()) return false;
  int fd = -1;
  std::string canonical;
  if (!OpenCheckedWorkItemFile(m_setting, m_sha256, &fd, &canonical)) return false;
  // Loading through the checked descriptor: a file swapped in after the
  // checks is never the one run.
  m_module = OpenDescriptor(fd);
  (void)close(fd);
  if (m_module == nullptr) return false;
  // Keeps the trailing slash: /opt/vm/lib.so gives /opt/vm/.
  m_folder = canonical.substr(0, canonical.rfind('/') + 1);
  // The order matters: m_getAPIVersion may be null until BindExports succeeds, and a library with
  // too high a version must not be initialized.
  if (!BindExports() || m_getAPIVersion() > kMaxApiVersion || !Initialize()) return Refuse();
  return true;
}

// Gives back false whatever Unload reports, so Load can return it directly after undoing a partial
// load.
bool CVeltmarkIntegration::Refuse() {
  (void)Unload();
  return false;
}

bool CVeltmarkIntegration::BindExports() {
  if (!IsModuleLoaded()) return false;
  Bind(m_module, "GetAPIVersion", &m_getAPIVersion);
  Bind(m_module, "InitProcess", &m_initProcess);
  Bind(m_module, "InitializeIntegration", &m_initializeIntegration);
  Bind(m_module, "ShutDownIntegration", &m_shutDownIntegration);
  Bind(m_module, "LoginUser", &m_loginUser);
  Bind(m_module, "LogoutUser", &m_logoutUser);
  Bind(m_module, "GetCommunicationsAvailable", &m_getCommunicationsAvailable);
  Bind(m_module, "CreatePanelControl", &m_createPanelControl);
  Bind(m_module, "DestroyPanelControl", &m_destroyPanelControl);
  Bind(m_module, "GetVeltmarkProductVersion", &m_getVeltmarkProductVersion);
  Bind(m_module, "GetSummaryMenuItem", &m_getSummaryMenuItem);
  Bind(m_module, "GetConversationsMenuItem", &m_getConversationsMenuItem);
  Bind(m_module, "GetWorkItemGroup", &m_getWorkItemGroup);
  Bind(m_module, "GetMessagesMenuItem", &m_getMessagesMenuItem);
  Bind(m_module, "GetUnreadMessagesExistForUser", &m_getUnreadMessagesExistForUser);
  Bind(m_module, "GetMessagesIconIndexes", &m_getMessagesIconIndexes);
  Bind(m_module, "GetMainDisplayImageList", &m_getMainDisplayImageList);
  Bind(m_module, "GetMenuStructure", &m_getMenuStructure);
  Bind(m_module, "DestroyMenuStructure", &m_destroyMenuStructure);
  Bind(m_module, "SelectVeltmarkItemID", &m_selectVeltmarkItemID);
  Bind(m_module, "SelectVeltmarkItemIDList", &m_selectVeltmarkItemIDList);
  Bind(m_module, "DestroyVeltmarkItemIDList", &m_destroyVeltmarkItemIDList);
  Bind(m_module, "GetQVChangeDataForItem", &m_getQVChangeDataForItem);
  Bind(m_module, "CreateQVChangeDataForItem", &m_createQVChangeDataForItem);
  Bind(m_module, "GetAttributesForItem", &m_getAttributesForItem);
  Bind(m_module, "UpdateToolbarsForPanel", &m_updateToolbarsForPanel);
  Bind(m_module, "GetCanCloseControl", &m_getCanCloseControl);
  // The slots are filled without a test in between, so one check at the end decides for the whole
  // set.
  return AreExportsBound();
}

// The two menu structure exports are left out on purpose of this test: a library without them
// still loads, and GetMenuStructure then returns null.
bool CVeltmarkIntegration::AreExportsBound() const {
  return IsModuleLoaded() && m_getAPIVersion != nullptr && m_initProcess != nullptr &&
         m_initializeIntegration != nullptr && m_shutDownIntegration != nullptr && m_loginUser != nullptr &&
         m_logoutUser != nullptr && m_getCommunicationsAvailable != nullptr && m_createPanelControl != nullptr &&
         m_destroyPanelControl != nullptr && m_getVeltmarkProductVersion != nullptr &&
         m_getSummaryMenuItem != nullptr && m_getConversationsMenuItem != nullptr && m_getWorkItemGroup != nullptr &&
         m_getMessagesMenuItem != nullptr && m_getUnreadMessagesExistForUser != nullptr &&
         m_getMessagesIconIndexes != nullptr && m_getMainDisplayImageList != nullptr &&
         m_selectVeltmarkItemID != nullptr && m_selectVeltmarkItemIDList != nullptr &&
         m_destroyVeltmarkItemIDList != nullptr && m_getQVChangeDataForItem != nullptr &&
         m_createQVChangeDataForItem != nullptr && m_getAttributesForItem != nullptr &&
         m_updateToolbarsForPanel != nullptr && m_getCanCloseControl != nullptr;
}

bool CVeltmarkIntegration::IsDllLoaded() const { return IsModuleLoaded() && AreExportsBound(); }

bool CVeltmarkIntegration::Initialize() {
  if (!IsModuleLoaded() || m_owner == nullptr || m_initializeIntegration == nullptr) return false;
  // The host table is a member, so its address stays valid after this call for as long as the
  // integration object lives. The frame is its context, which the host functions cast back.
  m_host = QVWorkItemHost{sizeof(QVWorkItemHost), m_owner, &HostConnectionLost, &HostShowItemActivity,
                          &HostOpenConversation};
  if (m_initializeIntegration(&m_host, m_owner) == 0) return false;
  // Set before the token is created: if that step fails, Refuse runs Unload, which shuts the
  // library down only when this flag is set.
  m_initialized = true;
  return m_owner->CreateVeltmarkSessionToken();
}

bool CVeltmarkIntegration::Unload() {
  // The result tells whether the library reported a successful shutdown, not whether it was
  // unloaded; false also means that nothing was loaded.
  if (!IsModuleLoaded()) return false;
  // The library's widgets must not outlive its code.
  if (m_owner != nullptr && m_owner->GetMainDisplay() != nullptr &&
      m_owner->GetMainDisplay()->GetLibraryPane() != nullptr) {
    // Comes before the shutdown and ClearExports, while DestroyPanelControl can still reach the
    // library.
    m_owner->GetMainDisplay()->DestroyCurrentPane();
  }
  const bool shutDown = m_initialized && m_shutDownIntegration != nullptr && m_shutDownIntegration() != 0;
  m_initialized = false;
  // The pointers lead into the library's code, so they are cleared before the module is closed.
  ClearExports();
  (void)dlclose(m_module);
  m_module = nullptr;
  m_folder.clear();
  if (m_owner != nullptr) m_owner->SetVeltmarkSessionToken(CCoreString());
  return shutDown;
}

// Has to match BindExports: an export added there needs a line here, or its pointer would survive
// the module. A required one needs a term in AreExportsBound as well.
void CVeltmarkIntegration::ClearExports() {
  m_getAPIVersion = nullptr;
  m_initProcess = nullptr;
  m_initializeIntegration = nullptr;
  m_shutDownIntegration = nullptr;
  m_loginUser = nullptr;
  m_logoutUser = nullptr;
  m_getCommunicationsAvailable = nullptr;
  m_createPanelControl = nullptr;
  m_destroyPanelControl = nullptr;
  m_getVeltmarkProductVersion = nullptr;
  m_getSummaryMenuItem = nullptr;
  m_getConversationsMenuItem = nullptr;
  m_getWorkItemGroup = nullptr;
  m_getMessagesMenuItem = nullptr;
  m_getUnreadMessagesExistForUser = nullptr;
  m_getMessagesIconIndexes = nullptr;
  m_getMainDisplayImageList = nullptr;
  m_getMenuStructure = nullptr;
  m_destroyMenuStructure = nullptr;
  m_selectVeltmarkItemID = nullptr;
  m_selectVeltmarkItemIDList = nullptr;
  m_destroyVeltmarkItemIDList = nullptr;
  m_getQVChangeDataForItem = nullptr;
  m_createQVChangeDataForItem = nullptr;
  m_getAttributesForItem = nullptr;
  m_updateToolbarsForPanel = nullptr;
  m_getCanCloseControl = nullptr;
}

// Returns a copy, empty without an owner. The wrappers keep it in a local so that the pointer they
// pass stays valid for the whole call.
std::string CVeltmarkIntegration::GetSessionToken() const {
  if (m_owner == nullptr) return {};
  CCoreString token = m_owner->GetVeltmarkSessionToken();
  return token.GetBuffer();
}

// --- wrappers -------------------------------------------------------------------------------------

int64_t CVeltmarkIntegration::InitProcess(uint64_t challenge) {
  if (!IsModuleLoaded() || m_initProcess == nullptr) return 0;
  // The low half goes first: 0x500000007 is passed as 7 and 5. A result of 0 can also mean that no
  // library is loaded.
  return m_initProcess(static_cast<uint32_t>(challenge), static_cast<uint32_t>(challenge >> 32));
}

bool CVeltmarkIntegration::Login(CCoreString user, CCoreString password, CCoreString host, int32_t port) {
  // The session token comes from the owner frame, so a login without one is refused before the
  // library is called.
  if (!IsModuleLoaded() || m_owner == nullptr || m_loginUser == nullptr) return false;
  const std::string session = GetSessionToken();
  return m_loginUser(session.c_str(), user.GetBuffer(), password.GetBuffer(), host.GetBuffer(), port) != 0;
}

bool CVeltmarkIntegration::Logout() {
  if (!IsModuleLoaded() || m_logoutUser == nullptr) return false;
  return m_logoutUser() != 0;
}

bool CVeltmarkIntegration::IsCommunicationsAvailable() const {
  if (!IsModuleLoaded() || m_getCommunicationsAvailable == nullptr) return false;
  return m_getCommunicationsAvailable() != 0;
}

int32_t CVeltmarkIntegration::GetSummaryMenuItem() const {
  // 0 stands for no library here and in the three getters below; otherwise the library's own value
  // is passed on.
  return IsModuleLoaded() && m_getSummaryMenuItem != nullptr ? m_getSummaryMenuItem() : 0;
}

int32_t CVeltmarkIntegration::GetConversationsMenuItem() const {
  return IsModuleLoaded() && m_getConversationsMenuItem != nullptr ? m_getConversationsMenuItem() : 0;
}

int32_t CVeltmarkIntegration::GetWorkItemGroup() const {
  return IsModuleLoaded() && m_getWorkItemGroup != nullptr ? m_getWorkItemGroup() : 0;
}

int32_t CVeltmarkIntegration::GetMessagesMenuItem() const {
  return IsModuleLoaded() && m_getMessagesMenuItem != nullptr ? m_getMessagesMenuItem() : 0;
}

bool CVeltmarkIntegration::GetMessagesIconIndexes(int32_t* withUnread, int32_t* withoutUnread) const {
  if (!IsModuleLoaded() || m_getMessagesIconIndexes == nullptr || withUnread == nullptr ||
      withoutUnread == nullptr) {
    return false;
  }
  return m_getMessagesIconIndexes(withUnread, withoutUnread) != 0;
}

bool CVeltmarkIntegration::GetUnreadMessagesExistForUser() const {
  if (!IsModuleLoaded() || m_getUnreadMessagesExistForUser == nullptr) return false;
  const std::string session = GetSessionToken();
  return m_getUnreadMessagesExistForUser(session.c_str()) != 0;
}

int32_t CVeltmarkIntegration::GetMainDisplayImageList(int32_t* count) const {
  // The count is cleared before the other tests, so a caller never reads an old value after a
  // failure. A negative count from the library becomes 0, while the id is still returned.
  if (count != nullptr) *count = 0;
  if (!IsModuleLoaded() || m_getMainDisplayImageList == nullptr || count == nullptr) return 0;
  int32_t images = 0;
  const int32_t id = m_getMainDisplayImageList(&images);
  *count = images > 0 ? images : 0;
  return id;
}

QWidget* CVeltmarkIntegration::CreatePanelControl(int64_t item, int32_t value, QWidget* container) {
  if (!IsModuleLoaded() || m_owner == nullptr || m_createPanelControl == nullptr || container == nullptr) {
    return nullptr;
  }
  const std::string session = GetSessionToken();
  return static_cast<QWidget*>(m_createPanelControl(session.c_str(), Low(item), High(item), value, container));
}

bool CVeltmarkIntegration::DestroyPanelControl(QWidget* pane) {
  if (!IsModuleLoaded() || m_destroyPanelControl == nullptr || pane == nullptr) return false;
  return m_destroyPanelControl(pane) != 0;
}

const QVWorkItemMenuGroup* CVeltmarkIntegration::GetMenuStructure() {
  if (!IsModuleLoaded() || m_owner == nullptr || m_getMenuStructure == nullptr) return nullptr;
  const std::string session = GetSessionToken();
  return m_getMenuStructure(session.c_str());
}

bool CVeltmarkIntegration::DestroyMenuStructure(const QVWorkItemMenuGroup* root) {
  if (!IsModuleLoaded() || m_destroyMenuStructure == nullptr || root == nullptr) return false;
  // The export takes a pointer that is not const, so the const added by GetMenuStructure is cast
  // away to hand the menu back.
  return m_destroyMenuStructure(const_cast<QVWorkItemMenuGroup*>(root)) != 0;
}

int64_t CVeltmarkIntegration::SelectVeltmarkItemID(QWidget* owner) {
  if (!IsModuleLoaded() || m_owner == nullptr || m_selectVeltmarkItemID == nullptr) return -1;
  const std::string session = GetSessionToken();
  // If the library leaves both halves untouched they join to -1, the same value that is returned
  // when nothing is loaded.
  uint32_t low = UINT32_MAX;
  uint32_t high = UINT32_MAX;
  m_selectVeltmarkItemID(session.c_str(), owner, &low, &high);
  return Join(low, high);
}

std::vector<int64_t> CVeltmarkIntegration::SelectVeltmarkItemIDList(QWidget* owner) {
  std::vector<int64_t> items;
  if (!IsModuleLoaded() || m_owner == nullptr || m_selectVeltmarkItemIDList == nullptr) return items;
  const std::string session = GetSessionToken();
  int32_t count = 0;
  uint32_t* list = m_selectVeltmarkItemIDList(session.c_str(), owner, &count);
  if (list == nullptr) return items;
  // The count is in ids, not words, and is held between 0 and kMaxIdCount: -3 gives 0 and 250000
  // gives 100000.
  const size_t taken = count > 0 ? std::min(static_cast<size_t>(count), kMaxIdCount) : 0;
  // The list holds pairs, low half first: 5, 0, 7, 1 with a count of 2 gives the ids 5 and
  // 4294967303.
  for (size_t i = 0; i < taken; ++i) items.push_back(Join(list[2 * i], list[2 * i + 1]));
  // The list is the library's memory and goes back after the ids are copied, also when the count
  // was 0.
  if (m_destroyVeltmarkItemIDList != nullptr) (void)m_destroyVeltmarkItemIDList(session.c_str(), list);
  return items;
}

bool CVeltmarkIntegration::GetQVChangeDataForItem(int64_t item, CCoreString* name, size_t bufferSize) {
  if (name == nullptr) return false;
  *name = CCoreString();
  // A size of 0 is refused because buffer.back() below needs at least one byte. The name was
  // cleared before, so a failure leaves it empty.
  if (!IsModuleLoaded() || m_getQVChangeDataForItem == nullptr || bufferSize == 0) return false;
  const std::string session = GetSessionToken();
  std::vector<char> buffer(bufferSize, '\0');
  if (m_getQVChangeDataForItem(session.c_str(), Low(item), High(item), buffer.data(),
                               static_cast<int32_t>(bufferSize)) == 0) {
    return false;
  }
  // The last byte is overwritten, so a name that fills the buffer loses its end: a size of 10
  // leaves at most 9 characters.
  buffer.back() = '\0';
  *name = BoundedText(buffer.data(), buffer.size());
  return true;
}

bool CVeltmarkIntegration::CreateQVChangeDataForItem(int64_t item, CCoreString* name, size_t bufferSize) {
  if (name == nullptr) return false;
  *name = CCoreString();
  if (!IsModuleLoaded() || m_createQVChangeDataForItem == nullptr || bufferSize == 0) return false;
  const std::string session = GetSessionToken();
  std::vector<char> buffer(bufferSize, '\0');
  // Same contract as GetQVChangeDataForItem, but through the create export; the name is set only
  // when the library returns nonzero.
  if (m_createQVChangeDataForItem(session.c_str(), Low(item), High(item), buffer.data(),
                                  static_cast<int32_t>(bufferSize)) == 0) {
    return false;
  }
  buffer.back() = '\0';
  *name = BoundedText(buffer.data(), buffer.size());
  return true;
}

bool CVeltmarkIntegration::GetAttributesForItem(int64_t item, int64_t* number, CCoreString* title) {
  // A null output fails before either is touched. After that both are reset, and they receive
  // values only when the library succeeds.
  if (number == nullptr || title == nullptr) return false;
  *number = 0;
  *title = CCoreString();
  if (!IsModuleLoaded() || m_getAttributesForItem == nullptr) return false;
  const std::string session = GetSessionToken();
  std::vector<char> buffer(kTitleBufferSize, '\0');
  // The number goes into a local first, so one written by a failing call does not reach the
  // caller.
  int64_t got = 0;
  if (m_getAttributesForItem(session.c_str(), Low(item), High(item), &got, buffer.data(),
                             static_cast<int32_t>(buffer.size())) == 0) {
    return false;
  }
  buffer.back() = '\0';
  *number = got;
  *title = BoundedText(buffer.data(), buffer.size());
  return true;
}

bool CVeltmarkIntegration::UpdateToolbarsForPanel(QWidget* pane) {
  if (!IsModuleLoaded() || m_updateToolbarsForPanel == nullptr || pane == nullptr) return false;
  const std::string session = GetSessionToken();
  return m_updateToolbarsForPanel(session.c_str(), pane) != 0;
}

bool CVeltmarkIntegration::GetCanCloseControl(QWidget* pane) {
  // False also covers a missing library or a null pane, so it does not by itself mean that the
  // library refused to close.
  if (!IsModuleLoaded() || m_getCanCloseControl == nullptr || pane == nullptr) return false;
  const std::string session = GetSessionToken();
  return m_getCanCloseControl(session.c_str(), pane) != 0;
}
