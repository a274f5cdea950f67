/*
 * Shows a project's properties in a tabbed sheet: a page of labelled values, a tree of the
 * project's branch family and a list of its renames. Values the entity already holds appear when
 * the pages initialize; counts, user names and the family are gathered by a request into one facts
 * object, which its completion hands to the pages. The project has to be set before the sheet
 * initializes, because that step decides which optional pages are added and starts the request.
 * Pressing OK sends a changed description through a second request and closes the sheet when that
 * one ends.
 */
#include "client/browser/ProjectPropertiesDialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <map>
#include <set>

#include "PropertyFields.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProjectView.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/DataManager.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/TextHelpers.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

// kStringNotSpecified is looked up with ClientText, the other ids here with BrowserText, so a new
// id has to go to the lookup that holds its text.
constexpr int32_t kStringNotSpecified = 8216;
constexpr int32_t kStringNotApplicable = 8619;
constexpr int32_t kStringMergeInProgress = 8659;
constexpr int32_t kStringCommittedFeature = 8678;
constexpr int32_t kStringActive = 8687;
constexpr int32_t kStringFeature = 8691;
constexpr int32_t kStringMaintenance = 8692;
constexpr int32_t kStringUnmanaged = 8693;
constexpr int32_t kStringWorkspace = 8694;
constexpr int32_t kStringFull = 8700;
constexpr int32_t kStringNone = 8701;
constexpr int32_t kStringReadOnly = 8702;
constexpr int32_t kStringReadWrite = 8703;

using P = CProjectPropertiesPage;

struct CFieldRow {
  int id;
  const char* label;
};
// One framed group of the main page. The column must be 0 or 1, because the page constructor uses
// it as an index into its two running top positions.
struct CGroupLayout {
  int id;
  const char* caption;
  int column;
  std::vector<CFieldRow> rows;
};

// The order of groups sets their order from top to bottom within a column, and the order of rows
// sets the slot each field takes in m_fields. The table has 5 groups and 21 rows; the constructor
// stores them without a bounds check and OnInitDialog uses each slot without a null test, so a
// change here has to be matched by the sizes of m_groups and m_fields.
const std::vector<CGroupLayout>& Groups() {
  static const std::vector<CGroupLayout> groups = {
      {3423,
       "Project Information",
       0,
       {{P::kNameId, "Project Name:"},
        {P::kWorkingFolderId, "Working Folder:"},
        {P::kTypeId, "Project Type:"},
        {P::kCreationTimeId, "Creation Time:"},
        {P::kCreatedById, "Created By:"},
        {P::kLatestChangeId, "Latest Change:"}}},
      {3429,
       "Project Totals Including Subprojects",
       0,
       {{P::kTotalSubprojectsId, "Total Subprojects:"},
        {P::kTotalFilesId, "Total Files:"},
        {P::kCheckedOutByCurrentUserId, "Checked Out By Current User:"},
        {P::kCheckedOutByAllUsersId, "Checked Out By All Users:"}}},
      {3433, "User Information", 0, {{P::kRightsId, "User Rights:"}}},
      {3428,
       "Project Status",
       1,
       {{P::kStatusId, "Status:"},
        {P::kMergeUserId, "Merge User:"},
        {P::kSubprojectsId, "Subprojects:"},
        {P::kFilesId, "Files:"},
        {P::kLabelsId, "Labels:"},
        {P::kBranchesId, "Branches:"},
        {P::kWorkspacesId, "Workspaces:"},
        {P::kMergesId, "Merges:"}}},
      {3411,
       "File Check Out Status for This Project Only",
       1,
       {{P::kForCurrentUserId, "For Current User:"}, {P::kForAllUsersId, "For All Users:"}}},
  };
  return groups;
}

constexpr int kGroupWidth = 400;
constexpr int kGroupGap = 8;
constexpr int kGroupHeader = 20;
constexpr int kRowStep = 24;
constexpr int kLabelWidth = 170;

CCoreString Count(int64_t value) { return FormatNumberWithSeparators(value); }

// The base a branch names in its own branch record; -1 for none. Reads
// only the loaded records.
int64_t BaseIdOf(const CProjectEntity* project) {
  // A project whose branch value is 0 has no base, so its records are not searched.
  if (project->branch == 0) return -1;
  for (const auto& record : project->GetBranchRecords()) {
    // Side flag 1 marks the record that points up to the base. CollectFamily follows the records
    // with flag 0, which point down to branches.
    if (record->sideFlag == 1) return record->otherProjectId;
  }
  return -1;
}

}  // namespace

// --- the main page ---------------------------------------------------------------------

CProjectPropertiesPage::CProjectPropertiesPage() : CPropertyPageBase(kTemplateId, QStringLiteral("Properties")) {
  size_t field = 0;
  // Each column keeps its own next free top, so groups stack independently on the left and right.
  std::array<int, 2> tops = {kGroupGap, kGroupGap};
  size_t group = 0;
  for (const CGroupLayout& layout : Groups()) {
    // Column 0 starts at 8 and column 1 at 8 + 1 * (400 + 8) = 416.
    const int left = kGroupGap + layout.column * (kGroupWidth + kGroupGap);
    int& top = tops[static_cast<size_t>(layout.column)];
    // The height follows from the number of rows: the six rows of the first group give 20 + 6 * 24
    // + 6 = 170, so the next group in that column starts at 8 + 170 + 8 = 186.
    const int height = kGroupHeader + static_cast<int>(layout.rows.size()) * kRowStep + 6;
    CGroupBox& box = m_groups[group++];
    (void)box.CreateInParent(this, layout.id);
    box.SetCaption(QString::fromLatin1(layout.caption));
    box.setGeometry(left, top, kGroupWidth, height);
    int row = top + kGroupHeader;
    for (const CFieldRow& r : layout.rows) {
      m_fields[field++] = AddPropertyField(this, r.label, r.id, row, left + 12, kLabelWidth);
      row += kRowStep;
    }
    top += height + kGroupGap;
    // The fields are made for the page and not for the box, so the box goes to the bottom of the
    // stacking order to keep it from covering them.
    box.lower();
  }
  // With the present table the columns end at 374 and 316, which makes the minimum 824 by 374. The
  // sheet's constructor takes its own size from this value.
  setMinimumSize(2 * kGroupWidth + 3 * kGroupGap, std::max(tops[0], tops[1]));
}

CProjectPropertiesPage::~CProjectPropertiesPage() = default;

// Finds a field by its object name, which has to be the decimal form of its id. An unknown id
// gives null, and OnInitDialog and ShowFacts use the result unchecked, so each id they name needs
// a row in Groups().
CStaticField* CProjectPropertiesPage::Field(int id) const {
  for (CStaticField* field : m_fields) {
    if (field != nullptr && field->objectName() == QString::number(id)) return field;
  }
  return nullptr;
}

// A type outside the four cases gives an empty text, which leaves the field blank.
CCoreString CProjectPropertiesPage::TypeText(int32_t type) {
  switch (type) {
    case kProjectTypeUnmanaged:
      return BrowserText(kStringUnmanaged);
    case kProjectTypeMaintenance:
      return BrowserText(kStringMaintenance);
    case kProjectTypeFeature:
      return BrowserText(kStringFeature);
    case kProjectTypeWorkspace:
      return BrowserText(kStringWorkspace);
    default:
      return CCoreString();
  }
}

// The scale runs downwards: 0 is full access and 3 is none, so a larger number means fewer rights.
// Other values give an empty text.
CCoreString CProjectPropertiesPage::RightsText(int32_t right) {
  switch (right) {
    case 0:
      return BrowserText(kStringFull);
    case 1:
      return BrowserText(kStringReadWrite);
    case 2:
      return BrowserText(kStringReadOnly);
    case 3:
      return BrowserText(kStringNone);
    default:
      return CCoreString();
  }
}

// Turns the status code into its text; a code without a case leaves the field blank. The red
// colour for a merge in progress is set separately in OnInitDialog.
CCoreString CProjectPropertiesPage::StatusText(int32_t status) {
  switch (status) {
    case kProjectStatusActive:
      return BrowserText(kStringActive);
    case kProjectStatusMergeInProgress:
      return BrowserText(kStringMergeInProgress);
    case kProjectStatusCommittedFeature:
      return BrowserText(kStringCommittedFeature);
    default:
      return CCoreString();
  }
}

// First of the two filling steps, using what the entity can answer without the sheet's request.
// Without a project or a sheet the page still initializes successfully, with blank fields.
bool CProjectPropertiesPage::OnInitDialog() {
  for (CGroupBox& group : m_groups) {
    (void)group.InitializeFromDialogItem(this, GetMainFrame());
    group.SetBackgroundColor(QColor(254, 254, 254));
  }
  // Blanks the values, so those that wait for ShowFacts stay empty until the request has
  // completed.
  for (CStaticField* field : m_fields) field->SetText(CCoreString());
  if (m_project == nullptr || GetSheet() == nullptr) return true;
  const CProjectEntity& project = *m_project;
  Field(kNameId)->SetText(project.name);
  (void)GetSheet()->AddDescriptionPage(this, project.description);
  Field(kWorkingFolderId)
      ->SetText(project.effectiveWorkingFolder.IsEmpty() ? ClientText(kStringNotSpecified)
                                                         : project.effectiveWorkingFolder);
  Field(kCreationTimeId)->SetText(PropertyTimeText(project.GetCreationTime()));
  Field(kRightsId)->SetText(RightsText(project.GetEffectiveAccessRight()));
  Field(kTypeId)->SetText(TypeText(project.projectType));
  Field(kStatusId)->SetText(StatusText(project.status));
  if (project.status == kProjectStatusMergeInProgress) Field(kStatusId)->SetTextColour(QColor(255, 0, 0));
  return true;
}

// Second filling step, called from the completion of the sheet's request. It writes the fields
// that OnInitDialog left blank and does nothing when no project is set.
void CProjectPropertiesPage::ShowFacts(const CProjectPropertiesFacts& facts) {
  if (m_project == nullptr) return;
  Field(kCreatedById)->SetText(facts.creator);
  Field(kLatestChangeId)->SetText(PropertyTimeText(facts.latestChange));
  Field(kTotalSubprojectsId)->SetText(Count(facts.totalSubprojects));
  Field(kTotalFilesId)->SetText(Count(facts.totalFiles));
  Field(kLabelsId)->SetText(Count(facts.labelCount));
  Field(kSubprojectsId)->SetText(Count(facts.subprojects));
  Field(kFilesId)->SetText(Count(facts.files));
  Field(kForAllUsersId)->SetText(Count(facts.checkedOut));
  Field(kForCurrentUserId)->SetText(Count(facts.checkedOutByCurrentUser));
  Field(kCheckedOutByCurrentUserId)->SetText(Count(facts.totalCheckedOutByCurrentUser));
  Field(kCheckedOutByAllUsersId)->SetText(Count(facts.totalCheckedOutByAllUsers));
  // A negative branch count stands for a project that cannot have branches. The request writes
  // branches and workspaces only when branchBase is not 0, so otherwise the initial values of the
  // facts object arrive here, and the one test on branches decides both fields.
  const bool none = facts.branches < 0;
  Field(kBranchesId)->SetText(none ? BrowserText(kStringNotApplicable) : Count(facts.branches));
  Field(kWorkspacesId)->SetText(none ? BrowserText(kStringNotApplicable) : Count(facts.workspaces));
  Field(kMergesId)->SetText(Count(facts.merges));
  Field(kMergeUserId)->SetText(facts.mergeUser);
}

// --- the related tree ------------------------------------------------------------------

const QColor CProjectPropertiesRelatedDisplay::kOwnProjectColour(0, 0, 255);

// Goes directly to the basic tree entry and passes over CProjectTreeControlEntry, since the
// children in this tree are branches placed under their base and not subprojects.
void CProjectPropertiesRelatedDisplayEntry::UpdateChildIndicator() { CBaseTreeControlEntry::UpdateChildIndicator(); }

CProjectPropertiesRelatedDisplay::CProjectPropertiesRelatedDisplay() {
  setObjectName(QString::number(kControlId));
  SetDragEnabled(false);
}

CProjectPropertiesRelatedDisplay::~CProjectPropertiesRelatedDisplay() = default;

// An entry takes its owner view from the page, so SetPage has to be called before entries are
// made. The page's constructor does this.
std::unique_ptr<CBaseTreeControlEntry> CProjectPropertiesRelatedDisplay::CreateEntry() {
  auto entry = std::make_unique<CProjectPropertiesRelatedDisplayEntry>();
  entry->SetOwner(this);
  if (m_page != nullptr) entry->SetOwnerView(m_page->GetProjectView());
  return entry;
}

// Adds one project, labelled with its full path, below the given parent or at the top level when
// the parent is null. Returns null for a null project or a failed insertion.
CProjectTreeControlEntry* CProjectPropertiesRelatedDisplay::CreateRelatedEntry(CProjectEntity* project,
                                                                               CProjectTreeControlEntry* parent) {
  if (project == nullptr) return nullptr;
  std::unique_ptr<CBaseTreeControlEntry> made = CreateEntry();
  auto* entry = static_cast<CProjectTreeControlEntry*>(made.get());
  entry->SetProject(project);
  entry->SetDatabase(project->databaseInterface);
  // Until the insertion succeeds the unique pointer owns the entry and deletes it on the early
  // return; after that the tree owns it and the pointer lets go.
  if (InsertEntry(entry, parent != nullptr ? parent->GetItemHandle() : nullptr, project->GetFullPath(), nullptr) ==
      nullptr) {
    return nullptr;
  }
  (void)made.release();
  (void)entry->Refresh(false);
  if (parent != nullptr) parent->UpdateChildIndicator();
  return entry;
}

// Climbs from the project to the topmost base, then walks down through the branch records to
// gather the whole family. The result has the root first and the others sorted by type and name;
// it is empty without a project or data manager. It is static and uses no widgets, so the sheet's
// request can call it in its work step.
std::vector<CProjectEntity*> CProjectPropertiesRelatedDisplay::CollectFamily(CProjectEntity* project) {
  std::vector<CProjectEntity*> family;
  if (project == nullptr || project->dataManager == nullptr) return family;
  CDataManager* manager = project->dataManager;
  // The seen sets guard against a damaged family that loops.
  std::set<CProjectEntity*> seen;
  CProjectEntity* root = project;
  seen.insert(root);
  // The insertion into the set is part of the loop condition, so the climb ends at the first
  // project met twice. For C based on B based on A, root ends as A.
  for (CProjectEntity* base = root->FindBaseProject(); base != nullptr && seen.insert(base).second;
       base = base->FindBaseProject()) {
    root = base;
  }
  // The climb has already put the root in the set. Without this the downward walk would skip it at
  // once and the family would stay empty.
  seen.clear();
  std::vector<CProjectEntity*> pending = {root};
  while (!pending.empty()) {
    CProjectEntity* next = pending.back();
    pending.pop_back();
    // A project reached through more than one record is taken once.
    if (!seen.insert(next).second) continue;
    // Loading comes before the branch records are read below.
    next->EnsureLoaded();
    family.push_back(next);
    if (next->branchBase == 0) continue;
    std::vector<CProjectEntity*> branches;
    for (const auto& record : next->GetBranchRecords()) {
      // Records with another side flag lead back up to the base, which the walk has already
      // covered.
      if (record->sideFlag != 0) continue;
      // An id the manager does not know is left out and does not end the walk.
      if (CProjectEntity* branch = manager->FindProjectById(record->otherProjectId)) branches.push_back(branch);
    }
    // Depth first, in record order.
    pending.insert(pending.end(), branches.rbegin(), branches.rend());
  }
  // The root stays at index 0 because the sort starts one past it. That start is valid since the
  // walk always adds the root first. Members with equal type and name keep their depth-first
  // order.
  std::stable_sort(family.begin() + 1, family.end(), [](const CProjectEntity* a, const CProjectEntity* b) {
    if (a->projectType != b->projectType) return a->projectType < b->projectType;
    return CompareTextNatural(a->name, b->name) < 0;
  });
  return family;
}

// Rebuilds the tree from a family made by CollectFamily. The old entries go first, so the tree is
// left empty even when the method returns false for a missing page or an empty family.
bool CProjectPropertiesRelatedDisplay::PopulateRelated(const std::vector<CProjectEntity*>& family) {
  (void)DeleteAllEntries();
  if (m_page == nullptr || family.empty()) return false;
  std::map<int64_t, CProjectTreeControlEntry*> entries;
  CProjectTreeControlEntry* own = nullptr;
  for (CProjectEntity* project : family) {
    // A member is placed under its base if that base came earlier in the family, otherwise at the
    // top level. With project 10 already in the map, a branch whose record names 10 becomes its
    // child; the root gives -1, finds nothing and stays on top.
    const auto base = entries.find(BaseIdOf(project));
    CProjectTreeControlEntry* entry = CreateRelatedEntry(project, base != entries.end() ? base->second : nullptr);
    // A project that could not be inserted is not put in the map, so its branches do not look for
    // a parent entry that does not exist.
    if (entry == nullptr) continue;
    entries[project->GetEntityId()] = entry;
    if (project == m_page->GetProject()) own = entry;
  }
  ExpandAll();
  if (own != nullptr) (void)SelectEntry(own);
  return true;
}

// Draws the row of the page's own project in blue and leaves the other rows to the base class.
bool CProjectPropertiesRelatedDisplay::OnCustomDraw(QPainter& painter, const QStyleOptionViewItem& option,
                                                    QTreeWidgetItem* item) {
  auto* entry = dynamic_cast<CProjectTreeControlEntry*>(FindEntryByItem(item));
  if (entry == nullptr || m_page == nullptr || entry->GetProject() != m_page->GetProject()) {
    return CProjectTreeControl::OnCustomDraw(painter, option, item);
  }
  // The base draws the row plain; its text is then drawn again in blue on
  // white where the base put it.
  QStyleOptionViewItem plain = option;
  // PopulateRelated selects this very row, so the selection, hover and focus states are removed to
  // keep the base from painting a highlight under the blue text.
  plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
  const bool hot = IsHotHighlightEnabled();
  SetHotHighlightEnabled(false);
  const bool drawn = CProjectTreeControl::OnCustomDraw(painter, plain, item);
  // The highlight setting belongs to the whole tree, so it is put back before the early return
  // below and the other rows keep their normal look.
  SetHotHighlightEnabled(hot);
  if (!drawn) return false;
  // The same font has to serve for measuring and drawing, or the white patch would not match the
  // text.
  const QFont& font = GetFontHandle() != nullptr ? *GetFontHandle() : this->font();
  const QString& text = entry->GetDisplayText();
  // Has to agree with where the base class puts its text, otherwise the plain text would show
  // beside the blue one. Without images, a row at x = 40 gives 42, and the text itself starts two
  // pixels further at 44.
  const int textLeft = option.rect.x() + (GetImageList().Count() > 0 ? 1 + kImageSize + 3 : 2);
  // The extra 4 leaves two pixels of white on each side of the text.
  const int width = QFontMetrics(font).horizontalAdvance(text) + 4;
  painter.save();
  painter.fillRect(QRect(textLeft, option.rect.y(), width, option.rect.height()), Qt::white);
  painter.setFont(font);
  painter.setPen(kOwnProjectColour);
  painter.drawText(QRect(textLeft + 2, option.rect.y() + 1, width, option.rect.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  painter.restore();
  return true;
}

// Takes the images from the project view, so both trees show a project alike. Without a view or an
// entry the caller's values stay as they were.
void CProjectPropertiesRelatedDisplay::GetEntryImages(CProjectTreeControlEntry* entry, int32_t& image,
                                                      int32_t& selectedImage) {
  CProjectView* view = m_page != nullptr ? m_page->GetProjectView() : nullptr;
  if (view != nullptr && entry != nullptr) view->GetTreeEntryImages(entry, image, selectedImage);
}

CClientDataManager* CProjectPropertiesRelatedDisplay::GetDataManager() const {
  CProjectView* view = m_page != nullptr ? m_page->GetProjectView() : nullptr;
  return view != nullptr ? view->GetDataManager() : nullptr;
}

CMainFrame* CProjectPropertiesRelatedDisplay::GetMainFrame() const {
  return m_page != nullptr ? m_page->GetMainFrame() : nullptr;
}

// A hit on the icon, state icon or label expands the entry, but just the label also leads to the
// project. That step comes last because it can end in closing the sheet.
void CProjectPropertiesRelatedDisplay::OnDoubleClick(const QPoint& pos) {
  const CTreeHitTest hit = HitTest(pos);
  auto* entry = dynamic_cast<CProjectTreeControlEntry*>(FindEntryByItem(hit.item));
  if (entry == nullptr) return;
  (void)entry->Refresh(false);
  if ((hit.flags & (kOnItemIcon | kOnItemLabel | kOnItemStateIcon)) != 0) hit.item->setExpanded(true);
  if ((hit.flags & kOnItemLabel) != 0 && m_page != nullptr) m_page->GoToProject(entry->GetProject());
}

void CProjectPropertiesRelatedDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
  // Not Qt's toggle: a double click only ever expands.
  OnDoubleClick(event->position().toPoint());
  event->accept();
}

// --- the related-projects page ---------------------------------------------------------

CProjectPropertiesRelatedProjectsPage::CProjectPropertiesRelatedProjectsPage()
    : CPropertyPageBase(kTemplateId, QStringLiteral("Related Projects")) {
  // The tree is a member of the page as well as its Qt child. Members are destroyed before the
  // widget base deletes its children, so the tree has left the child list by then and is not
  // deleted twice.
  m_tree.setParent(this);
  m_tree.SetPage(this);
  m_tree.hide();
}

CProjectPropertiesRelatedProjectsPage::~CProjectPropertiesRelatedProjectsPage() = default;

// Creates the tree once project, sheet and view are known. If one is missing, the page counts as
// initialized but the tree stays hidden; a failed creation is the one case that returns false.
bool CProjectPropertiesRelatedProjectsPage::OnInitDialog() {
  // This page is added after the main page and copies its size, so the tree gets its geometry from
  // the right area.
  if (m_referencePage != nullptr) resize(m_referencePage->size());
  m_tree.setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
  if (m_project == nullptr || GetSheet() == nullptr || m_view == nullptr) return true;
  if (!m_tree.CreateControl()) return false;
  m_tree.show();
  return true;
}

void CProjectPropertiesRelatedProjectsPage::resizeEvent(QResizeEvent* event) {
  CPropertyPageBase::resizeEvent(event);
  m_tree.setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
}

// Called when the sheet's request completes, with the family collected there. It refuses to fill
// without a project or a view.
bool CProjectPropertiesRelatedProjectsPage::Fill(const std::vector<CProjectEntity*>& family) {
  if (m_project == nullptr || m_view == nullptr) return false;
  return m_tree.PopulateRelated(family);
}

// Selects the project in the project view and closes the sheet. A hidden project has to be
// unhidden first, and in that case the rest waits for the callback.
void CProjectPropertiesRelatedProjectsPage::GoToProject(CProjectEntity* project) {
  if (project == nullptr) return;
  const int64_t id = project->GetEntityId();
  if (m_view != nullptr && project->hidden != 0) {
    // The page may be gone when the callback runs, so it is held by a guarded pointer, and the
    // project is carried as an id instead of a pointer. The callback ignores its result and tries
    // the selection either way.
    QPointer<CProjectPropertiesRelatedProjectsPage> self(this);
    m_view->UnhideProject(id, [self, id](bool) {
      if (self != nullptr) self->SelectInViewAndClose(id);
    });
    return;
  }
  SelectInViewAndClose(id);
}

// Looks the project up again by id, and closes the sheet even if it is no longer found. Closing
// goes through OnOK, so an edited description is sent just as with the button.
void CProjectPropertiesRelatedProjectsPage::SelectInViewAndClose(int64_t projectId) {
  CDataManager* manager = m_view != nullptr ? m_view->GetDataManager() : nullptr;
  if (manager != nullptr) {
    if (CProjectEntity* found = manager->FindProjectById(projectId)) (void)m_view->SelectProject(found);
  }
  if (GetSheet() != nullptr) GetSheet()->OnOK();
}

// --- the renames page ------------------------------------------------------------------

CProjectPropertiesRenamesPage::CProjectPropertiesRenamesPage()
    : CPropertyPageBase(kTemplateId, QStringLiteral("Renames")) {}

CProjectPropertiesRenamesPage::~CProjectPropertiesRenamesPage() = default;

// Without a project, sheet or view the list is not created, yet the page still reports success.
// The sheet therefore calls Fill only on a page that has a sheet.
bool CProjectPropertiesRenamesPage::OnInitDialog() {
  if (m_referencePage != nullptr) resize(m_referencePage->size());
  if (m_project == nullptr || GetSheet() == nullptr || m_view == nullptr) return true;
  m_list.SetMainFrame(GetMainFrame());
  if (!m_list.CreateInParentDefault(this)) return false;
  m_list.setObjectName(QStringLiteral("265"));
  m_list.setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
  return true;
}

void CProjectPropertiesRenamesPage::resizeEvent(QResizeEvent* event) {
  CPropertyPageBase::resizeEvent(event);
  m_list.setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
}

// Empties the list before adding, so a repeated call does not double the rows. The columns are
// sized after the rows are in, because their width depends on the contents.
bool CProjectPropertiesRenamesPage::Fill() {
  if (m_project == nullptr || m_view == nullptr) return false;
  (void)m_list.ResetContents();
  const bool filled = m_list.AddProjectRenames(m_project);
  (void)m_list.AutoSizeAllColumns();
  m_list.Redraw();
  return filled;
}

// --- the sheet -----------------------------------------------------------------------------

CProjectPropertiesDialog::CProjectPropertiesDialog(QWidget* parent) : CPropertySheetDialog(kCaptionId, parent) {
  setObjectName(QStringLiteral("CProjectPropertiesDialog"));
  SetShowCancel(true);
  // Added here and not in OnInitDialog because its minimum size determines the size of the whole
  // sheet below. The related and renames pages depend on the project and follow later.
  AddMainPage();
  // The main page's two columns are wider than a sheet's default tabs.
  const QSize page = m_mainPage.minimumSize();
  // The difference between the outer size and the contents is the thickness of the tab widget's
  // frame, which is added to the page width.
  const QSize frame = Tabs()->size() - Tabs()->contentsRect().size();
  Tabs()->setGeometry(kEdge, kEdge, page.width() + frame.width() + 4,
                      page.height() + Tabs()->tabBar()->sizeHint().height() + 8);
  // QRect::bottom() is the last row inside the rectangle, so adding 9 leaves a gap of 8 pixels:
  // tabs ending at row 406 put the buttons at 415.
  const int top = Tabs()->geometry().bottom() + 9;
  for (QPushButton* button : {OkButton(), CancelButton(), HelpButton()}) button->move(button->x(), top);
  setFixedSize(Tabs()->width() + 2 * kEdge, top + kButtonHeight + kEdge);
}

CProjectPropertiesDialog::~CProjectPropertiesDialog() = default;

// Must be called before OnInitDialog. The sheet and its requests keep the bare pointer, so the
// project has to outlive them.
void CProjectPropertiesDialog::SetProject(CProjectEntity* project) {
  m_project = project;
  m_mainPage.SetProject(project);
  m_relatedPage.SetProject(project);
}

void CProjectPropertiesDialog::AddMainPage() { (void)AddPage(&m_mainPage); }

// Initializes the base sheet, adds the pages that apply to this project and starts the request for
// the slower facts. It returns the base's result without waiting, so the sheet can appear before
// the facts arrive.
bool CProjectPropertiesDialog::OnInitDialog() {
  // Set before the description page exists, which the base makes.
  if (m_project != nullptr) SetDescriptionEditable(m_project->IsWritable());
  const bool result = CPropertySheetDialog::OnInitDialog();
  if (m_project == nullptr) return result;
  // The tree page is added just for a project that belongs to a branch family. The view and
  // reference page are set before AddPage, as the page's initialization reads both.
  if (m_project->IsBranchBaseOrBranch()) {
    m_relatedPage.SetProjectView(m_view);
    m_relatedPage.SetReferencePage(&m_mainPage);
    (void)AddPage(&m_relatedPage);
  }
  if (!m_project->GetRenameRecords().empty()) {
    m_renamesPage.SetProject(m_project);
    m_renamesPage.SetProjectView(m_view);
    m_renamesPage.SetReferencePage(&m_mainPage);
    (void)AddPage(&m_renamesPage);
  }
  CDataManager* manager = m_project->dataManager;
  if (manager == nullptr) return result;
  CProjectEntity* project = m_project;
  const bool related = project->IsBranchBaseOrBranch();
  (void)GuiEnvironment().Requests().Run<std::shared_ptr<CProjectPropertiesFacts>>(
      this,
      [manager, project, related] {
        // The work step reads the data model and writes to its own facts object, leaving the
        // widgets to the completion step below. The shared pointer carries the result from one to
        // the other.
        auto facts = std::make_shared<CProjectPropertiesFacts>();
        // Loading and refreshing the totals come first, as the counts below are read from the
        // project.
        project->EnsureLoaded();
        (void)project->RefreshTotals();
        facts->totalSubprojects = project->GetTotalSubprojectCount();
        facts->totalFiles = project->GetTotalFileCount();
        facts->totalCheckedOutByCurrentUser = project->GetTotalCheckedOutByCurrentUser();
        facts->totalCheckedOutByAllUsers = project->GetTotalCheckedOutByAllUsers();
        facts->latestChange = project->GetLatestChangeTime();
        facts->labelCount = project->GetLabelCountFromServer();
        facts->subprojects = project->GetVisibleSubprojectCount();
        facts->files = project->GetVisibleFileCount();
        facts->checkedOut = project->GetCheckedOutFileCount();
        facts->checkedOutByCurrentUser = project->GetCheckedOutByCurrentUserCount();
        if (project->branchBase != 0) {
          facts->workspaces = project->GetWorkspaceCount();
          // The branch records also cover workspaces and, for a project that is itself a branch,
          // the link to its base. With 6 records, 2 workspaces and such a base the result is 6 - 2
          // - 1 = 3.
          facts->branches = static_cast<int32_t>(project->GetBranchRecords().size()) - facts->workspaces;
          // The record naming its own base is no branch of it.
          CProjectEntity* base = project->FindBaseProject();
          if (base != nullptr && base->branchBase != 0) --facts->branches;
        }
        facts->merges = static_cast<int32_t>(project->GetMergeRecords().size());
        facts->creator = manager->GetUserDisplayName(project->GetCreatorId());
        if (project->status == kProjectStatusMergeInProgress) {
          // The active merge is looked up on the branch ancestor and not on the project. If there
          // is no ancestor or no merge data, the merge user keeps its initial value.
          CProjectEntity* ancestor = project->FindBranchAncestor();
          CMergeDataEntity* merge = ancestor != nullptr ? ancestor->GetActiveMergeData() : nullptr;
          if (merge != nullptr) facts->mergeUser = manager->GetUserDisplayName(merge->mergeUserId);
        }
        if (related) facts->family = CProjectPropertiesRelatedDisplay::CollectFamily(project);
        // Fetching the user names inside the request means it is done before the completion fills
        // the renames page.
        CRenamesViewControl::FetchUserNames(*manager, CRenamesViewControl::UserIdsOf(project));
        return facts;
      },
      [this](const std::shared_ptr<CProjectPropertiesFacts>& facts) {
        m_mainPage.ShowFacts(*facts);
        // An optional page has a sheet if it was added above, so this test skips the pages that do
        // not apply to the project.
        if (m_relatedPage.GetSheet() != nullptr) (void)m_relatedPage.Fill(facts->family);
        if (m_renamesPage.GetSheet() != nullptr) (void)m_renamesPage.Fill();
        m_filled = true;
      });
  return result;
}

// Closes at once when there is nothing to send. Otherwise the new description is written to the
// entity, sent, and taken back if sending fails.
void CProjectPropertiesDialog::OnOK() {
  // A second OK during the request is ignored. SelectInViewAndClose also calls this method, so
  // disabling the button would not be enough.
  if (m_sending) return;
  CPropertyDescriptionPage* page = GetDescriptionPage();
  CDataManager* manager = m_project != nullptr ? m_project->dataManager : nullptr;
  if (!IsModified() || page == nullptr || manager == nullptr) {
    EndWithOk();
    return;
  }
  CProjectEntity* project = m_project;
  const CCoreString old = project->description;
  // The entity is changed before the request because the record sent to the server is built from
  // it; the old text is kept for undoing this.
  project->description = page->GetDescription();
  // Set before the request starts, since the completion clears it.
  m_sending = true;
  OkButton()->setEnabled(false);
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this,
      [manager, project] {
        uint8_t record[kProjectRecordSize] = {};
        // If the record cannot be built, the edit is not sent and the whole step counts as failed.
        return CClientDataServerInterface::ProjectEntityToRecord(record, project) &&
               manager->EditProjectProperties(project, record);
      },
      [this, project, old](bool sent) {
        m_sending = false;
        // After a failure the old text returns and the user is told, but the sheet still closes.
        if (!sent) {
          project->description = old;
          ShowDescriptionFailed(this, project->name);
        }
        EndWithOk();
      });
  // When the request does not start, the same undoing happens here. The sheet stays open and OK is
  // enabled again, so the user can retry.
  if (!started) {
    project->description = old;
    m_sending = false;
    OkButton()->setEnabled(true);
  }
}

void CProjectPropertiesDialog::OnHelp() {
  if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
}
