#pragma once
// CPlatformDaemon: turns a server started from a shell into a daemon. The
// process forks twice; the grandchild, in a session of its own, with its
// standard streams on /dev/null and "/" as its working folder, goes on as
// the server, and the starting process waits until the server sends its
// word: ready (the starter ends with 0) or the exit status it ends with
// before it was ready (the starter ends with that). A daemon that ends
// without a word makes the starter end with 1. So a script that starts
// the server learns from the exit status whether it runs. A starter sent
// SIGTERM or SIGINT before the word gives the start up: it kills the
// daemon, waits for its end and then ends by that signal, so a start that
// its caller abandons leaves nothing running.
// Not for programs that must keep their terminal or their process id.
//
// Thread safety: Detach only while no other thread runs; the word may be
// sent from any thread, one at a time.

#include <cstdint>

class CPlatformDaemon {
 public:
  // Not detached: the reports do nothing.
  CPlatformDaemon() = default;
  // Closes the channel to the starter; a starter still waiting ends with 1.
  ~CPlatformDaemon();

  CPlatformDaemon(const CPlatformDaemon&) = delete;
  CPlatformDaemon& operator=(const CPlatformDaemon&) = delete;

  // Makes the calling process a daemon. Returns true in the daemon, with
  // *out holding the channel to the starter. The starting process does not
  // return: it waits for the word and ends (_exit) with what it says.
  // SIGTERM and SIGINT are blocked in it from before the first fork and
  // restored in the daemon.
  // False, in the calling process unchanged, when no channel or first child
  // can be made. Output buffered in the C library is flushed first, so it
  // is written once. REQUIRES: no other thread runs; out is not null and
  // not detached; the paths the daemon uses are absolute.
  [[nodiscard]] static bool Detach(CPlatformDaemon* out);

  [[nodiscard]] bool IsDetached() const { return m_channelFd >= 0; }

  // Tells the starter that the server is ready; it ends with 0. Only the
  // first word counts; later ones do nothing.
  void ReportReady();

  // Tells the starter that the server ends with exitStatus (0 to 255)
  // before it was ready; nothing when a word was sent already.
  void ReportExit(int32_t exitStatus);

 private:
  void SendWord(int32_t exitStatus);

  // The daemon's end of the channel to the starter; -1 once the word is sent.
  int m_channelFd = -1;
};
