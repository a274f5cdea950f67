#pragma once
// The nine profiles a first start creates: C/C++, Assembler, Resource
// Scripts, C#, Basic, Java, XML, HTML and PHP, with their patterns,
// delimiters, switches and keywords.

#include <cstdint>

#include "client/textcompare/model/FileColorProfileManager.h"

// Adds them to manager in that order; how many it took.
int32_t AddBuiltInProfiles(CFileColorProfileManager& manager);
