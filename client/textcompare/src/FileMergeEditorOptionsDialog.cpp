#include "client/textcompare/FileMergeEditorOptionsDialog.h"

#include <QRegularExpression>
#include <algorithm>
#include <initializer_list>

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

CFileMergeEditorOptionsDialog::CFileMergeEditorOptionsDialog(QWidget* parent)
    : CClientNonResizableDialog(4052, parent),
      m_ok(QStringLiteral("OK"), this),
      m_cancel(QStringLiteral("Cancel"), this),
      m_help(QStringLiteral("&Help"), this),
      m_keepTabs(QStringLiteral("&Keep Tabs"), this),
      m_replaceTabs(QStringLiteral("&Replace Tabs With Spaces"), this),
      m_spaces(this),
      m_spacesLabel(QStringLiteral("Number Spaces For Tabs (1-8):"), this) {
  setObjectName(QStringLiteral("4052"));
  setWindowTitle(QStringLiteral("File Merge Editor Options"));
  SetTemplateSize(183, 86);
  resize(300, 150);
  m_ok.setObjectName(QStringLiteral("1"));
  m_cancel.setObjectName(QStringLiteral("2"));
  m_help.setObjectName(QStringLiteral("9"));
  m_keepTabs.setObjectName(QString::number(kKeepTabsId));
  m_replaceTabs.setObjectName(QString::number(kReplaceTabsId));
  (void)m_spaces.CreateInParent(this, kSpacesId);
  m_keepTabs.setGeometry(12, 10, 270, 22);
  m_replaceTabs.setGeometry(12, 36, 270, 22);
  m_spacesLabel.setGeometry(32, 66, 200, 22);
  m_spaces.setGeometry(232, 64, 50, 24);
  m_ok.setGeometry(12, 110, 86, 26);
  m_cancel.setGeometry(106, 110, 86, 26);
  m_help.setGeometry(200, 110, 86, 26);
  m_ok.setDefault(true);
  connect(&m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  connect(&m_keepTabs, &QRadioButton::clicked, this, [this] { UpdateEnabling(); });
  connect(&m_replaceTabs, &QRadioButton::clicked, this, [this] { UpdateEnabling(); });
  connect(&m_spaces, &CEditField::changed, this, [this](int id) {
    if (id == kSpacesId) OnSpacesChanged();
  });
}

bool CFileMergeEditorOptionsDialog::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  bool replace = false;
  int32_t size = kDefaultTabSize;
  if (CMainFrame* frame = GetMainFrame()) {
    const CClientInterfaceOptions* options = frame->GetClientOptions();
    if (!options->GetMergeReplaceTabs(replace)) replace = false;
    if (!options->GetMergeTabSize(size)) size = kDefaultTabSize;
  }
  m_replaceTabs.setChecked(replace);
  m_keepTabs.setChecked(!replace);
  m_spaces.SetText(FromQString(QString::number(size), false));
  UpdateEnabling();
  return result;
}

void CFileMergeEditorOptionsDialog::EnableAll(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_ok, &m_cancel, &m_help, &m_keepTabs, &m_replaceTabs,
                                                          &m_spaces}) {
    control->setEnabled(enabled);
  }
}

void CFileMergeEditorOptionsDialog::UpdateEnabling() {
  EnableAll(true);
  m_spaces.setEnabled(m_replaceTabs.isChecked());
}

void CFileMergeEditorOptionsDialog::OnSpacesChanged() {
  QString digits = m_spaces.Text();
  digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
  if (digits != m_spaces.Text()) m_spaces.SetText(FromQString(digits, false));
  UpdateEnabling();
}

int32_t CFileMergeEditorOptionsDialog::FieldValue() const {
  const QString text = m_spaces.Text();
  if (text.isEmpty()) return kDefaultTabSize;
  bool ok = false;
  const qlonglong value = text.left(18).toLongLong(&ok);
  if (!ok) return 8;
  return static_cast<int32_t>(std::clamp<qlonglong>(value, 1, 8));
}

void CFileMergeEditorOptionsDialog::OnOK() {
  EnableAll(false);
  if (CMainFrame* frame = GetMainFrame()) {
    CClientInterfaceOptions* options = frame->GetClientOptions();
    (void)options->SetMergeReplaceTabs(m_replaceTabs.isChecked());
    (void)options->SetMergeTabSize(FieldValue());
  }
  CClientNonResizableDialog::OnOK();
}

void CFileMergeEditorOptionsDialog::OnCancel() {
  EnableAll(false);
  CClientNonResizableDialog::OnCancel();
}

int CMergeEditorOptionsCommand::Run(CMainFrame& frame) {
  CFileMergeEditorOptionsDialog dialog(&frame);
  dialog.SetOwnerFrame(&frame);
  return GuiEnvironment().Prompts().RunDialog(dialog);
}
