#pragma once
// The branch history window's three read-only property dialogs, built in
// code: Branch Properties (template 4007) for a branch entity, Merge
// Properties (4008) for a merge between a branch and its base, Workspace
// Merge Properties (4011) for a delivery from a workspace. Each shows its
// values in static fields with OK and Help, and keeps its screen position
// in the client options. The caller sets the owner frame and the entity
// and runs it modally; nothing is changed. They read loaded records only.
//
// Thread safety: GUI thread only.

#include <map>
#include <vector>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreString.h"

class CBranchHistoryEntityBranch;
class CBranchHistoryEntityMerge;
class CBranchHistoryEntityWorkspaceInMerge;
class CStaticField;
class QPushButton;

class CBranchHistoryPropertiesDialogBase : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  struct CField {
    int32_t id;
    const char* label;
    bool tall = false;
  };

  CBranchHistoryPropertiesDialogBase(int templateId, const char* caption, int32_t helpTopic, EClientWindow position,
                                     const std::vector<CField>& fields, QWidget* parent);
  ~CBranchHistoryPropertiesDialogBase() override;

  // Every field emptied, then filled from the entity; the stored position.
  bool OnInitDialog() override;
  // Stores the position and closes.
  void OnOK() override;

  [[nodiscard]] CStaticField* Field(int32_t id) const;
  [[nodiscard]] int32_t GetHelpTopic() const { return m_helpTopic; }
  [[nodiscard]] EClientWindow GetPositionOption() const { return m_position; }

 protected:
  // The values by field id; nothing when the entity or its data is missing.
  virtual void CollectValues(std::map<int32_t, CCoreString>& values) = 0;

 private:
  int32_t m_helpTopic;
  EClientWindow m_position;
  std::map<int32_t, CStaticField*> m_fields;
};

class CBranchHistoryBranchDialog : public CBranchHistoryPropertiesDialogBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4007;
  static constexpr int32_t kHelpTopic = 1070;

  explicit CBranchHistoryBranchDialog(QWidget* parent = nullptr);
  // REQUIRES: the entity outlives the dialog.
  void SetEntity(CBranchHistoryEntityBranch* entity) { m_entity = entity; }

 protected:
  void CollectValues(std::map<int32_t, CCoreString>& values) override;

 private:
  CBranchHistoryEntityBranch* m_entity = nullptr;
};

class CBranchHistoryMergeDialog : public CBranchHistoryPropertiesDialogBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4008;
  static constexpr int32_t kHelpTopic = 1086;

  explicit CBranchHistoryMergeDialog(QWidget* parent = nullptr);
  void SetEntity(CBranchHistoryEntityMerge* entity) { m_entity = entity; }

 protected:
  void CollectValues(std::map<int32_t, CCoreString>& values) override;

 private:
  CBranchHistoryEntityMerge* m_entity = nullptr;
};

class CBranchHistoryWorkspaceMergeDialog : public CBranchHistoryPropertiesDialogBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4011;
  static constexpr int32_t kHelpTopic = 1087;

  explicit CBranchHistoryWorkspaceMergeDialog(QWidget* parent = nullptr);
  void SetEntity(CBranchHistoryEntityWorkspaceInMerge* entity) { m_entity = entity; }

 protected:
  void CollectValues(std::map<int32_t, CCoreString>& values) override;

 private:
  CBranchHistoryEntityWorkspaceInMerge* m_entity = nullptr;
};
