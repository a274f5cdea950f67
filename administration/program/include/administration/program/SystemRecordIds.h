#pragma once
// CSystemRecordIds: the connection point server, data server and database
// a dialog works on, kept by id. The system view frees its records when it
// rebuilds its tree, which the servers' "system changed" notices may ask at
// any moment, also under an open dialog; a dialog keeps these ids instead
// and finds the records again right before each use, or sends the ids as
// they are and lets the server refuse what is gone.
//
// Thread safety: a value; the Find calls on the GUI thread.

#include <cstdint>

class CAdminDataCPServer;
class CAdminDataDataServer;
class CAdminDataDatabase;
class CSystemView;

struct CSystemRecordIds {
  CSystemRecordIds() = default;
  // A null record leaves its id and those below it at -1.
  CSystemRecordIds(const CAdminDataCPServer* cpServer, const CAdminDataDataServer* dataServer,
                   const CAdminDataDatabase* database = nullptr);

  [[nodiscard]] bool HasServers() const { return cp != -1 && ds != -1; }
  [[nodiscard]] bool HasDatabase() const { return HasServers() && db != -1; }

  // The records in view's tree now; null once gone (or never given).
  [[nodiscard]] CAdminDataCPServer* FindCPServer(CSystemView* view) const;
  [[nodiscard]] CAdminDataDataServer* FindDataServer(CSystemView* view) const;

  int32_t cp = -1;
  int32_t ds = -1;
  int64_t db = -1;
};
