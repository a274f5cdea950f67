#pragma once
// CDataServerUserManagerOwner: the server object as its user manager sees
// it: the folder where the server keeps its files. The data server's service
// object implements it; tests give their own.
//
// Thread safety: called under the user manager's lock; an implementation
// answers from any thread.

#include "foundation/CoreString.h"

class CDataServerUserManagerOwner {
 public:
  virtual ~CDataServerUserManagerOwner() = default;

  // The server's data folder, ending in '/'; empty when it is not known.
  [[nodiscard]] virtual CCoreString GetDataFolder() const = 0;
};
