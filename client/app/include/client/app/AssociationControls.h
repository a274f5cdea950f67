#pragma once
// The "Associated Change Set" group that the argument dialogs share (create
// project, delete, the renames): the group box 3158, the button "&Select
// Change Set..." (3160) and the field 3159 that shows the chosen change set or the
// frame's placeholder.
//
// Thread safety: GUI thread only.

#include <QRect>

#include "gui/GroupBox.h"
#include "gui/StaticField.h"

class CChangeSet;
class CMainFrame;
class CProjectEntity;
class QPushButton;
class QWidget;

class CAssociationControls {
 public:
  static constexpr int kGroupId = 3158;
  static constexpr int kFieldId = 3159;
  static constexpr int kSelectId = 3160;

  // Places the three controls in dialog: the group at group, the button
  // and the field at their rectangles inside it.
  void Create(QWidget* dialog, const QRect& group, const QRect& button, const QRect& field);
  // At opening: the group completed, the field not highlighting, the
  // work-item labels and the placeholder written.
  void Prepare(QWidget* dialog, CMainFrame* frame);
  // The button and field disabled, then enabled when project allows
  // associations and they are available. True unless an association is
  // required there and none has been chosen.
  bool Update(CMainFrame* frame, const CProjectEntity* project, bool offered);
  // The frame's choice into the field; the chosen change set is kept.
  void Choose(CMainFrame* frame, QWidget* owner);
  void SetButtonEnabled(bool enabled);

  [[nodiscard]] CChangeSet* GetChangeSet() const { return m_changeSet; }
  // A change set the caller chose already; the field is the caller's.
  void SetChangeSet(CChangeSet* changeSet) { m_changeSet = changeSet; }
  [[nodiscard]] QPushButton* Button() const { return m_button; }
  [[nodiscard]] CStaticField* Field() { return &m_field; }
  [[nodiscard]] CGroupBox* Group() { return &m_group; }

 private:
  CGroupBox m_group;
  CStaticField m_field;
  QPushButton* m_button = nullptr;
  CChangeSet* m_changeSet = nullptr;
};
