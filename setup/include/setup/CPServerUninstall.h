#pragma once
// The connection point server's uninstaller: it stops and deletes the
// service entry of the QVCPServer that lies in programFolder, and no other:
// an entry whose program is another folder's QVCPServer is left alone.
// Options files and programs stay.
//
// Thread safety: one call at a time.

#include <string>

class CAdminInterface;

// 1 when that entry existed at the start, else 0. When the caller may not
// delete the entry, its server is still stopped. REQUIRES: programFolder
// ends with '/'.
[[nodiscard]] int RunCPServerUninstall(CAdminInterface& admin, const std::string& programFolder);
