#pragma once
// CGlobalOptions: a snapshot of the system-wide options that the
// administrator sets and the servers hand out to every client (workspaces,
// explicit log-in, check-in comments, change set association, password
// changes, the date order and two values carried with them). The client
// keeps the last snapshot in its options file, in the shared section, so
// that it is known before the next log-in. The caller selects
// kSharedOptionsSectionName before ReadFromOptions or WriteToOptions and its
// previous section afterwards.
//
// Thread safety: none of its own; the store's rules apply to the calls.

#include <cstdint>

#include "foundation/CoreString.h"

class COptions;

class CGlobalOptions {
 public:
  // Every flag clear but AllowPasswordChange; the text empty, the integers
  // 0, no store.
  CGlobalOptions() = default;

  // The store read from and written to; not owned, may be null.
  void SetOptions(COptions* options) { m_options = options; }
  [[nodiscard]] COptions* GetOptions() const { return m_options; }

  // Takes the five flags (each only when its option exists), the date order
  // and the additional integer (0 when missing) from the store's current
  // section; the additional text is not read. True when at least one flag
  // was found; false without a store.
  bool ReadFromOptions();
  // Writes every member to the store's current section. True when any
  // setter succeeded; false without a store.
  bool WriteToOptions();

  [[nodiscard]] bool GetRequireUserWorkspaces() const { return m_requireUserWorkspaces; }
  void SetRequireUserWorkspaces(bool value) { m_requireUserWorkspaces = value; }
  [[nodiscard]] bool GetRequireExplicitLogIn() const { return m_requireExplicitLogIn; }
  void SetRequireExplicitLogIn(bool value) { m_requireExplicitLogIn = value; }
  [[nodiscard]] bool GetRequireCheckInComments() const { return m_requireCheckInComments; }
  void SetRequireCheckInComments(bool value) { m_requireCheckInComments = value; }
  [[nodiscard]] bool GetRequireChangeSetAssociation() const { return m_requireChangeSetAssociation; }
  void SetRequireChangeSetAssociation(bool value) { m_requireChangeSetAssociation = value; }
  [[nodiscard]] bool GetAllowPasswordChange() const { return m_allowPasswordChange; }
  void SetAllowPasswordChange(bool value) { m_allowPasswordChange = value; }
  [[nodiscard]] const CCoreString& GetAdditionalText() const { return m_additionalText; }
  void SetAdditionalText(const CCoreString& text) { m_additionalText = text; }
  [[nodiscard]] int32_t GetAdditionalInteger() const { return m_additionalInteger; }
  void SetAdditionalInteger(int32_t value) { m_additionalInteger = value; }
  // 0 month first, 1 day first.
  [[nodiscard]] int32_t GetDateOrder() const { return m_dateOrder; }
  void SetDateOrder(int32_t order) { m_dateOrder = order; }

 private:
  bool m_requireUserWorkspaces = false;
  bool m_requireExplicitLogIn = false;
  bool m_requireCheckInComments = false;
  bool m_requireChangeSetAssociation = false;
  bool m_allowPasswordChange = true;
  CCoreString m_additionalText;
  int32_t m_additionalInteger = 0;
  int32_t m_dateOrder = 0;
  COptions* m_options = nullptr;
};
