/*
 * Keeps one opener pointer for other code; it stays null until set.
 */
#include "client/textcompare/ImageWindowOpener.h"

namespace {

CImageWindowOpener* g_opener = nullptr;

}  // namespace

void SetImageWindowOpener(CImageWindowOpener* opener) { g_opener = opener; }

CImageWindowOpener* GetImageWindowOpener() { return g_opener; }
