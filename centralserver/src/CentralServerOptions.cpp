/*
 * Offers the central server's options as UTF-8 text over string options kept as CCoreString,
 * converting on each read and write, and can empty an option that is a string map. The constructor
 * sets the file path and selects the section.
 */
#include "centralserver/CentralServerOptions.h"

#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/OptionsEntityStringMap.h"

CCentralServerOptions::CCentralServerOptions() {
  SetFilePath(CCoreString());
  SelectUser(CCoreString(kCentralServerOptionsSection));
}

std::string CCentralServerOptions::GetText(int32_t id) const {
  CCoreString text;
  // An option that cannot be read gives the same empty text as one that holds no characters.
  if (!GetString(id, text)) return {};
  return CoreStringToUtf8(text);
}

bool CCentralServerOptions::SetText(int32_t id, const std::string& text) {
  return SetString(id, CoreStringFromUtf8(text));
}

bool CCentralServerOptions::ClearStringMap(int32_t id) {
  auto* map = dynamic_cast<COptionsEntityStringMap*>(FindEntity(id));
  if (map == nullptr) return false;
  const bool removed = map->RemoveAllEntries();
  SetModified();
  return removed;
}
