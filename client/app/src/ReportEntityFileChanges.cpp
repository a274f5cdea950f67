/*
 * Supplies the project report with the text comparison of one file row. IsTextFileRow decides
 * whether a row qualifies; BuildFileComparison loads the contents and has the registered factory
 * fill the report data. Tree mode 0 compares the versions at two times, mode 1 compares the
 * current version with the working file, and other modes are refused. Contents are read first, and
 * the factory is then called through the request runner's Ask.
 */
#include "client/app/ReportEntityFileChanges.h"

#include "client/app/MainFrame.h"
#include "client/app/ReportComparisonFactory.h"
#include "client/app/ReportDialogBase.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "gui/GuiFunctions.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

constexpr int32_t kStringLatestVersion = 8559;
constexpr int32_t kStringLocal = 8560;

bool IsTextVersion(const CFileVersionEntity* version) { return version != nullptr && version->contentKind == 0; }

// The content is parsed from the version's own copy: the manager's lines
// point into the bytes it keeps.
bool ReadVersion(CFileVersionEntity* version, CReadOnlyTextFileManager* text) {
  CVersionContent content;
  if (version == nullptr || !version->GetContent(&content)) return false;
  (void)text->Clear();
  // Zero bytes are a valid empty text: the manager stays cleared and the read succeeds without
  // parsing.
  if (content.GetSize() == 0) return true;
  return text->Parse(content.GetBytes(), content.GetSize()) == TextFileReadResult::kOk;
}

}  // namespace

// Mode 0 needs a text version at both times, mode 1 just a current one. A missing version counts
// as not text.
bool CReportEntityFileChanges::IsTextFileRow(const CReportTreeData& tree, const CReportTreeRow& row) {
  if (!row.hasComparisonData || row.file == nullptr) return false;
  if (tree.mode == 0) {
    return IsTextVersion(row.file->FindVersionAtTime(tree.timeA, true)) &&
           IsTextVersion(row.file->FindVersionAtTime(tree.timeB, true));
  }
  return tree.mode == 1 && IsTextVersion(row.file->GetCurrentVersion(true));
}

// Returns false when a version is missing, a text cannot be read, the mode is unknown or no
// factory is set. The data is filled by the factory alone.
bool CReportEntityFileChanges::BuildFileComparison(const CReportTreeData& tree, const CReportTreeRow& row, bool single,
                                                   CReportTextData* data) {
  CFileEntity* file = row.file;
  if (file == nullptr) return false;
  CReadOnlyTextFileManager first;
  CReadOnlyTextFileManager second;
  CFileVersionEntity* versionA = nullptr;
  CFileVersionEntity* versionB = nullptr;
  std::string localPath;
  if (tree.mode == 0) {
    versionA = file->FindVersionAtTime(tree.timeA, true);
    versionB = file->FindVersionAtTime(tree.timeB, true);
    if (single) {
      // A deleted file has no version at B: its last one is at A.
      CFileVersionEntity* only = versionB != nullptr ? versionB : versionA;
      if (!ReadVersion(only, &first)) return false;
      // The chosen version moves into versionA, because the names and title below are taken from
      // there. With versionB null, both names come from the same check-in time.
      versionA = only;
      versionB = nullptr;
    } else if (!ReadVersion(versionA, &first) || !ReadVersion(versionB, &second)) {
      return false;
    }
  } else if (tree.mode == 1) {
    versionA = file->GetCurrentVersion(true);
    localPath = file->GetWorkingFilePath().GetBuffer();
    int32_t status = 0;
    if (!ReadVersion(versionA, &first) || !LoadFileIntoManager(CCoreString(localPath.c_str()), second, &status)) {
      return false;
    }
    single = false;
  } else {
    return false;
  }
  // versionA cannot be null here: ReadVersion refuses a null version and the other paths have
  // returned.
  const std::string firstName = file->GetNameAtTime(versionA->checkInTime).GetBuffer();
  const std::string secondName =
      file->GetNameAtTime(versionB != nullptr ? versionB->checkInTime : versionA->checkInTime).GetBuffer();
  const int32_t mode = tree.mode;
  const int32_t kind = row.kind;
  const std::string title = row.fileName;
  // The lambda captures locals by reference, including both text managers, so it must finish
  // before this method returns. The last argument, false, is the fallback answer.
  return GuiEnvironment().Requests().Ask<bool>(
      [&] {
        CReportComparisonFactory* factory = GetReportComparisonFactory();
        if (factory == nullptr) return false;
        if (single) {
          CCoreString versionTitle;
          CMainFrame::BuildVersionTitle(versionA, versionTitle);
          // Row kind 2 passes 2 and any other kind passes 1, matching the generator's deleted and
          // added colours.
          return factory->BuildSingle(&first, versionTitle.GetBuffer(), firstName, kind == 2 ? 2 : 1, data);
        }
        std::string title1;
        std::string title2;
        if (mode == 1) {
          // In mode 1 the second side is a working file without a version, so the titles come from
          // the file name instead of from two versions.
          title1 = CReportDialogBase::FormatText(kStringLatestVersion, title);
          title2 = CReportDialogBase::FormatText(kStringLocal, title);
        } else {
          CCoreString t1;
          CCoreString t2;
          CMainFrame::BuildVersionTitles(versionA, versionB, t1, t2);
          title1 = t1.GetBuffer();
          title2 = t2.GetBuffer();
        }
        return factory->BuildTwoWay(&first, &second, title1, title2, firstName, secondName, title, data);
      },
      false);
}
