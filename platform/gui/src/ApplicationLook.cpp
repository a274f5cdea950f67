/*
 * Gives the program one fixed look, Qt's Fusion style with colours from CSystemColours and a font
 * from CFontTable, whatever the desktop is set to; BeforeApplication runs before the application
 * object is constructed, Apply after it.
 */
#include "platform/gui/ApplicationLook.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <clocale>

#include "platform/gui/FontTable.h"
#include "platform/gui/SystemColours.h"

// Qt reads this flag while constructing the application, so setting it later would let desktop
// fonts and colours in.
void CApplicationLook::BeforeApplication() { QGuiApplication::setDesktopSettingsAware(false); }

void CApplicationLook::Apply() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QPalette palette = QApplication::style()->standardPalette();
  const QColor face = CSystemColours::Get(kColourButtonFace);
  palette.setColor(QPalette::Window, face);
  palette.setColor(QPalette::Button, face);
  palette.setColor(QPalette::Base, CSystemColours::Get(kColourWindow));
  palette.setColor(QPalette::AlternateBase, face);
  palette.setColor(QPalette::WindowText, CSystemColours::Get(kColourWindowText));
  palette.setColor(QPalette::Text, CSystemColours::Get(kColourWindowText));
  palette.setColor(QPalette::ButtonText, CSystemColours::Get(kColourWindowText));
  palette.setColor(QPalette::Highlight, CSystemColours::Get(kColourHighlight));
  palette.setColor(QPalette::HighlightedText, CSystemColours::Get(kColourHighlightText));
  palette.setColor(QPalette::ToolTipBase, CSystemColours::Get(kColourTipBackground));
  palette.setColor(QPalette::ToolTipText, CSystemColours::Get(kColourTipText));
  // setColor above set every group: a disabled control's text must still
  // look disabled.
  const QColor gray = CSystemColours::Get(kColourGrayText);
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, gray);
  }
  QApplication::setPalette(palette);
  QApplication::setFont(CFontTable::DialogFont());
  // On Unix, constructing the application adopts the user's locale, in which C functions may write
  // 1.5 as 1,5; these calls restore C number and time formats, so they must come after it.
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_TIME, "C");
}
