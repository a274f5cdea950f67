/*
 * Keeps a file's history as an ordered list of elements, each standing for a label or a version.
 * An element answers for its time and user by looking up its entity, and the user's display name
 * comes from the project's data manager. The list owns its elements and is walked with one cursor
 * kept inside it, so two walks at once disturb each other.
 */
#include "client/data/FileHistory.h"

#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"

namespace {

CCoreString DisplayNameThrough(const CProjectEntity* project, int64_t userId) {
  if (project == nullptr || project->dataManager == nullptr) return CCoreString();
  return project->dataManager->GetUserDisplayName(userId);
}

}  // namespace

CFileHistoryElement::~CFileHistoryElement() = default;

// The base answer is the moment of the call, so two calls can differ; the label and version
// elements replace it with a stored time.
QVFileTime CFileHistoryElement::GetTime() const { return GetCurrentUtcFileTime(); }

CCoreString CFileHistoryElement::GetUserName() const { return CCoreString(); }

CFileHistoryElementLabel::~CFileHistoryElementLabel() = default;

// 0 means the label is not there.
QVFileTime CFileHistoryElementLabel::GetTime() const {
  const CLabelEntity* label = GetLabel();
  return label != nullptr ? label->time : 0;
}

CCoreString CFileHistoryElementLabel::GetUserName() const {
  const CLabelEntity* label = GetLabel();
  return label != nullptr ? DisplayNameThrough(label->project, label->creatorId) : CCoreString();
}

CFileHistoryElementFileVersion::~CFileHistoryElementFileVersion() = default;

QVFileTime CFileHistoryElementFileVersion::GetTime() const {
  const CFileVersionEntity* version = GetVersion();
  return version != nullptr ? version->checkInTime : 0;
}

CCoreString CFileHistoryElementFileVersion::GetUserName() const {
  const CFileVersionEntity* version = GetVersion();
  if (version == nullptr || version->file == nullptr) return CCoreString();
  return DisplayNameThrough(version->file->project, version->creatorId);
}

CFileHistory::~CFileHistory() { Clear(); }

// Takes ownership and keeps the order of adding; nothing is sorted by time.
bool CFileHistory::AddElement(std::unique_ptr<CFileHistoryElement> element) {
  if (element == nullptr) return false;
  m_elements.push_back(std::move(element));
  return true;
}

CFileHistoryElement* CFileHistory::GetFirstElement() {
  m_cursor = 0;
  return GetNextElement();
}

// The cursor moves past the element handed out, and null marks the end. The list still owns the
// element, so the pointer is invalid after Clear.
CFileHistoryElement* CFileHistory::GetNextElement() {
  if (m_cursor >= m_elements.size()) return nullptr;
  return m_elements[m_cursor++].get();
}

void CFileHistory::EndIteration() { m_cursor = 0; }

void CFileHistory::Clear() {
  m_elements.clear();
  m_cursor = 0;
}
