#pragma once
// What the long operations over project trees share: raising an event of a
// caller's CEventNotify (which may be null) and reading its status, and
// loading a project for the length of one call. Private to this library.
//
// Thread safety: one operation's thread.

#include <cstdint>

#include "client/data/EventNotify.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"

// True while the receiver has not asked to cancel (always without one).
inline bool Continuing(const CEventNotify* notify) { return notify == nullptr || notify->CanContinue(); }

// Sets the project and the file (or 0) as the items, raises code, and tells
// whether to go on.
inline bool Raise(CEventNotify* notify, int32_t code, CProjectEntity* project, CFileEntity* file) {
  if (notify == nullptr) return true;
  notify->item = project;
  notify->secondItem = reinterpret_cast<intptr_t>(file);
  notify->Notify(code);
  return notify->CanContinue();
}

// Loads a project for the call and unloads it at the end when this call
// loaded it.
class CLoadedForCall {
 public:
  explicit CLoadedForCall(CProjectEntity* project) : m_project(project), m_loadedHere(project->EnsureLoaded()) {}
  ~CLoadedForCall() {
    if (m_loadedHere) m_project->Unload();
  }
  CLoadedForCall(const CLoadedForCall&) = delete;
  CLoadedForCall& operator=(const CLoadedForCall&) = delete;
  // The contents are there: loaded, and not by a failed request.
  [[nodiscard]] bool Usable() const { return m_project->loaded != 0 && m_project->contentsLoadFailed == 0; }

 private:
  CProjectEntity* m_project;
  bool m_loadedHere;
};
