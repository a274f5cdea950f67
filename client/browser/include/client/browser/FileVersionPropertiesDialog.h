#pragma once
// "File Version Properties" (8354): one version of a file: its parent
// project and file, who made it and when, the file times and length stored
// with it, its data type, and its comment on "Description" (editable). OK
// and Help only. The file history's "Properties..." opens it. OK sends a
// changed comment (162) on the request runner and the sheet closes in the
// completion; a refused send puts the old comment back and says so.
//
// Thread safety: GUI thread only.

#include <array>

#include "client/app/PropertySheetDialog.h"
#include "gui/GroupBox.h"
#include "gui/StaticField.h"

class CDataManager;
class CFileVersionEntity;

class CFileVersionPropertiesPage : public CPropertyPageBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4063;
  static constexpr int kParentProjectId = 4065;
  static constexpr int kParentFileId = 4064;
  static constexpr int kCreationTimeId = 4061;
  static constexpr int kCreatedById = 4062;
  static constexpr int kVersionNumberId = 4072;
  static constexpr int kFileCreationTimeId = 4068;
  static constexpr int kModificationTimeId = 4071;
  static constexpr int kLastAccessTimeId = 4067;
  static constexpr int kLengthId = 4070;
  static constexpr int kTypeId = 4073;

  CFileVersionPropertiesPage();
  ~CFileVersionPropertiesPage() override;

  void SetVersion(CFileVersionEntity* version) { m_version = version; }
  [[nodiscard]] CStaticField* Field(int id) const;
  // Created By from the version's data manager.
  void ShowUserName();

 protected:
  bool OnInitDialog() override;

 private:
  CGroupBox m_versionGroup;
  CGroupBox m_fileGroup;
  std::array<CStaticField*, 10> m_fields{};
  CFileVersionEntity* m_version = nullptr;
};

class CFileVersionPropertiesDialog : public CPropertySheetDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kCaptionId = 8354;
  static constexpr int32_t kHelpTopic = 1081;

  explicit CFileVersionPropertiesDialog(QWidget* parent = nullptr);
  ~CFileVersionPropertiesDialog() override;

  void SetVersion(CFileVersionEntity* version);
  void SetDataManager(CDataManager* manager) { m_dataManager = manager; }

  void AddMainPage() override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnHelp() override;

  [[nodiscard]] CFileVersionPropertiesPage& MainPage() { return m_page; }

 private:
  CFileVersionPropertiesPage m_page;
  CFileVersionEntity* m_version = nullptr;
  CDataManager* m_dataManager = nullptr;
  bool m_sending = false;
};
