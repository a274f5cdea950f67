#pragma once
// CCommandGenerator: turns one command record of a parser into the
// command's entry (CommandEntries.h): the arguments copied into their
// fields by position, defaults filled in, the few conversions done, and
// the checks of IsValid decided. The processor reports what it answers.
//
// Thread safety: no state; the process-wide date-order setting and the
// environment are read.

#include <cstdint>
#include <memory>

#include "commandline/CommandEntries.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CCommandLineParser;

// The variable that holds the log-in password when "login" is given none.
inline constexpr const char* kPasswordVariable = "QV_PASSWORD";

inline constexpr int32_t kGenerateValid = 0;
inline constexpr int32_t kGenerateInvalid = 1;
inline constexpr int32_t kGenerateUnknownCommand = 2;
inline constexpr int32_t kGenerateRefused = 3;

class CCommandGenerator {
 public:
  CCommandGenerator() = default;
  virtual ~CCommandGenerator() = default;

  // The entry of command record index of parser into *out: kGenerateValid
  // (built and valid) or kGenerateInvalid (built, not valid); with the
  // other results *out stays null: kGenerateUnknownCommand for a name
  // that is no command, kGenerateRefused for an index outside the records.
  // REQUIRES: out is not null.
  [[nodiscard]] int32_t Generate(int32_t index, const CCommandLineParser& parser,
                                 std::unique_ptr<CCommandEntryBase>* out) const;
};

// The command id of a lower-case name; 0 for any other name.
[[nodiscard]] int32_t LookupCommandName(const CCoreString& name);

// "d/m/rest" becomes "m/d/rest" when both numbers are at least 1; a text
// without two '/' (or whose numbers are not) gives the empty text.
[[nodiscard]] CCoreString NormaliseMonthDayText(const CCoreString& text);

// Reads text as a local date and time into *utc. False, *utc 0, for an
// empty text, for one without ':' when requireTime is set, and for one
// that does not give a valid local time. REQUIRES: utc is not null.
[[nodiscard]] bool ParseLocalDateTimeText(const CCoreString& text, bool requireTime, QVFileTime* utc);

// The back label's UTC time from a date text as typed. At the date order
// 1 (GetDateOrder, set at log-in) a day-first text is turned month first
// once, except when it holds AM/PM (ParseDateTimeText reads those by the
// date order itself) or begins with a four-digit year. False, *utc 0, when
// it cannot be read. REQUIRES: utc is not null.
[[nodiscard]] bool ReadBackLabelTime(const CCoreString& dateText, QVFileTime* utc);
