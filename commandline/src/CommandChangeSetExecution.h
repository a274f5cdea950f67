#pragma once
// The part of CCommandEntryBase::Execute for the change-set commands (ids
// 28 to 40): categories, change sets, their activities and associations,
// and the selected change set.

#include <cstdint>

class CCommandClientInterface;
class CCommandEntryBase;
class CCommandProcessor;

[[nodiscard]] int32_t ExecuteChangeSetCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                                              CCommandClientInterface& manager);
