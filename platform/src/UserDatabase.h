#pragma once
// The effective user's entry of the user database, shared by the special
// folders and the user name. Thread-safe (getpwuid_r).

#include <string>

// Login name and home folder of the effective user; false (both empty) when
// the user has no entry. REQUIRES: name and home are not null.
[[nodiscard]] bool PlatformLookUpEffectiveUser(std::string* name, std::string* home);
