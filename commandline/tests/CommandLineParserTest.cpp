// The parser of the argument vector and of command-file lines, and the
// comment rule of command files.

#include "commandline/CommandLineParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how argument vectors and command-file lines split into commands with their arguments, and
// where a comment ends a line. CommandsOf copies a parser's records into plain values whose
// defaulted equality compares a whole result at once. ParseLineText strips the comment before it
// parses, so the expectations for file lines cover both steps together.
struct SCommand {
  std::string name;
  std::vector<std::string> arguments;
  bool operator==(const SCommand&) const = default;
};

// The texts are copied out, so the result stays usable after the parser, a local in ParseLineText,
// is destroyed.
std::vector<SCommand> CommandsOf(const CCommandLineParser& parser) {
  std::vector<SCommand> commands;
  for (int32_t i = 0; i < parser.GetCommandCount(); ++i) {
    const CCommandLineParserCommandEntry* record = parser.GetCommand(i);
    SCommand command;
    CCoreString name(record->GetName());
    command.name = name.GetBuffer();
    for (int32_t k = 0; k < record->GetArgumentCount(); ++k) {
      CCoreString argument = record->GetArgument(k);
      command.arguments.emplace_back(argument.GetBuffer());
    }
    commands.push_back(command);
  }
  return commands;
}

std::vector<SCommand> ParseLineText(const std::string& line, bool* unmatched = nullptr) {
  CCommandLineParser parser;
  CCoreString text(line.c_str());
  StripCommandFileComment(text);
  parser.ParseLine(text);
  if (unmatched != nullptr) *unmatched = parser.HasUnmatchedQuote();
  return CommandsOf(parser);
}

TEST(CommandLineParserTest, ArgumentVectorKeepsTokensAsTheyStand) {
  const char* argv[] = {"QVCommandLine", "-LOGIN", "", "Host Name", "-", "-5", "x#y", nullptr};
  CCommandLineParser parser;
  // The count 7 leaves out the closing nullptr, and element 0 yields no command. "x#y" stays whole
  // because this path strips no comments.
  EXPECT_TRUE(parser.Parse(7, argv));
  // The empty element is dropped and the arguments after it move up; "-"
  // alone is an argument, "-5" a command.
  EXPECT_EQ(CommandsOf(parser), (std::vector<SCommand>{{"login", {"Host Name", "-"}}, {"5", {"x#y"}}}));
}

TEST(CommandLineParserTest, TokensBeforeTheFirstCommandAreIgnored) {
  const char* argv[] = {"QVCommandLine", "abc", "def", nullptr};
  CCommandLineParser parser;
  // True here despite zero commands, false below where the only element is empty: the result does
  // not say whether a command was found.
  EXPECT_TRUE(parser.Parse(3, argv));
  EXPECT_EQ(parser.GetCommandCount(), 0);
  const char* empty[] = {"QVCommandLine", "", nullptr};
  CCommandLineParser none;
  EXPECT_FALSE(none.Parse(2, empty));
}

TEST(CommandLineParserTest, CommandFileLines) {
  struct SCase {
    const char* line;
    std::vector<SCommand> expected;
    bool unmatched;
  };
  // A quote opening inside a token ends it, so abc"def ghi" gives two arguments, while "" gives
  // none. A single '/' is an ordinary argument. In the last row the unclosed text is dropped, but
  // both commands stay.
  const std::vector<SCase> cases = {
      {"-addproject DB1 \"first text\" \"second text\"", {{"addproject", {"DB1", "first text", "second text"}}}, false},
      {"-x abc\"def ghi\"", {{"x", {"abc", "def ghi"}}}, false},
      {"-addproject Default / \"\" X", {{"addproject", {"Default", "/", "X"}}}, false},
      {"-logout # remark", {{"logout", {}}}, false},
      {"# only a remark", {}, false},
      {"// only a remark", {}, false},
      {"-a x // remark", {{"a", {"x"}}}, false},
      {"-addtree D /P \"/data/C#/src\" \"*.c//\"", {{"addtree", {"D", "/P", "/data/C#/src", "*.c//"}}}, false},
      {"  \t-Logout\t-LOGIN Host\r", {{"logout", {}}, {"login", {"Host"}}}, false},
      {"-logout -addproject \"Default / X", {{"logout", {}}, {"addproject", {}}}, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    bool unmatched = false;
    EXPECT_EQ(ParseLineText(c.line, &unmatched), c.expected);
    EXPECT_EQ(unmatched, c.unmatched);
  }
}

TEST(CommandLineParserTest, ClearEmptiesTheParserForTheNextLine) {
  CCommandLineParser parser;
  EXPECT_TRUE(parser.ParseLine("-a \"open"));
  EXPECT_TRUE(parser.HasUnmatchedQuote());
  // The first Clear has a command to remove and returns true; the second finds the parser empty
  // and returns false.
  EXPECT_TRUE(parser.Clear());
  EXPECT_FALSE(parser.HasUnmatchedQuote());
  EXPECT_EQ(parser.GetCommandCount(), 0);
  EXPECT_FALSE(parser.Clear());
  EXPECT_EQ(parser.GetCommand(0), nullptr);
  EXPECT_EQ(parser.GetCommand(-1), nullptr);
}

TEST(CommandLineParserTest, CommentMarkersCountOnlyOutsideQuotes) {
  struct SCase {
    const char* line;
    const char* stripped;
    bool cut;
  };
  // Blanks at both ends go even when no comment is cut, and the result reports only the cut. An
  // unclosed quote shields a marker up to the line's end.
  const SCase cases[] = {
      {"-a \"x#y\" # z", "-a \"x#y\"", true},
      {"-a \"http://h\" // z", "-a \"http://h\"", true},
      {"#", "", true},
      {"  -a b  ", "-a b", false},
      {"-a \"unclosed # text", "-a \"unclosed # text", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    CCoreString line(c.line);
    EXPECT_EQ(StripCommandFileComment(line), c.cut);
    // The buffer may be null for an empty text, as "#" leaves, and std::string must not be built
    // from null.
    EXPECT_EQ(std::string(line.GetBuffer() == nullptr ? "" : line.GetBuffer()), c.stripped);
  }
}

}  // namespace
