// Feeds the readers of the change-set list replies (205, 214, 227, 236,
// 240) with any payload. Input: byte 0 selects the reader, the rest is the
// reply's payload. The readers must stay inside the payload, end, and build
// trees that the entities can walk, sort and free without recursion; ASan
// reports any read or write outside the payload.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/ClientReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const CClientReplyReader reader(data + 1, static_cast<int64_t>(size - 1));
  switch (data[0] % 5) {
    case 0: {
      CChangeSetCategoryMap map;
      CClientDataServerInterface::ReadCategoryList(reader, 7, &map);
      map.LinkTree();
      // Linking never closes a loop: every climb ends.
      for (const auto& category : map.GetAll()) {
        int32_t steps = 0;
        for (const CChangeSetCategory* at = category.get(); at != nullptr; at = at->parent) {
          if (++steps > map.GetCount()) std::abort();
        }
        (void)category->GetPath();
      }
      break;
    }
    case 1: {
      CChangeSetCategory category;
      CClientDataServerInterface::ReadChangeSetList(reader, &category);
      for (const auto& set : category.changeSets) {
        if (set->name.IsEmpty()) std::abort();
      }
      break;
    }
    case 2: {
      CChangeSet set;
      CClientDataServerInterface::ReadActivityList(reader, 7, &set);
      set.SortActivities();
      for (const auto& activity : set.activities) (void)activity->CountAddedFiles();
      break;
    }
    case 3: {
      std::vector<int64_t> ids;
      CClientDataServerInterface::ReadAssociationList(reader, &ids);
      if (static_cast<int64_t>(ids.size()) * 8 > reader.GetSize()) std::abort();
      break;
    }
    default: {
      int64_t count = 0;
      CClientDataServerInterface::ReadProjectTreeIds(reader, [&count](int64_t, bool) { ++count; });
      if (count * 8 > reader.GetSize()) std::abort();
      break;
    }
  }
  return 0;
}
