#pragma once
// The read-only sheet "Database Properties" of a database entry: the
// current database's name, creation time, totals, the user's rights and
// whether it is online, and its description on a second tab. The totals
// come from the server in one request of the runner; the other fields
// from what the data manager holds.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>

#include "client/app/PropertySheetDialog.h"
#include "foundation/CoreString.h"
#include "gui/GroupBox.h"

class CStaticField;

// The four totals of the current database; zeros when it cannot be asked.
struct CDatabaseTotals {
  int64_t projects = 0;
  int64_t files = 0;
  int64_t labels = 0;
  int64_t checkedOut = 0;
};

class CDatabasePropertiesPage : public CPropertyPageBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4045;
  static constexpr int kGroupId = 3187;
  static constexpr int kNameId = 3188;
  static constexpr int kTotalSubprojectsId = 3192;
  static constexpr int kTotalFilesId = 3190;
  static constexpr int kTotalLabelsId = 3191;
  static constexpr int kTotalCheckedOutId = 3189;
  static constexpr int kRightsId = 3194;
  static constexpr int kCreationTimeId = 3186;
  static constexpr int kStatusId = 3193;
  static constexpr int kFieldCount = 8;

  CDatabasePropertiesPage();
  ~CDatabasePropertiesPage() override;

  // The field of control id; null for another id.
  [[nodiscard]] CStaticField* Field(int id) const;
  void ShowTotals(const CDatabaseTotals& totals);
  // "Full", "Read/Write", "Read Only", "None" for 0 to 3; empty otherwise.
  [[nodiscard]] static CCoreString RightsText(int32_t right);

 protected:
  bool OnInitDialog() override;

 private:
  CGroupBox m_group;
  std::array<CStaticField*, kFieldCount> m_fields{};
};

class CDatabasePropertiesDialog : public CPropertySheetDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kCaptionId = 8218;
  static constexpr int32_t kHelpTopic = 1088;

  explicit CDatabasePropertiesDialog(QWidget* parent = nullptr);
  ~CDatabasePropertiesDialog() override;

  [[nodiscard]] CDatabasePropertiesPage& MainPage() { return m_mainPage; }
  void AddMainPage() override;
  void OnHelp() override;
  bool OnInitDialog() override;

 private:
  CDatabasePropertiesPage m_mainPage;
};
