#pragma once
// The read-only properties of one change-set tree entry: a category, a
// change set, or one of the ten kinds of recorded activity, each in a
// fixed-size dialog of its own (templates 4016 to 4027, built in code) with
// Close (1) and Help (9). CChangeSetActivityPropertiesBase holds the
// design they share; each derived class names its template, its caption,
// its help topic and its fields, and gathers its values.
//
// Use: MakeChangeSetPropertiesDialog picks the class by entry and activity
// kind; the caller gives it the main frame, runs LoadValues as work of the
// request runner (it may fetch projects, files and user names), and then
// runs the dialog (ShowChangeSetProperties does all three). A dialog whose
// entity cannot be found shows 8142 and closes itself right after it opens.
// The dialogs change nothing.
//
// Thread safety: LoadValues on the request thread while the dialog is not
// shown; everything else on the GUI thread.

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CChangeSetActivity;
class CChangeSetDisplayControlEntry;
class CDataManager;
class CMainFrame;
class CStaticField;
class QPushButton;

// Control ids of the three fields every template but the category's has.
inline constexpr int32_t kPropertyParentId = 3095;
inline constexpr int32_t kPropertyTimeId = 3103;
inline constexpr int32_t kPropertyUserId = 3084;

class CChangeSetActivityPropertiesBase : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  struct CField {
    int32_t id;
    const char* label;
    // A multi-line description.
    bool tall = false;
  };

  // fields in the order shown, the three common ones included where the
  // template has them.
  CChangeSetActivityPropertiesBase(int templateId, const char* caption, int32_t helpTopic,
                                   const std::vector<CField>& fields, QWidget* parent);
  ~CChangeSetActivityPropertiesBase() override;

  // REQUIRES: set before LoadValues; the entry outlives the dialog.
  void SetEntry(CChangeSetDisplayControlEntry* entry) { m_entry = entry; }
  [[nodiscard]] CChangeSetDisplayControlEntry* GetEntry() const { return m_entry; }

  // The load step: every value the dialog shows, from the data manager
  // (may send). Nothing without an entry; without a data manager only what
  // needs no look-up. False when an entity the dialog needs is missing.
  bool LoadValues();
  // The caption, the values into the fields; 8142 and a queued close when
  // LoadValues found an entity missing.
  bool OnInitDialog() override;

  [[nodiscard]] CStaticField* Field(int32_t id) const;
  [[nodiscard]] bool IsDataMissing() const { return m_missing; }
  [[nodiscard]] int32_t GetHelpTopic() const { return m_helpTopic; }

 protected:
  // The derived class's own values; dataManager may be null. Return false
  // when an entity it needs is missing.
  virtual bool LoadOwnValues(CDataManager* dataManager) = 0;
  // Values computed on the GUI thread from the tree (the change set's
  // count of activities); nothing by default.
  virtual void FinishValues() {}
  // Whether the template shows the common parent field's text.
  [[nodiscard]] virtual bool HasCommonFields() const { return true; }
  void SetValue(int32_t id, const CCoreString& text) { m_values[id] = text; }
  [[nodiscard]] CChangeSetActivity* Activity() const;
  // The activity's project or file of an id, in the activity's database.
  [[nodiscard]] class CProjectEntity* ProjectOf(CDataManager* dataManager, int64_t id) const;
  [[nodiscard]] class CFileEntity* FileOf(CDataManager* dataManager, int64_t id) const;

 private:
  const char* m_caption;
  int32_t m_helpTopic;
  CChangeSetDisplayControlEntry* m_entry = nullptr;
  std::map<int32_t, CStaticField*> m_fields;
  std::map<int32_t, CCoreString> m_values;
  CCoreString m_databaseName;
  bool m_missing = false;
  bool m_loaded = false;
  QPushButton* m_close = nullptr;
  QPushButton* m_help = nullptr;
};

// The dialog for entry's kind (category, change set or associated change
// set, or the activity's kind); null for other entries.
[[nodiscard]] std::unique_ptr<CChangeSetActivityPropertiesBase> MakeChangeSetPropertiesDialog(
    CChangeSetDisplayControlEntry* entry, QWidget* parent);

// Makes the dialog, loads its values on the request runner and runs it in
// the completion. False when nothing was started.
bool ShowChangeSetProperties(CChangeSetDisplayControlEntry* entry, CMainFrame* frame, QWidget* owner);
