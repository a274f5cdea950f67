#pragma once
// "Project Properties" (8688): the sheet the project view's "Properties..."
// opens. "Properties" shows the project's identity, type, rights, status
// and counts, the totals of its tree and its label count from the server;
// "Description" edits the description when the project is writable;
// "Related Projects" (for a branch base or a branch) lists the branch
// family, from which a double click on a label jumps to that project in
// the view; "Renames" (when there are rename records) its name history.
//
// Whatever may send (the totals 129, the label count 153, the family's
// lookups, the display names, the description's 131) runs on the request
// runner; the pages fill in the completion. OK sends an edited description
// and the sheet closes in the completion: a refused send puts the old text
// back and says so.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/PropertySheetDialog.h"
#include "client/app/RenamesViewControl.h"
#include "client/browser/ProjectTreeControl.h"
#include "gui/GroupBox.h"
#include "gui/StaticField.h"

class CProjectEntity;
class CProjectPropertiesDialog;
class CProjectPropertiesRelatedProjectsPage;
class CProjectView;

// What the sheet fetched for its pages on the request thread.
struct CProjectPropertiesFacts {
  int32_t totalSubprojects = 0;
  int32_t totalFiles = 0;
  int32_t totalCheckedOutByCurrentUser = 0;
  int32_t totalCheckedOutByAllUsers = 0;
  QVFileTime latestChange = 0;
  int64_t labelCount = 0;
  int32_t subprojects = 0;
  int32_t files = 0;
  int32_t checkedOut = 0;
  int32_t checkedOutByCurrentUser = 0;
  // -1: the project has no branches ("-NA-").
  int32_t branches = -1;
  int32_t workspaces = -1;
  int32_t merges = 0;
  CCoreString creator;
  CCoreString mergeUser;
  // The branch family, the root first, each loaded.
  std::vector<CProjectEntity*> family;
};

class CProjectPropertiesPage : public CPropertyPageBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4097;
  static constexpr int kNameId = 3414;
  static constexpr int kCreationTimeId = 3409;
  static constexpr int kCreatedById = 3410;
  static constexpr int kWorkingFolderId = 3434;
  static constexpr int kTypeId = 3431;
  static constexpr int kSubprojectsId = 3427;
  static constexpr int kFilesId = 3420;
  static constexpr int kLabelsId = 3418;
  static constexpr int kBranchesId = 3424;
  static constexpr int kWorkspacesId = 3426;
  static constexpr int kMergesId = 3425;
  static constexpr int kRightsId = 3432;
  static constexpr int kStatusId = 3430;
  static constexpr int kMergeUserId = 3413;
  static constexpr int kLatestChangeId = 3412;
  static constexpr int kTotalSubprojectsId = 3419;
  static constexpr int kTotalFilesId = 3417;
  static constexpr int kForAllUsersId = 3421;
  static constexpr int kForCurrentUserId = 3422;
  static constexpr int kCheckedOutByCurrentUserId = 3416;
  static constexpr int kCheckedOutByAllUsersId = 3415;
  static constexpr int kFieldCount = 21;

  CProjectPropertiesPage();
  ~CProjectPropertiesPage() override;

  void SetProject(CProjectEntity* project) { m_project = project; }
  // The field of control id; null for another id.
  [[nodiscard]] CStaticField* Field(int id) const;
  // The fields that need the server, from what the sheet fetched.
  void ShowFacts(const CProjectPropertiesFacts& facts);

  // The texts of a project's type and rights; empty outside 0-3.
  [[nodiscard]] static CCoreString TypeText(int32_t type);
  [[nodiscard]] static CCoreString RightsText(int32_t right);
  [[nodiscard]] static CCoreString StatusText(int32_t status);

 protected:
  bool OnInitDialog() override;

 private:
  std::array<CGroupBox, 5> m_groups;
  std::array<CStaticField*, kFieldCount> m_fields{};
  CProjectEntity* m_project = nullptr;
};

class CProjectPropertiesRelatedDisplayEntry : public CProjectTreeControlEntry {
 public:
  // From the children the entry has: the family is complete.
  void UpdateChildIndicator() override;
};

class CProjectPropertiesRelatedDisplay : public CProjectTreeControl {
 public:
  static constexpr int kControlId = 4099;
  static const QColor kOwnProjectColour;

  CProjectPropertiesRelatedDisplay();
  ~CProjectPropertiesRelatedDisplay() override;

  void SetPage(CProjectPropertiesRelatedProjectsPage* page) { m_page = page; }

  // The family in its order, each under its base when the base's entry
  // came first; every entry expanded and the page's project selected.
  bool PopulateRelated(const std::vector<CProjectEntity*>& family);
  // The entry of project, hidden or not, under parent (top level for null).
  CProjectTreeControlEntry* CreateRelatedEntry(CProjectEntity* project, CProjectTreeControlEntry* parent);
  // The family of project in display order: the root base first, the rest
  // by type, then by natural name. Loads; REQUIRES: the request thread.
  [[nodiscard]] static std::vector<CProjectEntity*> CollectFamily(CProjectEntity* project);

  // The page's own project in blue on white; the rest as the base draws.
  bool OnCustomDraw(QPainter& painter, const QStyleOptionViewItem& option, QTreeWidgetItem* item) override;
  void GetEntryImages(CProjectTreeControlEntry* entry, int32_t& image, int32_t& selectedImage) override;
  [[nodiscard]] CClientDataManager* GetDataManager() const override;
  [[nodiscard]] CMainFrame* GetMainFrame() const override;
  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;
  // The sheet is modal: the family may be browsed whatever the panes do.
  [[nodiscard]] bool IsEnabledForInput() const override { return true; }
  // A double click at pos: the hit item is expanded; on its label the
  // page goes to its project.
  void OnDoubleClick(const QPoint& pos);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CProjectPropertiesRelatedProjectsPage* m_page = nullptr;
};

class CProjectPropertiesRelatedProjectsPage : public CPropertyPageBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4098;
  static constexpr int kMargin = 12;

  CProjectPropertiesRelatedProjectsPage();
  ~CProjectPropertiesRelatedProjectsPage() override;

  void SetProject(CProjectEntity* project) { m_project = project; }
  [[nodiscard]] CProjectEntity* GetProject() const { return m_project; }
  void SetProjectView(CProjectView* view) { m_view = view; }
  [[nodiscard]] CProjectView* GetProjectView() const { return m_view; }
  void SetReferencePage(QWidget* page) { m_referencePage = page; }
  [[nodiscard]] CProjectPropertiesRelatedDisplay& Tree() { return m_tree; }

  // Shows project in the view (unhidden first when hidden), selects it
  // there and closes the sheet with OK. Nothing for null.
  virtual void GoToProject(CProjectEntity* project);
  bool Fill(const std::vector<CProjectEntity*>& family);

 protected:
  bool OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SelectInViewAndClose(int64_t projectId);

  CProjectPropertiesRelatedDisplay m_tree;
  CProjectEntity* m_project = nullptr;
  CProjectView* m_view = nullptr;
  QWidget* m_referencePage = nullptr;
};

class CProjectPropertiesRenamesPage : public CPropertyPageBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4100;
  static constexpr int kMargin = 12;

  CProjectPropertiesRenamesPage();
  ~CProjectPropertiesRenamesPage() override;

  void SetProject(CProjectEntity* project) { m_project = project; }
  void SetProjectView(CProjectView* view) { m_view = view; }
  void SetReferencePage(QWidget* page) { m_referencePage = page; }
  [[nodiscard]] CRenamesViewControl& List() { return m_list; }
  // The rows of the project's renames (the names fetched first).
  bool Fill();

 protected:
  bool OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CRenamesViewControl m_list;
  CProjectEntity* m_project = nullptr;
  CProjectView* m_view = nullptr;
  QWidget* m_referencePage = nullptr;
};

class CProjectPropertiesDialog : public CPropertySheetDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kCaptionId = 8688;
  static constexpr int32_t kHelpTopic = 1029;

  explicit CProjectPropertiesDialog(QWidget* parent = nullptr);
  ~CProjectPropertiesDialog() override;

  void SetProject(CProjectEntity* project);
  [[nodiscard]] CProjectEntity* GetProject() const { return m_project; }
  void SetProjectView(CProjectView* view) { m_view = view; }
  [[nodiscard]] CProjectView* GetProjectView() const { return m_view; }

  void AddMainPage() override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnHelp() override;

  [[nodiscard]] CProjectPropertiesPage& MainPage() { return m_mainPage; }
  [[nodiscard]] CProjectPropertiesRelatedProjectsPage& RelatedPage() { return m_relatedPage; }
  [[nodiscard]] CProjectPropertiesRenamesPage& RenamesPage() { return m_renamesPage; }
  // The facts fetched; true once the completion ran.
  [[nodiscard]] bool IsFilled() const { return m_filled; }

 private:
  CProjectPropertiesPage m_mainPage;
  CProjectPropertiesRelatedProjectsPage m_relatedPage;
  CProjectPropertiesRenamesPage m_renamesPage;
  CProjectEntity* m_project = nullptr;
  CProjectView* m_view = nullptr;
  bool m_sending = false;
  bool m_filled = false;
};
