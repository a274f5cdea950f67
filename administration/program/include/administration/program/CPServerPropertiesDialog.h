#pragma once
// CCPServerPropertiesDialog: "Connection Point Server Properties" (command
// 4004): the server's settings and statistics as the connection point
// server reports them (83), with its run time counting up while the page
// is open.
//
// Thread safety: GUI thread only.

#include "administration/program/ServerPropertiesDialog.h"

class CAdminDataCPServer;

class CCPServerPropertiesDialog : public CServerPropertiesDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3011;
  static constexpr int kRunTimeId = 2059;

  explicit CCPServerPropertiesDialog(QWidget* parent);

  // Before the dialog runs; not owned.
  void SetServer(CAdminDataCPServer* server) { m_server = server; }

  bool OnInitDialog() override;

 private:
  CAdminDataCPServer* m_server = nullptr;
};
