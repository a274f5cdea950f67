/*
 * Registers the image prefixes of the GUI and of its administrator part in separate calls; the
 * first also registers the column header menu.
 */
#include "gui/GuiResources.h"

#include <QString>

#include "gui/ColumnViewControl.h"
#include "platform/gui/ResourceImages.h"

void RegisterGuiResources() {
  CResourceImages::RegisterPrefix(QString::fromLatin1(kGuiResourcePrefix));
  CColumnViewControl::RegisterHeaderMenu();
}

void RegisterGuiAdministratorResources() {
  CResourceImages::RegisterPrefix(QString::fromLatin1(kGuiAdministratorResourcePrefix));
}
