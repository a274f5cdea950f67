// A file change report of two versions that went through the three
// servers: checked in with a non-ASCII line, read back into the report's
// snapshot and written as a PDF whose text shows both versions beside
// their line numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ReportGenerator.h"
#include "client/app/ReportProgress.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "support/TemporaryFolder.h"

namespace {

class CNoProgress : public CReportProgress {
 public:
  void SetDetailText(const std::string&) override {}
  void SetRange(int32_t, int32_t) override {}
  void SetStepText(int32_t) override {}
  void SetPosition(int32_t) override {}
  void SetPercent(int32_t) override {}
  bool IsCancelRequested() override { return false; }
};

// The version's lines as UTF-8, read through the comparison's text manager.
std::vector<std::string> VersionLines(CFileVersionEntity* version) {
  std::vector<std::string> lines;
  CVersionContent content;
  if (version == nullptr || !version->GetContent(&content)) return lines;
  CReadOnlyTextFileManager manager;
  if (manager.Parse(content.GetBytes(), content.GetSize()) != TextFileReadResult::kOk) return lines;
  for (int32_t i = 0; i < manager.GetLineCount(); ++i) {
    lines.push_back(CoreStringToUtf8(manager.GetLineRecord(i)->GetText()));
  }
  return lines;
}

std::string PdfText(const std::string& path) {
  std::string output;
  FILE* pipe = popen((std::string(QV_PDFTOTEXT) + " -layout '" + path + "' - 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t count = 0;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
  pclose(pipe);
  return output;
}

TEST(ClientReportIntegrationTest, TwoCheckedInVersionsMakeAReport) {
  CTestServerSide side;
  ASSERT_TRUE(side.IsReady()) << side.GetProblem();
  ASSERT_NE(side.AddUser("alice", "Alice Smith", "alice password"), -1);
  ASSERT_NE(side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
  if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
    GTEST_SKIP() << "QVCPServer is not built";
  }
  ASSERT_TRUE(side.Start()) << side.GetProblem();
  CTemporaryFolder cache("cache");
  CTemporaryFolder work("work");
  CTemporaryFolder out("report");
  {
    std::unique_ptr<CDataManager> client = LogInClient(side.GetClientPort(), "alice", "alice password", cache.GetPath());
    ASSERT_NE(client, nullptr);
    int32_t result = -1;
    CProjectEntity* project = client->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->SetAndStoreWorkingFolder(work.GetPathString()));
    const std::string first = "alpha line\nsecond line\nthird line\n";
    const std::string second = "alpha line\nGr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\nthird line\n";
    ASSERT_TRUE(WriteAll(work.PathOf("notes.txt"), Bytes(first.begin(), first.end())));
    CFileEntity* file = project->AddFile(Text("notes.txt"), Text(work.PathOf("notes.txt")), Text("first"), &result);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->CheckOut(true, false), 0);
    ASSERT_TRUE(WriteAll(file->GetWorkingFilePath(), Bytes(second.begin(), second.end())));
    ASSERT_TRUE(file->CheckIn(Text("second"), false));
    ASSERT_TRUE(client->LoadFileVersions(file));
    ASSERT_EQ(file->GetVersions().size(), 2u);
    CFileVersionEntity* a = file->GetVersions()[0].get();
    CFileVersionEntity* b = file->GetVersions()[1].get();
    if (a->versionNumber > b->versionNumber) std::swap(a, b);
    const std::vector<std::string> older = VersionLines(a);
    const std::vector<std::string> newer = VersionLines(b);
    ASSERT_EQ(older.size(), 3u);
    ASSERT_EQ(newer.size(), 3u);

    CReportTextData data;
    data.title = "notes.txt";
    data.firstVersionTitle = "Version 1";
    data.secondVersionTitle = "Version 2";
    for (size_t i = 0; i < older.size(); ++i) {
      const int32_t kind = older[i] == newer[i] ? 0 : 3;
      const auto index = static_cast<int32_t>(i);
      data.leftLines.push_back({kind, index, index, -1, older[i]});
      data.rightLines.push_back({kind, index, index, -1, newer[i]});
      data.changes += kind == 3 ? 1 : 0;
    }
    data.shownWhenChangesOnly.assign(older.size(), true);
    RegisterClientStrings();
    CNoProgress progress;
    CReportGenerator generator;
    generator.SetProgress(&progress);
    generator.SetTextData(data);
    ASSERT_TRUE(generator.GenerateFileReport(out.PathOf("notes.pdf")));
  }
  EXPECT_TRUE(side.Stop());
  const std::string text = PdfText(out.PathOf("notes.pdf"));
  for (const char* row : {"1   alpha line", "2   second line", "2   Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln",
                          "3   third line"}) {
    EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
  }
}

}  // namespace
