#include "client/textcompare/FileComparisonViewTwoWay.h"

CFileComparisonViewTwoWay::CFileComparisonViewTwoWay(QWidget* parent) : CFileComparisonViewBase(parent, 4048) {
  m_nPaneCount = 2;
}
