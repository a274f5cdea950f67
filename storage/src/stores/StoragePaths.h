#pragma once
// Path texts of the stores as the platform layer takes them, and the paths
// of their files in the database folder.
//
// Thread safety: pure functions.

#include <string>

#include "foundation/CoreString.h"
#include "foundation/PathHelpers.h"
#include "storage/CoreDBIndexOwner.h"

// The narrow text of path (narrowed first when it is UTF-16).
inline std::string StoragePathText(const CCoreString& path) {
  CCoreString copy(path);
  copy.ToNarrow();
  return std::string(copy.GetBuffer());
}

// The owner's database folder followed by name; empty without an owner or
// when it names no folder.
inline CCoreString PathInDatabaseFolder(const CCoreDBIndexOwner* owner, const CCoreString& name) {
  if (owner == nullptr) {
    return CCoreString();
  }
  CCoreString folder = owner->GetDatabaseFolder();
  if (folder.IsEmpty()) {
    return CCoreString();
  }
  AddTrailingPathSeparator(folder);
  return folder + name;
}
