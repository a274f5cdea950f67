#pragma once
// What the colour profile dialogs share: their message boxes and help go
// through the client's main frame; a dialog without one shows its boxes
// through the prompts with the frame's caption, and has no help.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "foundation/CoreString.h"

class CFileColorProfileEntry;
class CFileColorProfileManager;
class CMainFrame;
class QWidget;

namespace color_profile_ui {

// The button pressed (kIdYes, kIdNo ...); 0 for an empty text.
int ShowMessage(CMainFrame* frame, QWidget* owner, const CCoreString& text, uint32_t style);
// The question asked before a change that cannot be undone: Yes and No, No
// the default, the stop icon. True for Yes.
bool AskYesNo(CMainFrame* frame, QWidget* owner, const CCoreString& text);
// An error box.
void ShowError(CMainFrame* frame, QWidget* owner, const CCoreString& text);
// Text id of the dialogs' table with every %s replaced by the arguments
// in turn.
[[nodiscard]] CCoreString Format(int32_t id, const CCoreString& first, const CCoreString& second = CCoreString());
void ShowHelp(CMainFrame* frame, int32_t topic);

// A profile of manager other than except has name, in any letter case.
[[nodiscard]] bool NameUsed(const CFileColorProfileManager& manager, const CCoreString& name,
                            const CFileColorProfileEntry* except);
// An item of extensions (items split by TakeNextListItem) equals an item of
// a profile other than except, in any letter case.
[[nodiscard]] bool ExtensionsClash(const CFileColorProfileManager& manager, const CCoreString& extensions,
                                   const CFileColorProfileEntry* except);

}  // namespace color_profile_ui
