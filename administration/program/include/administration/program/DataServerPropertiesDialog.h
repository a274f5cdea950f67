#pragma once
// CDataServerPropertiesDialog: "Data Server Properties" (command 4007): a
// data server's settings and statistics as it reports them (85), with its
// run time counting up while the page is open.
//
// Thread safety: GUI thread only.

#include "administration/program/ServerPropertiesDialog.h"

class CAdminDataCPServer;
class CAdminDataDataServer;

class CDataServerPropertiesDialog : public CServerPropertiesDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3013;
  static constexpr int kRunTimeId = 2083;

  explicit CDataServerPropertiesDialog(QWidget* parent);

  // Before the dialog runs; not owned.
  void SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer) {
    m_cpServer = cpServer;
    m_dataServer = dataServer;
  }

  bool OnInitDialog() override;

 private:
  CAdminDataCPServer* m_cpServer = nullptr;
  CAdminDataDataServer* m_dataServer = nullptr;
};
