/*
 * Stamps the copy-branch parameters with the current UTC file time when they are constructed.
 */
#include "client/data/CreateBranchParameters.h"

#include "foundation/CoreTime.h"

CCreateBranchParameters::~CCreateBranchParameters() = default;

CCopyBranchParameters::CCopyBranchParameters() : time(GetCurrentUtcFileTime()) {}

CCopyBranchParameters::~CCopyBranchParameters() = default;
