#pragma once
// What the file and file-version property pages share: their labelled
// read-only fields, the data-type texts and the time texts.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CStaticField;
class QWidget;

// A label at left and the field of control id right of it, at top.
CStaticField* AddPropertyField(QWidget* page, const char* label, int id, int top, int left = 20, int labelWidth = 120);
// "ANSI Text", "Unicode Text" or "Binary" for content kinds 0, 1, 2.
[[nodiscard]] CCoreString DataTypeText(int32_t kind);
// "An error occurred updating the description for '%s'." with name, as
// an error over owner.
void ShowDescriptionFailed(QWidget* owner, const CCoreString& name);
// Local date and time to the minute.
[[nodiscard]] CCoreString PropertyTimeText(QVFileTime time);
