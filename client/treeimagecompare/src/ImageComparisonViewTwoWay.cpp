/*
 * Hands the parent and the number 4085 to the shared view base.
 */
#include "client/treeimagecompare/ImageComparisonViewTwoWay.h"

CImageComparisonViewTwoWay::CImageComparisonViewTwoWay(QWidget* parent) : CImageComparisonViewBase(parent, 4085) {}
