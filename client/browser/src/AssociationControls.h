#pragma once
// The association group now lives with the client's dialog bases.
#include "client/app/AssociationControls.h"
