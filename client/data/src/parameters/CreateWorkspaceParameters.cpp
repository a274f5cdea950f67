/*
 * Stamps the workspace parameters with the current UTC time at construction.
 */
#include "client/data/CreateWorkspaceParameters.h"

#include "foundation/CoreTime.h"

CCreateWorkspaceParameters::CCreateWorkspaceParameters() : time(GetCurrentUtcFileTime()) {}

CCreateWorkspaceParameters::~CCreateWorkspaceParameters() = default;
