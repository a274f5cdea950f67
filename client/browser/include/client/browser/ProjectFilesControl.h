#pragma once
// CProjectFilesControl: the client area of the projects-and-files pane. It
// holds the main display's project view on the left and its file view on
// the right of a vertical splitter (child 265) that never comes within
// 350 px of either edge, and keeps the splitter's position in option 13 of
// the shared "Client" section (the position twice).
//
// Thread safety: GUI thread only.

#include <QPointer>

#include "client/app/ClientNativeDisplayControl.h"
#include "gui/SplitterWindow.h"

class CBaseView;
class CProjectFilesPanel;

class CProjectFilesControl : public CClientNativeDisplayControl, public CSplitterOwner {
  Q_OBJECT

 public:
  static constexpr int kSplitterId = 265;
  static constexpr int kEdgeDistance = 350;
  static constexpr int kSideProjects = 0;
  static constexpr int kSideFiles = 1;

  CProjectFilesControl();
  ~CProjectFilesControl() override;

  void SetOwnerPane(CProjectFilesPanel* pane) { m_owner = pane; }
  [[nodiscard]] CProjectFilesPanel* GetOwnerPane() const { return m_owner; }
  // A child of the pane, below its toolbar, with the splitter made.
  bool CreateInParent(QWidget* parent, int id) override;
  // Over the pane's display rectangle (below the toolbar).
  bool FitToParent() override;

  // The views placed beside the splitter (the saved position restored
  // first when none is set); false when the control, its pane or a view
  // is missing.
  bool LayOut();
  // Option 13 read (or the middle when it is missing or not above 0) and
  // the position clamped; true when option 13 gave it.
  bool RestorePosition();
  // Option 13 set to the position twice and the options saved; false when
  // there is nothing to save.
  bool SavePosition();

  void OnSplitterMoved(int position, int id) override;

  // The views taken into the control and given back.
  bool AttachViews(CBaseView* projectView, CBaseView* fileView);
  void DetachViews();
  [[nodiscard]] CBaseView* GetProjectView() const { return m_projectView; }
  [[nodiscard]] CBaseView* GetFileView() const { return m_fileView; }

  [[nodiscard]] int GetActiveSide() const { return m_activeSide; }
  void SetActiveSide(int side) { m_activeSide = side; }
  [[nodiscard]] int GetPosition() const { return m_position; }
  [[nodiscard]] int GetMinimum() const { return m_minimum; }
  [[nodiscard]] int GetMaximum() const { return m_maximum; }
  [[nodiscard]] CSplitterWindow& Splitter() { return m_splitter; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The limits of the display rectangle, ordered by the splitter, and the
  // position clamped into them.
  void ApplyLimits();
  [[nodiscard]] CPixelRect LayoutRect() const;

  CProjectFilesPanel* m_owner = nullptr;
  CSplitterWindow m_splitter;
  int m_position = 0;
  int m_minimum = 0;
  int m_maximum = 0;
  int m_lastPosition = -1;
  QPointer<QWidget> m_previousProjectParent;
  QPointer<QWidget> m_previousFileParent;
  QPointer<CBaseView> m_projectView;
  QPointer<CBaseView> m_fileView;
  int m_activeSide = kSideProjects;
};
