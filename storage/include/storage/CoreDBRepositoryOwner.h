#pragma once
// What the data repository file and the text store need from the database
// that owns them, beyond the folder of every index store: the identity and
// the values the repository header stores, and the database's one id
// counter. The database facade derives from it and hands itself to its
// stores (SetOwner); tests give a stand-in. A store whose owner is only a
// CCoreDBIndexOwner writes no header and takes no ids.
//
// Thread safety: used on the database's transaction thread only.

#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/Clock.h"
#include "storage/CoreDBIndexOwner.h"

class CCoreDBRepositoryOwner : public CCoreDBIndexOwner {
 public:
  ~CCoreDBRepositoryOwner() override = default;

  [[nodiscard]] virtual int64_t GetDatabaseId() const = 0;
  // The database's name and description; a database without a name has no
  // header written.
  [[nodiscard]] virtual CCoreString GetDatabaseName() const = 0;
  [[nodiscard]] virtual CCoreString GetDatabaseDescription() const = 0;
  [[nodiscard]] virtual QVFileTime GetCreationTime() const = 0;
  virtual void SetCreationTime(QVFileTime time) = 0;
  // The version controller's counter of version data files.
  [[nodiscard]] virtual int32_t GetNextVersionDataFileNumber() const = 0;
  [[nodiscard]] virtual uint64_t GetFirstSizeTotal() const = 0;
  [[nodiscard]] virtual uint64_t GetSecondSizeTotal() const = 0;

  // The id the database gives to the next entity it creates.
  [[nodiscard]] virtual int64_t GetNextEntityId() const = 0;
  virtual void SetNextEntityId(int64_t id) = 0;
  // Adds 1 to the next entity id and has the repository write its counters
  // to disk at once; true when they reached the file. The counter stays
  // advanced when the write fails, so no id is handed out twice.
  [[nodiscard]] virtual bool AdvanceNextEntityId() = 0;

 protected:
  CCoreDBRepositoryOwner() = default;
  CCoreDBRepositoryOwner(const CCoreDBRepositoryOwner&) = default;
  CCoreDBRepositoryOwner& operator=(const CCoreDBRepositoryOwner&) = default;
};
