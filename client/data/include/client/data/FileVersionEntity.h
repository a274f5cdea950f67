#pragma once
// CFileVersionEntity: one stored version of a file: its metadata as the data
// server reports it, and how its content travels. On check-in the local
// file is read, classified and encoded (CVersionContentCodec) into the
// block the data server stores unchanged; on retrieval the block comes from
// the file version cache or the server and is checked and decoded. The
// comparison views and the working-folder operations get content here.
// The file's version list owns it.
//
// Version record (92 bytes, then the user name and the comment as texts):
//   offset  size  field
//   8       8     version id (the entity's id)
//   20      8     creator id
//   28      4     int32 content index
//   32      4     int32 content kind (0 text, 1 text with a mark, 2 binary)
//   36      8     FILETIME check-in time
//   44      8     FILETIME local creation time
//   52      8     FILETIME local last-access time
//   60      8     FILETIME local last-write time
//   68      4     uint32 CRC-32 of the plain content
//   72      4     int32 plain size
//   76      4     int32 stored size
//   88      4     int32 version number
// Bytes 0-7, 16-19, 24-27 and 80-87 are not read.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CCacheMemoryManager;
class CCoreImage;
class CClientReplyReader;
class CClientRequestWindow;
class CDataManager;
class CFileEntity;
class CFileInterface;
class CTextFileManager;

// Plain content in a block of a data manager's memory cache, given back to
// it when this object goes or is reset. Must not outlive its data manager.
class CVersionContent {
 public:
  CVersionContent() = default;
  ~CVersionContent() { Reset(); }
  CVersionContent(CVersionContent&& other) noexcept;
  CVersionContent& operator=(CVersionContent&& other) noexcept;
  CVersionContent(const CVersionContent&) = delete;
  CVersionContent& operator=(const CVersionContent&) = delete;

  // Null for empty content.
  [[nodiscard]] const uint8_t* GetBytes() const { return m_block; }
  [[nodiscard]] int64_t GetSize() const { return m_size; }
  // Gives the block back; empty afterwards.
  void Reset();

 private:
  friend class CFileVersionEntity;
  CCacheMemoryManager* m_cache = nullptr;
  uint8_t* m_block = nullptr;
  int64_t m_size = 0;
};

class CFileVersionEntity : public CCoreDBEntityBase {
 public:
  static constexpr int64_t kRecordSize = 92;

  // The four times now; every other field as declared.
  CFileVersionEntity();
  ~CFileVersionEntity() override;

  // Copies the file link, content index, comment, CRC-32, plain and stored
  // size, content kind, check-in time and the three local times; not the
  // id, version number, creator or user name.
  virtual void CopyFrom(const CFileVersionEntity& other);

  // Fills the fields of the record table from the record at offset of
  // reader. False, nothing changed, when the 92 bytes do not fit.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset);

  void SetUserName(const CCoreString& text) { userName = text; }
  // Content kind below 2.
  [[nodiscard]] bool IsText() const { return contentKind < 2; }

  // The data manager of the file's project; null without file or project.
  [[nodiscard]] CDataManager* GetDataManager() const;
  // The kind becomes that of the data (ClassifyBufferText); false, kind
  // unchanged, for no data.
  bool SetContentKindFromData(const uint8_t* data, int64_t length);

  // Reads the file at path and makes the block a check-in sends: sets the
  // CRC-32 and the content kind from the bytes; *plainSizeOut and *storedSizeOut
  // get the sizes, *stored the block (empty for an empty file). False, the
  // outputs 0 and empty, for an empty path, no file, project or data
  // manager, a file that cannot be read whole, one of 2^31 bytes or more,
  // or when the coder fails. REQUIRES: the outputs are not null.
  [[nodiscard]] bool PrepareContent(const CCoreString& path, int32_t* plainSizeOut, std::vector<uint8_t>* stored,
                                    int32_t* storedSizeOut);
  // The plain content into *out (from the file version cache, else the
  // server, whose block then goes into the cache). A block that fails its
  // checks is dropped from the cache and fetched once more from the server.
  // True with empty content for a plain size of 0. False, *out empty, with
  // no file, project or data manager, a content index of -1, a negative
  // plain or stored size, a stored size above the frame limit, or a block
  // that fails its length, decryption, expansion or CRC-32.
  // REQUIRES: out is not null.
  [[nodiscard]] bool GetContent(CVersionContent* out);
  // Writes the content to path by way of a temporary file in the same
  // folder (mode 0666 less the umask) that takes the version's times and
  // then replaces path. On failure path is as it was and no temporary file
  // stays. A version without content (CRC-32 -1) that cannot be fetched is
  // written as an empty file.
  [[nodiscard]] bool WriteContentToFile(const CCoreString& path);
  // WriteContentToFile through window: the block is asked for now (from
  // the cache, else by a request in the window) and path written when its
  // turn comes among the window's handlers; done gets the result. Nothing
  // is written and done is not called when *stop is true by then.
  // REQUIRES: the version, stop and the window's client outlive the
  // window's handling.
  void WriteContentToFileInWindow(CClientRequestWindow& window, const CCoreString& path, const bool* stop,
                                  std::function<void(bool)> done);
  // Sets the last-access and last-write times of the file at path (or of the
  // open file) to the version's; the creation time cannot be set here.
  [[nodiscard]] bool SetTimesOnFile(const CCoreString& path) const;
  [[nodiscard]] bool SetTimesOnOpenFile(CFileInterface& file) const;

 private:
  // The checks of GetContent before anything is allocated: false when no
  // block can be had; *empty for a plain size of 0.
  [[nodiscard]] bool CanHaveContent(bool* empty) const;
  // Decodes a stored block of length bytes into *out; false, *out empty,
  // when it fails its checks. DecodeInPlace deciphers storedBlock in place
  // (garbage afterwards); DecodeBlock leaves block alone.
  [[nodiscard]] bool DecodeInPlace(uint8_t* storedBlock, int32_t length, CVersionContent* out);
  [[nodiscard]] bool DecodeBlock(const uint8_t* block, int32_t length, CVersionContent* out);
  // The temporary-file write of WriteContentToFile, content had (null when
  // it could not be).
  [[nodiscard]] bool WriteHadContentToFile(const CCoreString& path, CVersionContent* content);

 public:
  // Hands the content to manager's Parse; the manager keeps copies of its
  // lines, and a buffer it borrowed is detached before the block goes back
  // (one it copied, as CReadOnlyTextFileManager does, stays). *code: 4
  // when no content could be had, else the parse's code (0 for empty
  // content, which the manager never sees). True for empty content and for
  // codes 0 and 3. REQUIRES: code is not null.
  [[nodiscard]] bool ReadContent(CTextFileManager& manager, int32_t* code);
  // ReadContent with a manager of its own; after code 0 the result is
  // whether the parsed text has lines.
  [[nodiscard]] bool CheckTextContent(int32_t* code);

  // --- images (the content tried as PNG, BMP, icon, JPEG) -----------------------------
  // The content decoded into image; false for empty content, content that
  // cannot be had or is no image it can decode.
  [[nodiscard]] bool LoadImage(CCoreImage& image);
  // False for empty content or content that cannot be had.
  [[nodiscard]] bool IsImage();
  // 1 PNG, 0 BMP, 2 JPEG, 3 icon; 0 also when none fits or for empty content.
  [[nodiscard]] int32_t GetImageFormat();

  CFileEntity* file = nullptr;
  // The entry of the stored content in its project's version data file; -1
  // means no stored content.
  int32_t contentIndex = -1;
  CCoreString comment;
  QVFileTime checkInTime = 0;
  QVFileTime localCreationTime = 0;
  QVFileTime localLastAccessTime = 0;
  QVFileTime localLastWriteTime = 0;
  uint32_t crc = 0xFFFFFFFFu;
  int32_t plainSize = 0;
  int32_t storedSize = 0;
  int32_t versionNumber = 0;
  int32_t contentKind = 0;
  int64_t creatorId = -1;
  CCoreString userName;
};
