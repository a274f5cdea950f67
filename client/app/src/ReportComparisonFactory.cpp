/*
 * Keeps one process-wide factory pointer in an atomic; it starts as null and is not owned here.
 */
#include "client/app/ReportComparisonFactory.h"

#include <atomic>

namespace {

std::atomic<CReportComparisonFactory*> g_factory{nullptr};

}  // namespace

void SetReportComparisonFactory(CReportComparisonFactory* factory) { g_factory.store(factory); }

CReportComparisonFactory* GetReportComparisonFactory() { return g_factory.load(); }
