/*
 * Paints the about banner and runs the about box that shows one. DrawAboutBanner renders its
 * picture into an image, while the dialog fetches its own by number from the resource images in
 * OnInitDialog, together with the version text. Both are loaded only when there is a main frame;
 * without one the banner image stays null and PaintBanner skips it. On a paint event the base
 * class paints first and the banner goes over it.
 */
#include "client/app/AboutDialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "foundation/VersionInfo.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "gui/ThemePictures.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/ResourceImages.h"

namespace {

constexpr int32_t kStringProductName = 1000;
constexpr int kIconSize = 48;

}  // namespace

QImage DrawAboutBanner() {
  QImage image(kAboutBannerWidth, kAboutBannerHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  QLinearGradient band(0, 0, kAboutBannerWidth, 0);
  band.setColorAt(0, QColor(0x1f, 0x3a, 0x7a));
  band.setColorAt(1, QColor(0x3d, 0x6c, 0xb8));
  // A new QImage holds undefined pixels, so the gradient has to cover the whole image before the
  // icon and the text are drawn.
  painter.fillRect(image.rect(), band);
  // The margin above the icon is also its left margin: a banner 80 high would give (80 - 48) / 2 =
  // 16, and the text would start at 16 + 48 + 12 = 76. A missing icon leaves its place empty and
  // does not move the text.
  const int top = (kAboutBannerHeight - kIconSize) / 2;
  const QImage icon = CThemePictures::RenderIcon(QStringLiteral("help-about"), kIconSize);
  if (!icon.isNull()) {
    painter.drawImage(top, top, icon);
  }
  QFont font = painter.font();
  font.setPixelSize(22);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const int left = top + kIconSize + 12;
  painter.drawText(QRect(left, 0, kAboutBannerWidth - left - 12, kAboutBannerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   ToQString(ClientText(kStringProductName)));
  return image;
}

CAboutDialog::CAboutDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CAboutDialog"));
  setWindowTitle(QStringLiteral("About Quindralvestone Client"));
  SetTemplateSize(366, 145);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* label = new QLabel(QStringLiteral("Version "), this);
  label->setGeometry(units.Rect(10, 52, 30, 8));
  m_version = new CStaticField(this);
  m_version->setObjectName(QString::number(kVersionId));
  m_version->setGeometry(units.Rect(40, 52, 150, 8));
  m_ok = MakeDialogButton(this, "OK", kDialogOkId, units.Rect(253, 124, 50, 14));
  m_ok->setDefault(true);
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(309, 124, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
}

CAboutDialog::~CAboutDialog() = default;

bool CAboutDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  if (GetMainFrame() != nullptr) {
    m_banner = CResourceImages::Bitmap(kAboutBannerPicture);
    (void)CreateBanner();
    m_version->SetText(CVersionInfo().GetProductVersion());
  }
  return started;
}

bool CAboutDialog::CreateBanner() {
  // A second call keeps the existing child instead of stacking another one on it.
  if (m_bannerWindow != nullptr) return false;
  // A plain child: it paints nothing, so the dialog's banner shows through.
  m_bannerWindow = new QWidget(this);
  m_bannerWindow->setObjectName(QString::number(kBannerId));
  m_bannerWindow->setGeometry(0, 0, kAboutBannerWidth, kAboutBannerHeight);
  m_bannerWindow->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_bannerWindow->show();
  return true;
}

// Must run inside a paint event, since Qt lets a QPainter work on a widget only there.
bool CAboutDialog::PaintBanner() {
  if (!isVisible() || m_banner.isNull()) return false;
  QPainter painter(this);
  // Unscaled: the client rectangle only clips it.
  painter.setClipRect(rect());
  painter.drawImage(QPoint(0, 0), m_banner);
  return true;
}

void CAboutDialog::paintEvent(QPaintEvent* event) {
  CClientNonResizableDialog::paintEvent(event);
  (void)PaintBanner();
}
