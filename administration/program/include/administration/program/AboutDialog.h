#pragma once
// CAboutDialog: "About Quindralvestone Administrator" (command 57664): the
// program's version, and whether the central server knows a newer
// installation. Download Update is enabled only when the server says one
// exists and the installation names both an update host and the update
// signing key (settings update_host and update_public_key); the download
// itself is CUpdateDownload's, run on the event loop with the buttons
// disabled meanwhile.
//
// Thread safety: GUI thread only; the update check runs on the frame's
// request thread.

#include <QImage>
#include <cstdint>
#include <memory>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class CMainFrame;
class CStaticField;
class CUpdateDownload;
class QLineEdit;
class QPushButton;

class CAboutDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3000;
  static constexpr int kVersionId = 2008;
  static constexpr int kUpdateTextId = 2007;
  static constexpr int kDownloadId = 2001;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1058;

  explicit CAboutDialog(QWidget* parent);
  ~CAboutDialog() override;

  bool OnInitDialog() override;
  void OnDownloadUpdate();

  [[nodiscard]] QLineEdit* VersionField() const { return m_version; }
  [[nodiscard]] CStaticField* UpdateField() const { return m_update; }
  [[nodiscard]] QPushButton* DownloadButton() const { return m_download; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] bool IsUpdateAvailable() const { return m_updateAvailable; }
  [[nodiscard]] const CCoreString& GetUpdateName() const { return m_updateName; }
  [[nodiscard]] bool IsDownloading() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowCheck(int32_t result, uint8_t newer, const CCoreString& name);
  [[nodiscard]] bool MayDownload() const;
  void OnDownloaded(bool downloaded, const QString& path);

  QLineEdit* m_version;
  CStaticField* m_update;
  QPushButton* m_ok;
  QPushButton* m_download;
  QPushButton* m_help;
  QImage m_banner;
  std::unique_ptr<CUpdateDownload> m_downloader;
  CCoreString m_updateName;
  CCoreString m_secondText;
  bool m_updateAvailable = false;
};

// Command 57664 of frame opens the About box.
void InstallAboutCommand(CMainFrame& frame);
