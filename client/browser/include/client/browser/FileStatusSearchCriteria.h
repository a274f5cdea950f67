#pragma once
// The matching of the file status search: the criteria the dialog takes as
// a snapshot when Search is pressed, the test of one file against them,
// and the rules that keep the Checked Out box and its two sub-boxes
// consistent. The search's request thread calls MatchesCriteria on the
// loaded file entities; the dialog's GUI thread applies the check rules.
//
// Thread safety: MatchesCriteria on the request thread that owns the data
// layer (it may read versions); the rest is plain data.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"

class CFileEntity;

struct CFileStatusSearchCriteria {
  // The file pattern ("*.*" at opening).
  CCoreString pattern = "*.*";
  bool checkedOut = true;
  bool edited = true;
  bool notEdited = true;
  bool notCheckedOut = false;
  bool renegade = false;
  bool stale = false;
  bool missing = false;
  bool fileDate = false;
  // File Date reads the creation time when set, else the current version's
  // check-in time.
  bool dateAdded = false;
  QVFileTime limit = 0;
  // The user filter's user; -1 for "All Users" or none.
  int64_t userId = -1;

  [[nodiscard]] bool HasStatusCriterion() const {
    return checkedOut || notCheckedOut || edited || notEdited || renegade || stale || missing || fileDate;
  }
};

// Whether file matches: the name first, then each status criterion in
// order, the last that applies deciding (no criterion: the name alone).
// File Date with a date not earlier than the limit matches when the user
// test of the chosen date holds, and, with Checked Out, only a file
// checked out by the chosen user. now stands in for a file without a
// current version. False for null or a deleted file.
[[nodiscard]] bool MatchesCriteria(CFileEntity* file, const CFileStatusSearchCriteria& criteria, QVFileTime now);

// The three boxes of the checked-out criterion.
struct CCheckedOutBoxes {
  bool checkedOut = true;
  bool edited = true;
  bool notEdited = true;
  // Edited and Not Edited can be changed only while Checked Out is checked.
  [[nodiscard]] bool SubBoxesEnabled() const { return checkedOut; }
};

enum class ECheckedOutBox { kCheckedOut, kEdited, kNotEdited };

// The boxes after a click on box (boxes hold the state the click left):
// Checked Out checks or clears both sub-boxes with it; clearing one
// sub-box checks the other, so that one of them stays checked.
void ApplyCheckRules(CCheckedOutBoxes& boxes, ECheckedOutBox clicked);
