/*
 * Runs Qt's file dialog modally to pick files to open or a name to save under, and returns the
 * answer as a string. Open and Save both need an owner set beforehand; they share one helper that
 * applies the starting folder, filters and default name, then hand the dialog to the environment's
 * prompts to run. An empty return means no owner, a dialog that was not accepted, or no selection.
 */
#include "gui/BrowseForFile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The folder is set before the name, so that a bare default name is looked up in that folder and
// the change of folder does not clear the selection.
void PrepareDialog(QFileDialog& dialog, const CCoreString& initialFolder, const CCoreString& defaultName,
                   std::string_view filter) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (!initialFolder.IsEmpty()) {
    dialog.setDirectory(ToQString(initialFolder));
  }
  const QStringList filters = CBrowseForFile::NameFilters(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
  }
  if (!defaultName.IsEmpty()) {
    dialog.selectFile(ToQString(defaultName));
  }
}

}  // namespace

CBrowseForFile::CBrowseForFile() { m_chosenFiles.UseStringValues(); }

CBrowseForFile::~CBrowseForFile() = default;

void CBrowseForFile::Reset() {
  m_owner = nullptr;
  m_initialFolder = CCoreString();
  m_defaultFileName = CCoreString();
  m_chosenFile = CCoreString();
  m_chosenFiles.RemoveAll();
}

bool CBrowseForFile::AddChosenFile(const CCoreString& path) { return m_chosenFiles.AddValueTail(&path); }

// Takes pairs of description and patterns, each ended by a NUL, up to an empty entry or the end of
// the view. "Text\0*.txt;*.log\0" becomes "Text (*.txt *.log)".
QStringList CBrowseForFile::NameFilters(std::string_view filter) {
  std::vector<std::string_view> entries;
  size_t start = 0;
  while (start < filter.size()) {
    const size_t end = filter.find('\0', start);
    const std::string_view entry = filter.substr(start, end == std::string_view::npos ? end : end - start);
    if (entry.empty()) {
      break;
    }
    entries.push_back(entry);
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  QStringList filters;
  // Stepping by two while a partner exists drops a last description that has no patterns.
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    QString patterns = QString::fromUtf8(entries[i + 1].data(), static_cast<qsizetype>(entries[i + 1].size()));
    // Qt separates patterns with blanks; simplified() below then reduces the double blank left by
    // "*.a; *.b" to one.
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString description = QString::fromUtf8(entries[i].data(), static_cast<qsizetype>(entries[i].size()));
    filters.append(QStringLiteral("%1 (%2)").arg(description, patterns.simplified()));
  }
  return filters;
}

// Returns the full path of a single file, but the common folder when several are chosen; the list
// holds full paths in both cases. Choosing /d/a.txt and /d/b.txt returns /d.
CCoreString CBrowseForFile::Open(std::string_view filter, bool multiSelect) {
  // Cleared ahead of the owner test, so a failed or cancelled call leaves no paths from an earlier
  // one.
  m_chosenFiles.RemoveAll();
  if (m_owner == nullptr) {
    return CCoreString();
  }
  QFileDialog dialog(m_owner);
  dialog.setObjectName(QStringLiteral("BrowseForFileOpen"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  PrepareDialog(dialog, m_initialFolder, m_defaultFileName, filter);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return CCoreString();
  }
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) {
    return CCoreString();
  }
  if (!multiSelect || chosen.size() == 1) {
    m_chosenFile = FromQString(chosen.first(), false);
    AddChosenFile(m_chosenFile);
    return m_chosenFile;
  }
  // Several files chosen together lie in one folder, which is the result.
  const QString folder = QFileInfo(chosen.first()).absolutePath();
  for (const QString& path : chosen) {
    AddChosenFile(FromQString(QDir(folder).filePath(QFileInfo(path).fileName()), false));
  }
  return FromQString(folder, false);
}

CCoreString CBrowseForFile::Save(std::string_view filter, const char* title, bool overwritePrompt) {
  if (m_owner == nullptr) {
    return CCoreString();
  }
  QFileDialog dialog(m_owner);
  dialog.setObjectName(QStringLiteral("BrowseForFileSave"));
  if (title != nullptr) {
    dialog.setWindowTitle(QString::fromUtf8(title));
  }
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The Qt option is the negative one: asking for the prompt means switching "don't confirm" off.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
  PrepareDialog(dialog, m_initialFolder, m_defaultFileName, filter);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return CCoreString();
  }
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) {
    return CCoreString();
  }
  m_chosenFile = FromQString(chosen.first(), false);
  return m_chosenFile;
}
