#pragma once
// CCentralServerCPInterface: one registered connection point server, as the
// central server keeps it in memory (CCentralServerCPInterfaceManager owns
// it) and stores it in its list file (CCentralServerCPInterfaceFile): its
// id, its name, the description the administrator gave it and the address
// it last logged in from. It is a router: once its server has logged in,
// that connection's requests run on its thread.
//
// Thread safety: the texts and the id are guarded by the manager's lock;
// callers hold it while they read or change them.

#include <cstdint>
#include <string>

#include "transport/CommTransactionRouter.h"

class CCentralServerCPInterface : public CCommTransactionRouter {
 public:
  CCentralServerCPInterface(int32_t id, std::string name, std::string description, std::string address);
  ~CCentralServerCPInterface() override;

  [[nodiscard]] int32_t GetId() const { return m_id; }
  [[nodiscard]] const std::string& GetName() const { return m_name; }
  [[nodiscard]] const std::string& GetDescription() const { return m_description; }
  [[nodiscard]] const std::string& GetAddress() const { return m_address; }
  void SetName(std::string name) { m_name = std::move(name); }
  void SetDescription(std::string description) { m_description = std::move(description); }
  void SetAddress(std::string address) { m_address = std::move(address); }

 private:
  const int32_t m_id;
  std::string m_name;
  std::string m_description;
  std::string m_address;
};
