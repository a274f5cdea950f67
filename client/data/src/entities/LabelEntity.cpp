/*
 * Stamps a new label with the current UTC file time.
 */
#include "client/data/LabelEntity.h"

#include "foundation/CoreTime.h"

CLabelEntity::CLabelEntity() : time(GetCurrentUtcFileTime()) {}

CLabelEntity::~CLabelEntity() = default;
