#pragma once
// CSystemView: the client area of the administrator's main window, where
// the system tree of connection point servers, data servers and databases
// and the not-logged-in panel will show. Until then it is an empty window:
// Regenerate and the panel's rebuild do nothing and no database is known
// to have failed its integrity check.
//
// Thread safety: GUI thread only.

#include <QWidget>

class CMainFrame;

class CSystemView : public QWidget {
  Q_OBJECT

 public:
  CSystemView();
  ~CSystemView() override;

  // Becomes a visible child of frame's central area.
  bool Create(CMainFrame& frame);
  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame; }

  // Rebuilds the tree from the server (the not-logged-in panel when not
  // connected).
  void Regenerate();
  // Empties the tree.
  void Clear();
  void RebuildNotLoggedInPanel();
  // True when the last tree holds a database whose integrity check failed.
  [[nodiscard]] bool HasIntegrityFailure() const;

 private:
  CMainFrame* m_frame = nullptr;
};
