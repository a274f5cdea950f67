#pragma once
// CSystemViewCommunications: the main frame's one administration
// connection (CAdministratorInterface); the system view's requests go
// through it.
//
// Thread safety: as CAdministratorInterface.

#include <memory>

#include "administration/program/AdministratorInterface.h"

class CSystemViewCommunications : public CAdministratorInterface {
 public:
  explicit CSystemViewCommunications(std::unique_ptr<CCommTransactionContextManager> manager = nullptr,
                                     CAdminServiceTimings timings = {})
      : CAdministratorInterface(std::move(manager), timings) {}
};
