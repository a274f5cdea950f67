#pragma once
// The five small dialogs with which the project merge window asks how one
// structural conflict of a project merge is resolved: add (4077), binary
// file (4078), deletion (4079), rename (4080) and unbased file (4081).
// Each shows the conflicting entity by its name in the base and offers its
// choices as radio buttons; OK sets the chosen resolution on the conflict
// through the conflict's own setter (the kind decides which), so that the
// window only writes the conflict into the control file afterwards.
//
// The rename dialog also takes a name, and refuses one that cannot be a
// path component or is already used in the parent project of either side.
// Its name test (NameUsable) serves the window's Resolve All as well.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"
#include "gui/EditField.h"
#include "gui/GroupBox.h"
#include "gui/StaticField.h"
#include "platform/StringTable.h"

class CHierarchyComparisonResultsConflict;
class CHierarchyDisplayEntry;
class CMainFrame;

// The dialogs' numbered texts; the client's string table includes them.
inline constexpr std::array<PlatformStringEntry, 4> kHierarchyConflictDialogStrings = {{
    {8427, "The name '%s' already exists in the target branch.\n\nPlease specify another name to use."},
    {8428, "Use Source Name (%s)"},
    {8429, "Use Target Name (%s)"},
    {8807, "The name '%s' cannot be used.\n\nPlease specify another name to use."},
}};

// The four dialogs of two choices, one pattern with its ids and texts.
class CHierarchyResolveChoiceDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  struct Layout {
    int templateId;
    const char* caption;
    int entityFieldId;
    int firstId;
    const char* firstCaption;
    int32_t firstValue;
    int secondId;
    const char* secondCaption;
    int32_t secondValue;
    int groupId;
    const char* groupCaption;
    int helpTopic;
  };

  ~CHierarchyResolveChoiceDialog() override;

  bool OnInitDialog() override;
  // The value of the checked choice goes to the conflict; closes with OK
  // when the conflict took it, else with Cancel.
  void OnOK() override;
  void OnCancel() override;

  // The value chosen at the last OK; 0 before.
  [[nodiscard]] int32_t GetChosenValue() const { return m_value; }
  [[nodiscard]] const Layout& GetLayout() const { return m_layout; }
  [[nodiscard]] CStaticField& EntityField() { return m_entity; }
  [[nodiscard]] QRadioButton& FirstChoice() { return m_first; }
  [[nodiscard]] QRadioButton& SecondChoice() { return m_second; }
  [[nodiscard]] CGroupBox& Group() { return m_group; }
  [[nodiscard]] QPushButton& OkButton() { return m_ok; }

 protected:
  // owner: the main frame; row and conflict borrowed (a null conflict: the
  // row's first conflict).
  CHierarchyResolveChoiceDialog(const Layout& layout, CMainFrame* owner, CHierarchyDisplayEntry* row,
                                CHierarchyComparisonResultsConflict* conflict, QWidget* parent);

  // Enables the buttons; the deletion dialog also disables a choice.
  virtual void UpdateButtons();
  [[nodiscard]] CHierarchyComparisonResultsConflict* GetConflict() const { return m_conflict; }

 private:
  void ReadControls();

  Layout m_layout;
  QPushButton m_ok;
  QPushButton m_cancel;
  QPushButton m_help;
  QLabel m_entityLabel;
  CStaticField m_entity;
  QRadioButton m_first;
  QRadioButton m_second;
  CGroupBox m_group;
  CHierarchyDisplayEntry* m_row;
  CHierarchyComparisonResultsConflict* m_conflict;
  int32_t m_value = 0;
};

// A two-choice dialog of one template with nothing of its own but its
// layout: add (4077), binary file (4078) and unbased file (4081).
template <int Id>
class CHierarchyResolveLaidOutChoiceDialog : public CHierarchyResolveChoiceDialog {
 public:
  static constexpr int kTemplateId = Id;
  CHierarchyResolveLaidOutChoiceDialog(CMainFrame* owner, CHierarchyDisplayEntry* row,
                                       CHierarchyComparisonResultsConflict* conflict, QWidget* parent);
};

using CHierarchyResolveAddFileConflictDialog = CHierarchyResolveLaidOutChoiceDialog<4077>;
using CHierarchyResolveBinaryFileConflictDialog = CHierarchyResolveLaidOutChoiceDialog<4078>;
using CHierarchyResolveUnbasedFileConflictDialog = CHierarchyResolveLaidOutChoiceDialog<4081>;

class CHierarchyResolveDeletionConflictDialog : public CHierarchyResolveChoiceDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4079;
  CHierarchyResolveDeletionConflictDialog(CMainFrame* owner, CHierarchyDisplayEntry* row,
                                          CHierarchyComparisonResultsConflict* conflict, QWidget* parent);
  ~CHierarchyResolveDeletionConflictDialog() override;

 protected:
  // "Keep Source Changes" stays off, and unchecked, for an entity the
  // target deleted and added back.
  void UpdateButtons() override;
};

class CHierarchyResolveRenameConflictDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4080;
  static constexpr int kEntityFieldId = 3309;
  static constexpr int kNameEditId = 3310;
  static constexpr int kSourceNameId = 3311;
  static constexpr int kNewNameId = 3312;
  static constexpr int kTargetNameId = 3313;
  static constexpr int kGroupId = 3314;
  static constexpr int kHelpTopic = 1096;

  // owner: the main frame; row and conflict borrowed (a null conflict: the
  // row's first conflict).
  CHierarchyResolveRenameConflictDialog(CMainFrame* owner, CHierarchyDisplayEntry* row,
                                        CHierarchyComparisonResultsConflict* conflict, QWidget* parent);
  ~CHierarchyResolveRenameConflictDialog() override;

  // Whether name may resolve conflict: a name IsAcceptableEntityName takes
  // that no other file (deleted ones aside) or subproject, as the entity
  // is one or the other, holds in the parent project of either side,
  // ignoring case. False without an owner, a row or a conflict with both
  // sides.
  [[nodiscard]] static bool NameUsable(CMainFrame* owner, const CHierarchyDisplayEntry* row,
                                       const CHierarchyComparisonResultsConflict* conflict, const CCoreString& name);
  [[nodiscard]] bool NameUsable(const CCoreString& name) const;

  bool OnInitDialog() override;
  // A usable chosen name becomes the conflict's resolution (3) and the
  // dialog closes with OK; otherwise a warning and the dialog stays.
  void OnOK() override;
  void OnCancel() override;

  // The name chosen at the last OK; empty before and after Cancel.
  [[nodiscard]] const CCoreString& GetChosenName() const { return m_chosenName; }
  [[nodiscard]] CStaticField& EntityField() { return m_entity; }
  [[nodiscard]] CEditField& NameEdit() { return m_edit; }
  [[nodiscard]] QRadioButton& SourceChoice() { return m_source; }
  [[nodiscard]] QRadioButton& TargetChoice() { return m_target; }
  [[nodiscard]] QRadioButton& NewNameChoice() { return m_newName; }
  [[nodiscard]] CGroupBox& Group() { return m_group; }
  [[nodiscard]] QPushButton& OkButton() { return m_ok; }

 private:
  void UpdateState();
  void ReadControls();

  QPushButton m_ok;
  QPushButton m_cancel;
  QPushButton m_help;
  QLabel m_entityLabel;
  CStaticField m_entity;
  QLabel m_nameLabel;
  CEditField m_edit;
  QRadioButton m_source;
  QRadioButton m_target;
  QRadioButton m_newName;
  CGroupBox m_group;
  CCoreString m_entityName;
  CCoreString m_sourceName;
  CCoreString m_targetName;
  CCoreString m_chosenName;
  CHierarchyDisplayEntry* m_row;
  CHierarchyComparisonResultsConflict* m_conflict;
};

// The window's entry: runs dialog templateId (4077-4081) for conflict of
// row (null: the row's first conflict) modally over parent, with owner as
// its owner. True after OK, when the conflict carries the chosen
// resolution; false after Cancel, for another template or without a
// conflict.
bool RunHierarchyConflictDialog(int templateId, CMainFrame* owner, CHierarchyDisplayEntry* row,
                                CHierarchyComparisonResultsConflict* conflict, QWidget* parent);
