/*
 * Holds the client's texts under numeric ids and prints messages to standard output.
 * RegisterCommandLineStrings hands the table to the platform and has to run before
 * LoadCommandLineText can find a text. PrintConsoleMessage stamps a line with the current time
 * through FormatConsoleLine.
 */
#include "commandline/CommandLineStrings.h"

#include <array>
#include <cstdio>

#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "platform/StringTable.h"

namespace {

// The order is alphabetical, so "Error Parameter 10" stands between 1 and 2. Only 2 to 9 are
// consecutive, and the command processor computes their ids from that.
constexpr std::array<PlatformStringEntry, 24> kTexts = {{
    {2000, "This marks the creation of the %s branch"},
    {2001, "Creation of branch %s"},
    {2002, "FileVersionCache"},
    {2003, "Command Processing Failed"},
    {2004, "Error Parameter 1"},
    {2005, "Error Parameter 10"},
    {2006, "Error Parameter 2"},
    {2007, "Error Parameter 3"},
    {2008, "Error Parameter 4"},
    {2009, "Error Parameter 5"},
    {2010, "Error Parameter 6"},
    {2011, "Error Parameter 7"},
    {2012, "Error Parameter 8"},
    {2013, "Error Parameter 9"},
    {2014, "%s << Failed (%s) >>"},
    {2015, "%s completed successfully"},
    {2016, "General Error"},
    {2017, "Invalid Parameter"},
    {2018, "Not Logged In"},
    {2019, "Unknown Command"},
    {2020, "Server Not Reachable"},
    {2021, "No Answer In Time"},
    {2022, "Result Not Known: Check The File's History"},
    {2023, "Database Not Available Now"},
}};

}  // namespace

void RegisterCommandLineStrings() { PlatformRegisterStringTable(nullptr, kTexts); }

CCoreString LoadCommandLineText(int32_t id) {
  CCoreString text;
  text.LoadString(id);
  return text;
}

// Shows local time on a 12-hour clock: hour 0 becomes 12 AM, 12 stays 12 PM and 15 becomes 03 PM.
// If the time cannot be converted, the brackets stay empty and the text is still printed.
std::string FormatConsoleLine(QVFileTime utc, const CCoreString& text) {
  QVFileTime local = 0;
  PlatformSystemTime record;
  char stamp[64] = "";
  if (PlatformUtcToLocalFileTime(utc, &local) && PlatformFileTimeToSystemTime(local, &record)) {
    const unsigned hour12 = record.hour % 12 == 0 ? 12U : static_cast<unsigned>(record.hour % 12);
    std::snprintf(stamp, sizeof(stamp), "%02u/%02u/%04u %02u:%02u:%02u %s", static_cast<unsigned>(record.month),
                  static_cast<unsigned>(record.day), static_cast<unsigned>(record.year), hour12,
                  static_cast<unsigned>(record.minute), static_cast<unsigned>(record.second),
                  record.hour < 12 ? "AM" : "PM");
  }
  return std::string("[") + stamp + "]: " + CoreStringToUtf8(text) + "\r\n";
}

bool PrintConsoleMessage(const CCoreString& text) {
  const std::string line = FormatConsoleLine(GetCurrentUtcFileTime(), text);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed line by line, so redirected output shows progress at once.
  std::fflush(stdout);
  return true;
}
