/*
 * Takes the name and description of a change set or change set category and checks the name before
 * closing. Mode, caption, parent and any edited entry have to be set before OnInitDialog, which
 * copies them into the controls. OnOK copies the texts back into the members, disables the
 * controls and starts a look-up on the request runner. FinishCheck receives the answer on
 * completion and either closes the dialog or reports the clash and gives the controls back.
 */
#include "client/history/AddChangeSetDataDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DataManager.h"
#include "client/history/ChangeSetDisplayControlEntry.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

CAddChangeSetDataDialog::CAddChangeSetDataDialog(int templateId, QWidget* parent)
    : CClientNonResizableDialog(templateId, parent) {
  setObjectName(QStringLiteral("CAddChangeSetDataDialog"));
  // The template id picks only the layout and a first title. OnInitDialog replaces that title with
  // the text for m_caption, and the look-up goes by m_mode, so all three have to agree.
  const bool category = templateId == kCategoryTemplate;
  setWindowTitle(category ? QStringLiteral("Add Change Set Category") : QStringLiteral("Add Change Set"));
  SetTemplateSize(250, category ? 153 : 161);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_parentField = new CStaticField(this);
  m_parentField->setObjectName(QString::number(kParentId));
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  m_descriptionEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_descriptionEdit->setProperty("qvWantsReturn", true);
  int buttonsTop = 0;
  if (category) {
    (new QLabel(QStringLiteral("Name:"), this))->setGeometry(units.Rect(11, 12, 26, 8));
    m_nameEdit->setGeometry(units.Rect(39, 10, 200, 14));
    m_parentField->setGeometry(units.Rect(39, 27, 200, 12));
    // Hidden until OnInitDialog finds a parent category to show, since a category may stand at the
    // top level.
    m_parentField->setEnabled(false);
    m_parentField->hide();
    (new QLabel(QStringLiteral("Description:"), this))->setGeometry(units.Rect(11, 38, 60, 8));
    m_descriptionEdit->setGeometry(units.Rect(11, 48, 229, 72));
    // The description ends at 48 + 72 = 120 here and at 57 + 72 = 129 in the other layout, so a
    // change of its height has to move the buttons too.
    buttonsTop = 130;
  } else {
    (new QLabel(QStringLiteral("Parent Category:"), this))->setGeometry(units.Rect(10, 9, 62, 8));
    m_parentField->setGeometry(units.Rect(74, 7, 165, 14));
    (new QLabel(QStringLiteral("Name:"), this))->setGeometry(units.Rect(10, 24, 62, 8));
    m_nameEdit->setGeometry(units.Rect(74, 22, 165, 14));
    (new QLabel(QStringLiteral("Description:"), this))->setGeometry(units.Rect(10, 46, 60, 8));
    m_descriptionEdit->setGeometry(units.Rect(10, 57, 229, 72));
    buttonsTop = 138;
  }
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(78, buttonsTop, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "&Cancel", kDialogCancelId, units.Rect(134, buttonsTop, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(190, buttonsTop, 50, 14));
  setTabOrder(m_nameEdit, m_descriptionEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(GetHelpTopic());
  });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateOKButton(); });
  // The description does not decide whether OK is enabled, but this makes typing in it check the
  // connection again.
  connect(m_descriptionEdit, &QPlainTextEdit::textChanged, this, [this] { UpdateOKButton(); });
}

CAddChangeSetDataDialog::~CAddChangeSetDataDialog() = default;

// Goes by the caption, not the template, so adding and editing a change set lead to different
// topics. A caption not listed falls back to 1009.
int32_t CAddChangeSetDataDialog::GetHelpTopic() const {
  switch (m_caption) {
    case kStringAddCategoryCaption:
      return 1007;
    case kStringAddChangeSetCaption:
      return 1006;
    case kStringEditChangeSetCaption:
      return 1008;
    default:
      return 1009;
  }
}

bool CAddChangeSetDataDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  setWindowTitle(ToQString(HistoryText(m_caption)));
  m_nameEdit->setText(ToQString(m_name));
  m_descriptionEdit->setPlainText(ToQString(m_description));
  if (m_parentCategory != nullptr) {
    CCoreString text;
    // The temporary string lives until the end of this statement, so its buffer stays valid for
    // the call; a pointer kept beyond it would dangle.
    text.FormatWithString(HistoryText(kStringParentCategory), CCoreString(m_parentCategory->name).GetBuffer());
    m_parentField->SetText(text);
    m_parentField->setEnabled(true);
    m_parentField->show();
  } else {
    m_parentField->SetText(CCoreString());
    m_parentField->setEnabled(false);
    m_parentField->hide();
  }
  // Putting an empty name into an empty edit emits no textChanged, so the button's first state
  // cannot be left to the signals.
  UpdateOKButton();
  m_nameEdit->setFocus();
  return started;
}

bool CAddChangeSetDataDialog::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  return RunDialogKey(target, key, true, true);
}

// Cancel is disabled as well, so no button can end the dialog while the completion that calls
// FinishCheck is outstanding.
void CAddChangeSetDataDialog::DisableControls() {
  for (QWidget* control : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                           static_cast<QWidget*>(m_help), static_cast<QWidget*>(m_nameEdit),
                           static_cast<QWidget*>(m_descriptionEdit)}) {
    control->setEnabled(false);
  }
}

void CAddChangeSetDataDialog::EnableControls() {
  for (QWidget* control : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                           static_cast<QWidget*>(m_help), static_cast<QWidget*>(m_nameEdit),
                           static_cast<QWidget*>(m_descriptionEdit)}) {
    control->setEnabled(true);
  }
}

void CAddChangeSetDataDialog::UpdateOKButton() { m_ok->setEnabled(!m_nameEdit->text().isEmpty() && IsConnected()); }

void CAddChangeSetDataDialog::OnOK() {
  // The connection may have been lost since the button was last updated.
  if (!IsConnected()) return;
  DisableControls();
  // The members change before the name is checked. After a refused name they hold the refused
  // text, so a caller should read them only when the dialog ended with OK.
  m_name = FromQString(m_nameEdit->text(), false);
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
  CDataManager* manager = m_dataManager;
  // Without these there is nothing to search, and the dialog closes with the name unchecked. The
  // parent test also keeps the work below from calling FindChangeSetByName on a null parent.
  if (manager == nullptr || GetMainFrame() == nullptr ||
      (m_mode == kModeChangeSet && m_parentCategory == nullptr)) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  // The work captures these locals instead of the dialog, so it reads no member while the GUI
  // thread may use it. The manager and the parent are plain pointers and must outlive the request.
  const int32_t mode = m_mode;
  CChangeSetCategory* parent = m_parentCategory;
  const CCoreString name = m_name;
  // The object being edited, compared by address only. Pressing OK with the name unchanged finds
  // this same object, which must not count as a clash.
  const void* edited = nullptr;
  if (m_editedEntry != nullptr) {
    edited = mode == kModeCategory ? static_cast<const void*>(m_editedEntry->GetCategory())
                                   : static_cast<const void*>(m_editedEntry->GetChangeSet());
  }
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this,
      [manager, mode, parent, name, edited]() {
        const void* found = nullptr;
        // A category is looked up by its full path, a change set by its name within the parent.
        // Category B under A is searched as A, separator, B, and without a parent as B alone, so
        // the same name may occur under different parents.
        if (mode == kModeCategory) {
          CCoreString path;
          if (parent != nullptr) {
            path = parent->GetPath();
            path += kCategoryPathSeparator;
          }
          path += name;
          found = manager->FindChangeSetCategoryByPath(path);
        } else {
          found = parent->FindChangeSetByName(name);
        }
        return found != nullptr && found != edited;
      },
      [this](bool taken) { FinishCheck(taken); });
  // With no request started there is no answer to wait for, and the dialog would stay disabled if
  // the controls were not given back here.
  if (!started) {
    EnableControls();
    UpdateOKButton();
  }
}

void CAddChangeSetDataDialog::FinishCheck(bool taken) {
  if (!taken) {
    // Calls the base class directly, because the dialog's own OnOK would start the look-up again.
    CClientNonResizableDialog::OnOK();
    return;
  }
  CCoreString text;
  if (m_mode == kModeCategory) {
    text.FormatWithString(HistoryText(kStringCategoryNameTaken), m_name.GetBuffer());
  } else {
    // The parent is not null here, since OnOK starts no look-up for a change set without one.
    text.FormatWithString(HistoryText(kStringChangeSetNameTaken), m_name.GetBuffer(),
                          CCoreString(m_parentCategory->name).GetBuffer());
  }
  (void)GetMainFrame()->ShowMessage(this, text, kMbIconError);
  // EnableControls switches OK on regardless of name and connection, so UpdateOKButton has to
  // follow it. The focus comes last because a disabled edit does not accept it.
  EnableControls();
  UpdateOKButton();
  m_nameEdit->setFocus();
}
