/*
 * Places each label and field pair on a page in rows of fixed size, and turns content kinds, names
 * and file times into the texts the pages show.
 */
#include "PropertyFields.h"

#include <QLabel>

#include "client/app/ClientStrings.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kFieldWidth = 208;
constexpr int kRowHeight = 20;
constexpr int32_t kStringAnsiText = 8348;
constexpr int32_t kStringBinary = 8349;
constexpr int32_t kStringUnicodeText = 8350;
constexpr int32_t kStringDescriptionFailed = 8804;

}  // namespace

CStaticField* AddPropertyField(QWidget* page, const char* label, int id, int top, int left, int labelWidth) {
  auto* text = new QLabel(QString::fromLatin1(label), page);
  // The label starts 2 below the row's top and is 4 lower than the row: at top 40 it covers 42 to
  // 58, centred on its field, which covers 40 to 60.
  text->setGeometry(left, top + 2, labelWidth, kRowHeight - 4);
  auto* field = new CStaticField(page);
  field->setObjectName(QString::number(id));
  field->setGeometry(left + labelWidth, top, kFieldWidth, kRowHeight);
  return field;
}

// Kinds other than 1 and 2, unknown ones included, fall through to the ANSI text.
CCoreString DataTypeText(int32_t kind) {
  if (kind == 1) return ClientText(kStringUnicodeText);
  if (kind == 2) return ClientText(kStringBinary);
  return ClientText(kStringAnsiText);
}

void ShowDescriptionFailed(QWidget* owner, const CCoreString& name) {
  CCoreString format = ClientText(kStringDescriptionFailed);
  CCoreString shown = name;
  CCoreString text;
  (void)text.FormatWithString(format, shown.GetBuffer());
  (void)GuiEnvironment().Prompts().ShowMessageBox(owner, ToQString(text), ToQString(ClientText(kStringMessageCaption)),
                                                  kMbIconError);
}

CCoreString PropertyTimeText(QVFileTime time) { return FormatFileTimeText(time, true, false); }
