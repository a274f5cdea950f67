/*
 * Answers the overwrite question with 0 and records the refusal.
 */
#include "commandline/CommandProcessorEventNotify.h"

void CCommandProcessorEventNotify::OnNotify(int32_t code) {
  if (code == kEventOverwriteWritableFile) {
    answer = 0;
    m_overwriteRefused = true;
  }
}
