#pragma once
// The folder chooser of both programs: Qt's own (non-native) file dialog in
// folder mode, run through the user prompts so tests script it. Built on
// the stack: set the owner, the initial folder and the title (a string
// number or a text), Browse, read the result. Under the list a status line
// shows the title, an empty line and the folder currently selected.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "foundation/CoreString.h"

class QWidget;

class CBrowseForFolder {
 public:
  CBrowseForFolder();
  virtual ~CBrowseForFolder();

  // Owner null, every text empty, title number 0, no new-folder button.
  void Reset();
  // The chosen folder ending in '/', also kept as the chosen folder; empty
  // when cancelled or without an owner (then nothing is shown).
  CCoreString Browse();

  void SetOwner(QWidget* owner) { m_owner = owner; }
  void SetInitialFolder(const CCoreString& folder) { m_initialFolder = folder; }
  // Above 0: the string of that number is the title; else the title text.
  void SetTitleId(int32_t id) { m_titleId = id; }
  void SetTitle(const CCoreString& title) { m_title = title; }
  void SetAllowNewFolder(bool allow) { m_allowNewFolder = allow; }
  [[nodiscard]] const CCoreString& GetChosenFolder() const { return m_chosenFolder; }
  // The text the status line shows.
  [[nodiscard]] const CCoreString& GetStatusText() const { return m_statusText; }

 private:
  [[nodiscard]] CCoreString TitleText() const;

  QWidget* m_owner = nullptr;
  CCoreString m_initialFolder;
  CCoreString m_chosenFolder;
  int32_t m_titleId = 0;
  CCoreString m_title;
  bool m_allowNewFolder = false;
  CCoreString m_statusText;
};
