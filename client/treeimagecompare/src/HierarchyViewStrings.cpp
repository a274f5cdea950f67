/*
 * Looks up window texts by id and fills their placeholders with ready-made strings.
 */
#include "client/treeimagecompare/HierarchyViewStrings.h"

#include <string>

#include "gui/GuiText.h"

// The built-in table wins; other ids go to the platform's string loader, whose returned length
// bounds the copy.
CCoreString HierarchyViewText(int32_t id) {
  for (const PlatformStringEntry& entry : kHierarchyViewStrings) {
    if (entry.id == id) return CCoreString(entry.text);
  }
  char buffer[1024];
  const size_t length = PlatformLoadString(nullptr, id, buffer, sizeof(buffer));
  return CCoreString(std::string(buffer, length).c_str());
}

QString HierarchyViewQText(int32_t id) { return ToQString(HierarchyViewText(id)); }

// Only %s and %ld are replaced, in order: "%s: %ld" with a and 3 gives "a: 3". Placeholders beyond
// the arguments stay as written.
QString HierarchyViewFormat(int32_t id, std::initializer_list<QString> arguments) {
  const QString text = HierarchyViewQText(id);
  QString result;
  auto next = arguments.begin();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && next != arguments.end()) {
      if (text.mid(i, 2) == QStringLiteral("%s")) {
        result += *next++;
        i += 1;
        continue;
      }
      if (text.mid(i, 3) == QStringLiteral("%ld")) {
        result += *next++;
        i += 2;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}
