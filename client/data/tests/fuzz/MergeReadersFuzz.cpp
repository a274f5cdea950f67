// Feeds the readers of the merge and project-tree comparison replies (281,
// 287, 292 in both forms, 197) with any payload. Input: byte 0 selects the
// reader, the rest is the reply's payload. The readers must stay inside
// the payload; ASan reports any read or write outside it.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/data/ClientDataServerInterface.h"
#include "client/data/ClientReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const CClientReplyReader reader(data + 1, static_cast<int64_t>(size - 1));
  switch (data[0] % 5) {
    case 0: {
      std::vector<std::unique_ptr<CClientHierarchyComparisonResultEntry>> entries;
      CClientDataServerInterface::ReadHierarchyComparison(
          reader, 7, 1, 2, 3, [&](std::unique_ptr<CClientHierarchyComparisonResultEntry> entry) {
      entries.push_back(std::move(entry));
      return true;
          });
      break;
    }
    case 1:
      CClientDataServerInterface::ReadMergeFileState(reader, [](int64_t, int64_t) { return true; });
      break;
    case 2: {
      std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>> list;
      CClientDataServerInterface::ReadUnbasedData(reader, &list);
      break;
    }
    case 3: {
      CHierarchyComparisonUnbasedDataEntry entry;
      CClientDataServerInterface::ReadUnbasedDataEntry(reader, &entry);
      break;
    }
    default: {
      std::unordered_map<int64_t, int64_t> pairs;
      CClientDataServerInterface::ReadAppliedMerge(reader, &pairs);
      break;
    }
  }
  return 0;
}
