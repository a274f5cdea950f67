#pragma once
// The part of CCommandEntryBase::Execute for the project, label, branch and
// file commands, and the steps they share. Commands not built here answer
// kResultGeneralError.

#include <cstdint>

#include "foundation/CoreString.h"

class CCommandClientInterface;
class CCommandEntryBase;
class CCommandEntryProjectBase;
class CCommandProcessor;
class CFileEntity;
class CProjectEntity;

[[nodiscard]] int32_t ExecuteProjectCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                                            CCommandClientInterface& manager);

// The commands that check projects and files out and in, undo check-outs,
// get the latest versions of projects and add files (ids 8 to 10, 15, 17,
// 19, 23 to 25).
[[nodiscard]] int32_t ExecuteTreeCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                                         CCommandClientInterface& manager);

// The label and branch commands (ids 12 to 14, 16, 18).
[[nodiscard]] int32_t ExecuteLabelCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                                          CCommandClientInterface& manager);

// The commands that rename, delete, move and get single files (ids 20 to
// 22, 26, 27).
[[nodiscard]] int32_t ExecuteFileCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                                         CCommandClientInterface& manager);

// Steps A (connection), B (database of argument 1) and C (project of
// argument 2): kResultOk with *project set, else the command's result.
// REQUIRES: project is not null.
[[nodiscard]] int32_t OpenCommandProject(const CCommandEntryProjectBase& entry, CCommandProcessor& processor,
                                         CCommandClientInterface& manager, CProjectEntity** project);

// Steps A, B, C, with needsWorkingFolder a project that has a working
// folder (else kProjectArgument), and the file named fileName, deleted
// files excluded (else the third argument's code): kResultOk with *project
// and *file set, else the command's result. REQUIRES: project, file not null.
[[nodiscard]] int32_t OpenCommandFile(const CCommandEntryProjectBase& entry, const CCoreString& fileName,
                                      bool needsWorkingFolder, CCommandProcessor& processor,
                                      CCommandClientInterface& manager, CProjectEntity** project,
                                      CFileEntity** file);

// The local folder argument of a get, normalised, with a trailing '/'.
[[nodiscard]] CCoreString TargetFolder(const CCoreString& argument);
