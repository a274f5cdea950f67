#pragma once
// The kinds of a project (the branch type its record and the wire carry)
// and the states of a merge record, read alike by the storage engine, the
// data server and the client data layer.
//
// Thread safety: constants only.

#include <cstdint>

inline constexpr int32_t kProjectTypeUnmanaged = 0;
inline constexpr int32_t kProjectTypeMaintenance = 1;
inline constexpr int32_t kProjectTypeFeature = 2;
inline constexpr int32_t kProjectTypeWorkspace = 3;
// The highest kind a project record may hold.
inline constexpr int32_t kLastProjectType = kProjectTypeWorkspace;

inline constexpr int32_t kMergeStateCompleted = 0;
inline constexpr int32_t kMergeStateInProgress = 1;
