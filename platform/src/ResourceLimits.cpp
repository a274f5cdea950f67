/*
 * Raises the soft limit on open files to the minimum as far as the hard limit allows, and reports
 * the soft limit that results.
 */
#include "platform/ResourceLimits.h"

#include <sys/resource.h>

bool PlatformRaiseOpenFileLimit(uint64_t minimum, uint64_t* limit) {
  if (limit != nullptr) {
    *limit = 0;
  }
  struct rlimit current {};
  if (getrlimit(RLIMIT_NOFILE, &current) != 0) {
    return false;
  }
  if (current.rlim_cur == RLIM_INFINITY || current.rlim_cur >= minimum) {
    if (limit != nullptr) {
      *limit = current.rlim_cur == RLIM_INFINITY ? UINT64_MAX : current.rlim_cur;
    }
    return true;
  }
  struct rlimit raised = current;
  // With a hard limit of 4096 and a minimum of 8192 the soft limit goes to 4096 and the function
  // returns false.
  raised.rlim_cur = current.rlim_max == RLIM_INFINITY || current.rlim_max >= minimum ? minimum : current.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    raised = current;
  }
  if (limit != nullptr) {
    *limit = raised.rlim_cur;
  }
  return raised.rlim_cur >= minimum;
}
