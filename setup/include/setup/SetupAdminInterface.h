#pragma once
// CSetupAdminInterface: the setup tool's administration interface. It adds
// DatabaseNameExists, and its wait hook keeps a request waiting while the
// connection is up for up to the transport's 600000 ms, so that a long
// restore is not reported as failed while the data server carries on.
//
// Thread safety: as CAdminInterface.

#include <cstdint>

#include "administration/library/AdminInterface.h"

class CSetupAdminInterface : public CAdminInterface {
 public:
  static constexpr int32_t kMaxWaitMs = 600000;

  CSetupAdminInterface() = default;
  ~CSetupAdminInterface() override;

  // True when a database of any data server of any connection point server
  // has that name, ignoring case; false when none has or the first request
  // fails.
  [[nodiscard]] bool DatabaseNameExists(const CCoreString& name);

  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, int32_t elapsedMs) override;
};
