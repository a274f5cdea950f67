#include "centralserver/CentralServerCPInterface.h"

CCentralServerCPInterface::CCentralServerCPInterface(int32_t id, std::string name, std::string description,
                                                     std::string address)
    : m_id(id), m_name(std::move(name)), m_description(std::move(description)), m_address(std::move(address)) {}

CCentralServerCPInterface::~CCentralServerCPInterface() { (void)Shutdown(); }
