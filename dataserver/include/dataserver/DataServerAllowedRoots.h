#pragma once
// CDataServerAllowedRoots: the folders inside which administrators may name
// database folders (create, attach, the folder requests, backups and
// restores), and the wire form of a folder that administrators see. The
// server object loads them once at start-up from the data folder; every
// handler that takes a folder from a request resolves it here first and
// refuses the request when it does not resolve.
//
// The roots file "QVDataServer.roots" in the data folder holds one
// absolute folder a line; blank lines and lines whose first non-blank
// character is '#' are ignored, and blanks around a folder are dropped.
//
// Wire form: "<letter>:\<rest>", letter 'a' for the first root, 'b' for
// the second and so on (an upper-case letter is taken as its lower-case
// one); rest is a '\'-separated relative path, empty for the root itself,
// with at most one '\' at its end. The POSIX path is the root followed by
// rest with '\' as '/' and without a trailing separator. Refused: an
// unknown letter; an empty, "." or ".." component; a '/' anywhere in rest
// (it would be a separator here but not a separator on the wire); a wide
// text with a character that narrow text cannot hold; an embedded zero.
// The containment check is made against the file system when the path is
// resolved: whatever the deepest part of the path that exists is (a
// folder, a file or a symbolic link), its canonical form must be the root's
// canonical form or lie below it. The handlers then reach the folder only
// through SplitWirePath and the platform's walks below a root (a change
// made by the walk, or the folder held open by it), so a link swapped in
// after the check cannot lead out either.
//
// Thread safety: Load on one thread while nothing else uses the object;
// afterwards the const operations may run on any thread at once.

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/CoreString.h"

class CDataServerAllowedRoots {
 public:
  static constexpr size_t kMaxRoots = 26;
  // The roots file is a short list; a larger file is refused unread.
  static constexpr size_t kMaxFileBytes = 65536;

  // Reads <dataFolder>QVDataServer.roots (dataFolder with or without its
  // trailing '/'). A missing file, or one without roots, gives the one root
  // <dataFolder>databases/, made when missing (a relative dataFolder is
  // made absolute first). True when the roots are set. False, with the
  // reason in *problem (when problem is not null) and no roots, when the
  // file cannot be read or is larger than kMaxFileBytes, holds more than
  // kMaxRoots roots or a root that is not an absolute path, or the default
  // root cannot be made. Every root kept ends in '/'.
  [[nodiscard]] bool Load(const CCoreString& dataFolder, std::string* problem);

  // Maps a wire path to its POSIX path (above) into *path; true when the
  // path lies inside its root. On false *path is empty.
  // REQUIRES: path is not null.
  [[nodiscard]] bool ResolveWirePath(const CCoreString& wire, CCoreString* path) const;

  // The root (ending in '/') and the components below it of a wire path,
  // for the operations that resolve it inside the root in the same walk
  // that uses it (PlatformCreateFolderBeneath and its siblings): the texts
  // ResolveWirePath refuses are refused, and nothing is looked up. No
  // components: the root itself. On false both are empty.
  // REQUIRES: root and components are not null.
  [[nodiscard]] bool SplitWirePath(const CCoreString& wire, std::string* root,
                                   std::vector<std::string>* components) const;

  // The wire form of a POSIX path inside a root (the first root, in the
  // file's order, that holds it as text; no file-system look-up). Empty
  // when it lies under no root or its part below the root could not be
  // resolved back to itself (an empty, "." or ".." component, a '\').
  [[nodiscard]] CCoreString ToWirePath(const CCoreString& path) const;

  // The roots in wire-letter order, each ending in '/'.
  [[nodiscard]] const std::vector<CCoreString>& GetRoots() const { return m_roots; }

 private:
  std::vector<CCoreString> m_roots;
};
