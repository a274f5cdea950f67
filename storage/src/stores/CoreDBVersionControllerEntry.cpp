/*
 * Joins one version data file to its number and its controller, which supplies the file's path and
 * receives its notices of opening, closing and unflushed writes; before Link sets the controller,
 * there is no path and the notices are dropped.
 */
#include "storage/CoreDBVersionControllerEntry.h"

#include "storage/CoreDBVersionController.h"

CCoreDBVersionControllerEntry::CCoreDBVersionControllerEntry(int32_t fileNumber)
    : m_fileNumber(fileNumber), m_file(nullptr, this) {}

CCoreDBVersionControllerEntry::~CCoreDBVersionControllerEntry() {
  // Closed while m_controller is still set, since Close calls LeaveOpenList, which needs it.
  m_file.Close();
  m_controller = nullptr;
}

void CCoreDBVersionControllerEntry::Link(CCoreDBVersionController* controller, CCoreDBVersionDataOwner* database) {
  m_controller = controller;
  m_file.SetDatabase(database);
}

bool CCoreDBVersionControllerEntry::GetFileName(CCoreString* path) const {
  *path = "";
  return m_controller != nullptr && m_controller->GetVersionDataFileName(m_fileNumber, path);
}

void CCoreDBVersionControllerEntry::MarkOpen() {
  if (m_controller != nullptr) {
    m_controller->MarkOpen(this);
  }
}

void CCoreDBVersionControllerEntry::LeaveOpenList() {
  if (m_controller != nullptr) {
    m_controller->LeaveOpenList(this);
  }
}

void CCoreDBVersionControllerEntry::NoteUnflushedWrites() {
  if (m_controller != nullptr) {
    m_controller->NoteUnflushedFile(m_fileNumber);
  }
}
