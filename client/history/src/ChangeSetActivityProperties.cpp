/*
 * Shows the properties of a category, a change set or a single activity in a dialog of labelled
 * text rows. ShowChangeSetProperties has the matching dialog made for a tree entry, loads its
 * values in a request and then runs it; OnInitDialog copies the loaded values into the fields. The
 * base class lays out the rows and supplies time, user and parent, while the derived classes give
 * their row list and their own values. The activity's projectId and fileId hold different things
 * for different kinds of activity, so each dialog must read them in its own way.
 */
#include "client/history/ChangeSetActivityProperties.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include "ChangeSetTreeLoad.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/RenameDataEntity.h"
#include "client/history/ChangeSetDisplayControl.h"
#include "client/history/ChangeSetDisplayControlEntry.h"
#include "client/history/HistoryStrings.h"
#include "foundation/CoreTime.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Heights are in dialog units. A field is 12 high in a row of 14, and a tall one covers three
// rows: 12 + 2 * 14 = 40.
constexpr int kRowStep = 14;
constexpr int kTallRows = 3;
constexpr int kHelpId = 9;

CCoreString Number(int64_t value) { return FormatNumberWithSeparators(value); }
CCoreString TimeText(QVFileTime time) { return FormatFileTimeText(time, true, false); }

// The "Parent Project:" of a project: its parent's path at time, or the
// current database's name at the root.
CCoreString ParentPathOf(CDataManager* dataManager, const CProjectEntity* project, QVFileTime time) {
  if (project->parent != nullptr) return project->parent->GetPathAtTime(time);
  return dataManager->GetDatabaseName();
}

}  // namespace

// --- the shared design ------------------------------------------------------------------

CChangeSetActivityPropertiesBase::CChangeSetActivityPropertiesBase(int templateId, const char* caption,
                                                                   int32_t helpTopic,
                                                                   const std::vector<CField>& fields, QWidget* parent)
    : CClientNonResizableDialog(templateId, parent), m_caption(caption), m_helpTopic(helpTopic) {
  setObjectName(QString::number(templateId));
  setWindowTitle(QString::fromUtf8(caption));
  const CDialogUnits units(CDialogUnits::TemplateFont());
  // The dialog grows with its rows. The category dialog has four single rows and a tall one: 7 + 4
  // * 14 + 42 = 105, the buttons stand at 111, and the template height is 132.
  int top = 7;
  for (const CField& field : fields) {
    const int rows = field.tall ? kTallRows : 1;
    auto* label = new QLabel(QString::fromUtf8(field.label), this);
    label->setGeometry(units.Rect(7, top + 2, 86, 8));
    auto* value = new CStaticField(this);
    value->setObjectName(QString::number(field.id));
    value->setGeometry(units.Rect(96, top, 147, 12 + (rows - 1) * kRowStep));
    // The dialog owns the field as its Qt parent; the map only finds it by id. Ids must differ
    // within one dialog, since a second field with the same id would replace the first here.
    m_fields[field.id] = value;
    top += rows * kRowStep;
  }
  top += 6;
  m_close = MakeDialogButton(this, "&Close", kDialogOkId, units.Rect(137, top, 50, 14));
  m_close->setDefault(true);
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(193, top, 50, 14));
  SetTemplateSize(250, top + 21);
  connect(m_close, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(m_helpTopic);
  });
}

CChangeSetActivityPropertiesBase::~CChangeSetActivityPropertiesBase() = default;

// Returns null for an id that has no row in this dialog. OnInitDialog relies on that to pass over
// values without a field.
CStaticField* CChangeSetActivityPropertiesBase::Field(int32_t id) const {
  const auto found = m_fields.find(id);
  return found != m_fields.end() ? found->second : nullptr;
}

CChangeSetActivity* CChangeSetActivityPropertiesBase::Activity() const {
  return m_entry != nullptr ? m_entry->GetActivity() : nullptr;
}

// Looks in the activity's own database, which need not be the current one. Null means that the
// manager, the activity or the project is absent, so callers test the first two beforehand to tell
// a missing project apart.
CProjectEntity* CChangeSetActivityPropertiesBase::ProjectOf(CDataManager* dataManager, int64_t id) const {
  CChangeSetActivity* activity = Activity();
  if (dataManager == nullptr || activity == nullptr) return nullptr;
  return dataManager->FindProjectInDatabase(activity->GetDatabaseInterface(), id);
}

// The counterpart of ProjectOf for files, with the same meaning of null.
CFileEntity* CChangeSetActivityPropertiesBase::FileOf(CDataManager* dataManager, int64_t id) const {
  CChangeSetActivity* activity = Activity();
  if (dataManager == nullptr || activity == nullptr) return nullptr;
  return dataManager->FindFileInDatabase(activity->GetDatabaseInterface(), id);
}

// Collects the texts in m_values and leaves the widgets alone, so it can run in a request before
// the dialog is shown. It returns false when the derived class cannot find data it needs; the
// values set up to then are kept.
bool CChangeSetActivityPropertiesBase::LoadValues() {
  m_values.clear();
  m_missing = false;
  // Set before the outcome is known, so a failed load also counts as done and OnInitDialog does
  // not repeat it.
  m_loaded = true;
  if (m_entry == nullptr) return true;
  CDataManager* dataManager = GetDataManager();
  if (dataManager != nullptr) {
    m_databaseName = m_entry->GetDatabase() != nullptr ? m_entry->GetDatabase()->GetName() : CCoreString();
    SetValue(kPropertyTimeId, TimeText(m_entry->GetTime()));
    // Stays -1 for kinds without a user, or when the entry's object is null, and goes into the
    // name look-up like that.
    int64_t user = -1;
    CCoreString parent;
    // The user and parent depend on the kind: a category has its creator and no parent, a change
    // set its owner and category, and an activity its user and the change set it belongs to.
    switch (m_entry->GetKind()) {
      case kEntryCategory:
        if (m_entry->GetCategory() != nullptr) user = m_entry->GetCategory()->creatorId;
        break;
      case kEntryChangeSet:
      case kEntryAssociatedChangeSet:
        if (CChangeSet* changeSet = m_entry->GetChangeSet()) {
          user = changeSet->ownerId;
          if (changeSet->category != nullptr) parent = changeSet->category->name;
        }
        break;
      case kEntryActivity:
        if (CChangeSetActivity* activity = Activity()) {
          user = activity->userId;
          if (CChangeSet* owning = activity->GetChangeSet()) parent = owning->GetDisplayName();
        }
        break;
      default:
        break;
    }
    SetValue(kPropertyUserId, dataManager->GetUserDisplayNameInDatabase(m_entry->GetDatabaseId(), user));
    if (HasCommonFields()) SetValue(kPropertyParentId, parent);
  }
  // Called with a null manager too. The derived classes then return true, so being without a
  // manager is not reported as missing data.
  m_missing = !LoadOwnValues(dataManager);
  return !m_missing;
}

// Completes the values, then writes them to the fields. The order matters: loading comes before
// FinishValues, and FinishValues before the copy, because it can still add values.
bool CChangeSetActivityPropertiesBase::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  for (auto& [id, field] : m_fields) field->SetText(CCoreString());
  if (m_entry == nullptr) return started;
  // Covers a dialog that is run without the request in ShowChangeSetProperties having loaded it
  // first.
  if (!m_loaded) (void)LoadValues();
  FinishValues();
  // Without a database name the window keeps the plain caption set in the constructor.
  if (!m_databaseName.IsEmpty()) {
    CCoreString caption;
    caption.FormatWithString(HistoryText(kStringPropertiesCaption), m_caption, m_databaseName.GetBuffer());
    setWindowTitle(ToQString(caption));
  }
  for (const auto& [id, text] : m_values) {
    if (CStaticField* field = Field(id)) field->SetText(text);
  }
  if (m_missing) {
    if (CMainFrame* frame = GetMainFrame()) {
      (void)frame->ShowMessage(this, HistoryText(kStringActivityDataMissing), kMbIconError);
    }
    // The cancel is queued, so it runs from the event loop after OnInitDialog has returned instead
    // of closing the dialog in the middle of its own start.
    QMetaObject::invokeMethod(this, [this] { OnCancel(); }, Qt::QueuedConnection);
  }
  return started;
}

// --- the twelve dialogs --------------------------------------------------------------------

class CChangeSetActivityPropertiesCategory : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesCategory(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4019, "Change Set Category Properties", 1011,
                                         {{3074, "Change Set Category:"},
                                          {kPropertyTimeId, "Created:"},
                                          {kPropertyUserId, "Created By:"},
                                          {3075, "Number Change Sets:"},
                                          {3073, "Description:", true}},
                                         parent) {}

 protected:
  // This design has no parent row, so the base class must not set a parent value.
  [[nodiscard]] bool HasCommonFields() const override { return false; }
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetCategory* category = GetEntry()->GetCategory();
    if (dataManager == nullptr) return true;
    // A null manager was accepted just above; a null category means the data is gone, which brings
    // up the message and closes the dialog.
    if (category == nullptr) return false;
    // The change sets must be loaded before they are counted, as the number shown is simply the
    // size of the list.
    category->LoadChangeSets();
    SetValue(3074, category->name);
    SetValue(3075, Number(static_cast<int64_t>(category->changeSets.size())));
    SetValue(3073, category->description);
    return true;
  }
};

// Gets its values in two steps: name and description during the load, and the number of activity
// entries from the tree control when the dialog starts.
class CChangeSetActivityPropertiesChangeSet : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesChangeSet(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4020, "Change Set Properties", 1013,
                                         {{kPropertyParentId, "Parent Category:"},
                                          {3077, "Change Set:"},
                                          {kPropertyTimeId, "Created:"},
                                          {kPropertyUserId, "Created By:"},
                                          {3078, "Number Activity Entries:"},
                                          {3076, "Description:", true}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSet* changeSet = GetEntry()->GetChangeSet();
    if (dataManager == nullptr) return true;
    if (changeSet == nullptr) return false;
    // The count comes from the tree, which builds from loaded activities.
    changeSet->LoadActivities();
    SetValue(3077, changeSet->GetDisplayName());
    SetValue(3076, changeSet->description);
    // Tells FinishValues that the change set was found and its activities loaded. While it is
    // false the count field stays empty.
    m_count = true;
    return true;
  }
  // Called from OnInitDialog and not from the load, because it asks the tree control for the
  // count. An entry without a control leaves the field empty.
  void FinishValues() override {
    CChangeSetDisplayControlEntry* entry = GetEntry();
    if (!m_count || entry->GetControl() == nullptr) return;
    SetValue(3078, Number(entry->GetControl()->CountActivities(entry, true)));
  }

 private:
  bool m_count = false;
};

// Here projectId names the parent of the added tree, not the tree itself; the added subproject is
// known by the last component of the recorded path.
class CChangeSetActivityPropertiesAddTree : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesAddTree(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4018, "Add Tree Properties", 1074,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Created:"},
                                          {kPropertyUserId, "Created By:"},
                                          {3070, "Parent Project:"},
                                          {3069, "Added Subproject:"},
                                          {3072, "Total Projects Added:"},
                                          {3071, "Total Files Added:"}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetActivity* activity = Activity();
    if (dataManager == nullptr || activity == nullptr) return true;
    // -1 stands for the root, which has no project to look up. The database name is shown as the
    // parent, and this case cannot fail as missing.
    if (activity->projectId == -1) {
      SetValue(3070, dataManager->GetDatabaseName());
    } else {
      CProjectEntity* project = ProjectOf(dataManager, activity->projectId);
      if (project == nullptr) return false;
      SetValue(3070, project->GetPathAtTime(activity->time));
    }
    SetValue(3069, LastComponent(activity->path));
    SetValue(3072, Number(activity->CountAddedProjects()));
    SetValue(3071, Number(activity->CountAddedFiles()));
    return true;
  }
};

// Here projectId is the added project itself, and its parent is reached through it. Name and path
// are asked for at the activity's time, so later renames do not alter what is shown.
class CChangeSetActivityPropertiesAddProject : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesAddProject(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4017, "Add Project Properties", 1073,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Created:"},
                                          {kPropertyUserId, "Created By:"},
                                          {3067, "Added Project:"},
                                          {3068, "Parent Project:"}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetActivity* activity = Activity();
    if (dataManager == nullptr || activity == nullptr) return true;
    CProjectEntity* project = ProjectOf(dataManager, activity->projectId);
    if (project == nullptr) return false;
    SetValue(3067, project->GetNameAtTime(activity->time));
    SetValue(3068, ParentPathOf(dataManager, project, activity->time));
    return true;
  }
};

// For an added file, projectId holds the file's id, so it goes to FileOf and not to ProjectOf.
class CChangeSetActivityPropertiesAddFile : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesAddFile(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4016, "Add File Properties", 1072,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Created:"},
                                          {kPropertyUserId, "Created By:"},
                                          {3065, "Added File:"},
                                          {3066, "Parent Project:"}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetActivity* activity = Activity();
    if (dataManager == nullptr || activity == nullptr) return true;
    CFileEntity* file = FileOf(dataManager, activity->projectId);
    if (file == nullptr) return false;
    SetValue(3065, file->GetNameAtTime(activity->time));
    // A file without a project leaves the parent row empty; only a file that cannot be found
    // counts as missing data.
    if (file->project != nullptr) SetValue(3066, file->project->GetPathAtTime(activity->time));
    return true;
  }
};

// The two delete dialogs show the recorded text, which needs no look-up.
class CChangeSetActivityPropertiesDelete : public CChangeSetActivityPropertiesBase {
 public:
  CChangeSetActivityPropertiesDelete(int templateId, const char* caption, int32_t topic, int32_t textId,
                                     const char* label, QWidget* parent)
      : CChangeSetActivityPropertiesBase(templateId, caption, topic,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Deleted:"},
                                          {kPropertyUserId, "Deleted By:"},
                                          {textId, label}},
                                         parent),
        m_textId(textId) {}

 protected:
  // Always returns true, so the message about missing data does not come from a delete dialog.
  // Without an activity the row stays empty.
  bool LoadOwnValues(CDataManager* /*dataManager*/) override {
    if (CChangeSetActivity* activity = Activity()) SetValue(m_textId, activity->path);
    return true;
  }

 private:
  int32_t m_textId;
};

// The two delete dialogs differ only in their ids and labels; the loading is shared in the class
// above.
class CChangeSetActivityPropertiesDeleteProject : public CChangeSetActivityPropertiesDelete {
 public:
  explicit CChangeSetActivityPropertiesDeleteProject(QWidget* parent)
      : CChangeSetActivityPropertiesDelete(4024, "Delete Project Properties", 1084, 3086, "Deleted Project:",
                                           parent) {}
};

class CChangeSetActivityPropertiesDeleteFile : public CChangeSetActivityPropertiesDelete {
 public:
  explicit CChangeSetActivityPropertiesDeleteFile(QWidget* parent)
      : CChangeSetActivityPropertiesDelete(4023, "Delete File Properties", 1089, 3085, "Deleted File:", parent) {}
};

// For a rename, fileId is the renamed project and projectId is the id of its rename record. The
// parent path is taken at the activity's time, the new name slightly later.
class CChangeSetActivityPropertiesRenameProject : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesRenameProject(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4027, "Rename Project Properties", 1085,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Renamed:"},
                                          {kPropertyUserId, "Renamed By:"},
                                          {3102, "Parent Project:"},
                                          {3101, "Previous Name:"},
                                          {3100, "New Name:"}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetActivity* activity = Activity();
    if (dataManager == nullptr || activity == nullptr) return true;
    CProjectEntity* project = ProjectOf(dataManager, activity->fileId);
    if (project == nullptr) return false;
    SetValue(3102, ParentPathOf(dataManager, project, activity->time));
    // A missing rename record only leaves the previous name empty. The project itself is required.
    if (const CRenameDataEntity* record = project->FindRenameRecord(activity->projectId)) {
      SetValue(3101, record->oldName);
    }
    // The name the rename gave, just after it.
    SetValue(3100, project->GetNameAtTime(AddMillisecondsToFileTime(activity->time, 250)));
    return true;
  }
};

// Reads the ids as the project rename does: fileId is the renamed file, and projectId selects its
// rename record.
class CChangeSetActivityPropertiesRenameFile : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesRenameFile(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4026, "Rename File Properties", 1092,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Renamed:"},
                                          {kPropertyUserId, "Renamed By:"},
                                          {3099, "Parent Project:"},
                                          {3098, "Previous Name:"},
                                          {3097, "New Name:"}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetActivity* activity = Activity();
    if (dataManager == nullptr || activity == nullptr) return true;
    CFileEntity* file = FileOf(dataManager, activity->fileId);
    if (file == nullptr) return false;
    if (file->project != nullptr) SetValue(3099, file->project->GetPathAtTime(activity->time));
    if (const CRenameDataEntity* record = file->FindRenameRecord(activity->projectId)) {
      SetValue(3098, record->oldName);
    }
    // Asked for 250 milliseconds after the activity, so that the look-up falls past the rename:
    // one recorded at 10:00:00.000 is looked up at 10:00:00.250.
    SetValue(3097, file->GetNameAtTime(AddMillisecondsToFileTime(activity->time, 250)));
    return true;
  }
};

// Here projectId is the project that was checked in. The number of files comes from the activity
// itself, so only the project has to be found.
class CChangeSetActivityPropertiesCheckInProject : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesCheckInProject(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4022, "Check In Project Properties", 1076,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Checked In:"},
                                          {kPropertyUserId, "Checked In By:"},
                                          {3082, "Project:"},
                                          {3083, "Number Files:"}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetActivity* activity = Activity();
    if (dataManager == nullptr || activity == nullptr) return true;
    CProjectEntity* project = ProjectOf(dataManager, activity->projectId);
    if (project == nullptr) return false;
    SetValue(3082, project->GetPathAtTime(activity->time));
    SetValue(3083, Number(activity->CountCheckedInFiles()));
    return true;
  }
};

// Here fileId is the file and projectId is the id of the version that the check-in made. Both must
// be found, or the data counts as missing.
class CChangeSetActivityPropertiesCheckInFile : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesCheckInFile(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4021, "Check In File Properties", 1021,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Checked In:"},
                                          {kPropertyUserId, "Checked In By:"},
                                          {3079, "File:"},
                                          {3080, "Parent Project:"},
                                          {3081, "New Version:"}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetActivity* activity = Activity();
    if (dataManager == nullptr || activity == nullptr) return true;
    CFileEntity* file = FileOf(dataManager, activity->fileId);
    if (file == nullptr) return false;
    SetValue(3079, file->GetNameAtTime(activity->time));
    if (file->project != nullptr) SetValue(3080, file->project->GetPathAtTime(activity->time));
    CFileVersionEntity* version = file->FindVersionById(activity->projectId, false);
    // The file's name and parent are already set at this point, so they are still shown behind the
    // message before the dialog closes.
    if (version == nullptr) return false;
    SetValue(3081, Number(version->versionNumber));
    return true;
  }
};

// Most rows come from the merge data recorded with the activity and need no look-up. The target
// project is the exception and is found last, so a missing target still leaves the other rows
// filled.
class CChangeSetActivityPropertiesMerge : public CChangeSetActivityPropertiesBase {
 public:
  explicit CChangeSetActivityPropertiesMerge(QWidget* parent)
      : CChangeSetActivityPropertiesBase(4025, "Merge Properties", 1098,
                                         {{kPropertyParentId, "Parent Change Set:"},
                                          {kPropertyTimeId, "Activity Recorded:"},
                                          {kPropertyUserId, "Merge Owner:"},
                                          {3092, "Merge Started:"},
                                          {3087, "Merge Completed:"},
                                          {3088, "Merge Type:"},
                                          {3091, "Source Project:"},
                                          {3094, "Target Project:"},
                                          {3090, "Source Label:"},
                                          {3093, "Target Label:"},
                                          {3089, "Number Activity Entries:"}},
                                         parent) {}

 protected:
  bool LoadOwnValues(CDataManager* dataManager) override {
    CChangeSetActivity* activity = Activity();
    if (dataManager == nullptr || activity == nullptr) return true;
    const CChangeSetActivityMergeData& merge = activity->mergeData;
    SetValue(3092, TimeText(merge.firstTime));
    SetValue(3087, TimeText(merge.secondTime));
    // Only 0 is shown as an in merge; every other value is shown as an out merge.
    SetValue(3088, HistoryText(merge.secondValue == 0 ? kStringInMerge : kStringOutMerge));
    // Another user's workspace is not named.
    const bool othersWorkspace = merge.firstValue == 3 && !dataManager->IsLoggedInUser(merge.id);
    // When firstValue is 3 and merge.id is not the logged-in user, a general text replaces the
    // recorded source name. In all other cases the recorded text is shown as it is.
    SetValue(3091, othersWorkspace ? HistoryText(kStringUserWorkspace) : merge.texts[0]);
    SetValue(3090, merge.texts[1]);
    SetValue(3093, merge.texts[2]);
    // Counts the direct children of the merge activity; entries nested further down are not added.
    SetValue(3089, Number(static_cast<int64_t>(activity->children.size())));
    CDatabaseInterface* database = activity->GetDatabaseInterface();
    // merge.value is looked up in the activity's own database. An activity without a database is
    // treated like a target that was not found.
    CProjectEntity* target = database != nullptr ? database->FindProject(merge.value) : nullptr;
    if (target == nullptr) return false;
    SetValue(3094, target->GetPathAtTime(activity->time));
    return true;
  }
};

// --- choosing and showing ----------------------------------------------------------------

std::unique_ptr<CChangeSetActivityPropertiesBase> MakeChangeSetPropertiesDialog(CChangeSetDisplayControlEntry* entry,
                                                                                QWidget* parent) {
  // Returns null for a null entry and for kinds that have no dialog, so callers must test the
  // result.
  if (entry == nullptr) return nullptr;
  std::unique_ptr<CChangeSetActivityPropertiesBase> dialog;
  switch (entry->GetKind()) {
    case kEntryCategory:
      dialog = std::make_unique<CChangeSetActivityPropertiesCategory>(parent);
      break;
    case kEntryChangeSet:
    case kEntryAssociatedChangeSet:
      dialog = std::make_unique<CChangeSetActivityPropertiesChangeSet>(parent);
      break;
    case kEntryActivity:
      if (entry->GetActivity() == nullptr) return nullptr;
      // A new kind of activity needs its own case here; until then it ends in the default and no
      // dialog is made.
      switch (entry->GetActivity()->kind) {
        case kActivityAddProjectTree:
          dialog = std::make_unique<CChangeSetActivityPropertiesAddTree>(parent);
          break;
        case kActivityAddProject:
          dialog = std::make_unique<CChangeSetActivityPropertiesAddProject>(parent);
          break;
        case kActivityAddFile:
          dialog = std::make_unique<CChangeSetActivityPropertiesAddFile>(parent);
          break;
        case kActivityDeleteProject:
          dialog = std::make_unique<CChangeSetActivityPropertiesDeleteProject>(parent);
          break;
        case kActivityDeleteFile:
          dialog = std::make_unique<CChangeSetActivityPropertiesDeleteFile>(parent);
          break;
        case kActivityRenameProject:
          dialog = std::make_unique<CChangeSetActivityPropertiesRenameProject>(parent);
          break;
        case kActivityRenameFile:
          dialog = std::make_unique<CChangeSetActivityPropertiesRenameFile>(parent);
          break;
        case kActivityCheckInProject:
          dialog = std::make_unique<CChangeSetActivityPropertiesCheckInProject>(parent);
          break;
        case kActivityCheckInFile:
          dialog = std::make_unique<CChangeSetActivityPropertiesCheckInFile>(parent);
          break;
        case kActivityMerge:
          dialog = std::make_unique<CChangeSetActivityPropertiesMerge>(parent);
          break;
        default:
          return nullptr;
      }
      break;
    default:
      return nullptr;
  }
  // The entry must be set before LoadValues runs, because without one the load returns true at
  // once and the dialog would stay blank.
  dialog->SetEntry(entry);
  return dialog;
}

// Returns false if the entry has no dialog, otherwise what starting the request returns. The
// dialog is shown by the completion, after the values are loaded.
bool ShowChangeSetProperties(CChangeSetDisplayControlEntry* entry, CMainFrame* frame, QWidget* owner) {
  // Held by shared pointer because both closures below use the dialog, which has to live from the
  // load until it has been run.
  std::shared_ptr<CChangeSetActivityPropertiesBase> dialog = MakeChangeSetPropertiesDialog(entry, owner);
  if (dialog == nullptr) return false;
  // Set before the dialog runs, since both the help button and the message about missing data go
  // through the main frame.
  dialog->SetOwnerFrame(frame);
  // The request is tied to the owner window, or to the main frame when no owner is given.
  QObject* receiver = owner != nullptr ? static_cast<QObject*>(owner) : static_cast<QObject*>(frame);
  // The load's result is ignored by the completion: the dialog remembers a failure itself and
  // reports it when it starts.
  return GuiEnvironment().Requests().Run<bool>(
      receiver, [dialog] { return dialog->LoadValues(); },
      [dialog](bool) { (void)GuiEnvironment().Prompts().RunDialog(*dialog); });
}
