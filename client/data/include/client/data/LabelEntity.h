#pragma once
// CLabelEntity: one label applied to a project, as the label requests fill
// it (CreateLabel's reply, the project contents). The owning project keeps
// it; the views read it.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>

#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CProjectEntity;

class CLabelEntity : public CCoreDBEntityBase {
 public:
  // Time now; every other field as declared.
  CLabelEntity();
  ~CLabelEntity() override;

  CCoreString name;
  CCoreString comment;
  // As the creator passes it; 3 marks the label named in a branch record.
  int32_t kind = 0;
  QVFileTime time = 0;
  // The deletable flag; only its low byte is read and sent.
  int32_t flag = 1;
  CProjectEntity* project = nullptr;
  int64_t creatorId = -1;
  CCoreString creatorName;
};
