/*
 * Hands the transaction context manager over to CDataManager and lets a request wait only while
 * its elapsed time is below kRequestWaitLimitMs; reaching the limit exactly ends the wait.
 */
#include "commandline/CommandClientInterface.h"

#include "transport/CommTransactionContextManager.h"

CCommandClientInterface::CCommandClientInterface(std::unique_ptr<CCommTransactionContextManager> manager)
    : CDataManager(std::move(manager)) {}

CCommandClientInterface::~CCommandClientInterface() = default;

bool CCommandClientInterface::ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) {
  return elapsedMs < kRequestWaitLimitMs;
}
