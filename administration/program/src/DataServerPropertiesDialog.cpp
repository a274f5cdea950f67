/*
 * Fills a properties dialog for one data server. The constructor gives the base class three groups
 * of numbered fields, and OnInitDialog starts a fetch whose completion function writes the results
 * into them and starts the run time display. The request needs the ids of both the CP server and
 * the data server, so both records and the frame have to be set beforehand; if one is lacking, the
 * dialog opens without fetching.
 */
#include "administration/program/DataServerPropertiesDialog.h"

#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/MainFrame.h"
#include "foundation/CoreTime.h"

// The numbers in the rows are the ones OnInitDialog passes to SetField, so the two lists have to
// be kept in step.
CDataServerPropertiesDialog::CDataServerPropertiesDialog(QWidget* parent)
    : CServerPropertiesDialog(parent, kTemplateId, "Data Server Properties", 1038,
                              {{2084,
                                "Server Information",
                                {{2079, "Name:"},
                                 {2078, "Description:"},
                                 {2080, "Host Name:"},
                                 {2082, "Port Number:"},
                                 {2081, "Number Databases:"}}},
                               {2085,
                                "Session Statistics",
                                {{2069, "CP Server Connections:"},
                                 {2070, "Total Transactions:"},
                                 {kRunTimeId, "Run Time This Session:"}}},
                               {2071,
                                "Database Statistics",
                                {{2077, "Total Database Size:"},
                                 {2076, "Total Projects:"},
                                 {2075, "Total Files:"},
                                 {2074, "Total File Versions:"},
                                 {2073, "Total Original Version Size:"},
                                 {2072, "Total Compressed Version Size:"}}}},
                              kRunTimeId) {
  setObjectName(QStringLiteral("CDataServerPropertiesDialog"));
}

bool CDataServerPropertiesDialog::OnInitDialog() {
  if (!CServerPropertiesDialog::OnInitDialog()) {
    return false;
  }
  CMainFrame* frame = GetFrame();
  if (m_cpServer == nullptr || m_dataServer == nullptr || frame == nullptr) {
    return true;
  }
  // Everything needed from the two records is copied here, so the lambdas hold no pointer to
  // either.
  const auto cp = static_cast<int32_t>(m_cpServer->id);
  const auto ds = static_cast<int32_t>(m_dataServer->id);
  const CCoreString name = m_dataServer->displayName;
  const CCoreString description = m_dataServer->description;
  // The fetch writes into this buffer and the completion reads it; shared ownership keeps it alive
  // for both.
  auto properties = std::make_shared<CAdminDataDataServerProperties>();
  RunFetch(
      [frame, cp, ds, properties] {
        return frame->GetCommunications().GetDataServerProperties(cp, ds, properties.get());
      },
      [this, name, description, properties](bool fetched) {
        // Name and description wait for the fetch too, so a failure fills in nothing.
        if (!fetched) {
          return;
        }
        const CAdminDataDataServerProperties& p = *properties;
        SetField(2079, name);
        SetField(2078, description);
        SetField(2080, p.hostName);
        // Printed as bare digits, unlike the counts and sizes; the cast to long matches %ld.
        CCoreString port;
        (void)port.Format("%ld", static_cast<long>(p.port));
        SetField(2082, port);
        SetField(2081, FormatNumberWithSeparators(p.databaseCount));
        SetField(2069, FormatNumberWithSeparators(p.cpServerConnectionCount));
        SetField(2070, FormatNumberWithSeparators(p.totalTransactions));
        SetField(2077, FormatNumberWithSeparators(p.totalDatabaseSize));
        SetField(2076, FormatNumberWithSeparators(p.totalProjects));
        SetField(2075, FormatNumberWithSeparators(p.totalFiles));
        SetField(2074, FormatNumberWithSeparators(p.totalFileVersions));
        SetField(2073, FormatNumberWithSeparators(p.totalOriginalVersionSize));
        SetField(2072, FormatNumberWithSeparators(p.totalCompressedVersionSize));
        // The fetch delivers a start time and not a duration, so the run time is left to
        // StartRunTime.
        StartRunTime(p.startTime);
      });
  return true;
}
