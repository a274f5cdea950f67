/*
 * Answers version lookups from constants compiled in through the build header. Names match without
 * regard to case, and an unknown name, or a build whose version text is empty, gives an empty
 * string.
 */
#include "foundation/VersionInfo.h"

#include "BuildVersion.h"

CVersionInfo::CVersionInfo() : m_loaded(kBuildProductVersion[0] != '\0') {}

CVersionInfo::~CVersionInfo() = default;

CCoreString CVersionInfo::GetStringValue(const CCoreString& valueName) const {
  if (!m_loaded) {
    return CCoreString();
  }
  CCoreString name(valueName);
  if (name.CompareNoCaseText("ProductVersion") == 0 || name.CompareNoCaseText("FileVersion") == 0) {
    return CCoreString(kBuildProductVersion);
  }
  if (name.CompareNoCaseText("ProductName") == 0) {
    return CCoreString(kBuildProductName);
  }
  return CCoreString();
}

CCoreString CVersionInfo::GetProductVersion() const { return GetStringValue("ProductVersion"); }
