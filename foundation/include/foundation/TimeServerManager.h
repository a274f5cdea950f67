#pragma once
// CTimeServerManager: the ordered list of time servers that the
// time-synchronisation client (CNISTTime) walks until one answers, and the
// configured names it is made from. Each name is a host name or address,
// optionally with ":port" (the SNTP port 123 otherwise).
//
// No server is built in: the configured list is empty until the owner sets
// it, so nothing is sent to an outside host unless someone configured one.
//
// Thread safety: none of its own; one thread uses it (its CNISTTime's).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"

class CTimeServerManager {
 public:
  // Names the short list takes from the front of the configured list.
  static constexpr size_t kShortListLength = 5;

  // Empty working list, empty configured list.
  CTimeServerManager() = default;
  virtual ~CTimeServerManager() = default;

  CTimeServerManager(const CTimeServerManager&) = delete;
  CTimeServerManager& operator=(const CTimeServerManager&) = delete;

  // Setting: the configured names, in the order they are tried; empty
  // names are dropped. Default: none. The working list is left as it is
  // until ResetToDefaultList or UseShortServerList takes them.
  void SetDefaultServers(const std::vector<CCoreString>& names);
  [[nodiscard]] const std::vector<CCoreString>& GetDefaultServers() const { return m_defaultServers; }

  // Adds a non-empty name at the tail of the working list; false for an
  // empty one.
  [[nodiscard]] bool AddServer(const CCoreString& name);
  // Empties the working list and ends the walk.
  void RemoveAllServers();
  // The working list becomes the configured names; true when it is not
  // empty.
  bool ResetToDefaultList();
  // Appends the configured names to the working list (without emptying it
  // first); true when the working list is not empty.
  bool FillDefaultServerList();
  // The working list becomes the first kShortListLength configured names;
  // true when it is not empty.
  bool UseShortServerList();

  [[nodiscard]] size_t GetServerCount() const { return m_servers.size(); }

  // The first name, starting the walk; empty for an empty list.
  [[nodiscard]] CCoreString GetFirstServer();
  // The name after the one last given; empty at the end.
  [[nodiscard]] CCoreString GetNextServer();

 private:
  std::vector<CCoreString> m_defaultServers;
  std::vector<CCoreString> m_servers;
  // Index of the next name GetNextServer gives.
  size_t m_position = 0;
};
