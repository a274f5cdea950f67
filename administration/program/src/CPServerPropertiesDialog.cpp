/*
 * Fills a properties dialog for one connection point server. The constructor passes the layout to
 * the base class as groups of numbered, labelled fields; OnInitDialog then starts a fetch, and its
 * completion function writes the figures into those fields by number. Name and description come
 * from the record m_server points to, the rest from the fetched properties. The server and the
 * frame have to be set before the dialog initialises, or nothing is fetched.
 */
#include "administration/program/CPServerPropertiesDialog.h"

#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/program/MainFrame.h"
#include "foundation/CoreTime.h"

// Each group is an id, a caption and its rows, and each row is a field id with its label. The
// SetField calls in OnInitDialog use the same ids, so a number changed here must change there too.
CCPServerPropertiesDialog::CCPServerPropertiesDialog(QWidget* parent)
    : CServerPropertiesDialog(parent, kTemplateId, "Connection Point Server Properties", 1036,
                              {{2060,
                                "Server Information",
                                {{2052, "Name:"},
                                 {2051, "Description:"},
                                 {2055, "Host Name:"},
                                 {2058, "User Port Number:"},
                                 {2056, "Number Data Servers:"},
                                 {2057, "Number Databases:"}}},
                               {2061,
                                "Session Statistics",
                                {{2062, "Number User Connections:"},
                                 {2063, "Number User Transactions:"},
                                 {2053, "Dropped Data Server Connections:"},
                                 {2054, "Dropped Central Server Connections:"},
                                 {kRunTimeId, "Run Time This Session:"}}},
                               {2044,
                                "Database Statistics",
                                {{2050, "Total Database Size:"},
                                 {2049, "Total Projects:"},
                                 {2048, "Total Files:"},
                                 {2047, "Total File Versions:"},
                                 {2046, "Total Original Version Size:"},
                                 {2045, "Total Compressed Version Size:"}}}},
                              kRunTimeId) {
  setObjectName(QStringLiteral("CCPServerPropertiesDialog"));
}

bool CCPServerPropertiesDialog::OnInitDialog() {
  if (!CServerPropertiesDialog::OnInitDialog()) {
    return false;
  }
  CMainFrame* frame = GetFrame();
  // Without a server or a frame there is nothing to ask, but the dialog still opens.
  if (m_server == nullptr || frame == nullptr) {
    return true;
  }
  // Id, name and description are copied now, so neither lambda depends on the record still being
  // there.
  const auto cp = static_cast<int32_t>(m_server->id);
  const CCoreString name = m_server->name;
  const CCoreString description = m_server->description;
  // Both lambdas hold this pointer, so the buffer lives as long as either of them.
  auto properties = std::make_shared<CAdminDataCPServerProperties>();
  RunFetch([frame, cp, properties] { return frame->GetCommunications().GetCPServerProperties(cp, properties.get()); },
           [this, name, description, properties](bool fetched) {
             // A failed fetch fills in nothing, not even the name and description.
             if (!fetched) {
               return;
             }
             const CAdminDataCPServerProperties& p = *properties;
             SetField(2052, name);
             SetField(2051, description);
             SetField(2055, p.hostName);
             // The port is printed as plain digits, without the separators that the counts and
             // sizes get.
             CCoreString port;
             (void)port.Format("%ld", static_cast<long>(p.userPort));
             SetField(2058, port);
             SetField(2056, FormatNumberWithSeparators(p.dataServerCount));
             SetField(2057, FormatNumberWithSeparators(p.databaseCount));
             SetField(2062, FormatNumberWithSeparators(p.userConnectionCount));
             SetField(2063, FormatNumberWithSeparators(p.userTransactionCount));
             SetField(2053, FormatNumberWithSeparators(p.droppedDataServerConnections));
             SetField(2054, FormatNumberWithSeparators(p.droppedCentralServerConnections));
             SetField(2050, FormatNumberWithSeparators(p.totalDatabaseSize));
             SetField(2049, FormatNumberWithSeparators(p.totalProjects));
             SetField(2048, FormatNumberWithSeparators(p.totalFiles));
             SetField(2047, FormatNumberWithSeparators(p.totalFileVersions));
             SetField(2046, FormatNumberWithSeparators(p.totalOriginalVersionSize));
             SetField(2045, FormatNumberWithSeparators(p.totalCompressedVersionSize));
             StartRunTime(p.startTime);
           });
  return true;
}
