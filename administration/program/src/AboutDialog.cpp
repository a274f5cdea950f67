/*
 * Shows the product version, asks the central server whether a newer program exists and lets the
 * administrator fetch it into a chosen folder. OnInitDialog draws the banner and hands the
 * question to the request runner; the answer reaches ShowCheck, which stores it and sets the text
 * and the download button. MayDownload is the one test behind that button, and OnDownloadUpdate
 * asks it again before starting CUpdateDownload. The result comes back through the finished signal
 * to OnDownloaded. InstallAboutCommand ties the dialog to the frame's About command.
 */
#include "administration/program/AboutDialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "administration/program/AdministratorSettings.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "administration/program/UpdateDownload.h"
#include "foundation/VersionInfo.h"
#include "gui/BrowseForFolder.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kDownloadFailedString = 6081;
constexpr int32_t kDownloadedString = 6082;
constexpr int32_t kChooseFolderString = 6083;
constexpr int32_t kUpdateAvailableString = 6255;
constexpr int32_t kLatestString = 6256;
const QColor kUpdateColour(53, 106, 0);
// Shared by the painted band and the child widget laid over it, so that both keep the same height.
constexpr int kBannerHeight = 60;

// The answer of one update check, carried by value from the request to its completion. The default
// result of 1 counts as no update, because ShowCheck accepts 0 alone as success.
struct CUpdateCheck {
  int32_t result = 1;
  uint8_t newer = 0;
  CCoreString name;
  CCoreString second;
};

// The banner: the window colour below a navy band with the program's name.
QImage DrawBanner(const QSize& size, const QColor& window) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A QImage made from a size holds uninitialised pixels, so the whole area is filled before the
  // band covers the top 60 rows.
  image.fill(window);
  QPainter painter(&image);
  QLinearGradient band(0, 0, size.width(), 0);
  band.setColorAt(0, QColor(0x1f, 0x3a, 0x7a));
  band.setColorAt(1, QColor(0x3d, 0x6c, 0xb8));
  painter.fillRect(QRect(0, 0, size.width(), kBannerHeight), band);
  QFont font = painter.font();
  font.setPixelSize(22);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(16, 0, size.width() - 32, kBannerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Quindralvestone Administrator"));
  return image;
}

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CAboutDialog"));
  setWindowTitle(QStringLiteral("About Quindralvestone Administrator"));
  setFixedSize(550, 190);
  // The plain child over the banner's band.
  auto* band = new QWidget(this);
  band->setGeometry(0, 0, 550, kBannerHeight);
  band->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* label = new QLabel(QStringLiteral("Version"), this);
  label->setGeometry(16, 78, 60, 22);
  m_version = new QLineEdit(this);
  m_version->setObjectName(QString::number(kVersionId));
  m_version->setReadOnly(true);
  m_version->setGeometry(80, 78, 160, 22);
  m_update = new CStaticField(this);
  m_update->setObjectName(QString::number(kUpdateTextId));
  m_update->setGeometry(16, 110, 518, 22);
  m_ok = MakeDialogButton(this, "OK", kDialogOkId, QRect(254, 150, 88, 26));
  m_ok->setDefault(true);
  m_download = MakeDialogButton(this, "&Download Update", kDownloadId, QRect(350, 150, 110, 26));
  m_help = MakeDialogButton(this, "&Help", kHelpId, QRect(466, 150, 68, 26));
  // The download stays disabled until ShowCheck has an answer to judge.
  m_download->setEnabled(false);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_download, &QPushButton::clicked, this, [this] { OnDownloadUpdate(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
}

CAboutDialog::~CAboutDialog() = default;

bool CAboutDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  // The banner takes the size fixed in the constructor and the window colour of this moment; later
  // paints reuse the image.
  m_banner = DrawBanner(size(), palette().color(QPalette::Window));
  m_update->SetText(CCoreString());
  m_version->setText(ToQString(CVersionInfo().GetProductVersion()));
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  // Without a frame, a connection or a free runner no check can start. Result 1 then takes the
  // no-update path: the text is filled with the running version and the download stays disabled.
  if (frame == nullptr || !frame->IsConnected() || runner.IsBusy()) {
    ShowCheck(1, 0, CCoreString());
    return true;
  }
  // The request works with the frame and its own result and leaves the widgets alone; the second
  // function puts the answer into the dialog.
  const bool started = runner.Run<CUpdateCheck>(
      this,
      [frame] {
        CUpdateCheck check;
        check.result = frame->GetCommunications().CheckForUpdate(&check.newer, &check.name, &check.second);
        return check;
      },
      [this](CUpdateCheck check) {
        m_secondText = check.second;
        ShowCheck(check.result, check.newer, check.name);
      });
  // A request that did not start brings no answer, so the dialog is settled here with the same
  // values as without a connection.
  if (!started) {
    ShowCheck(1, 0, CCoreString());
  }
  return true;
}

// Turns the answer into the dialog's state. An update counts when the check succeeded and the
// server reported a newer one: result 0 with newer 1 offers the download, while result 1 with
// newer 1 does not.
void CAboutDialog::ShowCheck(int32_t result, uint8_t newer, const CCoreString& name) {
  m_updateName = name;
  m_updateAvailable = result == 0 && newer != 0;
  CCoreString format;
  CCoreString text;
  if (m_updateAvailable) {
    (void)format.LoadString(kUpdateAvailableString);
    CCoreString copy(name);
    (void)text.FormatWithString(format, copy.GetBuffer());
    m_update->SetTextColour(kUpdateColour);
  } else {
    (void)format.LoadString(kLatestString);
    CCoreString version = CVersionInfo().GetProductVersion();
    (void)text.FormatWithString(format, version.GetBuffer());
  }
  m_update->SetText(text);
  // Comes last because MayDownload reads the name and the flag stored at the top of this method.
  m_download->setEnabled(MayDownload());
}

// Requires an available update with a name, a frame, no running transfer, and settings with both a
// host and a public key. The CA file is not required, since an empty one means the system's
// certificates. A true result also guarantees a frame, which OnDownloadUpdate relies on when it
// reads the settings.
bool CAboutDialog::MayDownload() const {
  CMainFrame* frame = GetFrame();
  if (!m_updateAvailable || m_updateName.IsEmpty() || frame == nullptr || IsDownloading()) {
    return false;
  }
  const CAdministratorSettings& settings = frame->GetSettings();
  return !settings.GetUpdateHost().empty() && !settings.GetUpdatePublicKey().empty();
}

// The downloader is made on first use, so a null pointer simply means that nothing has been
// fetched yet.
bool CAboutDialog::IsDownloading() const { return m_downloader != nullptr && m_downloader->IsRunning(); }

void CAboutDialog::OnDownloadUpdate() {
  CMainFrame* frame = GetFrame();
  if (!MayDownload()) {
    return;
  }
  CBrowseForFolder chooser;
  chooser.SetOwner(this);
  chooser.SetTitleId(kChooseFolderString);
  const CCoreString folder = chooser.Browse();
  // No folder chosen ends the command without a message and leaves the buttons as they were.
  if (folder.IsEmpty()) {
    return;
  }
  const CAdministratorSettings& settings = frame->GetSettings();
  const CUpdateSource source{settings.GetUpdateHost(), settings.GetUpdatePublicKey(), settings.GetUpdateCaFile()};
  // One downloader serves all downloads of this dialog. Connecting its signal here, on creation,
  // keeps a second download from reporting twice.
  if (m_downloader == nullptr) {
    m_downloader = std::make_unique<CUpdateDownload>();
    connect(m_downloader.get(), &CUpdateDownload::finished, this,
            [this](bool downloaded, const QString& path) { OnDownloaded(downloaded, path); });
  }
  // A name that is no plain file name, or settings that do not hold, fetch
  // nothing.
  if (!m_downloader->Start(source, ToQString(m_updateName), ToQString(folder))) {
    (void)frame->ShowMessageResource(this, kDownloadFailedString, kMbIconInformation);
    return;
  }
  // The transfer runs on the event loop, so the dialog still receives input meanwhile. The three
  // buttons stay off until OnDownloaded restores them.
  m_ok->setEnabled(false);
  m_download->setEnabled(false);
  m_help->setEnabled(false);
}

// Ends a started download. The buttons are restored before the frame is tested, so they come back
// even when there is no frame to show the message with.
void CAboutDialog::OnDownloaded(bool downloaded, const QString& path) {
  m_ok->setEnabled(true);
  m_help->setEnabled(true);
  m_download->setEnabled(MayDownload());
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) {
    return;
  }
  if (downloaded) {
    (void)ShowServerDialogMessage(frame, this, kDownloadedString, FromQString(path, false), kMbIconInformation);
  } else {
    (void)frame->ShowMessageResource(this, kDownloadFailedString, kMbIconInformation);
  }
}

void CAboutDialog::paintEvent(QPaintEvent* event) {
  CAdminNonResizableDialog::paintEvent(event);
  // The image is null until OnInitDialog has drawn it; a paint before that shows the plain dialog.
  if (!m_banner.isNull()) {
    QPainter painter(this);
    painter.drawImage(rect(), m_banner);
  }
}

// Registers a function that builds a new dialog for each use of the command, so no state of an
// earlier check remains. It holds the frame's address, so the frame must outlive the registration.
// SetFrame precedes RunDialog because OnInitDialog needs the frame for its update check.
void InstallAboutCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandAbout, [owner] {
    CAboutDialog dialog(owner);
    dialog.SetFrame(owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
