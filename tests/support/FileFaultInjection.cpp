/*
 * Puts scopes, a flush counter and two test loops on top of PlatformFileFaults, which holds all
 * the state; the scope and counter objects have no members of their own. RunFileFaultLoop raises n
 * until a one-off fault is still armed after the operation, while RunByteBudgetLoop simply tries
 * every budget up to its bound. Both loops disarm before they call check and before the next
 * setup, so only the operation itself runs under a fault.
 */
#include "support/FileFaultInjection.h"

#include "platform/FileFaults.h"

namespace {

void Arm(FileFaultKind kind, uint32_t n, bool persistent) {
  switch (kind) {
    case FileFaultKind::kWrite:
      PlatformFileFaults::FailWrite(n, persistent);
      break;
    case FileFaultKind::kFlush:
      PlatformFileFaults::FailFlush(n, persistent);
      break;
    case FileFaultKind::kRename:
      PlatformFileFaults::FailRename(n, persistent);
      break;
  }
}

}  // namespace

const char* FileFaultKindName(FileFaultKind kind) {
  switch (kind) {
    case FileFaultKind::kWrite:
      return "write";
    case FileFaultKind::kFlush:
      return "flush";
    case FileFaultKind::kRename:
      return "rename";
  }
  return "?";
}

CFileFaultScope::CFileFaultScope() { PlatformFileFaults::Clear(); }

CFileFaultScope::~CFileFaultScope() { PlatformFileFaults::Clear(); }

void CFileFaultScope::Fail(FileFaultKind kind, uint32_t n, FileFaultPersistence persistence) {
  Arm(kind, n, persistence == FileFaultPersistence::kFromThenOn);
}

void CFileFaultScope::StopAfterBytes(uint64_t n) { PlatformFileFaults::StopAfterBytes(n); }

void CFileFaultScope::Clear() { PlatformFileFaults::Clear(); }

bool CFileFaultScope::IsArmed() const { return PlatformFileFaults::IsArmed(); }

CFileFlushCounter::CFileFlushCounter() { PlatformFileFaults::CountFlushes(true); }

CFileFlushCounter::~CFileFlushCounter() { PlatformFileFaults::CountFlushes(false); }

void CFileFlushCounter::Restart() { PlatformFileFaults::CountFlushes(true); }

std::vector<std::string> CFileFlushCounter::FileNames() const {
  std::vector<std::string> names = PlatformFileFaults::GetCountedFlushes();
  for (std::string& name : names) {
    const size_t slash = name.rfind('/');
    // "a/b/log" has its last slash at 3 and becomes "log"; a name without a slash stays whole.
    if (slash != std::string::npos) {
      name.erase(0, slash + 1);
    }
  }
  return names;
}

size_t CFileFlushCounter::Count() const { return PlatformFileFaults::GetCountedFlushes().size(); }

std::string FileFaultRun::Describe() const {
  std::string text = FileFaultKindName(kind);
  text += " " + std::to_string(n);
  text += persistence == FileFaultPersistence::kOnce ? " once" : " from then on";
  text += hit ? " (hit)" : " (not reached)";
  return text;
}

FileFaultLoopResult RunFileFaultLoop(FileFaultKind kind, FileFaultPersistence persistence,
                                     const std::function<void()>& setup, const std::function<void()>& operation,
                                     const std::function<void(const FileFaultRun&)>& check, uint32_t maxRuns) {
  // Its destructor also disarms the hook when a callback leaves the loop by an exception.
  CFileFaultScope faults;
  FileFaultLoopResult result;
  // An operation with 3 writes is hit at n = 1, 2 and 3 and missed at 4: faultedRuns is 3, and
  // runs is 4 with kOnce or 7 with kFromThenOn.
  for (uint32_t n = 1; n <= maxRuns; ++n) {
    FileFaultRun run;
    run.kind = kind;
    run.n = n;

    // A one-off fault that is still armed afterwards was never reached.
    setup();
    faults.Fail(kind, n, FileFaultPersistence::kOnce);
    operation();
    // Must be read before Clear, which disarms an unreached fault too and would make every run
    // look hit.
    run.hit = !faults.IsArmed();
    faults.Clear();
    ++result.runs;
    check(run);

    if (run.hit && persistence == FileFaultPersistence::kFromThenOn) {
      // The work up to the n-th operation is the same as in the run above,
      // so this fault is reached too.
      setup();
      faults.Fail(kind, n, FileFaultPersistence::kFromThenOn);
      operation();
      faults.Clear();
      ++result.runs;
      // Only the persistence changes; hit stays true from the one-off run and is not measured
      // again.
      run.persistence = FileFaultPersistence::kFromThenOn;
      check(run);
    }

    if (!run.hit) {
      result.finished = true;
      return result;
    }
    ++result.faultedRuns;
  }
  // Reached when every n up to maxRuns was hit. An operation with exactly maxRuns steps ends here
  // too, since its fault-free run would need one more n.
  return result;
}

void RunByteBudgetLoop(uint64_t maxBytes, const std::function<void()>& setup,
                       const std::function<void()>& operation, const std::function<void(uint64_t n)>& check) {
  CFileFaultScope faults;
  // Both ends are included: maxBytes = 2 gives three runs, with budgets 0, 1 and 2.
  for (uint64_t n = 0; n <= maxBytes; ++n) {
    setup();
    faults.StopAfterBytes(n);
    operation();
    faults.Clear();
    check(n);
  }
}
