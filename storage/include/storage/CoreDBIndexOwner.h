#pragma once
// What an index store needs from the database that owns it: the database
// folder, where its file lies, and an ear for why a file would not open.
// The database facade derives from it and hands itself to its stores
// (SetOwner); tests give a stand-in.
//
// Thread safety: used on the database's transaction thread only.

#include "foundation/CoreString.h"
#include "storage/CoreDBOpenFailure.h"

class CCoreDBIndexOwner {
 public:
  virtual ~CCoreDBIndexOwner() = default;

  // The database folder, with or without its trailing '/'; empty while no
  // database is set.
  [[nodiscard]] virtual CCoreString GetDatabaseFolder() const = 0;
  // Hears why a store refused to open one of its files, from the store
  // that found the fault; an open that fails may report several. Nothing
  // here.
  virtual void OnOpenFailure(const CCoreDBOpenFailure& failure) { (void)failure; }

 protected:
  CCoreDBIndexOwner() = default;
  CCoreDBIndexOwner(const CCoreDBIndexOwner&) = default;
  CCoreDBIndexOwner& operator=(const CCoreDBIndexOwner&) = default;
};
