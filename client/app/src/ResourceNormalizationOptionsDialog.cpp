/*
 * Edits two client options, the normalization switch and the resource file pattern, in a small
 * fixed-size dialog. OnInitDialog fills the controls from the main frame's options, a change of
 * the check box or the pattern runs UpdateControls, and OnOK writes both values back. Without a
 * main frame nothing is read or stored.
 */
#include "client/app/ResourceNormalizationOptionsDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"

CResourceNormalizationOptionsDialog::CResourceNormalizationOptionsDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CResourceNormalizationOptionsDialog"));
  setWindowTitle(QStringLiteral("Resource File Normalization Options"));
  SetTemplateSize(215, 86);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_enable = new QCheckBox(QStringLiteral("&Enable Resource File Normalization"), this);
  m_enable->setObjectName(QString::number(kEnableId));
  m_enable->setGeometry(units.Rect(7, 9, 200, 10));
  auto* label = new QLabel(QStringLiteral("Resource File Pattern:"), this);
  label->setGeometry(units.Rect(7, 32, 96, 8));
  m_pattern = new QLineEdit(this);
  m_pattern->setObjectName(QString::number(kPatternId));
  m_pattern->setGeometry(units.Rect(104, 29, 104, 14));
  label->setBuddy(m_pattern);
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(45, 63, 50, 16));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(101, 63, 50, 16));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(158, 63, 50, 16));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  // These two connections keep OK in step with the input, and they also fire while OnInitDialog
  // fills the controls.
  connect(m_enable, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(m_pattern, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
}

CResourceNormalizationOptionsDialog::~CResourceNormalizationOptionsDialog() = default;

bool CResourceNormalizationOptionsDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  if (CMainFrame* frame = GetMainFrame()) {
    const CClientInterfaceOptions* options = frame->GetClientOptions();
    m_pattern->setText(ToQString(options->GetResourceFileSpec()));
    bool enabled = true;
    // When the option cannot be read, the box starts ticked, whatever the getter left in the
    // variable.
    if (!options->GetResourceNormalizationEnabled(enabled)) enabled = true;
    m_enable->setChecked(enabled);
  }
  // Qt signals only real changes, so the first state has to be set by hand: an unticked box with a
  // blank pattern fires nothing, and the pattern edit would stay enabled.
  UpdateControls();
  return started;
}

void CResourceNormalizationOptionsDialog::UpdateControls() {
  m_cancel->setEnabled(true);
  m_help->setEnabled(true);
  m_enable->setEnabled(true);
  const bool checked = m_enable->isChecked();
  m_pattern->setEnabled(checked);
  // A ticked box needs a pattern: ticked with an empty edit disables OK, unticked with an empty
  // edit leaves it enabled.
  m_ok->setEnabled(!checked || !m_pattern->text().isEmpty());
}

void CResourceNormalizationOptionsDialog::DisableAll() {
  for (QWidget* control : std::initializer_list<QWidget*>{m_ok, m_cancel, m_help, m_enable, m_pattern}) {
    control->setEnabled(false);
  }
}

void CResourceNormalizationOptionsDialog::OnOK() {
  // DisableAll greys OK, so a second call ends here, as does one with a ticked box and no pattern.
  if (!m_ok->isEnabled()) return;
  DisableAll();
  if (CMainFrame* frame = GetMainFrame()) {
    CClientInterfaceOptions* options = frame->GetClientOptions();
    (void)options->SetResourceNormalizationEnabled(m_enable->isChecked());
    (void)options->SetResourceFileSpec(FromQString(m_pattern->text(), false));
  }
  CClientNonResizableDialog::OnOK();
}

void CResourceNormalizationOptionsDialog::OnCancel() {
  DisableAll();
  CClientNonResizableDialog::OnCancel();
}
