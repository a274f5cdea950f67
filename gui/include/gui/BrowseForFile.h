#pragma once
// The open and save choosers of the client: Qt's own (non-native) file
// dialog run through the user prompts so tests script it. Built on the
// stack: set the owner, the initial folder and the default file name, Open
// or Save, read the result and the chosen files.
//
// A filter is a list of pairs, a description and a pattern ("*.txt", or
// several joined by ';'), each ended by a zero byte, the list by a second
// one: "Text files\0*.txt\0All\0*\0\0". The first pair is the active one.
//
// Thread safety: GUI thread only.

#include <QStringList>
#include <string_view>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"

class QWidget;

class CBrowseForFile {
 public:
  CBrowseForFile();
  virtual ~CBrowseForFile();

  // Owner null, every text empty, the chosen files emptied.
  void Reset();
  // Opens existing files. Returns the chosen file, or for several files
  // chosen together their folder, all of them listed in the chosen files.
  // Empty when cancelled or without an owner (then nothing is shown).
  CCoreString Open(std::string_view filter, bool multiSelect);
  // The path to save to, also the chosen file; Qt asks before replacing an
  // existing file when overwritePrompt is set. Empty when cancelled or
  // without an owner.
  CCoreString Save(std::string_view filter, const char* title, bool overwritePrompt);

  // Qt name filters ("Text files (*.txt)") from a filter list; reading
  // stops at its end or at the empty entry, and an odd last entry is
  // dropped.
  [[nodiscard]] static QStringList NameFilters(std::string_view filter);

  void SetOwner(QWidget* owner) { m_owner = owner; }
  void SetInitialFolder(const CCoreString& folder) { m_initialFolder = folder; }
  void SetDefaultFileName(const CCoreString& name) { m_defaultFileName = name; }
  void SetFileName(CCoreString path) { m_chosenFile = std::move(path); }
  [[nodiscard]] const CCoreString& GetFileName() const { return m_chosenFile; }
  // CCoreString paths.
  [[nodiscard]] CCoreList& GetChosenFiles() { return m_chosenFiles; }

 private:
  bool AddChosenFile(const CCoreString& path);

  QWidget* m_owner = nullptr;
  CCoreString m_initialFolder;
  CCoreString m_defaultFileName;
  CCoreString m_chosenFile;
  CCoreList m_chosenFiles;
};
