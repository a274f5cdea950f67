/*
 * Turns the reasons a database file would not open into text, and file errors into those reasons.
 * A file error is first mapped to a fault; the fault then gives either a short name or, with the
 * path and offset of the failure, a whole sentence. The functions share no state and can be called
 * in any order.
 */
#include "storage/CoreDBOpenFailure.h"

#include <string>

const char* CoreDBOpenFaultName(CoreDBOpenFault fault) {
  switch (fault) {
    case CoreDBOpenFault::kNone:
      return "none";
    case CoreDBOpenFault::kMissing:
      return "missing";
    case CoreDBOpenFault::kDamagedHeader:
      return "damaged header";
    case CoreDBOpenFault::kDamagedRecord:
      return "damaged record";
    case CoreDBOpenFault::kNewerFormat:
      return "newer format";
    case CoreDBOpenFault::kHeldByAnotherProcess:
      return "held by another process";
    case CoreDBOpenFault::kUnreadable:
      return "unreadable";
    case CoreDBOpenFault::kConversionFailed:
      return "conversion failed";
  }
  // Reached only by a value that matches no case. With no default label above, a compiler can warn
  // when a new enumerator is left out.
  return "?";
}

CCoreString FormatCoreDBOpenFailure(const CCoreDBOpenFailure& failure) {
  // The path goes into a local string, whose buffer is copied into file, so the const failure is
  // only read.
  CCoreString narrow(failure.path);
  const std::string file = std::string("The file ") + narrow.GetBuffer();
  std::string text;
  switch (failure.fault) {
    case CoreDBOpenFault::kNone:
      text = "The database opened.";
      break;
    case CoreDBOpenFault::kMissing:
      text = file + " is missing.";
      break;
    case CoreDBOpenFault::kDamagedHeader:
      text = file + " has a damaged header.";
      break;
    case CoreDBOpenFault::kDamagedRecord:
      // This is the one fault that uses the offset: path "a.dat" with offset 128 gives "The file
      // a.dat has a damaged record at offset 128."
      text = file + " has a damaged record at offset " + std::to_string(failure.offset) + ".";
      break;
    case CoreDBOpenFault::kNewerFormat:
      text = file + " was written in a newer format.";
      break;
    case CoreDBOpenFault::kHeldByAnotherProcess:
      text = file + " is held by another process.";
      break;
    case CoreDBOpenFault::kUnreadable:
      text = file + " cannot be read.";
      break;
    case CoreDBOpenFault::kConversionFailed:
      text = file + " is of an older format and could not be converted.";
      break;
  }
  return CCoreString(text.c_str());
}

CoreDBOpenFault CoreDBOpenFaultFromFileError(FileInterfaceError error) {
  switch (error) {
    case FileInterfaceError::kNone:
      return CoreDBOpenFault::kNone;
    case FileInterfaceError::kNotFound:
      return CoreDBOpenFault::kMissing;
    case FileInterfaceError::kSharingViolation:
      return CoreDBOpenFault::kHeldByAnotherProcess;
    // These errors have no fault of their own, so they leave the switch and become kUnreadable
    // below, as does a value not listed here.
    case FileInterfaceError::kAccessDenied:
    case FileInterfaceError::kDiskFull:
    case FileInterfaceError::kOther:
      break;
  }
  return CoreDBOpenFault::kUnreadable;
}
