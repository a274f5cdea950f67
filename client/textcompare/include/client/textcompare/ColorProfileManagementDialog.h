#pragma once
// CColorProfileManagementDialog (dialog 4036, "Colorization Profile
// Management"): lists the client's colour profiles in a tree and adds,
// edits, copies and deletes them through its toolbar (7010), its popup and
// the tree's double click and Delete key. Changes act at once on the
// profile manager; when the dialog closes after any change the list is
// written to option 91 and the options file saved (all or nothing, by the
// manager). Placement is kept in option 92, the toolbar layout under key 16.
// The main frame's command 6050 runs it modally through the window factory.
//
// Thread safety: GUI thread only.

#include "client/app/ClientResizableDialog.h"
#include "client/textcompare/ColorProfileDisplayControl.h"

class CApplicationOptions;
class CFileColorProfileManager;

class CColorProfileManagementDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4036;
  static constexpr int kToolBarId = 7010;
  static constexpr int kToolBarTitle = 8188;
  static constexpr int kToolBarLayoutKey = 16;
  static constexpr int kHelpTopic = 1055;
  static constexpr int kCommandAdd = 6046;
  static constexpr int kCommandCopy = 6047;
  static constexpr int kCommandDelete = 6048;
  static constexpr int kCommandEdit = 6049;

  // Both borrowed; options may be null (nothing is kept then).
  CColorProfileManagementDialog(CFileColorProfileManager* manager, CApplicationOptions* options, QWidget* parent);
  ~CColorProfileManagementDialog() override;

  bool OnInitDialog() override;
  // Every way of closing: placement and toolbar layout kept, the profiles
  // saved when anything changed, then ended with 2.
  void OnCancel() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnResized() override;

  // The commands, also run through the command table.
  void AddProfile();
  void EditProfile();
  void CopyProfile();
  void DeleteProfile();

  [[nodiscard]] bool IsChanged() const { return m_bChanged; }
  [[nodiscard]] CColorProfileDisplay& GetTree() { return m_tree; }

 private:
  [[nodiscard]] CFileColorProfileEntry* SelectedProfile() const;
  void LayoutTree();

  CFileColorProfileManager* m_manager;
  CApplicationOptions* m_appOptions;
  CColorProfileDisplay m_tree;
  bool m_bChanged = false;
  bool m_closing = false;
};
