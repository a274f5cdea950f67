#pragma once
// What the server parts of the developer setup share: the data folder made
// private and named canonically, and the link secret that the data server's
// part wrote, which the central server's and the connection point server's
// parts copy into their options.
//
// Thread safety: one call at a time.

#include <string>

// The folder made private when missing, as a canonical path ending in '/';
// empty when it cannot be made or is not the user's own.
[[nodiscard]] std::string DevSetupPrivateFolder(const std::string& folder);

// The link secret (option 54) of the data server whose folder is folder
// (ending in '/'). False, *problem saying why, when there is none.
// REQUIRES: secret and problem are not null.
[[nodiscard]] bool DevSetupReadLinkSecret(const std::string& folder, std::string* secret, std::string* problem);
