/*
 * Converts the repository when it needs it; false means nothing to convert or a failure, which
 * also closes it.
 */
#include "storage/CoreDBFileManager.h"

#include "storage/CoreDBConversionManager.h"

bool CCoreDBFileManager::ConvertIfNeeded() {
  if (!NeedsRepositoryConversion()) {
    return false;
  }
  CCoreDBConversionManager conversion(this);
  if (!conversion.Convert()) {
    Close();
    return false;
  }
  return true;
}
