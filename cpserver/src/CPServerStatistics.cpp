/*
 * Takes the start time from the platform clock at construction.
 */
#include "cpserver/CPServerStatistics.h"

CCPServerStatistics::CCPServerStatistics() : m_startTime(PlatformGetClock().GetSystemFileTime()) {}
