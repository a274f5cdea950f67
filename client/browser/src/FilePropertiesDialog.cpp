/*
 * Shows a file's properties on a sheet, with a description page and, for a file with rename
 * records, a page of its renames. The main page opens with what the entity already holds; user
 * names follow once a request has fetched them. SetFile has to be called before the sheet is
 * initialised, as the pages read the file then. OK writes an edited description into the entity,
 * sends it and closes when the answer arrives, putting the old text back if sending failed.
 */
#include "client/browser/FilePropertiesDialog.h"

#include <QPushButton>
#include <vector>

#include "PropertyFields.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/FileListControlEntry.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kStringNotSpecified = 8216;
constexpr int32_t kStringLocalMatches = 8333;
constexpr int32_t kStringCheckedOut = 8341;
constexpr int32_t kStringNotCheckedOut = 8343;

using P = CFilePropertiesPage;

// The order is shared with labels, tops and m_fields: entry 6 is the created-by field, labelled
// "Created By:" and placed at 214. A new field needs an entry at the same place in each.
constexpr std::array<int, 10> kFieldIds = {P::kFileNameId,     P::kWorkingFolderId, P::kLocalStatusId,
                                           P::kCheckOutStatusId, P::kCheckOutUserId, P::kCreationTimeId,
                                           P::kCreatedById,    P::kDataTypeId,      P::kVersionCountId,
                                           P::kLastModifiedId};

}  // namespace

// --- the main page ---------------------------------------------------------------------

CFilePropertiesPage::CFilePropertiesPage() : CPropertyPageBase(kTemplateId, QStringLiteral("Properties")) {
  (void)m_information.CreateInParent(this, 3242);
  m_information.SetCaption(QStringLiteral("File Information"));
  m_information.setGeometry(8, 8, 360, 178);
  (void)m_statistics.CreateInParent(this, 3248);
  m_statistics.SetCaption(QStringLiteral("Statistics"));
  m_statistics.setGeometry(8, 194, 360, 128);
  const char* labels[] = {"File Name:",    "Working Folder:", "Local File Status:", "Check Out Status:",
                          "Check Out User:", "Creation Time:",  "Created By:",        "File Data Type:",
                          "Number Versions:", "Last Modified:"};
  // The first six rows lie in the upper group box, which ends at 8 + 178 = 186, and the last four
  // in the lower one, from 194 to 322.
  const int tops[] = {28, 52, 76, 100, 124, 148, 214, 238, 262, 286};
  for (size_t i = 0; i < kFieldIds.size(); ++i) {
    m_fields[i] = AddPropertyField(this, labels[i], kFieldIds[i], tops[i]);
  }
  // The boxes go beneath the fields so that they do not cover them.
  m_information.lower();
  m_statistics.lower();
}

CFilePropertiesPage::~CFilePropertiesPage() = default;

// Null for an id outside kFieldIds. Callers use the result unchecked, so they may pass only listed
// ids.
CStaticField* CFilePropertiesPage::Field(int id) const {
  for (size_t i = 0; i < kFieldIds.size(); ++i) {
    if (kFieldIds[i] == id) return m_fields[i];
  }
  return nullptr;
}

bool CFilePropertiesPage::OnInitDialog() {
  for (CGroupBox* group : {&m_information, &m_statistics}) {
    (void)group->InitializeFromDialogItem(this, GetMainFrame());
    group->SetBackgroundColor(QColor(254, 254, 254));
  }
  for (CStaticField* field : m_fields) field->SetText(CCoreString());
  if (m_file == nullptr || GetSheet() == nullptr || m_owner == nullptr) return true;
  CFileEntity& file = *m_file;
  Field(kFileNameId)->SetText(file.name);
  (void)GetSheet()->AddDescriptionPage(this, file.comment);
  Field(kCreationTimeId)->SetText(PropertyTimeText(file.creationTime));
  Field(kLastModifiedId)->SetText(PropertyTimeText(file.modificationTime));
  Field(kDataTypeId)->SetText(DataTypeText(file.GetCurrentContentKind()));
  Field(kVersionCountId)->SetText(FormatNumberWithSeparators(static_cast<int64_t>(file.GetVersions().size())));
  Field(kCheckOutStatusId)->SetText(ClientText(file.checkedOut != 0 ? kStringCheckedOut : kStringNotCheckedOut));
  // For a file that is checked out, this text holds only until ShowUserNames puts in the holder's
  // name.
  Field(kCheckOutUserId)->SetText(ClientText(kStringNotCheckedOut));
  const CCoreString path = file.GetWorkingFilePath();
  Field(kWorkingFolderId)->SetText(path.IsEmpty() ? ClientText(kStringNotSpecified) : GetParentFolder(path));
  // A temporary row, in no list, supplies the status text; an empty text is shown as a match.
  CFileListControlEntry row;
  row.SetFile(&file);
  const CCoreString status = row.GetStatusText();
  Field(kLocalStatusId)->SetText(status.IsEmpty() ? ClientText(kStringLocalMatches) : status);
  return true;
}

// Runs after the names have been fetched. The holder field is touched only for a checked-out file;
// otherwise the text from OnInitDialog stays.
void CFilePropertiesPage::ShowUserNames() {
  CDataManager* manager = m_owner != nullptr ? m_owner->GetDataManager() : nullptr;
  if (m_file == nullptr || manager == nullptr) return;
  Field(kCreatedById)->SetText(manager->GetUserDisplayName(m_file->creatorId));
  if (m_file->checkedOut != 0) Field(kCheckOutUserId)->SetText(manager->GetUserDisplayName(m_file->holderId));
}

// --- the renames page -------------------------------------------------------------------

CFileRenamesPage::CFileRenamesPage() : CPropertyPageBase(kTemplateId, QStringLiteral("Renames")) {}

CFileRenamesPage::~CFileRenamesPage() = default;

bool CFileRenamesPage::OnInitDialog() {
  if (m_file == nullptr || GetSheet() == nullptr) return true;
  m_list.SetMainFrame(GetMainFrame());
  if (!m_list.CreateInParentDefault(this)) return false;
  m_list.setObjectName(QStringLiteral("265"));
  // The size is taken over before the list is laid out, because the list's geometry comes from
  // rect().
  if (m_referencePage != nullptr) resize(m_referencePage->size());
  m_list.setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
  return true;
}

void CFileRenamesPage::resizeEvent(QResizeEvent* event) {
  CPropertyPageBase::resizeEvent(event);
  m_list.setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
}

// Empties the list first, so that a second call does not double the rows.
bool CFileRenamesPage::Fill() {
  if (m_file == nullptr) return false;
  (void)m_list.ResetContents();
  const bool filled = m_list.AddFileRenames(m_file);
  (void)m_list.AutoSizeAllColumns();
  m_list.Redraw();
  return filled;
}

// --- the sheet -----------------------------------------------------------------------------

CFilePropertiesDialog::CFilePropertiesDialog(QWidget* parent) : CPropertySheetDialog(kCaptionId, parent) {
  setObjectName(QStringLiteral("CFilePropertiesDialog"));
  SetShowCancel(true);
  AddMainPage();
}

CFilePropertiesDialog::~CFilePropertiesDialog() = default;

void CFilePropertiesDialog::SetFile(CFileEntity* file) {
  m_file = file;
  m_mainPage.SetFile(file);
}

void CFilePropertiesDialog::AddMainPage() {
  m_mainPage.SetPropertiesSheet(this);
  (void)AddPage(&m_mainPage);
}

bool CFilePropertiesDialog::OnInitDialog() {
  const bool result = CPropertySheetDialog::OnInitDialog();
  if (m_file != nullptr && !m_file->GetRenameRecords().empty()) {
    m_renamesPage.SetFile(m_file);
    m_renamesPage.SetReferencePage(&m_mainPage);
    (void)AddPage(&m_renamesPage);
  }
  if (m_dataManager == nullptr || m_file == nullptr) return result;
  // The names may need the server: fetched on the runner, shown after.
  CDataManager* manager = m_dataManager;
  // The ids are copied into the request, so the work itself uses nothing of the dialog. The holder
  // is added only for a checked-out file, since ShowUserNames asks for that name only then.
  std::vector<int64_t> ids = CRenamesViewControl::UserIdsOf(m_file);
  if (m_file->checkedOut != 0) ids.push_back(m_file->holderId);
  (void)GuiEnvironment().Requests().Run<bool>(
      this,
      [manager, ids] {
        CRenamesViewControl::FetchUserNames(*manager, ids);
        return true;
      },
      [this](bool) {
        m_mainPage.ShowUserNames();
        // The page has a sheet only if it was added above, that is, if there are rename records.
        if (m_renamesPage.GetSheet() != nullptr) (void)m_renamesPage.Fill();
      });
  return result;
}

void CFilePropertiesDialog::OnOK() {
  // A second OK while the request runs is ignored.
  if (m_sending) return;
  CPropertyDescriptionPage* page = GetDescriptionPage();
  CDataManager* manager = m_file != nullptr ? m_file->GetDataManager() : nullptr;
  if (!IsModified() || page == nullptr || manager == nullptr) {
    EndWithOk();
    return;
  }
  // Sent even when edited back to the old text: the user pressed OK on an
  // edit.
  CFileEntity* file = m_file;
  // EditFileComment takes only the entity, so the new text is stored there before sending, and the
  // old one is kept for both ways of failing.
  const CCoreString old = file->comment;
  file->comment = page->GetDescription();
  m_sending = true;
  OkButton()->setEnabled(false);
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this, [manager, file] { return manager->EditFileComment(file); },
      [this, file, old](bool sent) {
        m_sending = false;
        // The dialog closes even after a failure, once the user has been told.
        if (!sent) {
          file->comment = old;
          ShowDescriptionFailed(this, file->name);
        }
        EndWithOk();
      });
  // The request did not start: the entity gets its old text back and the sheet stays open with OK
  // enabled, so the user can try again.
  if (!started) {
    file->comment = old;
    m_sending = false;
    OkButton()->setEnabled(true);
  }
}

void CFilePropertiesDialog::OnHelp() {
  if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
}
