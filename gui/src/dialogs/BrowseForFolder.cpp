/*
 * Lets the user pick a folder in Qt's file dialog, limited to directories, with an added label
 * that shows the title and the folder currently highlighted. Browse needs an owner and returns the
 * folder with a trailing slash, or an empty string when there is no owner, no acceptance or no
 * choice. The label's text is mirrored in a member, so it can still be read after the dialog is
 * gone.
 */
#include "gui/BrowseForFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

CBrowseForFolder::CBrowseForFolder() = default;

CBrowseForFolder::~CBrowseForFolder() = default;

// This drops the owner too, so Browse returns empty until one is set again.
void CBrowseForFolder::Reset() {
  m_owner = nullptr;
  m_initialFolder = CCoreString();
  m_chosenFolder = CCoreString();
  m_titleId = 0;
  m_title = CCoreString();
  m_allowNewFolder = false;
  m_statusText = CCoreString();
}

// A positive id takes precedence over the plain title: if its string fails to load the result is
// empty, not m_title.
CCoreString CBrowseForFolder::TitleText() const {
  CCoreString title;
  if (m_titleId > 0 && title.LoadString(m_titleId)) {
    return title;
  }
  return m_titleId > 0 ? CCoreString() : m_title;
}

CCoreString CBrowseForFolder::Browse() {
  m_chosenFolder = CCoreString();
  if (m_owner == nullptr) {
    return CCoreString();
  }
  const QString title = ToQString(TitleText());
  m_statusText = FromQString(title, false);
  QFileDialog dialog(m_owner, title);
  dialog.setObjectName(QStringLiteral("BrowseForFolder"));
  // The button lookup and the grid layout used below exist only in Qt's widget dialog, not in a
  // native one.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!m_allowNewFolder) {
    // ReadOnly blocks creating folders by any route in the dialog; hiding the button merely
    // removes the visible offer.
    dialog.setOption(QFileDialog::ReadOnly, true);
    if (auto* button = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton")); button != nullptr) {
      button->hide();
    }
  }
  auto* status = new QLabel(title, &dialog);
  status->setObjectName(QStringLiteral("status"));
  status->setWordWrap(true);
  // Room for the title, the empty line and the folder from the start, so
  // the dialog's first size holds them.
  status->setMinimumHeight(status->fontMetrics().lineSpacing() * 3 + 4);
  status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid != nullptr) {
    // The label gets a new row below the existing ones, across all columns.
    grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
  }
  // With the label as context object, the connection ends when the dialog destroys the label.
  QObject::connect(&dialog, &QFileDialog::currentChanged, status, [this, status](const QString& path) {
    if (path.isEmpty()) {
      return;
    }
    const QString text = ToQString(TitleText()) + QStringLiteral("\n\n") + path;
    status->setText(text);
    m_statusText = FromQString(text, false);
  });
  if (!m_initialFolder.IsEmpty()) {
    // A trailing slash would make absolutePath() return the folder itself. Cleaned, "/a/b/" is
    // "/a/b", so the dialog opens in "/a" with "b" selected.
    const QString initial = QDir::cleanPath(ToQString(m_initialFolder));
    const QFileInfo info(initial);
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.absoluteFilePath());
  }
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return CCoreString();
  }
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) {
    return CCoreString();
  }
  QString folder = chosen.first();
  // A root folder already ends in a slash and must not get a second one.
  if (!folder.endsWith(QLatin1Char('/'))) {
    folder.append(QLatin1Char('/'));
  }
  m_chosenFolder = FromQString(folder, false);
  return m_chosenFolder;
}
