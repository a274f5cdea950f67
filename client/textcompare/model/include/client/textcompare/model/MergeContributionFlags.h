#pragma once
// CMergeContributionFlags: the merge editor's seven states of a
// contribution record, read and written through their stored bytes. The
// editor flags 1-4 are present, source included, target included and
// edited; the conflict marker is "in conflict", the identical byte
// "resolved" (the flag that the control file copies to the conflict
// record) and the second identical byte "overridden". Nothing else reads
// these bytes by index.
//
// Thread safety: plain functions over a record of the caller's thread.

#include "client/engines/MergeControlEntries.h"

class CMergeContributionFlags {
 public:
  using Record = CMergeControlEntryFileContribution;

  [[nodiscard]] static bool IsPresent(const Record& r) { return r.m_editorFlags[0] != 0; }
  [[nodiscard]] static bool IsSourceIncluded(const Record& r) { return r.m_editorFlags[1] != 0; }
  [[nodiscard]] static bool IsTargetIncluded(const Record& r) { return r.m_editorFlags[2] != 0; }
  [[nodiscard]] static bool IsEdited(const Record& r) { return r.m_editorFlags[3] != 0; }
  [[nodiscard]] static bool IsInConflict(const Record& r) { return r.m_conflictMarker != 0; }
  [[nodiscard]] static bool IsResolved(const Record& r) { return r.m_identical != 0; }
  [[nodiscard]] static bool IsOverridden(const Record& r) { return r.m_identicalAgain != 0; }

  static void SetPresent(Record& r, bool on) { r.m_editorFlags[0] = on ? 1 : 0; }
  static void SetSourceIncluded(Record& r, bool on) { r.m_editorFlags[1] = on ? 1 : 0; }
  static void SetTargetIncluded(Record& r, bool on) { r.m_editorFlags[2] = on ? 1 : 0; }
  static void SetEdited(Record& r, bool on) { r.m_editorFlags[3] = on ? 1 : 0; }
  static void SetInConflict(Record& r, bool on) { r.m_conflictMarker = on ? 1 : 0; }
  static void SetResolved(Record& r, bool on) { r.m_identical = on ? 1 : 0; }
  static void SetOverridden(Record& r, bool on) { r.m_identicalAgain = on ? 1 : 0; }
};
