#pragma once
// The interface lives with the browser's change-set Find, which the
// history library sits above.
#include "client/browser/ChangeSetTreeInterface.h"
