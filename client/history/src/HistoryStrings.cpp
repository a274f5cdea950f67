#include "client/history/HistoryStrings.h"

#include <string>

#include "platform/StringTable.h"

namespace {

constexpr PlatformStringEntry kHistoryStrings[] = {
    {kStringCheckInVersion, "%s (Version %ld)"},
    {kStringCheckInVersionUnknown, "%s (Version Unknown)"},
    {kStringMergedInto, "%s merged into %s"},
    {kStringWorkspaceMergedInto, "Workspace merged into %s"},
    {kStringActivityText, "%s"},
    {kStringCategoryAndName, "%s/%s"},
    {kStringNoWorkItemActivity, "There is no activity for the Veltmark item."},
    {kStringNoChangeSetItems, "There are no Change Set items to display."},
    {kStringIncludedAssociationsKey, "%I64d %s/%s"},
    {kStringWorkItemDisplayText, "(%I64d) %s"},
};

}  // namespace

void RegisterHistoryStrings() { PlatformRegisterStringTable(kHistoryStringModule, kHistoryStrings); }

CCoreString HistoryText(int32_t id) {
  char buffer[1024];
  const size_t length = PlatformLoadString(kHistoryStringModule, id, buffer, sizeof(buffer));
  return CCoreString(std::string(buffer, length).c_str());
}
