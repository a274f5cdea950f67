#include "TextPaneTestHost.h"
