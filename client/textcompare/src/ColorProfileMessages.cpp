/*
 * Gives the colour profile dialogs their texts, message boxes and checks for names and extensions
 * already in use. A text is looked up by id, after the string table has been registered, and
 * Format puts the arguments in. Boxes go through the main frame if there is one and through the
 * prompts otherwise. The two checks walk over the manager's profiles and change nothing.
 */
#include "ColorProfileMessages.h"

#include <QString>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/textcompare/ColorProfileStrings.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

void RegisterColorProfileStrings() {
  // A local static is initialised once, so the table is registered on the first call and later
  // calls cost nothing.
  static const bool registered = [] {
    PlatformRegisterStringTable(kColorProfileStringModule, kColorProfileStrings);
    return true;
  }();
  (void)registered;
}

CCoreString ColorProfileText(int32_t id) {
  RegisterColorProfileStrings();
  CCoreString text;
  // An unknown id gives an empty text, not an error.
  if (!text.LoadString(id, kColorProfileStringModule)) {
    return CCoreString();
  }
  return text;
}

namespace {

bool EqualNoCase(const CCoreString& a, const CCoreString& b) {
  CCoreString left = a;
  CCoreString right = b;
  return left.CompareNoCase(right) == 0;
}

// Takes the list by value because TakeNextListItem eats it up item by item. Empty items are
// dropped, so two lists cannot clash on them.
std::vector<CCoreString> ListItems(CCoreString list) {
  std::vector<CCoreString> items;
  while (!list.IsEmpty()) {
    CCoreString item = TakeNextListItem(list);
    if (!item.IsEmpty()) {
      items.push_back(item);
    }
  }
  return items;
}

}  // namespace

namespace color_profile_ui {

bool NameUsed(const CFileColorProfileManager& manager, const CCoreString& name, const CFileColorProfileEntry* except) {
  for (int32_t index = 0; index < manager.GetProfileCount(); ++index) {
    const CFileColorProfileEntry* other = manager.GetProfile(index);
    // except is the profile being edited, which may keep its own name; null excepts none.
    if (other != except && EqualNoCase(other->GetName(), name)) {
      return true;
    }
  }
  return false;
}

bool ExtensionsClash(const CFileColorProfileManager& manager, const CCoreString& extensions,
                     const CFileColorProfileEntry* except) {
  const std::vector<CCoreString> entered = ListItems(extensions);
  for (int32_t index = 0; index < manager.GetProfileCount(); ++index) {
    const CFileColorProfileEntry* other = manager.GetProfile(index);
    if (other == except) {
      continue;
    }
    // The lists are compared item by item, as two lists can share one extension without being
    // equal as texts.
    for (const CCoreString& theirs : ListItems(other->GetFilePatterns())) {
      for (const CCoreString& mine : entered) {
        if (EqualNoCase(mine, theirs)) {
          return true;
        }
      }
    }
  }
  return false;
}

int ShowMessage(CMainFrame* frame, QWidget* owner, const CCoreString& text, uint32_t style) {
  if (frame != nullptr) {
    return frame->ShowMessage(owner, text, style);
  }
  if (text.IsEmpty()) {
    return 0;
  }
  return GuiEnvironment().Prompts().ShowMessageBox(owner, ToQString(text), ToQString(ClientText(8629)), style);
}

bool AskYesNo(CMainFrame* frame, QWidget* owner, const CCoreString& text) {
  return ShowMessage(frame, owner, text, kMbYesNo | kMbIconError | kMbDefButton2) == kIdYes;
}

void ShowError(CMainFrame* frame, QWidget* owner, const CCoreString& text) {
  (void)ShowMessage(frame, owner, text, kMbOk | kMbIconError);
}

CCoreString Format(int32_t id, const CCoreString& first, const CCoreString& second) {
  // Replaced here rather than through printf so that a '%' in a name stays
  // as it is.
  QString text = ToQString(ColorProfileText(id));
  const QString arguments[] = {ToQString(first), ToQString(second)};
  int from = 0;
  for (const QString& argument : arguments) {
    const int at = text.indexOf(QStringLiteral("%s"), from);
    if (at < 0) {
      break;
    }
    text.replace(at, 2, argument);
    // The search goes on behind the inserted argument, so a "%s" inside it is not filled. "%s to
    // %s" with "a%s" and "b": the first insert gives "a%s to %s" and from 3, the next match is at
    // 7, and the result is "a%s to b".
    from = at + static_cast<int>(argument.size());
  }
  return FromQString(text, false);
}

void ShowHelp(CMainFrame* frame, int32_t topic) {
  if (frame != nullptr) {
    (void)frame->ShowHelpTopic(topic);
  }
}

}  // namespace color_profile_ui
