/*
 * Starts the latest change time of a new entity at the current UTC time.
 */
#include "client/data/AccumulationDataEntity.h"

#include "foundation/CoreTime.h"

CAccumulationDataEntity::CAccumulationDataEntity() : latestChangeTime(GetCurrentUtcFileTime()) {}

CAccumulationDataEntity::~CAccumulationDataEntity() = default;
