// A file change report of two versions that went through the three
// servers: checked in with a non-ASCII line, read back into the report's
// snapshot and written as a PDF whose text shows both versions beside
// their line numbers; and a project report of a project changed between
// two times, with the reports of its changed text files linked.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ReportComparisonFactory.h"
#include "client/app/ReportEntityFileChanges.h"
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

// Swallows the progress calls and never asks to cancel, so a report always runs to its end.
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
  // A null version, unreadable content and text that can't be parsed all give an empty list; the
  // caller's check for three lines turns that into a failure.
  if (version == nullptr || !version->GetContent(&content)) return lines;
  CReadOnlyTextFileManager manager;
  if (manager.Parse(content.GetBytes(), content.GetSize()) != TextFileReadResult::kOk) return lines;
  for (int32_t i = 0; i < manager.GetLineCount(); ++i) {
    lines.push_back(CoreStringToUtf8(manager.GetLineRecord(i)->GetText()));
  }
  return lines;
}

// A null manager yields no lines, so a side without a version can be treated like an empty text.
std::vector<std::string> ManagerLines(CReadOnlyTextFileManager* manager) {
  std::vector<std::string> lines;
  for (int32_t i = 0; manager != nullptr && i < manager->GetLineCount(); ++i) {
    lines.push_back(CoreStringToUtf8(manager->GetLineRecord(i)->GetText()));
  }
  return lines;
}

// Lines the two texts up row by row: equal rows unchanged, others changed.
class CRowByRowFactory : public CReportComparisonFactory {
 public:
  // Compares line i with line i and doesn't realign, so an inserted line would mark what follows
  // as changed. For "one, old a, three" against "one, new a, three" the kinds are 0, 3, 0. The two
  // unnamed strings are not used.
  bool BuildTwoWay(CReadOnlyTextFileManager* first, CReadOnlyTextFileManager* second, const std::string& firstTitle,
                   const std::string& secondTitle, const std::string&, const std::string&, const std::string& title,
                   CReportTextData* data) override {
    const std::vector<std::string> left = ManagerLines(first);
    const std::vector<std::string> right = ManagerLines(second);
    data->title = title;
    data->firstVersionTitle = firstTitle;
    data->secondVersionTitle = secondTitle;
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
      const auto index = static_cast<int32_t>(i);
      // A row beyond the end of the shorter text counts as different. With two lines on the left
      // and three on the right, the third row goes to the right side alone, with kind 3.
      const bool same = i < left.size() && i < right.size() && left[i] == right[i];
      if (i < left.size()) data->leftLines.push_back({same ? 0 : 3, index, index, -1, left[i]});
      if (i < right.size()) data->rightLines.push_back({same ? 0 : 3, index, index, -1, right[i]});
    }
    // One flag per row of the longer side, so an index from either list has its entry.
    data->shownWhenChangesOnly.assign(std::max(left.size(), right.size()), true);
    return true;
  }
  // Fills the left side alone and says so with singleVersion. The file name becomes the title and
  // the title passed in becomes the version's heading, unlike in BuildTwoWay. The colour mode also
  // serves as the kind of the lines.
  bool BuildSingle(CReadOnlyTextFileManager* manager, const std::string& title, const std::string& fileName,
                   int32_t colourMode, CReportTextData* data) override {
    const std::vector<std::string> lines = ManagerLines(manager);
    data->title = fileName;
    data->firstVersionTitle = title;
    data->singleVersion = true;
    data->singleColourMode = colourMode;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto index = static_cast<int32_t>(i);
      data->leftLines.push_back({colourMode, index, index, -1, lines[i]});
    }
    data->shownWhenChangesOnly.assign(lines.size(), true);
    return true;
  }
};

// Runs a shell command and collects its standard output. Error output is dropped and the exit
// status isn't looked at, so a command that fails shows up as missing text in the checks.
std::string RunText(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t count = 0;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
  pclose(pipe);
  return output;
}

// The -layout option keeps text that stands side by side on the page in one output line, which is
// what lets the test look for a line number together with its text. The lone dash sends the text
// to standard output. The path is quoted for the shell, so it must not contain a single quote.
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
  // Leaves before Start; the local server object is cleaned up by its destructor, as there is no
  // fixture here.
  if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
    GTEST_SKIP() << "QVCPServer is not built";
  }
  ASSERT_TRUE(side.Start()) << side.GetProblem();
  // The folders are declared outside the inner block, so they outlive the client that works in
  // them, and the report can still be read after the servers have stopped.
  CTemporaryFolder cache("cache");
  CTemporaryFolder work("work");
  CTemporaryFolder out("report");
  {
    // The client lives in this block and is gone before the servers are asked to stop.
    std::unique_ptr<CDataManager> client =
        LogInClient(side.GetClientPort(), "alice", "alice password", cache.GetPath());
    ASSERT_NE(client, nullptr);
    int32_t result = -1;
    CProjectEntity* project = client->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->SetAndStoreWorkingFolder(work.GetPathString()));
    const std::string first = "alpha line\nsecond line\nthird line\n";
    // The literal is split after \x9F because a hex escape takes in all the hex digits that
    // follow; written in one piece, the letter e of the next word would become part of the escape.
    const std::string second =
        "alpha line\nGr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln\nthird line\n";
    ASSERT_TRUE(WriteAll(work.PathOf("notes.txt"), Bytes(first.begin(), first.end())));
    CFileEntity* file = project->AddFile(Text("notes.txt"), Text(work.PathOf("notes.txt")), Text("first"), &result);
    ASSERT_NE(file, nullptr);
    // The file is checked out before the new text is written over the working copy, and CheckIn
    // then makes version two of it. CheckOut signals success with 0, CheckIn with true.
    ASSERT_EQ(file->CheckOut(true, false), 0);
    ASSERT_TRUE(WriteAll(file->GetWorkingFilePath(), Bytes(second.begin(), second.end())));
    ASSERT_TRUE(file->CheckIn(Text("second"), false));
    ASSERT_TRUE(client->LoadFileVersions(file));
    ASSERT_EQ(file->GetVersions().size(), 2u);
    CFileVersionEntity* a = file->GetVersions()[0].get();
    CFileVersionEntity* b = file->GetVersions()[1].get();
    // The order of the version list isn't relied on: the lower number becomes the older text. The
    // swap exchanges plain pointers and leaves the list and its ownership as they are.
    if (a->versionNumber > b->versionNumber) std::swap(a, b);
    const std::vector<std::string> older = VersionLines(a);
    const std::vector<std::string> newer = VersionLines(b);
    // Three lines, although the text ends with a line break: the last break doesn't open a fourth,
    // empty line. Equal sizes also let the loop below index both lists with i.
    ASSERT_EQ(older.size(), 3u);
    ASSERT_EQ(newer.size(), 3u);

    CReportTextData data;
    data.title = "notes.txt";
    data.firstVersionTitle = "Version 1";
    data.secondVersionTitle = "Version 2";
    for (size_t i = 0; i < older.size(); ++i) {
      // Kind 3 marks a row that differs and 0 an equal one. Here the second row alone differs, so
      // the kinds are 0, 3, 0 and changes ends at 1.
      const int32_t kind = older[i] == newer[i] ? 0 : 3;
      const auto index = static_cast<int32_t>(i);
      data.leftLines.push_back({kind, index, index, -1, older[i]});
      data.rightLines.push_back({kind, index, index, -1, newer[i]});
      data.changes += kind == 3 ? 1 : 0;
    }
    data.shownWhenChangesOnly.assign(older.size(), true);
    RegisterClientStrings();
    // Declared before the generator, which is given its address, so it is destroyed after it.
    CNoProgress progress;
    CReportGenerator generator;
    generator.SetProgress(&progress);
    generator.SetTextData(data);
    ASSERT_TRUE(generator.GenerateFileReport(out.PathOf("notes.pdf")));
  }
  // Stopped before the PDF is opened: the finished report has to stand without the servers.
  EXPECT_TRUE(side.Stop());
  const std::string text = PdfText(out.PathOf("notes.pdf"));
  // The printed number is the index plus one, so index 0 appears as 1. The number 2 must be found
  // with both the old and the new text, which shows that the two versions are there. The last row
  // shows that the text goes on after the change.
  for (const char* row : {"1   alpha line", "2   second line",
                          "2   Gr\xC3\xBC\xC3\x9F"
                          "e aus K\xC3\xB6ln",
                          "3   third line"}) {
    EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
  }
}

TEST(ClientReportIntegrationTest, AProjectReportLinksTheReportsOfItsChangedTextFiles) {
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
  CTemporaryFolder localOut("local");
  RegisterClientStrings();
  CRowByRowFactory factory;
  // The generator finds the factory through this setting, which keeps a pointer to the local
  // object. It is set back to null below, before the factory goes out of scope.
  SetReportComparisonFactory(&factory);
  {
    std::unique_ptr<CDataManager> client =
        LogInClient(side.GetClientPort(), "alice", "alice password", cache.GetPath());
    ASSERT_NE(client, nullptr);
    int32_t result = -1;
    CProjectEntity* project = client->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->SetAndStoreWorkingFolder(work.GetPathString()));
    // Writes a file into the working folder and adds it to the project. The lambda returns a
    // value, so it can't use the fatal assertions; a failed add comes back as null and is checked
    // by the caller.
    const auto add = [&](const char* name, const std::string& text) {
      EXPECT_TRUE(WriteAll(work.PathOf(name), Bytes(text.begin(), text.end())));
      return project->AddFile(Text(name), Text(work.PathOf(name)), Text("first"), &result);
    };
    // Makes one further version of a file, in the fixed order of check-out, writing and check-in.
    const auto change = [&](CFileEntity* file, const std::string& text) {
      EXPECT_EQ(file->CheckOut(true, false), 0);
      EXPECT_TRUE(WriteAll(file->GetWorkingFilePath(), Bytes(text.begin(), text.end())));
      EXPECT_TRUE(file->CheckIn(Text("second"), false));
    };
    // The four files cover four cases: a is changed, b is added later, c is renamed and changed,
    // and d stays as it is. The order of these steps matters, because the two report times are
    // derived from it.
    CFileEntity* a = add("a.txt", "one\nold a\nthree\n");
    CFileEntity* c = add("c.txt", "c one\nc old\n");
    CFileEntity* d = add("d.txt", "d stays\n");
    ASSERT_TRUE(a != nullptr && c != nullptr && d != nullptr);
    change(a, "one\nnew a\nthree\n");
    // Added after the first change to a, so b has no version yet at the earlier time.
    CFileEntity* b = add("b.txt", "b is new\n");
    ASSERT_NE(b, nullptr);
    // The same entity is used after the rename, so the next check-in continues the history of c
    // under its new name.
    ASSERT_TRUE(project->RenameFile(c, Text("c2.txt")));
    change(c, "c one\nc new\n");
    for (CFileEntity* file : {a, b, c, d}) ASSERT_TRUE(client->LoadFileVersions(file));
    // The two times are the servers' own stamps: after the first check-ins,
    // and after the last one.
    QVFileTime timeA = 0;
    QVFileTime timeB = 0;
    // d is the last of the first three files and is never changed, so its check-in closes the
    // first batch: a and c have their first versions by then and no later ones.
    for (const auto& version : d->GetVersions()) timeA = std::max(timeA, version->checkInTime);
    // The maximum over the files is the last check-in, the second version of c.
    for (CFileEntity* file : {a, b, c, d}) {
      for (const auto& version : file->GetVersions()) timeB = std::max(timeB, version->checkInTime);
    }

    CReportTreeData tree;
    tree.projectName = "Main";
    tree.sourceCaption = "Label A";
    tree.targetCaption = "Label B";
    tree.mode = 0;
    tree.timeA = timeA;
    tree.timeB = timeB;
    // Builds one row of the tree. A null file makes a row that isn't a file, such as the project
    // itself. Kind 5 is the filler opposite an item the other side lacks; it shows no name and
    // carries no comparison data.
    const auto row = [](const char* name, int32_t depth, int32_t kind, CFileEntity* file, int64_t id) {
      CReportTreeRow r;
      r.displayName = name;
      r.fileName = name;
      r.depth = depth;
      r.kind = kind;
      r.isFile = file != nullptr;
      r.file = file;
      r.itemId = id;
      r.hasComparisonData = kind != 5;
      r.showsName = kind != 5;
      return r;
    };
    // The two lists run in parallel, with the same index meaning the same item. Row 2 is a filler
    // on the left because b.txt is new on the right, and row 3 pairs c.txt with c2.txt through the
    // shared file and id 3.
    tree.leftRows = {row("Main", 0, 3, nullptr, 0), row("a.txt", 1, 3, a, 1), row("", 1, 5, nullptr, -1),
                     row("c.txt", 1, 4, c, 3), row("d.txt", 1, 0, d, 4)};
    tree.rightRows = {row("Main", 0, 3, nullptr, 0), row("a.txt", 1, 3, a, 1), row("b.txt", 1, 1, b, 2),
                      row("c2.txt", 1, 4, c, 3), row("d.txt", 1, 0, d, 4)};
    CNoProgress progress;
    CReportEntityFileChanges changes;
    CReportGenerator generator;
    generator.SetProgress(&progress);
    // With this switch and the source of file changes set, the project report also writes a report
    // per changed text file beside the main PDF.
    generator.SetIncludeFileChanges(true);
    generator.SetFileChangeSource(&changes);
    generator.SetTreeData(tree);
    ASSERT_TRUE(generator.GenerateProjectReport(out.PathOf("Main.pdf")));

    // Against the working copies: the latest version beside the local file.
    const std::string local = "one\nlocal a\nthree\n";
    // Written straight into the working copy and not checked in, so the servers' latest version
    // still says "new a" while the local file says "local a".
    ASSERT_TRUE(WriteAll(a->GetWorkingFilePath(), Bytes(local.begin(), local.end())));
    tree.mode = 1;
    // Keeps the project row and a.txt. Both lists are cut to the same length so that the rows
    // still match.
    tree.leftRows.resize(2);
    tree.rightRows.resize(2);
    generator.SetTreeData(tree);
    // Goes to another folder, since this run also writes an a_txt.pdf and would replace the one
    // from the first report.
    ASSERT_TRUE(generator.GenerateProjectReport(localOut.PathOf("Main.pdf")));
  }
  SetReportComparisonFactory(nullptr);
  EXPECT_TRUE(side.Stop());
  // With -url, pdfinfo lists the link targets in the document, so the links can be checked as
  // text.
  const std::string links = RunText(std::string(QV_PDFINFO) + " -url '" + out.PathOf("Main.pdf") + "'");
  std::vector<std::string> targets;
  // The dot of the file name becomes an underscore: a.txt is reported in a_txt.pdf. The renamed
  // file is reported under its old name, c_txt.pdf.
  for (const char* name : {"a_txt.pdf", "b_txt.pdf", "c_txt.pdf"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(links.find(name), std::string::npos) << links;
    FILE* file = std::fopen(out.PathOf(name).c_str(), "rb");
    // A link proves nothing about its target, so the file must open as well. The check isn't
    // fatal, hence the test for null before closing.
    EXPECT_NE(file, nullptr);
    if (file != nullptr) std::fclose(file);
  }
  // d did not change between the two times, so no report is linked. The names found above show
  // that the list of links isn't simply empty.
  EXPECT_EQ(links.find("d_txt"), std::string::npos);
  const std::string a = PdfText(out.PathOf("a_txt.pdf"));
  EXPECT_NE(a.find("old a"), std::string::npos) << a;
  EXPECT_NE(a.find("new a"), std::string::npos) << a;
  // The new file has no older side, yet its text must still be reported.
  EXPECT_NE(PdfText(out.PathOf("b_txt.pdf")).find("b is new"), std::string::npos);
  // The headings tell the two sides apart: "new a" comes from the latest checked-in version and
  // "local a" from the working copy.
  const std::string local = PdfText(localOut.PathOf("a_txt.pdf"));
  for (const char* part : {"Latest Version - a.txt", "Local - a.txt", "new a", "local a"}) {
    EXPECT_NE(local.find(part), std::string::npos) << part << "\n" << local;
  }
}

}  // namespace
