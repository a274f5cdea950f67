#pragma once
// CFileHistory: the events in the life of one file that the history view
// shows: the labels of its project set after the file was created, then its
// versions (CFileEntity::FillHistory adds them). The history owns its
// elements; the labels and versions they point to belong to their project
// and file and must outlive the history.
//
// Thread safety: belongs to the thread that uses the data manager.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CFileVersionEntity;
class CLabelEntity;

inline constexpr int32_t kFileHistoryKindLabel = 0;
inline constexpr int32_t kFileHistoryKindVersion = 1;

// The base element: the current time and no user.
class CFileHistoryElement {
 public:
  CFileHistoryElement() = default;
  virtual ~CFileHistoryElement();

  [[nodiscard]] virtual QVFileTime GetTime() const;
  [[nodiscard]] virtual CCoreString GetUserName() const;

  int32_t kind = kFileHistoryKindLabel;
  // Not owned.
  void* entity = nullptr;
};

// A label: its time, and the display name of its creator.
class CFileHistoryElementLabel : public CFileHistoryElement {
 public:
  CFileHistoryElementLabel() { kind = kFileHistoryKindLabel; }
  ~CFileHistoryElementLabel() override;

  [[nodiscard]] QVFileTime GetTime() const override;
  [[nodiscard]] CCoreString GetUserName() const override;
  [[nodiscard]] CLabelEntity* GetLabel() const { return static_cast<CLabelEntity*>(entity); }
};

// A version: its check-in time, and the display name of who checked it in.
class CFileHistoryElementFileVersion : public CFileHistoryElement {
 public:
  CFileHistoryElementFileVersion() { kind = kFileHistoryKindVersion; }
  ~CFileHistoryElementFileVersion() override;

  [[nodiscard]] QVFileTime GetTime() const override;
  [[nodiscard]] CCoreString GetUserName() const override;
  [[nodiscard]] CFileVersionEntity* GetVersion() const { return static_cast<CFileVersionEntity*>(entity); }
};

class CFileHistory {
 public:
  CFileHistory() = default;
  // Clear.
  virtual ~CFileHistory();

  CFileHistory(const CFileHistory&) = delete;
  CFileHistory& operator=(const CFileHistory&) = delete;

  // Appends element; false for null.
  bool AddElement(std::unique_ptr<CFileHistoryElement> element);
  // Insertion order; null at the end.
  [[nodiscard]] CFileHistoryElement* GetFirstElement();
  [[nodiscard]] CFileHistoryElement* GetNextElement();
  void EndIteration();
  [[nodiscard]] int32_t GetCount() const { return static_cast<int32_t>(m_elements.size()); }
  // Frees every element, never what they point to.
  void Clear();

 private:
  std::vector<std::unique_ptr<CFileHistoryElement>> m_elements;
  size_t m_cursor = 0;
};
