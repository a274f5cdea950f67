#pragma once
// The label steps of the command-line client that work on a project of the
// data layer: a label made now, and a get of the project's files as of a
// label named by the user.
//
// Thread safety: on the thread that owns the data manager.

#include <cstdint>

#include "foundation/CoreString.h"

class CEventNotify;
class CLabelEntity;
class CProjectEntity;

// A label of the project at the current time, not back-dated; null when the
// data layer or the server refused it.
CLabelEntity* CreateLabelNow(CProjectEntity& project, const CCoreString& labelName, const CCoreString& comment);

// The project's own label of that name (ignoring case), else the first
// label of exactly that name in the server's list of the labels that apply
// to the project; the result of CProjectEntity::GetFilesAtLabel with it,
// hidden subprojects skipped, or CProjectEntity::kGetBadArguments when no
// label has that name.
int32_t GetFilesAtLabelByName(CProjectEntity& project, const CCoreString& labelName, CEventNotify* notify);
