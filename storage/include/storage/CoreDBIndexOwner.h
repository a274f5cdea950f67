#pragma once
// What an index store needs from the database that owns it: the database
// folder, where its file lies. The database facade derives from it and
// hands itself to its stores (SetOwner); tests give a stand-in.
//
// Thread safety: used on the database's transaction thread only.

#include "foundation/CoreString.h"

class CCoreDBIndexOwner {
 public:
  virtual ~CCoreDBIndexOwner() = default;

  // The database folder, with or without its trailing '/'; empty while no
  // database is set.
  [[nodiscard]] virtual CCoreString GetDatabaseFolder() const = 0;

 protected:
  CCoreDBIndexOwner() = default;
  CCoreDBIndexOwner(const CCoreDBIndexOwner&) = default;
  CCoreDBIndexOwner& operator=(const CCoreDBIndexOwner&) = default;
};
