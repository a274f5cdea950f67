#pragma once
// CCentralServerCPInterfaceFile: stores the registered connection point
// servers of a CCentralServerCPInterfaceManager in
// "QVCentralServerCPData.cfg" (inside the encrypted container,
// CEncryptedFile) and reads them back at start, ids included: an
// administrator names a data server by its connection point server's id,
// which must name the same server after a restart.
//
// Payload, format 3 (written; little-endian; G(t) =
// CVLStringManager::GetStoredSize, W(t) its record span 8 + L * w):
//   offset  size   field
//   0       4      format, int32 = 3
//   4       4      number of records, int32
//   8       4      next id, int32
//   12      ...    records back to back:
//                    +0 int32 id, +4 name, then description, then address
//                    (texts back to back, each W(t) after the previous)
// allocated as 12 + sum(28 + G(name) + G(description) + G(address)); the
// bytes after the last record are zero.
// Format 2 (read): +0 int32 2, +4 count, +8 records of three texts, no ids
// and no next id: the servers are numbered from 0 in file order.
// A stored id that is negative or met twice takes the next id; the next id
// becomes at least the stored one and above the highest id read.
//
// Thread safety: none of its own; the server object loads it at start-up
// and its callers serialise Save.

#include <cstdint>
#include <string>
#include <vector>

#include "centralserver/CentralServerListFile.h"
#include "foundation/EncryptedFile.h"

class CCentralServerCPInterfaceManager;

inline constexpr int32_t kCPServersFileFormatOld = 2;
inline constexpr int32_t kCPServersFileFormat = 3;

class CCentralServerCPInterfaceFile : public CEncryptedFile {
 public:
  CCentralServerCPInterfaceFile() = default;

  // REQUIRES: manager outlives this object's use of it.
  void SetManager(CCentralServerCPInterfaceManager* manager) { m_manager = manager; }
  void SetFilePath(std::string path) { m_path = std::move(path); }
  [[nodiscard]] const std::string& GetFilePath() const { return m_path; }

  // Empties the manager, then reads the file into it. kDamaged leaves the
  // manager empty. Without a path or manager: kMissing.
  [[nodiscard]] ECentralServerListLoad Load();
  // Empties the manager and adds the servers of payload. True when the
  // payload is of format 2 or 3 and was read whole; false leaves the manager
  // empty. Never reads outside the length bytes.
  [[nodiscard]] bool ReadPayload(const uint8_t* payload, int32_t length);
  // The format-3 payload of the manager's servers; false without a manager
  // or when it would exceed an int32.
  [[nodiscard]] bool BuildPayload(std::vector<uint8_t>* payload) const;
  // Writes the manager's servers as format 3; false without a path or a
  // manager, or when the container could not be written (the old file is
  // then whole).
  [[nodiscard]] bool Save();

 private:
  [[nodiscard]] bool ReadRecords(const uint8_t* payload, int32_t length);

  CCentralServerCPInterfaceManager* m_manager = nullptr;
  std::string m_path;
};
