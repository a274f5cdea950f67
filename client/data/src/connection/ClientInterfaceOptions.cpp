/*
 * Ties the client's options to a fixed section and a default file, whose name also replaces an
 * empty one passed to SetFileName.
 */
#include "client/data/ClientInterfaceOptions.h"

CClientInterfaceOptions::CClientInterfaceOptions() {
  SelectUser(kClientOptionsSection);
  (void)SetFileName(kClientOptionsFileName);
}

CClientInterfaceOptions::~CClientInterfaceOptions() = default;

bool CClientInterfaceOptions::SetFileName(const CCoreString& name) {
  return SetFileNameIn(name.IsEmpty() ? CCoreString(kClientOptionsFileName) : name, true);
}
