#pragma once
// CCoreReadSection: lets threads read structures that a writer replaces as a
// whole, without taking the writer's lock. A writer publishes the new
// structure through an atomic pointer, calls WaitForReaders, and only then
// frees the old one: every read section that could still see the old one
// has ended by then. Readers never wait and write nothing that other threads
// read, so checks that run on every request stay cheap on many threads; the
// data server's rights checks read their users and rights tables this way.
// Use it for data that is read far more often than it changes; a writer
// pays a wait for the slowest reader in the process.
//
// A reader holds a CCoreReadSection for as long as it uses what it loaded.
// Sections nest; the outermost one counts. Loads of published pointers and
// the writer's stores of them are sequentially consistent, which is what
// orders them against the section's start.
//
// Thread safety: safe from any number of threads. REQUIRES (programmer
// errors, not checked): no WaitForReaders inside a read section of the same
// thread, since it would wait for itself; no lock that a section takes is
// held by a thread while it calls WaitForReaders.

#include <cstdint>

class CCoreReadSection {
 public:
  CCoreReadSection();
  ~CCoreReadSection();

  CCoreReadSection(const CCoreReadSection&) = delete;
  CCoreReadSection& operator=(const CCoreReadSection&) = delete;

  // Returns once every read section that had begun when it was called, on
  // any thread, has ended. Sections that begin meanwhile see what was
  // published before the call.
  static void WaitForReaders();

  // True while the calling thread is inside a read section.
  [[nodiscard]] static bool IsInside();

 private:
  // The calling thread's slot; null only when none could be made, and the
  // section then counts in the shared fallback instead.
  void* m_slot;
};
