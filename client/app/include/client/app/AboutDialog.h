#pragma once
// "About Quindralvestone Client" (dialog 4000, command 57664): the banner,
// picture 2000, painted unscaled at the top left, and the build's product
// version after "Version ". Without a main frame the field stays empty and
// no banner is shown.
//
// Thread safety: GUI thread only.

#include <QImage>
#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"

class CStaticField;
class QPushButton;

// Picture 2000: a band in the client's colours, the theme's "help-about"
// icon at 48 px at its left and the product name; kAboutBannerWidth by
// kAboutBannerHeight pixels.
inline constexpr int kAboutBannerPicture = 2000;
inline constexpr int kAboutBannerWidth = 550;
inline constexpr int kAboutBannerHeight = 60;
[[nodiscard]] QImage DrawAboutBanner();

class CAboutDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4000;
  static constexpr int kVersionId = 3002;
  static constexpr int kBannerId = 1;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1100;

  explicit CAboutDialog(QWidget* parent = nullptr);
  ~CAboutDialog() override;

  bool OnInitDialog() override;
  // The child the banner is painted under; false when it exists already.
  bool CreateBanner();
  // Only while the dialog is shown with a banner; true when painted.
  bool PaintBanner();

  [[nodiscard]] CStaticField* VersionField() const { return m_version; }
  [[nodiscard]] QWidget* BannerWindow() const { return m_bannerWindow; }
  [[nodiscard]] const QImage& Banner() const { return m_banner; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CStaticField* m_version;
  QImage m_banner;
  QWidget* m_bannerWindow = nullptr;
  QPushButton* m_ok;
  QPushButton* m_help;
};
