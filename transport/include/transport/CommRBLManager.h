#pragma once
// CCommRBLManager: the DNS block-list check that a listening socket can make
// for each accepted peer before the connection is set up. A peer's IPv4
// address a.b.c.d is looked up as "d.c.b.a.<zone>" in each configured zone,
// in order; an A record of 127.0.0.2 to 127.0.0.8 in the first answer lists
// it and the peer is refused. Loopback and private addresses (127/8, 10/8,
// 172.16/12, 192.168/16) and 0.0.0.0 are never looked up and always allowed.
// A failing look-up, or an address that cannot be read, counts as not
// listed.
//
// Settings (plain members; the owner fills them from its options): the
// check is off and the zone list is empty by default, so that no peer is
// refused and nothing is asked of an outside service unless configured.
//
// Each look-up blocks the calling thread (the listener's event thread)
// until the resolver answers.
//
// Thread safety: every member may run on any thread; the settings are
// guarded by the object's lock, which is not held during look-ups.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/CommRBLResolver.h"

class CCommRBLManager {
 public:
  // Off, no zones, the system's resolver.
  CCommRBLManager();
  // Off, no zones, resolver (the system's when null).
  explicit CCommRBLManager(std::unique_ptr<CCommRBLResolver> resolver);
  virtual ~CCommRBLManager();

  CCommRBLManager(const CCommRBLManager&) = delete;
  CCommRBLManager& operator=(const CCommRBLManager&) = delete;

  // Setting: whether the check is made. Default off.
  void SetEnabled(bool enabled);
  [[nodiscard]] bool IsEnabled() const;

  // Setting: appends a non-empty zone (a DNS block-list domain); false for
  // an empty one. Default: no zones.
  [[nodiscard]] bool AddZone(const CCoreString& zone);
  void RemoveAllZones();
  [[nodiscard]] std::vector<CCoreString> GetZones() const;

  // True when the check is off or the peer (dotted address or host name) is
  // not listed.
  [[nodiscard]] virtual bool IsAllowed(const CCoreString& address);

  // True when the check is on and a zone lists address; false for an empty
  // address, without zones, and for exempt addresses (without a look-up).
  [[nodiscard]] bool IsListed(const CCoreString& address);

  // True for an answer 127.0.0.2 to 127.0.0.8.
  [[nodiscard]] static bool IsListedAnswer(uint32_t address);
  // True for the addresses that are never looked up.
  [[nodiscard]] static bool IsExemptAddress(uint32_t address);

 private:
  // The reversed query form "d.c.b.a" of address into *reversed; false
  // (and empty) when it does not resolve or is exempt.
  [[nodiscard]] bool ReverseAddress(const CCoreString& address, CCoreString* reversed);
  // True when zone lists the reversed address.
  [[nodiscard]] bool QueryZone(const CCoreString& zone, const CCoreString& reversed);

  const std::unique_ptr<CCommRBLResolver> m_resolver;
  mutable CCoreLock m_lock;
  std::vector<CCoreString> m_zones QV_GUARDED_BY(m_lock);
  bool m_enabled QV_GUARDED_BY(m_lock) = false;
};
