#pragma once
// CAddFileVersionParameters: the arguments and results of one check-in of a
// file version (CCoreDBFileManager::AddFileVersion). The data server's
// check-in handler fills one on its stack from the request and hands it to
// the database facade; the file manager's own version copies fill one from
// the version they copy. The contents stay the caller's: the record only
// points at them until the call returns. The store keeps them exactly as
// given (compressed and enciphered by the client).
//
// Thread safety: none; one record belongs to one call on one thread.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"

class CAddFileVersionParameters {
 public:
  // The three file times and the version time start at the current time.
  CAddFileVersionParameters();
  virtual ~CAddFileVersionParameters();

  CAddFileVersionParameters(const CAddFileVersionParameters&) = default;
  CAddFileVersionParameters& operator=(const CAddFileVersionParameters&) = default;

  // Arguments.
  int64_t projectId = kNoneId;  // selects the version data file
  int64_t fileId = kNoneId;
  int64_t versionId = kNoneId;  // result: the new version's id
  int32_t contentKind = 0;      // the client's classification; below 2 is text
  QVFileTime creationTime = 0;  // the working file's times as the client reports them
  QVFileTime lastAccessTime = 0;
  QVFileTime lastWriteTime = 0;
  uint32_t contentCrc = 0;    // CRC-32 of the plain contents, as the client computed it
  int32_t originalSize = 0;   // bytes before the client compressed and enciphered them
  int32_t storedSize = 0;     // bytes at contents
  CCoreString comment;
  const void* contents = nullptr;  // borrowed; storedSize bytes
  int64_t userId = kNoneId;        // every caller sets it

  // Results.
  QVFileTime versionTime = 0;        // the time stamped on the version
  int32_t contentEntry = -1;         // entry in the version data file; -1 without contents
  int32_t versionNumber = 1;         // the version's number within its file
  int32_t versionDataFileNumber = 0;  // the file holding the contents; -1 when the project has none
};
