#pragma once
// What the project contents benchmarks share: files with versions added to
// a project by the storage engine before the data server opens its
// database, and QVDataServer (CTestDataServer) started with a registered
// test connection point, an announced user and one contents request (116,
// every kind) answered.
//
// Thread safety: one thread, before the benchmarks run.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/TransactionTypes.h"

inline constexpr int32_t kBenchContentsType = ToWire(ETransactionType::kGetProjectContents);

// Adds count files to project, "file <index> of the benchmark.txt" with the
// index digits wide, each with versions versions of 64 bytes. False at the
// first step refused.
[[nodiscard]] inline bool AddBenchFiles(CCoreDBDataManager& data, int64_t project, int32_t count, int32_t digits,
                                        int32_t versions, int64_t user) {
  const std::vector<uint8_t> contents(64, 0x5A);
  for (int32_t i = 0; i < count; ++i) {
    char name[64];
    (void)std::snprintf(name, sizeof name, "file %0*d of the benchmark.txt", digits, i);
    const int64_t file = data.AddFile(project, CCoreString(name), CCoreString("a file of the benchmark"), user, nullptr);
    if (file == -1) return false;
    for (int32_t v = 0; v < versions; ++v) {
      CAddFileVersionParameters version;
      version.projectId = project;
      version.fileId = file;
      version.userId = user;
      version.contentKind = 1;
      version.contents = contents.data();
      version.storedSize = static_cast<int32_t>(contents.size());
      version.originalSize = 100;
      version.comment = CCoreString("checked in by the benchmark");
      if (!data.AddFileVersion(&version)) return false;
    }
  }
  return true;
}

// Starts server, registers connectionPoint, announces user and loads the
// contents of project in database databaseId once; *request and *reply get
// the request's and the reply's payloads. Empty, or the step that failed.
[[nodiscard]] inline std::string StartAndLoadContents(CTestDataServer& server, CTestConnectionPoint& connectionPoint,
                                                      int64_t databaseId, int64_t user, int64_t project,
                                                      std::vector<uint8_t>* request, std::vector<uint8_t>* reply) {
  if (!server.Start()) return "the data server does not start";
  if (!connectionPoint.Connect(server.GetPort()) ||
      !connectionPoint.Register(CTestDataServer::kDefaultLinkSecret, 1)) {
    return "the connection point does not register";
  }
  uint8_t status = 0;
  if (!connectionPoint.AnnounceUsers("bench", {{user, "bench", {}}}, &status) || status != 1) {
    return "cannot announce the user";
  }
  CTestPayload payload;
  payload.Int64(project);
  for (int32_t k = 0; k < 7; ++k) payload.Byte(1);
  *request = payload.Bytes();
  CTestReply answer;
  if (!connectionPoint.Send(kBenchContentsType, databaseId, user, *request, &answer) ||
      answer.Type() != kBenchContentsType + 1 || answer.payload.size() <= 60) {
    return "no contents";
  }
  *reply = answer.payload;
  return {};
}
