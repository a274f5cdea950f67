#pragma once
// CFindChangeSetDialog (4074, "Find"): finds the entries of a change-set
// tree (categories, change sets, activities, associations) whose text
// contains the typed text or matches it as a wildcard pattern, in any case,
// optionally only below the start entry, and selects them one after the
// other, Next and Previous wrapping around. The tree is reached through
// CChangeSetTreeInterface; children still to be loaded are asked for and
// the walk goes on when the request runner is idle, the controls disabled
// meanwhile. The check boxes are kept in options 21 and 22, the position
// (not the size) in option 7.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <set>
#include <vector>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CBaseTreeControlEntry;
class CChangeSetTreeInterface;
class CClientDataManager;
class CGroupBox;
class CStaticField;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CFindChangeSetDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4074;
  static constexpr int kNameId = 3286;
  static constexpr int kParentFieldId = 3287;
  static constexpr int kFindFirstId = 3288;
  static constexpr int kNextId = 3289;
  static constexpr int kPreviousId = 3290;
  static constexpr int kIncludeActivityId = 3291;
  static constexpr int kGroupId = 3292;
  static constexpr int kParentOnlyId = 3293;
  static constexpr int kHelpId = 9;
  static constexpr int kHelpContext = 1010;
  static constexpr int kNoMatchesString = 8143;

  explicit CFindChangeSetDialog(QWidget* parent = nullptr);
  ~CFindChangeSetDialog() override;

  void ResetFindState();
  void SetDataManager(CClientDataManager* manager) { m_manager = manager; }
  [[nodiscard]] CClientDataManager* GetDataManager() const override { return m_manager; }
  void SetStartEntry(CBaseTreeControlEntry* entry) { m_startEntry = entry; }
  void SetTree(CChangeSetTreeInterface* tree) { m_tree = tree; }
  void SetLastSearchText(const CCoreString& text) { m_lastSearchText = text; }
  [[nodiscard]] const CCoreString& GetLastSearchText() const { return m_lastSearchText; }
  // Without a frame the work-item integration's answer; tests set it.
  void SetCommunicationsAvailable(bool available) { m_communications = available ? 1 : 0; }

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnFindFirst();
  void OnNext();
  void OnPrevious();

  // True when the text matches entryText: contained in it, or, failing
  // that, a wildcard pattern over it; both ignoring case.
  [[nodiscard]] static bool TextMatches(const CCoreString& entryText, const CCoreString& text);

  [[nodiscard]] QLineEdit* NameEdit() const { return m_edit; }
  [[nodiscard]] QCheckBox* ParentOnlyBox() const { return m_parentOnly; }
  [[nodiscard]] QCheckBox* IncludeActivityBox() const { return m_includeActivity; }
  [[nodiscard]] QPushButton* FindFirstButton() const { return m_findFirst; }
  [[nodiscard]] QPushButton* NextButton() const { return m_next; }
  [[nodiscard]] QPushButton* PreviousButton() const { return m_previous; }
  [[nodiscard]] CStaticField* ParentField() const { return m_parentField; }
  [[nodiscard]] const std::vector<CBaseTreeControlEntry*>& GetFoundEntries() const { return m_found; }
  [[nodiscard]] bool IsSearching() const { return m_searching; }

 private:
  void UpdateButtons();
  void EnableAll(bool enabled);
  // Goes on with the walk; stops to wait for children being loaded.
  void ContinueSearch();
  void FinishSearch();
  void ShowCurrent();
  [[nodiscard]] bool CommunicationsAvailable() const;

  QLineEdit* m_edit = nullptr;
  CStaticField* m_parentField = nullptr;
  CGroupBox* m_group = nullptr;
  QCheckBox* m_parentOnly = nullptr;
  QCheckBox* m_includeActivity = nullptr;
  QPushButton* m_findFirst = nullptr;
  QPushButton* m_previous = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_close = nullptr;
  QPushButton* m_help = nullptr;
  CClientDataManager* m_manager = nullptr;
  CBaseTreeControlEntry* m_startEntry = nullptr;
  // The entries belong to the tree.
  std::vector<CBaseTreeControlEntry*> m_found;
  CCoreString m_searchText;
  CCoreString m_lastSearchText;
  int32_t m_position = 0;
  CChangeSetTreeInterface* m_tree = nullptr;
  // The walk: entries still to search, the last on top, and those whose
  // children were asked for.
  std::vector<CBaseTreeControlEntry*> m_pending;
  std::set<const CBaseTreeControlEntry*> m_loadAsked;
  bool m_searchActivities = false;
  bool m_searching = false;
  int m_communications = -1;
};
