/*
 * Titles the two-way hierarchy window with the compared project's name and both comparison times,
 * when a project is set.
 */
#include "client/treeimagecompare/ProjectDifferenceHierarchyView.h"

#include "client/data/ProjectEntity.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"

CProjectDifferenceHierarchyView::CProjectDifferenceHierarchyView(QWidget* parent) : CHierarchyViewTwoWay(parent) {}

CProjectDifferenceHierarchyView::~CProjectDifferenceHierarchyView() = default;

void CProjectDifferenceHierarchyView::UpdateTitle() {
  // Runs first, so that whatever the base class sets is replaced below only when there is a
  // project to name.
  CHierarchyViewTwoWay::UpdateTitle();
  if (m_project == nullptr) return;
  setWindowTitle(HierarchyViewFormat(8675, {ToQString(m_project->GetResolvedName()),
                                            ToQString(FormatFileTimeText(m_firstTime, false, false)),
                                            ToQString(FormatFileTimeText(m_secondTime, false, false))}));
}
