#pragma once
// The wire forms of the project transactions of a database: creating,
// listing, loading, reading, editing, renaming, moving and deleting projects
// and the questions the client asks before it offers a command. The
// handlers are operations of CDataServerDatabaseInterface; the client reads
// the same layouts. Offsets count from payload byte 0; ids are int64; T(x)
// is the reserved size of text x (CDataServerReplyFrame::GetTextSize); texts
// written one after another start a record span apart, and what follows a
// group of texts starts at the sum of their T. Rights pairs: read, write,
// full (database first, then the project).
//
// CreateProject (full on the database, and on the parent unless -1)
//   request: +0 parent (-1 a root), +8 a 118-byte project record of which
//   only the kind at +44 is taken, +126 name, then description
//   CreateProjectReply, 12 bytes: +0 new id (-1), +8 int32 result: 0 created, 1 a live
//   project of that name is there, 2 no rights, 3 failed (cut request, kind
//   not 0-2, or 3 outside a workspace; a name the name rule refuses)
// ListVisibleProjects (read on the database), no payload
//   ListVisibleProjectsReply, 20 + 8n: +8 int32 n, +12 the ids
// GetProjectContents (read pair): +0 project, +8..+14 seven flags
//   GetProjectContentsReply, 60 + data: +0 int32 L = 56 + data, +4+8k int32 count and
//   +8+8k int32 offset of kind k in the data, +60 the data; L = 0 without
//   rights or for a cut request. Elements:
//   0 child project  144 (record 118, five flags, zero, int32 level at 124,
//                    16 zero) + name + description
//   1 file           106 + name + description, int32 n + n versions (92 +
//                    comment + user name), int32 n + n renames, int32 n + n
//                    moves
//   2 label          58 + name + description + user name
//   3 rename         56 + old name      4 move 76      5 branch 84
//   6 merge          112 + description
// GetProject (read pair): +0 id
//   GetProjectReply, 144 (+ T(name) + T(description) when read): +0 byte rights
//   held, +1..+5 the five flags, +6 int32 level, +10 record (zero when not
//   read or marked deleted), +128 name, description
// ListSubprojects, ListProjectAncestors (read pair): +0 id
//   ListSubprojectsReply/122, 12 + 8n: +0 int32 n, +4 ids (121: the project first)
// 120, 123, 124, 125, 126, 166 (read pair): +0 id; status reply
// GetProjectTotals (read pair): +0 id
//   GetProjectTotalsReply, 36: +0 the totals record's first field (-1), +8 subprojects,
//   +12 files, +16 checked out, +20 checked out by the caller, +24 merges in
//   progress below, +28 latest change (now when none)
// EditProjectProperties (full pair): +0 id, +8 118 bytes not taken,
//   +126 description; EditProjectPropertiesReply, 4: 0 stored, 1 no rights, 2 failed
// DeleteProject: +0 id; DeleteProjectReply, 4: 0 removed, 1 marked deleted (a
//   later label), 2 no rights, 3 a branch base, 4 merge not cancelled, 5
//   not found
// RenameProject (full pair): +0 id, +8 name; RenameProjectReply, 4: 0 renamed, 1
//   a live sibling has it, 2 no rights, 3 failed
// MoveProject (full on the database, the project and the new parent):
//   +0 id, +8 new parent (-1 the root); MoveProjectReply, 12: +0 int32 0 moved, 1 a
//   live child of that name, 2 no rights, 3 failed; +4 id at the new place
// 141 (read on both), 142 (full on both): +0 A, +8 B; status reply
// GetProjectNameText (read pair): +0 id; GetProjectNameTextReply, 8 + T(name)
// GetProjectLabelCount (read pair): value reply, 0
// CheckParentProjectAccess, CheckFileProjectAccess: +0 project or
//   file id; value reply: the parent or holding project, -1 without read
//
// Thread safety: constants only.

#include <cstdint>

class CDataServerProjectTransactions {
 public:
  static constexpr int32_t kProjectElementSize = 144;
  static constexpr int32_t kProjectReplySize = 144;
  static constexpr int32_t kProjectReplyTextsOffset = 128;
  static constexpr int32_t kContentsHeaderSize = 60;
  static constexpr int32_t kContentsKinds = 7;
  static constexpr int32_t kTotalsReplySize = 36;
  static constexpr int32_t kIdListReplySlack = 8;
};
