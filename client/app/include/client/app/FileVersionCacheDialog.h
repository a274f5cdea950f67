#pragma once
// "File Version Cache Options" (dialog 4060, command 6108): the data
// manager's local cache of file versions: whether it is active, its
// maximum size and its folder, with its statistics. One "MB" is 1,024,000
// bytes. A folder typed or chosen is applied at once (the cache closed,
// moved and opened again, its statistics shown); Cancel puts the cache back
// on the folder and active state it had when the dialog opened. OK stores
// options 75 and 74 and the maximum size (the control file keeps it); a
// folder that is missing, or is the user data, common data or program
// folder (or a link to one), shows 8266 and keeps the dialog open. Clear
// asks 8172 first. The cache works on local files only, on the GUI thread.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <optional>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CFileVersionCacheManager;
class CGroupBox;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CFileVersionCacheDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4060;
  static constexpr int kActiveId = 3272;
  static constexpr int kBrowseId = 3273;
  static constexpr int kConfigurationGroupId = 3274;
  static constexpr int kClearId = 3275;
  static constexpr int kCurrentSizeId = 3276;
  static constexpr int kHitPercentageId = 3277;
  static constexpr int kMaximumSizeId = 3278;
  static constexpr int kMissPercentageId = 3279;
  static constexpr int kHitsId = 3280;
  static constexpr int kMissesId = 3281;
  static constexpr int kOverflowsId = 3282;
  static constexpr int kFolderId = 3283;
  static constexpr int kStatisticsGroupId = 3284;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1062;
  static constexpr int32_t kStringChooserTitle = 8352;
  static constexpr int32_t kStringClearQuestion = 8172;
  static constexpr int32_t kStringUnusableFolder = 8266;
  static constexpr int64_t kBytesPerMegabyte = 1024000;

  // No parent window: the frame is its owner frame.
  CFileVersionCacheDialog();
  ~CFileVersionCacheDialog() override;

  // The digits of text as a count of megabytes in bytes: 0 for no digits,
  // empty when the byte count would pass 2^63 - 1.
  [[nodiscard]] static std::optional<int64_t> MegabytesToBytes(const QString& digits);
  // bytes / 1,024,000, 1 for a positive size below one "MB".
  [[nodiscard]] static int64_t BytesToMegabytes(int64_t bytes);
  // An existing folder that is none of the user data, common data and
  // program folders, compared after resolving links.
  [[nodiscard]] static bool IsValidCacheFolder(const CCoreString& folder);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnClear();
  void OnBrowse();
  void UpdateControls();

  [[nodiscard]] QCheckBox* ActiveBox() const { return m_active; }
  [[nodiscard]] QLineEdit* MaximumSizeEdit() const { return m_maximumSize; }
  [[nodiscard]] QLineEdit* FolderEdit() const { return m_folder; }
  [[nodiscard]] QLineEdit* CurrentSizeField() const { return m_currentSize; }
  [[nodiscard]] QLineEdit* HitsField() const { return m_hits; }
  [[nodiscard]] QLineEdit* MissesField() const { return m_misses; }
  [[nodiscard]] QLineEdit* OverflowsField() const { return m_overflows; }
  [[nodiscard]] QLineEdit* HitPercentageField() const { return m_hitPercentage; }
  [[nodiscard]] QLineEdit* MissPercentageField() const { return m_missPercentage; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* ClearButton() const { return m_clear; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }

 private:
  [[nodiscard]] CFileVersionCacheManager* Cache() const;
  // The edit's digits (written back when it held anything else).
  [[nodiscard]] std::optional<int64_t> ReadMaximumSize();
  [[nodiscard]] CCoreString FolderText() const;
  void ShowMaximumSize();
  void ShowStatistics();
  void ShowClearedStatistics();
  void ApplyTypedFolder();
  void DisableAll();

  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_clear;
  QPushButton* m_help;
  QCheckBox* m_active;
  QPushButton* m_browse;
  CGroupBox* m_configurationGroup;
  CGroupBox* m_statisticsGroup;
  QLineEdit* m_folder;
  QLineEdit* m_maximumSize;
  QLineEdit* m_currentSize;
  QLineEdit* m_hits;
  QLineEdit* m_misses;
  QLineEdit* m_overflows;
  QLineEdit* m_hitPercentage;
  QLineEdit* m_missPercentage;
  CCoreString m_firstFolder;
  bool m_firstActive = true;
  bool m_initialized = false;
};
