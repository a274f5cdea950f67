#pragma once
// CCoreDBOpenFailure: why the database facade refused to open a database:
// the file at fault and the kind of fault, with the offset of a damaged
// record. The stores report a fault where they find it, to their owner
// (CCoreDBIndexOwner::OnOpenFailure); the facade keeps the first one of an
// open and hands it out (CCoreDBDataManager::GetLastOpenFailure), so that
// the data server can say in its event why a database did not open.
//
// Thread safety: plain values and pure functions.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/FileInterface.h"

// The kind of fault that kept a database from opening.
enum class CoreDBOpenFault {
  kNone,                  // nothing kept it from opening
  kMissing,               // the file does not exist (and could not be made anew)
  kDamagedHeader,         // the file's header fails its checks
  kDamagedRecord,         // a record fails its checks, or the file ends inside
                          // the records its header counts; offset tells where
  kNewerFormat,           // a later version of the program wrote the file
  kHeldByAnotherProcess,  // another opener holds the file
  kUnreadable,            // the file cannot be read or written (rights, I/O)
  kConversionFailed,      // the database is of an older format and could not be converted
};

struct CCoreDBOpenFailure {
  CoreDBOpenFault fault = CoreDBOpenFault::kNone;
  // The file at fault (the repository file for kConversionFailed); empty
  // for kNone.
  CCoreString path;
  // kDamagedRecord: the offset in the file of the damaged or missing
  // record; -1 for every other kind.
  int64_t offset = -1;
};

// A short name of the kind, for logs and test output ("damaged header").
[[nodiscard]] const char* CoreDBOpenFaultName(CoreDBOpenFault fault);

// The failure as one short English sentence naming the file, e.g.
// "The file /db/ProjectIndex.dat has a damaged record at offset 208.";
// for kNone, "The database opened.".
[[nodiscard]] CCoreString FormatCoreDBOpenFailure(const CCoreDBOpenFailure& failure);

// The kind of fault of a file that would not open: kMissing for a file that
// is not there, kHeldByAnotherProcess for one that another opener holds,
// kUnreadable otherwise (kNone for kNone).
[[nodiscard]] CoreDBOpenFault CoreDBOpenFaultFromFileError(FileInterfaceError error);
