#pragma once
// CScriptedAdminCentral: a scripted peer (CScriptedPeer) standing in for the
// central server's administrator port: it takes administration connections
// and answers the log-in (23) with result 0 and the administrator list
// (58) with no records, until a test scripts other answers.
//
// Thread safety: as CScriptedPeer.

#include <cstdint>

#include "support/DatabaseServerHarness.h"
#include "support/ScriptedPeer.h"
#include "transport/CommSocketAdmin.h"
#include "transport/TransactionTypes.h"

class CScriptedAdminCentral : public CScriptedPeer {
 public:
  static constexpr int32_t kLogInType = ToWire(ETransactionType::kAdminLogIn);
  static constexpr int32_t kLogInReplyType = ToWire(ETransactionType::kAdminLogInReply);

  CScriptedAdminCentral() : CScriptedPeer(CCommSocketAdmin::kConnectionClass) {
    AnswerLogIn(0);
    Answer(ToWire(ETransactionType::kListAdministrators),
           {ToWire(ETransactionType::kListAdministratorsReply), CTestPayload().Int32(0).Bytes()});
  }

  // Reply 24: the may-edit flag, a zero byte and result (0 logged in, 1
  // logged in elsewhere, 2 refused).
  void AnswerLogIn(int32_t result, uint8_t mayEdit = 1) {
    Answer(kLogInType, {kLogInReplyType, CTestPayload().Byte(mayEdit).Byte(0).Int32(result).Bytes()});
  }
};
