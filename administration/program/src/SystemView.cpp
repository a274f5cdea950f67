#include "administration/program/SystemView.h"

#include "administration/program/MainFrame.h"

CSystemView::CSystemView() { setObjectName(QStringLiteral("59648")); }

CSystemView::~CSystemView() = default;

bool CSystemView::Create(CMainFrame& frame) {
  m_frame = &frame;
  QWidget* central = frame.centralWidget();
  setParent(central != nullptr ? central : &frame);
  if (central != nullptr) {
    setGeometry(central->rect());
  }
  setAutoFillBackground(true);
  show();
  return true;
}

void CSystemView::Regenerate() {}

void CSystemView::Clear() {}

void CSystemView::RebuildNotLoggedInPanel() {}

bool CSystemView::HasIntegrityFailure() const { return false; }
