// A work-item integration library for the client's tests. The control
// file (QV_TEST_WORKITEM_CONTROL) holds "key = value" lines:
//   log = <file>             every call appended, one line with its arguments
//   api = 1                  GetAPIVersion's answer
//   init = 1                 InitializeIntegration's answer
//   answer = 77              InitProcess's answer
//   user, password, host, port   the one log-in LoginUser accepts
//   menu = plain | emptyfirst | malformed | cycle | huge | none
//   item = <id>|<number>|<title>|<change data>   (repeatable; empty change
//                            data: the item has none)
//   fill = 1                 texts written over the whole buffer, no NUL
//   select = 42              SelectVeltmarkItemID's choice (-1: none)
//   select_list = 42,7       SelectVeltmarkItemIDList's choice (else select's)
//   unread = 1               GetUnreadMessagesExistForUser
//   image = <id>|<count>     GetMainDisplayImageList
//   refuse_close = 1         GetCanCloseControl refuses
// The pane has openItem(qint64, qint64) and fireHost(int, qint64, qint64),
// which calls the host table from a thread of its own (0 connection lost,
// 1 show item, 2 open conversation).

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/app/WorkItemLibraryAbi.h"

namespace {

// The fields of an item line after its id: "42|7|Title|data" is stored under 42 with number 7.
struct CItem {
  int64_t number = 0;
  std::string title;
  std::string changeData;
};

// ReadControl refills the two maps, while host and loggedIn last from call to call and change only
// in the start, shutdown and log-in functions.
struct CState {
  std::map<std::string, std::string> values;
  std::map<int64_t, CItem> items;
  const QVWorkItemHost* host = nullptr;
  bool loggedIn = false;
};

// Built on first use, so it exists whichever exported function is called first.
CState& State() {
  static CState state;
  return state;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // The carriage return is stripped at the end only, for files with CRLF line ends. For a text of
  // just "\r" the search gives npos, and npos + 1 wraps to 0, so the result is empty.
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, '|')) parts.push_back(part);
  // getline gives no empty part after a final bar. "42|7|Title|" would yield three parts and the
  // item would be dropped; with this it has four, the last one empty.
  if (!text.empty() && text.back() == '|') parts.emplace_back();
  return parts;
}

// Read on every call, so that a test may change the script between calls.
void ReadControl() {
  CState& state = State();
  // Cleared even when no file can be read, so a key taken out of the script falls back to its
  // default.
  state.values.clear();
  state.items.clear();
  const char* path = std::getenv("QV_TEST_WORKITEM_CONTROL");
  if (path == nullptr) return;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // Only the first equals sign splits the line, so a value may contain more of them.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (key == "item") {
      const std::vector<std::string> parts = Split(value);
      // A line without exactly four parts is ignored, so a title cannot contain a bar. The id and
      // number must be numeric, as stoll throws otherwise.
      if (parts.size() == 4) state.items[std::stoll(parts[0])] = CItem{std::stoll(parts[1]), parts[2], parts[3]};
    } else {
      state.values[key] = value;
    }
  }
}

// Looks only at the values of the last ReadControl and does not read the file itself.
std::string Value(const char* key, const char* fallback = "") {
  const auto found = State().values.find(key);
  return found != State().values.end() ? found->second : fallback;
}

int64_t Number(const char* key, int64_t fallback) {
  const std::string text = Value(key);
  // A key with an empty value counts as missing and gives the fallback.
  return text.empty() ? fallback : std::stoll(text);
}

void Log(const std::string& line) {
  // Exported functions rely on this read: they call Log first, then use Value, Number or the
  // items. Asking before logging would answer from the script of an earlier call.
  ReadControl();
  const std::string path = Value("log");
  if (path.empty()) return;
  // The temporary stream closes at the end of the statement, so a test can read the line as soon
  // as the call returns.
  std::ofstream(path, std::ios::app) << line << '\n';
}

// Building a std::string from a null pointer is undefined, so null is logged as a word.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

// The high half is widened before the shift, since shifting 32 bits by 32 is undefined. Low 1 and
// high 1 give 4294967297, and two halves of all ones give -1.
int64_t Join(uint32_t low, uint32_t high) { return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low); }

// Returns 0 only when there is no room to write. Otherwise the text is cut to fit with its NUL:
// "Item 42" in a buffer of 5 becomes "Item".
int32_t WriteText(const std::string& text, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  if (Value("fill") == "1") {
    std::memset(buffer, 'x', static_cast<size_t>(size));
    return 1;
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
  return 1;
}

// --- menus -----------------------------------------------------------------------------------------

struct CMenu {
  // Each node has its own allocation, so the raw pointers between nodes stay valid while the
  // vectors grow.
  std::vector<std::unique_ptr<QVWorkItemMenuGroup>> groups;
  std::vector<std::unique_ptr<QVWorkItemMenuItem>> items;
  // The last item of each group, so that adding one need not walk the list; the huge menu adds
  // 100000 to one group.
  std::map<QVWorkItemMenuGroup*, QVWorkItemMenuItem*> tails;

  QVWorkItemMenuGroup* Group(const char* caption, int32_t id) {
    // make_unique zeroes the new node, so its links start null and its counts at 0.
    groups.push_back(std::make_unique<QVWorkItemMenuGroup>());
    QVWorkItemMenuGroup* group = groups.back().get();
    std::snprintf(group->caption, sizeof(group->caption), "%s", caption);
    group->id = id;
    return group;
  }
  void Item(QVWorkItemMenuGroup* group, const char* caption, int32_t id, int32_t image) {
    items.push_back(std::make_unique<QVWorkItemMenuItem>());
    QVWorkItemMenuItem* item = items.back().get();
    std::snprintf(item->caption, sizeof(item->caption), "%s", caption);
    item->id = id;
    item->image = image;
    // Looking up a new group inserts a null tail, which marks its first item.
    if (tails[group] == nullptr) {
      group->firstItem = item;
    } else {
      tails[group]->next = item;
    }
    tails[group] = item;
    ++group->itemCount;
  }
  static void Sub(QVWorkItemMenuGroup* parent, QVWorkItemMenuGroup* child) {
    // Points at the link to fill rather than at a node, so the first child and later ones are
    // added in the same way.
    QVWorkItemMenuGroup** last = &parent->firstGroup;
    while (*last != nullptr) last = &(*last)->next;
    *last = child;
    ++parent->groupCount;
  }
};

// Owns the nodes of the menu last handed out, until DestroyMenuStructure or the next BuildMenu
// frees them.
std::unique_ptr<CMenu> g_menu;

// Summary group (1): 7001 summary, 7002 conversations, 7003 messages;
// "Work Items" (2) with sub-groups "Queries" (3) and "Saved" (4).
[[maybe_unused]] QVWorkItemMenuGroup* BuildMenu(const std::string& kind) {
  auto menu = std::make_unique<CMenu>();
  QVWorkItemMenuGroup* summary = menu->Group("Veltmark\nThe summary", 1);
  menu->Item(summary, "Summary\nWhat is new", 7001, 0);
  menu->Item(summary, "Conversations", 7002, 1);
  menu->Item(summary, "Messages", 7003, 2);
  QVWorkItemMenuGroup* work = menu->Group("Work Items", 2);
  menu->Item(work, "My Items", 7010, 1);
  menu->Item(work, "All Items", 7011, 0);
  QVWorkItemMenuGroup* queries = menu->Group("Queries", 3);
  menu->Item(queries, "Open Items", 7020, -1);
  QVWorkItemMenuGroup* saved = menu->Group("Saved", 4);
  menu->Item(saved, "Saved Items", 7021, 3);
  CMenu::Sub(work, queries);
  CMenu::Sub(work, saved);
  QVWorkItemMenuGroup* root = summary;
  // Top-level groups are chained through next, whereas sub-groups hang from their parent's
  // firstGroup.
  summary->next = work;
  if (kind == "emptyfirst") {
    QVWorkItemMenuGroup* empty = menu->Group("Shortcuts", 5);
    empty->next = summary;
    root = empty;
  } else if (kind == "malformed") {
    // Fills the caption to its last byte with no NUL, so a reader has to stop at the array's size.
    std::memset(work->caption, 'W', sizeof(work->caption));
    QVWorkItemMenuGroup* negative = menu->Group("Negative", 6);
    // The counts are negative although firstItem points to a real item, one that the summary group
    // also holds. A reader thus meets counts and links that disagree.
    negative->itemCount = -3;
    negative->groupCount = -1;
    negative->firstItem = summary->firstItem;
    work->next = negative;
  } else if (kind == "cycle") {
    // Closes a ring from summary to work and back, so following next has no end.
    work->next = summary;
    // The group's one item follows itself, and the count of 5 claims more items than exist.
    saved->firstItem->next = saved->firstItem;
    saved->itemCount = 5;
  } else if (kind == "huge") {
    QVWorkItemMenuGroup* many = menu->Group("Many", 7);
    // The ids run from 100000 to 199999, clear of the 7000s used by the other items.
    for (int i = 0; i < 100000; ++i) menu->Item(many, "Node", 100000 + i, 0);
    work->next = many;
  }
  // Replaces the previous menu and frees its nodes, so pointers into an earlier menu end here. The
  // new root stays valid, because moving the owner does not move the nodes.
  g_menu = std::move(menu);
  return root;
}

// --- the pane --------------------------------------------------------------------------------------

class CTestWorkItemPane : public QWidget {
  Q_OBJECT

 public:
  CTestWorkItemPane(int64_t item, QWidget* parent) : QWidget(parent) {
    // The name carries the item id, as in workItemPane42, so a test can find the pane of one item.
    setObjectName(QStringLiteral("workItemPane%1").arg(item));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Work-item pane %1").arg(item), this));
    layout->addStretch();
  }

  // Invokable, so that it can be called by name through the meta-object, without this class's
  // declaration. The log line for 42 and 7 is "openItem 42 7".
  Q_INVOKABLE bool openItem(qint64 first, qint64 second) {
    Log("openItem " + std::to_string(first) + " " + std::to_string(second));
    return true;
  }

  Q_INVOKABLE void fireHost(int kind, qint64 first, qint64 second) {
    const QVWorkItemHost* host = State().host;
    // There is no host before InitializeIntegration or after ShutDownIntegration, and the call
    // then does nothing.
    if (host == nullptr) return;
    // The callback runs on another thread, but join holds the caller until it returns. A callback
    // that waited for the calling thread would therefore block both.
    std::thread([host, kind, first, second] {
      if (kind == 0) host->connectionLost(host->context);
      if (kind == 1) {
        // The 64-bit id is passed as its low and high halves, the reverse of Join.
        host->showItemActivity(host->context, static_cast<uint32_t>(first), static_cast<uint32_t>(first >> 32));
      }
      // Here both values are narrowed to 32 bits, so ids for this call must fit an int32_t.
      if (kind == 2) host->openConversation(host->context, static_cast<int32_t>(first), static_cast<int32_t>(second));
    }).join();
  }
};

}  // namespace

extern "C" {

// C linkage and default visibility keep the plain name in the symbol table, where a loader can
// look it up even when other symbols are hidden.
__attribute__((visibility("default"))) int32_t GetAPIVersion(void) {
  Log("GetAPIVersion");
  return static_cast<int32_t>(Number("api", 1));
}

__attribute__((visibility("default"))) int64_t InitProcess(uint32_t low, uint32_t high) {
  Log("InitProcess " + std::to_string(Join(low, high)));
  return Number("answer", 77);
}

__attribute__((visibility("default"))) int32_t InitializeIntegration(const QVWorkItemHost* host, void* frame) {
  // A table smaller than the one declared here is logged as "nohost", as a missing one is.
  Log(std::string("InitializeIntegration ") + (host != nullptr && host->size >= sizeof(QVWorkItemHost) ? "host" : "nohost") +
      (frame != nullptr ? " frame" : " noframe"));
  // Only the pointer is kept, so the host's table must stay alive until ShutDownIntegration.
  State().host = host;
  return static_cast<int32_t>(Number("init", 1));
}

__attribute__((visibility("default"))) int32_t ShutDownIntegration(void) {
  Log("ShutDownIntegration");
  State().host = nullptr;
  State().loggedIn = false;
  return 1;
}

__attribute__((visibility("default"))) int32_t LoginUser(const char* session, const char* user, const char* password,
                                                         const char* host, int32_t port) {
  // The password is left out of the log line, though it is compared below.
  Log("LoginUser " + Text(session) + " " + Text(user) + " " + Text(host) + " " + std::to_string(port));
  // User and password must equal the script's values, while host and port are checked only when
  // the script names them. A failed log-in also ends an earlier one, since the flag is
  // overwritten.
  State().loggedIn = Text(user) == Value("user") && Text(password) == Value("password") &&
                     (Value("host").empty() || Text(host) == Value("host")) &&
                     (Value("port").empty() || port == Number("port", 0));
  return State().loggedIn ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t LogoutUser(void) {
  Log("LogoutUser");
  State().loggedIn = false;
  return 1;
}

// Writes no log line and does not read the control file; the answer depends only on the last
// log-in, log-out or shutdown.
__attribute__((visibility("default"))) int32_t GetCommunicationsAvailable(void) { return State().loggedIn ? 1 : 0; }

__attribute__((visibility("default"))) void* CreatePanelControl(const char* session, uint32_t low, uint32_t high,
                                                                int32_t value, void* container) {
  const int64_t item = Join(low, high);
  Log("CreatePanelControl " + Text(session) + " " + std::to_string(item) + " " + std::to_string(value));
  // The container becomes the Qt parent and deletes the pane with itself, unless
  // DestroyPanelControl deletes it first.
  return new CTestWorkItemPane(item, static_cast<QWidget*>(container));
}

__attribute__((visibility("default"))) int32_t DestroyPanelControl(void* pane) {
  Log("DestroyPanelControl");
  delete static_cast<QWidget*>(pane);
  return 1;
}

#ifndef QV_TEST_WORKITEM_NO_VERSION
// Defining QV_TEST_WORKITEM_NO_VERSION builds a library without this symbol, for a client that
// must cope with its absence.
__attribute__((visibility("default"))) const char* GetVeltmarkProductVersion(void) { return "1.0"; }
#endif

// These ids must agree with the nodes BuildMenu makes: items 7001 to 7003 and the group with id 2.
__attribute__((visibility("default"))) int32_t GetSummaryMenuItem(void) { return 7001; }
__attribute__((visibility("default"))) int32_t GetConversationsMenuItem(void) { return 7002; }
__attribute__((visibility("default"))) int32_t GetWorkItemGroup(void) { return 2; }
__attribute__((visibility("default"))) int32_t GetMessagesMenuItem(void) { return 7003; }

__attribute__((visibility("default"))) int32_t GetUnreadMessagesExistForUser(const char* session) {
  Log("GetUnreadMessagesExistForUser " + Text(session));
  return Value("unread") == "1" ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t GetMessagesIconIndexes(int32_t* withUnread, int32_t* withoutUnread) {
  *withUnread = 5;
  *withoutUnread = 2;
  return 1;
}

__attribute__((visibility("default"))) int32_t GetMainDisplayImageList(int32_t* count) {
  Log("GetMainDisplayImageList");
  // "9|6" returns 9 and sets the count to 6. A value without exactly two parts gives 0 for both.
  const std::vector<std::string> parts = Split(Value("image", "0|0"));
  *count = parts.size() == 2 ? std::stoi(parts[1]) : 0;
  return parts.size() == 2 ? std::stoi(parts[0]) : 0;
}

#ifndef QV_TEST_WORKITEM_NO_MENU
__attribute__((visibility("default"))) QVWorkItemMenuGroup* GetMenuStructure(const char* session) {
  Log("GetMenuStructure " + Text(session));
  const std::string kind = Value("menu", "plain");
  // An unknown kind gives the plain menu, because BuildMenu changes only the kinds it knows.
  return kind == "none" ? nullptr : BuildMenu(kind);
}

__attribute__((visibility("default"))) int32_t DestroyMenuStructure(QVWorkItemMenuGroup* /*root*/) {
  Log("DestroyMenuStructure");
  // Frees the nodes through their owner rather than by walking from the root, so a menu with a
  // cycle is released once like the others.
  g_menu.reset();
  return 1;
}
#endif

__attribute__((visibility("default"))) void SelectVeltmarkItemID(const char* session, void* /*parent*/, uint32_t* low,
                                                                 uint32_t* high) {
  Log("SelectVeltmarkItemID " + Text(session));
  // Without a choice the -1 fills both halves with ones, which join to -1 again.
  const int64_t item = Number("select", -1);
  *low = static_cast<uint32_t>(item);
  *high = static_cast<uint32_t>(static_cast<uint64_t>(item) >> 32);
}

__attribute__((visibility("default"))) uint32_t* SelectVeltmarkItemIDList(const char* session, void* /*parent*/,
                                                                          int32_t* count) {
  Log("SelectVeltmarkItemIDList " + Text(session));
  std::vector<int64_t> items;
  std::stringstream chosen(Value("select_list"));
  for (std::string id; std::getline(chosen, id, ',');) {
    // Empty entries are skipped, so "42,,7" gives two ids.
    if (!Trim(id).empty()) items.push_back(std::stoll(Trim(id)));
  }
  // The single choice stands in only when the list names no id, and -1 there still means an empty
  // result.
  if (items.empty() && Number("select", -1) != -1) items.push_back(Number("select", -1));
  *count = static_cast<int32_t>(items.size());
  if (items.empty()) return nullptr;
  // Each id takes two words, low half first: 42 and 7 become 42, 0, 7, 0. The count given back is
  // in ids, not words, and the caller must return the array to DestroyVeltmarkItemIDList.
  auto* list = new uint32_t[2 * items.size()];
  for (size_t i = 0; i < items.size(); ++i) {
    list[2 * i] = static_cast<uint32_t>(items[i]);
    list[2 * i + 1] = static_cast<uint32_t>(static_cast<uint64_t>(items[i]) >> 32);
  }
  return list;
}

__attribute__((visibility("default"))) int32_t DestroyVeltmarkItemIDList(const char* session, uint32_t* list) {
  Log("DestroyVeltmarkItemIDList " + Text(session));
  // Matches the new[] in SelectVeltmarkItemIDList; a null list, as given for no choice, is
  // accepted by delete[].
  delete[] list;
  return 1;
}

__attribute__((visibility("default"))) int32_t GetQVChangeDataForItem(const char* session, uint32_t low, uint32_t high,
                                                                      char* buffer, int32_t size) {
  const int64_t item = Join(low, high);
  Log("GetQVChangeDataForItem " + Text(session) + " " + std::to_string(item) + " " + std::to_string(size));
  // Finds the items as the script stands now, since Log has just read it again.
  const auto found = State().items.find(item);
  // An item whose change data is empty has none.
  if (found == State().items.end() || found->second.changeData.empty()) return 0;
  return WriteText(found->second.changeData, buffer, size);
}

__attribute__((visibility("default"))) int32_t CreateQVChangeDataForItem(const char* session, uint32_t low,
                                                                         uint32_t high, char* buffer, int32_t size) {
  const int64_t item = Join(low, high);
  Log("CreateQVChangeDataForItem " + Text(session) + " " + std::to_string(item) + " " + std::to_string(size));
  // The text is made from the id alone, so an item that the script does not list gets one too, as
  // "Item 42".
  return WriteText("Item " + std::to_string(item), buffer, size);
}

__attribute__((visibility("default"))) int32_t GetAttributesForItem(const char* session, uint32_t low, uint32_t high,
                                                                    int64_t* number, char* title, int32_t size) {
  const int64_t item = Join(low, high);
  Log("GetAttributesForItem " + Text(session) + " " + std::to_string(item) + " " + std::to_string(size));
  const auto found = State().items.find(item);
  // For an unknown item the caller's number and title are left untouched.
  if (found == State().items.end()) return 0;
  *number = found->second.number;
  // The number is already set here, even when a missing title buffer makes the result 0.
  return WriteText(found->second.title, title, size);
}

__attribute__((visibility("default"))) int32_t UpdateToolbarsForPanel(const char* session, void* /*pane*/) {
  Log("UpdateToolbarsForPanel " + Text(session));
  return 1;
}

__attribute__((visibility("default"))) int32_t GetCanCloseControl(const char* session, void* /*pane*/) {
  Log("GetCanCloseControl " + Text(session));
  // Closing is refused only for the exact value 1; a missing key or another value allows it.
  return Value("refuse_close") == "1" ? 0 : 1;
}

}  // extern "C"

#include "TestWorkItemLibrary.moc"
