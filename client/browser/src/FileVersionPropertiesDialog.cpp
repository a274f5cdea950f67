/*
 * Shows the details of one file version on a property page and lets its comment be edited on the
 * sheet's description page. SetVersion hands the version to both dialog and page and has to come
 * before initialisation, since both OnInitDialog methods read it. The page fills in what the
 * entity already holds; the creator's name is asked for in a request and shown by ShowUserName
 * when that ends. OnOK sends a changed comment in a second request and puts the old text back if
 * that fails.
 */
#include "client/browser/FileVersionPropertiesDialog.h"

#include <QPushButton>

#include "PropertyFields.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

constexpr int32_t kStringInvalidTimestamp = 8552;

using P = CFileVersionPropertiesPage;

// The index ties this array to m_fields and to the labels and tops in the constructor, so all of
// them change together. Index 4, for example, is kVersionNumberId, "Version Number:" and top 128.
constexpr std::array<int, 10> kFieldIds = {P::kParentProjectId,    P::kParentFileId,        P::kCreationTimeId,
                                           P::kCreatedById,        P::kVersionNumberId,     P::kFileCreationTimeId,
                                           P::kModificationTimeId, P::kLastAccessTimeId,    P::kLengthId,
                                           P::kTypeId};

// A time whose text comes out empty is named so.
CCoreString VersionTimeText(QVFileTime time) {
  CCoreString text = PropertyTimeText(time);
  return text.IsEmpty() ? ClientText(kStringInvalidTimestamp) : text;
}

}  // namespace

CFileVersionPropertiesPage::CFileVersionPropertiesPage()
    : CPropertyPageBase(kTemplateId, QStringLiteral("Properties")) {
  (void)m_versionGroup.CreateInParent(this, 4069);
  m_versionGroup.SetCaption(QStringLiteral("Version Information"));
  // The box spans y 60 to 160 and so frames the rows at 80, 104 and 128. The file box spans 168 to
  // 316 around the rows from 188 to 284, and the parent rows at 8 and 32 stay above both.
  m_versionGroup.setGeometry(8, 60, 360, 100);
  (void)m_fileGroup.CreateInParent(this, 4066);
  m_fileGroup.SetCaption(QStringLiteral("File Properties"));
  m_fileGroup.setGeometry(8, 168, 360, 148);
  const char* labels[] = {"Parent Project:", "Parent File:",       "Creation Time:",    "Created By:",
                          "Version Number:", "Creation Time:",     "Modification Time:", "Last Access Time:",
                          "File Length:",    "File Type:"};
  const int tops[] = {8, 32, 80, 104, 128, 188, 212, 236, 260, 284};
  for (size_t i = 0; i < kFieldIds.size(); ++i) {
    m_fields[i] = AddPropertyField(this, labels[i], kFieldIds[i], tops[i]);
  }
  // The boxes share their area with the fields and get a background colour in OnInitDialog, so
  // they go to the bottom of the stacking order, where they cannot cover the fields.
  m_versionGroup.lower();
  m_fileGroup.lower();
}

CFileVersionPropertiesPage::~CFileVersionPropertiesPage() = default;

// Gives null for an id that is not in kFieldIds. The callers use the result untested, so a new id
// has to be added to the array first.
CStaticField* CFileVersionPropertiesPage::Field(int id) const {
  for (size_t i = 0; i < kFieldIds.size(); ++i) {
    if (kFieldIds[i] == id) return m_fields[i];
  }
  return nullptr;
}

bool CFileVersionPropertiesPage::OnInitDialog() {
  for (CGroupBox* group : {&m_versionGroup, &m_fileGroup}) {
    (void)group->InitializeFromDialogItem(this, GetMainFrame());
    group->SetBackgroundColor(QColor(254, 254, 254));
  }
  // Blanked first, so that whatever cannot be filled in below stays empty instead of showing old
  // text.
  for (CStaticField* field : m_fields) field->SetText(CCoreString());
  if (m_version == nullptr || GetSheet() == nullptr) return true;
  const CFileVersionEntity& version = *m_version;
  if (version.file != nullptr) {
    if (version.file->project != nullptr) Field(kParentProjectId)->SetText(version.file->project->GetFullPath());
    Field(kParentFileId)->SetText(version.file->name);
  }
  // The upper "Creation Time:" is the check-in time of the version; the one in the file box is the
  // file's own creation time.
  Field(kCreationTimeId)->SetText(VersionTimeText(version.checkInTime));
  Field(kVersionNumberId)->SetText(FormatNumberWithSeparators(version.versionNumber));
  (void)GetSheet()->AddDescriptionPage(this, version.comment);
  Field(kFileCreationTimeId)->SetText(VersionTimeText(version.localCreationTime));
  Field(kModificationTimeId)->SetText(VersionTimeText(version.localLastWriteTime));
  Field(kLastAccessTimeId)->SetText(VersionTimeText(version.localLastAccessTime));
  Field(kLengthId)->SetText(FormatNumberWithSeparators(version.plainSize) + CCoreString(" Bytes"));
  Field(kTypeId)->SetText(DataTypeText(version.contentKind));
  return true;
}

// Runs on the request's completion, after the worker has looked up the same name.
void CFileVersionPropertiesPage::ShowUserName() {
  CDataManager* manager = m_version != nullptr ? m_version->GetDataManager() : nullptr;
  if (manager != nullptr) Field(kCreatedById)->SetText(manager->GetUserDisplayName(m_version->creatorId));
}

CFileVersionPropertiesDialog::CFileVersionPropertiesDialog(QWidget* parent)
    : CPropertySheetDialog(kCaptionId, parent) {
  setObjectName(QStringLiteral("CFileVersionPropertiesDialog"));
  AddMainPage();
}

CFileVersionPropertiesDialog::~CFileVersionPropertiesDialog() = default;

void CFileVersionPropertiesDialog::SetVersion(CFileVersionEntity* version) {
  m_version = version;
  m_page.SetVersion(version);
}

void CFileVersionPropertiesDialog::AddMainPage() { (void)AddPage(&m_page); }

bool CFileVersionPropertiesDialog::OnInitDialog() {
  const bool result = CPropertySheetDialog::OnInitDialog();
  CDataManager* manager = m_version != nullptr ? m_version->GetDataManager() : nullptr;
  if (manager == nullptr) return result;
  // Copied here so that the worker needs the manager and a number, not the version entity.
  const int64_t creator = m_version->creatorId;
  (void)GuiEnvironment().Requests().Run<bool>(
      this,
      [manager, creator] {
        (void)manager->GetUserDisplayName(creator);
        return true;
      },
      [this](bool) { m_page.ShowUserName(); });
  return result;
}

void CFileVersionPropertiesDialog::OnOK() {
  // A second OK while the comment is being sent does nothing.
  if (m_sending) return;
  CPropertyDescriptionPage* page = GetDescriptionPage();
  CDataManager* manager = m_dataManager != nullptr        ? m_dataManager
                          : m_version != nullptr ? m_version->GetDataManager()
                                                 : nullptr;
  // Text that was edited and then typed back equals the stored comment, so it closes the dialog
  // without a request.
  if (!IsModified() || page == nullptr || m_version == nullptr || manager == nullptr ||
      page->GetDescription() == m_version->comment) {
    EndWithOk();
    return;
  }
  CFileVersionEntity* version = m_version;
  const CCoreString old = version->comment;
  // EditFileVersionComment takes just the entity, so the new text must be in it before the request
  // runs; old is kept for undoing this.
  version->comment = page->GetDescription();
  m_sending = true;
  OkButton()->setEnabled(false);
  const bool started = GuiEnvironment().Requests().Run<int32_t>(
      this, [manager, version] { return manager->EditFileVersionComment(version); },
      [this, version, old](int32_t result) {
        m_sending = false;
        // On failure the old comment returns and the user is told, yet the dialog still closes.
        if (result != 0) {
          version->comment = old;
          ShowDescriptionFailed(this, version->file != nullptr ? version->file->name : CCoreString());
        }
        EndWithOk();
      });
  // No completion will arrive in this case, so the changes are undone here and the dialog stays
  // open for another try.
  if (!started) {
    version->comment = old;
    m_sending = false;
    OkButton()->setEnabled(true);
  }
}

void CFileVersionPropertiesDialog::OnHelp() {
  if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
}
