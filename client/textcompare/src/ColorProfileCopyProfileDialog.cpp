/*
 * Makes a new colour profile from an existing one under a new name and new file extensions. The
 * constructor lays out the controls, OnInitDialog shows the source's name and clears the two
 * inputs, and every edit goes through UpdateControlStates. OnOK checks the input against the
 * manager's profiles, then builds the copy, adds it and saves. A refused input shows an error and
 * leaves the dialog open with the text as typed.
 */
#include "client/textcompare/ColorProfileCopyProfileDialog.h"

#include <QLabel>
#include <memory>

#include "ColorProfileMessages.h"
#include "client/app/ClientPictures.h"
#include "client/textcompare/ColorProfileStrings.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "gui/GuiText.h"

CColorProfileCopyProfileDialog::CColorProfileCopyProfileDialog(CFileColorProfileManager* manager,
                                                               const CFileColorProfileEntry* source, QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_manager(manager), m_pSource(source) {
  RegisterColorProfileStrings();
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(ToQString(ColorProfileText(4035)));
  resize(400, 136);
  const auto place = [this](QWidget& control, int id, int x, int y, int width, int height) {
    control.setParent(this);
    control.setObjectName(QString::number(id));
    control.setGeometry(x, y, width, height);
  };
  const auto label = [this](const char* text, int y) {
    auto* widget = new QLabel(QString::fromUtf8(text), this);
    widget->setGeometry(12, y, 124, 18);
  };
  label("Source Profile:", 14);
  place(m_source, 3142, 140, 12, 248, 22);
  label("New Profile Name:", 44);
  place(m_name, 3141, 140, 42, 248, 22);
  label("File Extensions:", 74);
  place(m_extensions, 3140, 140, 72, 248, 22);
  place(m_ok, kDialogOkId, 148, 100, 76, 26);
  m_ok.setText(QStringLiteral("&OK"));
  m_ok.setDefault(true);
  place(m_cancel, kDialogCancelId, 230, 100, 76, 26);
  m_cancel.setText(QStringLiteral("Cancel"));
  place(m_help, 9, 312, 100, 76, 26);
  m_help.setText(QStringLiteral("Help"));
  connect(&m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] { color_profile_ui::ShowHelp(GetMainFrame(), kHelpTopic); });
  connect(&m_name, &QLineEdit::textChanged, this, [this] { UpdateControlStates(); });
  connect(&m_extensions, &QLineEdit::textChanged, this, [this] { UpdateControlStates(); });
}

CColorProfileCopyProfileDialog::~CColorProfileCopyProfileDialog() = default;

bool CColorProfileCopyProfileDialog::OnInitDialog() {
  if (!CClientNonResizableDialog::OnInitDialog()) {
    return false;
  }
  (void)SetIcon(kIconClient);
  if (m_pSource != nullptr) {
    m_source.SetText(m_pSource->GetName());
  }
  m_name.clear();
  m_extensions.clear();
  // Needed even though clear() is called above: clearing an edit that is already empty sends no
  // textChanged, and OK would stay enabled.
  UpdateControlStates();
  return true;
}

void CColorProfileCopyProfileDialog::UpdateControlStates() {
  m_ok.setEnabled(!m_name.text().isEmpty() && !m_extensions.text().isEmpty());
}

void CColorProfileCopyProfileDialog::OnOK() {
  if (m_name.text().isEmpty() || m_extensions.text().isEmpty()) {
    return;
  }
  // With no source or no manager there is nothing to copy, so the checks, which dereference the
  // manager, are passed over.
  if (m_pSource == nullptr || m_manager == nullptr) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  const CCoreString name = FromQString(m_name.text(), false);
  const CCoreString extensions = FromQString(m_extensions.text(), false);
  // No profile is excepted here or in the extension check, so the source counts too: its own name
  // is refused for the copy, also in another letter case.
  if (color_profile_ui::NameUsed(*m_manager, name, nullptr)) {
    color_profile_ui::ShowError(GetMainFrame(), this, color_profile_ui::Format(8181, name));
    return;
  }
  if (color_profile_ui::ExtensionsClash(*m_manager, extensions, nullptr)) {
    color_profile_ui::ShowError(GetMainFrame(), this, color_profile_ui::Format(8179, extensions));
    return;
  }
  auto copy = std::make_unique<CFileColorProfileEntry>();
  // The entered name and patterns are set after CopyFrom, so they stand whatever it took over from
  // the source.
  copy->CopyFrom(*m_pSource);
  copy->SetName(name);
  copy->SetFilePatterns(extensions);
  // The copy has been moved away by this call, so the error text is built from the source and the
  // entered name instead.
  if (!m_manager->AddProfile(std::move(copy))) {
    color_profile_ui::ShowError(GetMainFrame(), this, color_profile_ui::Format(8180, m_pSource->GetName(), name));
    return;
  }
  (void)m_manager->Save();
  CClientNonResizableDialog::OnOK();
}
