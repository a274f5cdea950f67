#ifndef QV_CLIENT_APP_WORK_ITEM_LIBRARY_ABI_H
#define QV_CLIENT_APP_WORK_ITEM_LIBRARY_ABI_H
/* The binary interface between the client and a work-item integration
 * library: plain C, so that a library built by another compiler loads.
 * The client looks each export up by the name of its function type
 * without the "QVWorkItem" prefix and "Fn" suffix (GetAPIVersion, ...).
 *
 * - ids are 64-bit values passed as two uint32_t halves, low half first;
 * - texts are UTF-8 with a NUL; "session" is the client's session token;
 * - windows are QWidget* passed as void*;
 * - results named "bool" are int32_t, 0 meaning false;
 * - a text buffer comes with its size in bytes; the library writes a text
 *   with its NUL that fits.
 *
 * Menu nodes (the library's memory; the client only reads them):
 *   group node                         item node
 *   caption      char[256]             caption      char[256]
 *   id           int32_t               id           int32_t  (command id)
 *   item count   int32_t               image        int32_t  (<= 0: first)
 *   group count  int32_t               next         item node*
 *   first item   item node*
 *   first group  group node*
 *   next         group node*
 *
 * Thread safety: the client calls every export on its GUI thread; the
 * host table's functions may be called from any thread of the library. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_WORK_ITEM_CAPTION_SIZE 256

typedef struct QVWorkItemMenuItem {
  char caption[QV_WORK_ITEM_CAPTION_SIZE];
  int32_t id;
  int32_t image;
  struct QVWorkItemMenuItem* next;
} QVWorkItemMenuItem;

typedef struct QVWorkItemMenuGroup {
  char caption[QV_WORK_ITEM_CAPTION_SIZE];
  int32_t id;
  int32_t itemCount;
  int32_t groupCount;
  QVWorkItemMenuItem* firstItem;
  struct QVWorkItemMenuGroup* firstGroup;
  struct QVWorkItemMenuGroup* next;
} QVWorkItemMenuGroup;

/* What the client offers the library in place of an application instance.
 * size is sizeof(QVWorkItemHost) of the client; a library reads only the
 * fields that size covers. Each function posts to the client's GUI thread
 * and returns at once. */
typedef struct QVWorkItemHost {
  uint32_t size;
  void* context;
  void (*connectionLost)(void* context);
  void (*showItemActivity)(void* context, uint32_t itemLow, uint32_t itemHigh);
  void (*openConversation)(void* context, int32_t first, int32_t second);
} QVWorkItemHost;

typedef int32_t (*QVWorkItemGetAPIVersionFn)(void);
typedef int64_t (*QVWorkItemInitProcessFn)(uint32_t challengeLow, uint32_t challengeHigh);
typedef int32_t (*QVWorkItemInitializeIntegrationFn)(const QVWorkItemHost* host, void* frame);
typedef int32_t (*QVWorkItemShutDownIntegrationFn)(void);
typedef int32_t (*QVWorkItemLoginUserFn)(const char* session, const char* user, const char* password,
                                         const char* host, int32_t port);
typedef int32_t (*QVWorkItemLogoutUserFn)(void);
typedef int32_t (*QVWorkItemGetCommunicationsAvailableFn)(void);
typedef void* (*QVWorkItemCreatePanelControlFn)(const char* session, uint32_t itemLow, uint32_t itemHigh,
                                                int32_t value, void* container);
typedef int32_t (*QVWorkItemDestroyPanelControlFn)(void* pane);
typedef const char* (*QVWorkItemGetVeltmarkProductVersionFn)(void);
typedef int32_t (*QVWorkItemGetSummaryMenuItemFn)(void);
typedef int32_t (*QVWorkItemGetConversationsMenuItemFn)(void);
typedef int32_t (*QVWorkItemGetWorkItemGroupFn)(void);
typedef int32_t (*QVWorkItemGetMessagesMenuItemFn)(void);
typedef int32_t (*QVWorkItemGetUnreadMessagesExistForUserFn)(const char* session);
typedef int32_t (*QVWorkItemGetMessagesIconIndexesFn)(int32_t* withUnread, int32_t* withoutUnread);
typedef int32_t (*QVWorkItemGetMainDisplayImageListFn)(int32_t* count);
typedef QVWorkItemMenuGroup* (*QVWorkItemGetMenuStructureFn)(const char* session);
typedef int32_t (*QVWorkItemDestroyMenuStructureFn)(QVWorkItemMenuGroup* root);
/* The chosen item's halves; both all ones when nothing was chosen. */
typedef void (*QVWorkItemSelectVeltmarkItemIDFn)(const char* session, void* parent, uint32_t* itemLow,
                                                 uint32_t* itemHigh);
/* count items of 8 bytes each (low half first), owned by the library. */
typedef uint32_t* (*QVWorkItemSelectVeltmarkItemIDListFn)(const char* session, void* parent, int32_t* count);
typedef int32_t (*QVWorkItemDestroyVeltmarkItemIDListFn)(const char* session, uint32_t* list);
typedef int32_t (*QVWorkItemGetQVChangeDataForItemFn)(const char* session, uint32_t itemLow, uint32_t itemHigh,
                                                      char* buffer, int32_t bufferSize);
typedef int32_t (*QVWorkItemCreateQVChangeDataForItemFn)(const char* session, uint32_t itemLow,
                                                         uint32_t itemHigh, char* buffer, int32_t bufferSize);
typedef int32_t (*QVWorkItemGetAttributesForItemFn)(const char* session, uint32_t itemLow, uint32_t itemHigh,
                                                    int64_t* number, char* title, int32_t titleSize);
typedef int32_t (*QVWorkItemUpdateToolbarsForPanelFn)(const char* session, void* pane);
typedef int32_t (*QVWorkItemGetCanCloseControlFn)(const char* session, void* pane);

#ifdef __cplusplus
}
#endif

#endif
