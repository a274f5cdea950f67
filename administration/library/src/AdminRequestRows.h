#pragma once
// The request rows of the files that hold the operations, gathered for
// GetAdminRequestEntries.
//
// Thread safety: constant data.

#include <span>

#include "administration/library/AdminRequestBuilder.h"

[[nodiscard]] std::span<const CAdminRequestEntry* const> AdminServerRequestRows();
[[nodiscard]] std::span<const CAdminRequestEntry* const> AdminUserRequestRows();
[[nodiscard]] std::span<const CAdminRequestEntry* const> AdminDatabaseContentRequestRows();
