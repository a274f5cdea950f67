#include "administration/program/SystemView.h"

#include <QVBoxLayout>

#include "administration/program/MainFrame.h"

CSystemView::CSystemView() { setObjectName(QStringLiteral("59648")); }

CSystemView::~CSystemView() = default;

bool CSystemView::Create(CMainFrame& frame) {
  m_frame = &frame;
  QWidget* central = frame.centralWidget();
  if (central == nullptr) {
    return false;
  }
  // The view fills the client area as the frame is sized.
  auto* layout = central->layout() != nullptr ? central->layout() : new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(this);
  setAutoFillBackground(true);
  show();
  return true;
}

void CSystemView::Regenerate() {}

void CSystemView::Clear() {}

void CSystemView::RebuildNotLoggedInPanel() {}

bool CSystemView::HasIntegrityFailure() const { return false; }
