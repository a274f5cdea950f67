/*
 * Fills report data by building a comparison window that is not shown here and taking a snapshot
 * of it, and publishes a window's file changes to PDF. Installing registers the factory and the
 * publish handler, so it has to come before either is used.
 */
#include "client/textcompare/TextComparisonReports.h"

#include <algorithm>

#include "client/app/ReportFileChangesDialog.h"
#include "client/textcompare/FileComparisonViewSingle.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "gui/GuiText.h"

namespace {

CCoreString FromUtf8(const std::string& text) {
  // The cast matters where char is signed: byte 0xC3 would otherwise be negative and pass as
  // ASCII. Empty text counts as ASCII.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return FromQString(QString::fromStdString(text), !ascii);
}

}  // namespace

bool CTextReportComparisonFactory::BuildTwoWay(CReadOnlyTextFileManager* first, CReadOnlyTextFileManager* second,
                                               const std::string& firstTitle, const std::string& secondTitle,
                                               const std::string& /*firstFileName*/,
                                               const std::string& /*secondFileName*/, const std::string& title,
                                               CReportTextData* data) {
  if (first == nullptr || second == nullptr) return false;
  CFileComparisonViewTwoWay window(nullptr);
  window.m_pFirstText = first;
  window.m_pSecondText = second;
  window.SetTitle(FromUtf8(title));
  window.SetFirstCaption(FromUtf8(firstTitle));
  window.SetSecondCaption(FromUtf8(secondTitle));
  // Snapshot runs only after a successful build, while the local window still exists.
  return window.BuildForReport() && window.Snapshot(data);
}

bool CTextReportComparisonFactory::BuildSingle(CReadOnlyTextFileManager* manager, const std::string& title,
                                               const std::string& fileName, int32_t colourMode,
                                               CReportTextData* data) {
  if (manager == nullptr) return false;
  CFileComparisonViewSingle window(nullptr);
  // Kind 2 is kept and everything else becomes 1, so 0 or 7 gives 1.
  window.m_nSingleKind = colourMode == 2 ? 2 : 1;
  window.m_pFirstText = manager;
  // Here the file name is the window title, and title becomes the caption.
  window.SetTitle(FromUtf8(fileName));
  window.SetFirstCaption(FromUtf8(title));
  if (!window.BuildForReport() || !window.Snapshot(data)) return false;
  data->singleColourMode = window.m_nSingleKind;
  return true;
}

void InstallTextComparisonReports() {
  static CTextReportComparisonFactory factory;
  // The factory is passed by address, so it is static.
  SetReportComparisonFactory(&factory);
  CFileComparisonViewBase::SetPublishHandler([](CFileComparisonViewBase& window) {
    (void)PublishFileChangesToPdf(window.m_pOwner, &window, &window, ToQString(window.GetTitle()).toStdString());
  });
}
