/*
 * Lets the user settle one hierarchy merge conflict in a modal dialog: layout tables drive the
 * two-choice dialogs, and a separate dialog with a free name field handles renames.
 * RunHierarchyConflictDialog turns a template id into a dialog class; the constructor binds the
 * conflict and places the controls, OnInitDialog shows the stored answer, and OnOK writes the new
 * one through the conflict's setter. Only the conflict object is changed here, so after a true
 * result the caller still has to record the answer and refresh its rows.
 */
#include "client/treeimagecompare/HierarchyMergeConflictDialogs.h"

#include <initializer_list>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/engines/EngineDataInterface.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/treeimagecompare/HierarchyDisplayEntry.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

using Conflict = CHierarchyComparisonResultsConflict;
using Result = CHierarchyComparisonResultEntry;

// 8428 and 8429 caption the rename dialog's source and target choices. 8427 and 8807 are its two
// refusals, the first for a name that is taken, the second for one that is not acceptable as an
// entity name.
constexpr int32_t kStringNameExists = 8427;
constexpr int32_t kStringUseSourceName = 8428;
constexpr int32_t kStringUseTargetName = 8429;
constexpr int32_t kStringNameCannotBeUsed = 8807;

// The dialogs' own texts first, so that they read the same before the
// client's table is registered.
QString DialogText(int32_t id, std::initializer_list<QString> arguments) {
  // A linear search in which the first entry with the id wins. The table's text is UTF-8 and gets
  // the same argument filling as the fallback below.
  for (const PlatformStringEntry& entry : kHierarchyConflictDialogStrings) {
    if (entry.id == id) return FillTextArguments(QString::fromUtf8(entry.text), arguments);
  }
  // Ids missing from the dialogs' table are looked up among the hierarchy view's texts.
  return FillTextArguments(HierarchyViewQText(id), arguments);
}

// The object name is the control id in decimal, so a widget can be found by its id. With
// auto-default off, Enter goes to the button the constructor makes the default, which is OK, even
// while Cancel or Help has the focus.
void PlaceButton(QPushButton& button, int id, const QRect& rect) {
  button.setObjectName(QString::number(id));
  button.setGeometry(rect);
  button.setAutoDefault(false);
}

void PlaceGroup(CGroupBox& group, QWidget* dialog, int id, const QString& caption, const QRect& rect) {
  (void)group.CreateInParent(dialog, id);
  group.setObjectName(QString::number(id));
  group.SetCaption(caption);
  group.setGeometry(rect);
  // Sent behind its siblings, because a group box stacked above the radio buttons would cover them
  // and take their clicks.
  group.lower();
}

// The conflict the dialog resolves: the one given, else the row's first of
// the dialog's kind.
Conflict* ChooseConflict(CHierarchyDisplayEntry* row, Conflict* conflict, int32_t kind) {
  // A given conflict is returned as it is, whatever its kind. Without one and without a row the
  // result is null, which the dialogs and RunHierarchyConflictDialog have to allow for.
  if (conflict != nullptr || row == nullptr) return conflict;
  return row->FindConflictOfKind(kind);
}

// Through the setter of the conflict's own kind; false when it refuses.
bool SetConflictValue(Conflict* conflict, int32_t value) {
  if (conflict == nullptr) return false;
  // A rename is answered with a name instead of a number, so the rename dialog calls
  // SetRenameResolution itself. Here that kind falls to the default and is refused.
  switch (conflict->m_kind) {
    case Conflict::kDeletion:
      return conflict->SetDeletionResolution(value);
    case Conflict::kAdd:
      return conflict->SetAddResolution(value);
    case Conflict::kUnbasedFile:
      return conflict->SetUnbasedResolution(value);
    case Conflict::kCounterpartContent:
      return conflict->SetContentResolution(value);
    default:
      return false;
  }
}

// Whether no other entity of the conflict's item type holds name in the
// result's parent project. A parent that cannot be found holds nothing.
bool NameFreeFor(const Result& result, int32_t itemType, const CCoreString& name) {
  CEngineDataInterface* data = result.GetDataManager();
  // Without a data manager, with parent id -1 or with a parent project that is not found, there is
  // nothing to collide with and the name counts as free.
  if (data == nullptr || result.m_parentId == -1 || !data->FindProject(result.m_parentId)) return true;
  int64_t found = -1;
  if (itemType == Result::kFile) {
    found = data->FindFileByName(result.m_parentId, name, true);
  } else if (itemType == Result::kSubproject) {
    found = data->FindSubprojectByName(result.m_parentId, name);
  } else {
    // Only files and subprojects are looked up; for another item type the name is taken as free.
    return true;
  }
  // The entity may already bear the name itself. If entity 42 asks for a name and the lookup finds
  // 42, the name is free; if it finds 57, the name is taken.
  return found == -1 || found == result.GetEntityId();
}

// Filled by position, so the values must stay in the order in which Layout declares its fields.
// Each choice needs its own control id, caption and resolution value; the value is what OnOK
// passes to the conflict's setter.
const CHierarchyResolveChoiceDialog::Layout kAddLayout{
    CHierarchyResolveAddFileConflictDialog::kTemplateId,
    "Resolve Add File Conflict",
    3297,
    3298,
    "Keep source version",
    Conflict::kKeepSource,
    3299,
    "Keep target version",
    Conflict::kKeepTarget,
    3300,
    "Add File Version Resolution",
    1093};

// This layout serves conflicts of kind kUnbasedFile, as KindOf shows, and not those of the unbased
// dialog further down.
const CHierarchyResolveChoiceDialog::Layout kBinaryLayout{
    CHierarchyResolveBinaryFileConflictDialog::kTemplateId,
    "Resolve Binary File Conflict",
    3301,
    3302,
    "Keep Source Version",
    Conflict::kKeepSource,
    3303,
    "Keep Target Version",
    Conflict::kKeepTarget,
    3304,
    "Binary File Version Resolution",
    1094};

// The choices here are deletion against change and not source against target. The second one keeps
// the change, which is why OnInitDialog treats this template differently when it picks the choice
// for a fresh conflict.
const CHierarchyResolveChoiceDialog::Layout kDeletionLayout{
    CHierarchyResolveDeletionConflictDialog::kTemplateId,
    "Resolve Deletion Conflict",
    3305,
    3306,
    "Keep the Deletion (lose source changes)",
    Conflict::kKeepDeletion,
    3307,
    "Keep Source Changes (undelete entity in target)",
    Conflict::kKeepChange,
    3308,
    "Deletion Resolution",
    1095};

// This layout serves conflicts of kind kCounterpartContent. Its choices read the same as those of
// the binary dialog, so only the window and group captions tell the two apart for the user.
const CHierarchyResolveChoiceDialog::Layout kUnbasedLayout{
    CHierarchyResolveUnbasedFileConflictDialog::kTemplateId,
    "Resolve Unbased File Conflict",
    3315,
    3316,
    "Keep Source Version",
    Conflict::kKeepSource,
    3317,
    "Keep Target Version",
    Conflict::kKeepTarget,
    3318,
    "Unbased File Version Resolution",
    1097};

// The layout of each two-choice dialog with nothing else of its own.
const CHierarchyResolveChoiceDialog::Layout& LayoutOf(int templateId) {
  // The deletion dialog has no case because its constructor passes kDeletionLayout directly. A
  // further id instantiated from the template needs a case here, or it would silently get the
  // unbased layout.
  switch (templateId) {
    case CHierarchyResolveAddFileConflictDialog::kTemplateId:
      return kAddLayout;
    case CHierarchyResolveBinaryFileConflictDialog::kTemplateId:
      return kBinaryLayout;
    default:
      return kUnbasedLayout;
  }
}

// The conflict kind each two-choice dialog resolves.
int32_t KindOf(int templateId) {
  // The binary dialog maps to kUnbasedFile and the unbased dialog to kCounterpartContent.
  // RunConflictDialog in the merge view holds the reverse mapping, and the two have to be changed
  // together. The rename dialog is served by the default.
  switch (templateId) {
    case CHierarchyResolveAddFileConflictDialog::kTemplateId:
      return Conflict::kAdd;
    case CHierarchyResolveBinaryFileConflictDialog::kTemplateId:
      return Conflict::kUnbasedFile;
    case CHierarchyResolveDeletionConflictDialog::kTemplateId:
      return Conflict::kDeletion;
    case CHierarchyResolveUnbasedFileConflictDialog::kTemplateId:
      return Conflict::kCounterpartContent;
    default:
      return Conflict::kRename;
  }
}

// Runs a Dialog for the conflict modally; true after OK.
template <typename Dialog>
bool RunModal(CMainFrame* owner, CHierarchyDisplayEntry* row, Conflict* conflict, QWidget* parent) {
  // The dialog lives only for this call, so its answer must be in the conflict before RunDialog
  // returns. A result other than kDialogOkId is reported as false.
  Dialog dialog(owner, row, conflict, parent);
  return GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId;
}

}  // namespace

// --- the two-choice dialogs ------------------------------------------------------------------

CHierarchyResolveChoiceDialog::CHierarchyResolveChoiceDialog(const Layout& layout, CMainFrame* owner,
                                                             CHierarchyDisplayEntry* row, Conflict* conflict,
                                                             QWidget* parent)
    : CClientNonResizableDialog(layout.templateId, parent),
      m_layout(layout),
      m_ok(QStringLiteral("&OK"), this),
      m_cancel(QStringLiteral("Cancel"), this),
      m_help(QStringLiteral("&Help"), this),
      m_entityLabel(QStringLiteral("Conflicting Entity:"), this),
      m_entity(this),
      m_first(QString::fromUtf8(layout.firstCaption), this),
      m_second(QString::fromUtf8(layout.secondCaption), this),
      m_row(row),
      m_conflict(ChooseConflict(row, conflict, KindOf(layout.templateId))) {
  SetOwnerFrame(owner);
  setObjectName(QString::number(layout.templateId));
  setWindowTitle(QString::fromUtf8(layout.caption));
  SetTemplateSize(270, 110);
  // Positions are in dialog units of the template font, so the layout grows with the font. The
  // group spans 7 to 7 + 256 = 263, and the Help button also ends at 213 + 50 = 263, which leaves
  // a margin of 7 in the width of 270.
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_entityLabel.setGeometry(units.Rect(7, 9, 62, 8));
  m_entity.setObjectName(QString::number(layout.entityFieldId));
  m_entity.setGeometry(units.Rect(70, 7, 193, 13));
  PlaceGroup(m_group, this, layout.groupId, QString::fromUtf8(layout.groupCaption), units.Rect(7, 27, 256, 54));
  m_first.setObjectName(QString::number(layout.firstId));
  m_first.setGeometry(units.Rect(17, 42, 240, 10));
  m_second.setObjectName(QString::number(layout.secondId));
  m_second.setGeometry(units.Rect(17, 60, 240, 10));
  PlaceButton(m_ok, kDialogOkId, units.Rect(103, 89, 50, 14));
  PlaceButton(m_cancel, kDialogCancelId, units.Rect(158, 89, 50, 14));
  PlaceButton(m_help, 9, units.Rect(213, 89, 50, 14));
  m_ok.setDefault(true);
  connect(&m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    // Without an owner frame Help does nothing.
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(m_layout.helpTopic);
  });
  // Each click runs UpdateButtons again, which gives the deletion dialog's version a chance to
  // keep its second choice locked.
  for (QRadioButton* choice : {&m_first, &m_second}) {
    connect(choice, &QRadioButton::clicked, this, [this] { UpdateButtons(); });
  }
}

CHierarchyResolveChoiceDialog::~CHierarchyResolveChoiceDialog() = default;

// Shows the entity's name and turns the stored resolution into a checked choice. Without a
// conflict the name is not filled in and the fresh choice is offered, but OnOK then ends as a
// cancel.
bool CHierarchyResolveChoiceDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  (void)m_group.InitializeFromDialogItem(this, GetMainFrame());
  m_entity.SetFocusColouring(false);
  if (m_conflict != nullptr && m_conflict->m_first != nullptr) m_entity.SetText(m_conflict->m_first->m_name);
  m_value = m_conflict != nullptr ? m_conflict->m_resolution : 0;
  // A fresh conflict opens on the choice that keeps the source's work.
  const int32_t fresh = m_layout.templateId == CHierarchyResolveDeletionConflictDialog::kTemplateId
                            ? m_layout.secondValue
                            : m_layout.firstValue;
  // The stored value is shown only if it equals one of this dialog's two values; anything else
  // opens on the fresh choice. This affects the radio buttons alone, and m_value keeps the stored
  // value until ReadControls runs.
  const int32_t shown = m_value == m_layout.firstValue || m_value == m_layout.secondValue ? m_value : fresh;
  (shown == m_layout.firstValue ? m_first : m_second).setChecked(true);
  // Has to come after the check is set, because the deletion dialog's version may move the check
  // from the second choice to the first.
  UpdateButtons();
  return started;
}

void CHierarchyResolveChoiceDialog::UpdateButtons() {
  for (QPushButton* button : {&m_ok, &m_cancel, &m_help}) button->setEnabled(true);
}

void CHierarchyResolveChoiceDialog::ReadControls() {
  // OnInitDialog has checked one of the two buttons and they exclude each other, so a first button
  // that is not checked means the second is.
  m_value = m_first.isChecked() ? m_layout.firstValue : m_layout.secondValue;
}

void CHierarchyResolveChoiceDialog::OnOK() {
  ReadControls();
  // A missing conflict or a refused value closes the dialog as cancelled. RunModal then returns
  // false, and the caller does not record an answer the conflict never took.
  if (!SetConflictValue(m_conflict, m_value)) {
    CClientNonResizableDialog::OnCancel();
    return;
  }
  CClientNonResizableDialog::OnOK();
}

void CHierarchyResolveChoiceDialog::OnCancel() {
  // The choice is read into m_value here too, but the conflict stays as it was, because only OnOK
  // calls the setter.
  ReadControls();
  CClientNonResizableDialog::OnCancel();
}

template <int Id>
CHierarchyResolveLaidOutChoiceDialog<Id>::CHierarchyResolveLaidOutChoiceDialog(CMainFrame* owner,
                                                                               CHierarchyDisplayEntry* row,
                                                                               Conflict* conflict, QWidget* parent)
    : CHierarchyResolveChoiceDialog(LayoutOf(Id), owner, row, conflict, parent) {}

// The template's constructor is defined in this source file, so each id has to be instantiated
// here for other sources to link with it.
template class CHierarchyResolveLaidOutChoiceDialog<CHierarchyResolveAddFileConflictDialog::kTemplateId>;
template class CHierarchyResolveLaidOutChoiceDialog<CHierarchyResolveBinaryFileConflictDialog::kTemplateId>;
template class CHierarchyResolveLaidOutChoiceDialog<CHierarchyResolveUnbasedFileConflictDialog::kTemplateId>;

CHierarchyResolveDeletionConflictDialog::CHierarchyResolveDeletionConflictDialog(CMainFrame* owner,
                                                                                 CHierarchyDisplayEntry* row,
                                                                                 Conflict* conflict, QWidget* parent)
    : CHierarchyResolveChoiceDialog(kDeletionLayout, owner, row, conflict, parent) {}

CHierarchyResolveDeletionConflictDialog::~CHierarchyResolveDeletionConflictDialog() = default;

void CHierarchyResolveDeletionConflictDialog::UpdateButtons() {
  CHierarchyResolveChoiceDialog::UpdateButtons();
  // The target deleted and added the entity back: undeleting is no choice.
  if (GetConflict() == nullptr || GetConflict()->m_readded == 0) return;
  SecondChoice().setEnabled(false);
  // Disabling a checked radio button does not uncheck it. Without this move ReadControls would
  // still see the first choice unchecked, and OnOK would store the locked second value.
  if (SecondChoice().isChecked()) FirstChoice().setChecked(true);
}

// --- the rename dialog -------------------------------------------------------------------------

CHierarchyResolveRenameConflictDialog::CHierarchyResolveRenameConflictDialog(CMainFrame* owner,
                                                                             CHierarchyDisplayEntry* row,
                                                                             Conflict* conflict, QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent),
      m_ok(QStringLiteral("&OK"), this),
      m_cancel(QStringLiteral("Cancel"), this),
      m_help(QStringLiteral("&Help"), this),
      m_entityLabel(QStringLiteral("Conflicting Entity:"), this),
      m_entity(this),
      m_nameLabel(QStringLiteral("Name to Use:"), this),
      m_edit(this),
      m_source(QStringLiteral("Use Source Name"), this),
      m_target(QStringLiteral("Use Target Name"), this),
      m_newName(QStringLiteral("Use a New Specified Name"), this),
      m_row(row),
      m_conflict(ChooseConflict(row, conflict, Conflict::kRename)) {
  SetOwnerFrame(owner);
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Resolve Rename Conflict"));
  SetTemplateSize(270, 146);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_entityLabel.setGeometry(units.Rect(7, 9, 62, 8));
  m_entity.setObjectName(QString::number(kEntityFieldId));
  m_entity.setGeometry(units.Rect(70, 7, 193, 13));
  PlaceGroup(m_group, this, kGroupId, QStringLiteral("Resolved Name"), units.Rect(7, 27, 256, 90));
  m_source.setObjectName(QString::number(kSourceNameId));
  m_source.setGeometry(units.Rect(17, 42, 240, 10));
  m_target.setObjectName(QString::number(kTargetNameId));
  m_target.setGeometry(units.Rect(17, 56, 240, 10));
  m_newName.setObjectName(QString::number(kNewNameId));
  m_newName.setGeometry(units.Rect(17, 70, 240, 10));
  m_nameLabel.setGeometry(units.Rect(29, 92, 48, 8));
  (void)m_edit.CreateInParent(this, kNameEditId);
  m_edit.setObjectName(QString::number(kNameEditId));
  m_edit.setGeometry(units.Rect(80, 90, 175, 13));
  PlaceButton(m_ok, kDialogOkId, units.Rect(103, 125, 50, 14));
  PlaceButton(m_cancel, kDialogCancelId, units.Rect(158, 125, 50, 14));
  PlaceButton(m_help, 9, units.Rect(213, 125, 50, 14));
  m_ok.setDefault(true);
  connect(&m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  // The state of OK depends on both the checked choice and the typed text, so clicks here and
  // edits of the name field below lead to the same UpdateState.
  for (QRadioButton* choice : {&m_source, &m_target, &m_newName}) {
    connect(choice, &QRadioButton::clicked, this, [this] { UpdateState(); });
  }
  connect(&m_edit, &CEditField::changed, this, [this](int id) {
    if (id == kNameEditId) UpdateState();
  });
}

CHierarchyResolveRenameConflictDialog::~CHierarchyResolveRenameConflictDialog() = default;

// Tests a name against both sides: it must be acceptable as an entity name and free in the parent
// project of the source result, m_first, as well as of the target result, m_second. A null
// argument or a missing side makes it unusable. It is usable without a dialog, so the merge view
// applies the same rule when it resolves all conflicts at once.
bool CHierarchyResolveRenameConflictDialog::NameUsable(CMainFrame* owner, const CHierarchyDisplayEntry* row,
                                                       const Conflict* conflict, const CCoreString& name) {
  // The name becomes a path component of the staged tree.
  if (!IsAcceptableEntityName(name) || owner == nullptr || row == nullptr || conflict == nullptr ||
      conflict->m_first == nullptr || conflict->m_second == nullptr) {
    return false;
  }
  // The first result's type decides the lookup for both sides, so a file is compared with files
  // and a subproject with subprojects.
  const int32_t itemType = conflict->m_first->m_itemType;
  return NameFreeFor(*conflict->m_first, itemType, name) && NameFreeFor(*conflict->m_second, itemType, name);
}

bool CHierarchyResolveRenameConflictDialog::NameUsable(const CCoreString& name) const {
  return NameUsable(GetMainFrame(), m_row, m_conflict, name);
}

bool CHierarchyResolveRenameConflictDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  (void)m_group.InitializeFromDialogItem(this, GetMainFrame());
  m_entity.SetFocusColouring(false);
  // The entity field shows the source result's m_name, while the two choices offer each side's new
  // name. If either side is missing, NameUsable is false for both names and both choices end up
  // disabled.
  if (m_conflict != nullptr && m_conflict->m_first != nullptr && m_conflict->m_second != nullptr) {
    m_entityName = m_conflict->m_first->m_name;
    m_sourceName = m_conflict->m_first->m_newName;
    m_targetName = m_conflict->m_second->m_newName;
  }
  m_entity.SetText(m_entityName);
  m_source.setText(DialogText(kStringUseSourceName, {ToQString(m_sourceName)}));
  m_target.setText(DialogText(kStringUseTargetName, {ToQString(m_targetName)}));
  const bool sourceUsable = NameUsable(m_sourceName);
  const bool targetUsable = NameUsable(m_targetName);
  // A settled conflict reopens on the choice whose name equals the stored one. With source name A,
  // target name B and stored name C, the edit field gets C and the new-name choice is checked. If
  // the matching side's name is no longer usable, the new-name choice is checked instead.
  if (m_conflict != nullptr && m_conflict->m_resolution != Conflict::kUnresolved) {
    const CCoreString& resolved = m_conflict->m_resolvedName;
    if (resolved == m_sourceName) {
      (sourceUsable ? m_source : m_newName).setChecked(true);
    } else if (resolved == m_targetName) {
      (targetUsable ? m_target : m_newName).setChecked(true);
    } else {
      m_edit.SetText(resolved);
      m_newName.setChecked(true);
    }
  } else {
    // Suggests the source name, then the target name, and otherwise leaves the field empty, in
    // which case UpdateState keeps OK disabled until something is typed.
    m_edit.SetText(sourceUsable ? m_sourceName : (targetUsable ? m_targetName : CCoreString()));
    m_newName.setChecked(true);
  }
  // The checks above have already avoided a choice that gets disabled here by going to the
  // new-name choice.
  m_source.setEnabled(sourceUsable);
  m_target.setEnabled(targetUsable);
  UpdateState();
  return started;
}

void CHierarchyResolveRenameConflictDialog::UpdateState() {
  m_cancel.setEnabled(true);
  m_help.setEnabled(true);
  // OK only requires that there is something to take: with an empty field the source choice will
  // do, the new-name choice will not. Whether the name is allowed is tested in OnOK, so the user
  // gets a reason and not just a grey button.
  m_ok.setEnabled(!m_edit.Text().isEmpty() || m_source.isChecked() || m_target.isChecked());
  m_edit.setEnabled(m_newName.isChecked());
  m_nameLabel.setEnabled(m_newName.isChecked());
}

void CHierarchyResolveRenameConflictDialog::ReadControls() {
  if (m_newName.isChecked()) {
    m_chosenName = m_edit.GetText();
  } else if (m_source.isChecked()) {
    m_chosenName = m_sourceName;
  } else {
    m_chosenName = m_targetName;
  }
}

// Tests the form of the name first, then whether it is free, and hands it to the conflict last.
// The conditions short-circuit, so the conflict is not touched by a name that failed an earlier
// test. A refusal keeps the dialog open for another try.
void CHierarchyResolveRenameConflictDialog::OnOK() {
  ReadControls();
  int32_t refusal = 0;
  if (!IsAcceptableEntityName(m_chosenName)) {
    refusal = kStringNameCannotBeUsed;
  } else if (!NameUsable(m_chosenName) || m_conflict == nullptr || !m_conflict->SetRenameResolution(m_chosenName)) {
    // A taken name, a missing conflict and a refusal by the setter share this message.
    refusal = kStringNameExists;
  }
  if (refusal == 0) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  if (CMainFrame* frame = GetMainFrame()) {
    (void)frame->ShowMessage(this, FromQString(DialogText(refusal, {ToQString(m_chosenName)}), false),
                             kMbIconWarning);
  }
  UpdateState();
  // Puts the user back into the field to correct the name; the fixed choices have nothing to edit.
  if (m_newName.isChecked()) m_edit.setFocus();
}

void CHierarchyResolveRenameConflictDialog::OnCancel() {
  ReadControls();
  // Clears the name that was just read, so a cancelled dialog holds no chosen name. The conflict
  // keeps its former resolution.
  m_chosenName = CCoreString();
  CClientNonResizableDialog::OnCancel();
}

// --- the window's entry --------------------------------------------------------------------------

bool RunHierarchyConflictDialog(int templateId, CMainFrame* owner, CHierarchyDisplayEntry* row, Conflict* conflict,
                                QWidget* parent) {
  // Stops before a window opens if there is neither a given conflict nor one of the dialog's kind
  // on the row. The dialog's constructor makes the same choice again from the same arguments, so
  // both settle on the same conflict.
  if (ChooseConflict(row, conflict, KindOf(templateId)) == nullptr) return false;
  switch (templateId) {
    case CHierarchyResolveAddFileConflictDialog::kTemplateId:
      return RunModal<CHierarchyResolveAddFileConflictDialog>(owner, row, conflict, parent);
    case CHierarchyResolveBinaryFileConflictDialog::kTemplateId:
      return RunModal<CHierarchyResolveBinaryFileConflictDialog>(owner, row, conflict, parent);
    case CHierarchyResolveDeletionConflictDialog::kTemplateId:
      return RunModal<CHierarchyResolveDeletionConflictDialog>(owner, row, conflict, parent);
    case CHierarchyResolveRenameConflictDialog::kTemplateId:
      return RunModal<CHierarchyResolveRenameConflictDialog>(owner, row, conflict, parent);
    case CHierarchyResolveUnbasedFileConflictDialog::kTemplateId:
      return RunModal<CHierarchyResolveUnbasedFileConflictDialog>(owner, row, conflict, parent);
    default:
      return false;
  }
}
