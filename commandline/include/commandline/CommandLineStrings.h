#pragma once
// The command-line client's string table (texts 2000 to 2023) and its
// result lines. The program registers the table at start
// (RegisterCommandLineStrings); everything else reads the texts with
// CCoreString::LoadString.
//
// Thread safety: registration before any other thread runs; the rest is
// safe from any thread.

#include <cstdint>
#include <string>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

inline constexpr int32_t kTextBranchCreationComment = 2000;
inline constexpr int32_t kTextBranchCreationLabel = 2001;
inline constexpr int32_t kTextFileVersionCacheFolder = 2002;
inline constexpr int32_t kTextCommandProcessingFailed = 2003;
inline constexpr int32_t kTextErrorParameter1 = 2004;
inline constexpr int32_t kTextErrorParameter10 = 2005;
// "Error Parameter 2" to "Error Parameter 9" are 2006 to 2013.
inline constexpr int32_t kTextErrorParameter2 = 2006;
inline constexpr int32_t kTextFailedLine = 2014;
inline constexpr int32_t kTextSucceededLine = 2015;
inline constexpr int32_t kTextGeneralError = 2016;
inline constexpr int32_t kTextInvalidParameter = 2017;
inline constexpr int32_t kTextNotLoggedIn = 2018;
inline constexpr int32_t kTextUnknownCommand = 2019;
// Reasons that say what is known of a request that got no usable answer.
inline constexpr int32_t kTextServerNotReachable = 2020;
inline constexpr int32_t kTextNoAnswerInTime = 2021;
inline constexpr int32_t kTextResultNotKnown = 2022;
inline constexpr int32_t kTextDatabaseNotAvailable = 2023;

// The check-in request, whose failure leaves its result unknown.
inline constexpr int32_t kCheckInFileRequestType = 160;

// Makes texts 2000 to 2023 the running program's string table.
void RegisterCommandLineStrings();

// Text id of the program's table; empty when it is missing.
[[nodiscard]] CCoreString LoadCommandLineText(int32_t id);

// "[" stamp "]: " text "\r\n", the stamp being utc as local time in
// "%m/%d/%Y %I:%M:%S %p", month first whatever the date-order setting.
[[nodiscard]] std::string FormatConsoleLine(QVFileTime utc, const CCoreString& text);

// Writes FormatConsoleLine of the current time and text to standard
// output and flushes it; always true.
bool PrintConsoleMessage(const CCoreString& text);
