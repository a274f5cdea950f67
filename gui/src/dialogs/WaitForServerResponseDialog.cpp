/*
 * Shows a modest wait box with a text, a progress bar and a Cancel button while a request is under
 * way. The caller picks a resource set, which supplies the control ids and the text string, and
 * may pass a cancel flag. Cancel and window close both set that flag and leave the box open, so
 * closing it is up to its creator.
 */
#include "gui/WaitForServerResponseDialog.h"

#include <QCloseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "foundation/CoreString.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

namespace {

constexpr int kTemplateWidth = 219;
constexpr int kTemplateHeight = 81;

// The text line keeps the field's text and behaviour, and shows its two
// lines as the template's two-line field does.
class CWaitTextField final : public CStaticField {
 public:
  using CStaticField::CStaticField;

 protected:
  // The base painting is not called, so the background must be filled before the text is drawn. No
  // wrap flag is given: lines break just where the text has a newline.
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, FullText());
  }
};

}  // namespace

// Uses the default values of the resource struct, where the administrator set names its own.
CWaitForServerResponseResources ClientWaitForServerResponseResources() { return CWaitForServerResponseResources{}; }

CWaitForServerResponseResources AdministratorWaitForServerResponseResources() {
  return CWaitForServerResponseResources{3043, 2228, 2229, 6261};
}

CWaitForServerResponseDialog::CWaitForServerResponseDialog(QWidget* owner,
                                                           const CWaitForServerResponseResources& resources,
                                                           std::shared_ptr<std::atomic<bool>> cancelFlag)
    : CNonResizableDialog(resources.templateId, owner),
      m_resources(resources),
      m_cancelFlag(cancelFlag != nullptr ? std::move(cancelFlag) : std::make_shared<std::atomic<bool>>(false)),
      m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("&Cancel"), this)),
      m_textField(new CWaitTextField(this)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Wait for Server Response"));
  SetTemplateSize(kTemplateWidth, kTemplateHeight);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_bar->setObjectName(QString::number(resources.barId));
  m_bar->setGeometry(units.Rect(11, 35, 198, 14));
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  m_cancel->setObjectName(QString::number(kDialogCancelId));
  m_cancel->setGeometry(units.Rect(84, 57, 50, 16));
  m_cancel->setDefault(true);
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  m_textField->setObjectName(QString::number(resources.textId));
  m_textField->setGeometry(units.Rect(13, 8, 197, 22));
  m_textField->setFocusPolicy(Qt::NoFocus);
}

CWaitForServerResponseDialog::~CWaitForServerResponseDialog() = default;

bool CWaitForServerResponseDialog::OnInitDialog() {
  const bool result = CNonResizableDialog::OnInitDialog();
  CCoreString text;
  text.LoadString(m_resources.textString);
  m_textField->SetFixedText(true);
  m_textField->SetText(text);
  m_cancel->setEnabled(true);
  // Cancel takes the focus on opening, and the text field was given no focus policy, so keys go to
  // the button.
  m_cancel->setFocus(Qt::OtherFocusReason);
  return result;
}

// The bar moves forward only: after 60, a 40 is ignored. Unlike the progress indicator's version,
// 0 does not start it over.
void CWaitForServerResponseDialog::SetPercent(int percent) {
  if (percent > m_shownPercent) {
    m_shownPercent = percent;
    m_bar->setValue(percent);
  }
}

void CWaitForServerResponseDialog::OnCancel() { m_cancelFlag->store(true); }

void CWaitForServerResponseDialog::closeEvent(QCloseEvent* event) {
  OnCancel();
  // Refuses the close, so the box remains until the code waiting for the response takes it down.
  event->ignore();
}
