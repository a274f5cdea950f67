/*
 * Loads the service's options and sorts the outcome into loaded, missing or damaged, with an
 * explanation in *problem for the damaged case alone. Loading and sorting are separate functions,
 * so an outcome can be classified without another load.
 */
#include "dataserver/shell/ServiceOptionsFile.h"

#include "foundation/EncryptedFile.h"
#include "foundation/Options.h"

namespace {

// Errors that mean the same to the reader share a phrase, and values without a case of their own
// fall to the default. A missing file does not get here, as the caller sorts it out first.
const char* DescribeContainerError(EEncryptedFileError error) {
  switch (error) {
    case EEncryptedFileError::kCannotRead:
      return "the file cannot be opened or read";
    case EEncryptedFileError::kKeysRefused:
      return "the installation's key settings are refused";
    case EEncryptedFileError::kNoMemory:
      return "there is no memory to read it";
    case EEncryptedFileError::kTooShort:
    case EEncryptedFileError::kEmptyPayload:
      return "the file is empty or shorter than its header";
    case EEncryptedFileError::kNotBlockMultiple:
    case EEncryptedFileError::kLengthPastEnd:
    case EEncryptedFileError::kNegativeLength:
      return "the file is cut short or its header is damaged";
    case EEncryptedFileError::kTooLarge:
      return "the file is too large";
    case EEncryptedFileError::kVersionTooNew:
      return "the file was written by a newer version";
    case EEncryptedFileError::kDigestMismatch:
      return "the file's contents do not match their checksum";
    default:
      return "the file cannot be read";
  }
}

}  // namespace

EServiceOptionsLoad LoadServiceOptions(COptions& options, std::string* problem) {
  // Load() runs before the body of the called function, so the GetLastError() read there belongs
  // to this load.
  return ClassifyServiceOptionsLoad(options, options.Load(), problem);
}

EServiceOptionsLoad ClassifyServiceOptionsLoad(const COptions& options, EOptionsLoadResult loaded,
                                               std::string* problem) {
  // Cleared first, so kLoaded and kMissing come with an empty text.
  problem->clear();
  switch (loaded) {
    case EOptionsLoadResult::kLoaded:
      return EServiceOptionsLoad::kLoaded;
    case EOptionsLoadResult::kNotReadable:
      // Absence is told apart from damage, so a caller can treat a file that is not there
      // differently from one it cannot use.
      if (options.GetLastError() == EEncryptedFileError::kNotFound) return EServiceOptionsLoad::kMissing;
      *problem = DescribeContainerError(options.GetLastError());
      return EServiceOptionsLoad::kDamaged;
    case EOptionsLoadResult::kWrongFormatVersion:
      *problem = "the options are of another format version";
      return EServiceOptionsLoad::kDamaged;
    // Leaves the switch for the text below it, which also serves a value that matches no case.
    case EOptionsLoadResult::kNothingLoaded:
      break;
  }
  *problem = "a record of the options is damaged, or the file holds none";
  return EServiceOptionsLoad::kDamaged;
}
