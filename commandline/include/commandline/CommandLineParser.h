#pragma once
// CCommandLineParser: turns the program's argument vector, or one line of a
// command file, into tokens and then into command records: a token longer
// than one character that begins with '-' opens a command (its name
// lower-cased, the dash dropped); the tokens after it are its arguments,
// their case kept. Tokens before the first command are ignored. The
// processor (CommandProcessor.h) runs the records; a command file uses a
// parser of its own, cleared after each line.
//
// Command-file lines: tokens are separated by blanks; a double-quoted text
// is one token without its quotes, also when it touches other text
// (abc"def ghi" gives abc and def ghi). A quoted empty text is dropped and
// the rest of the line read on. An unmatched double quote ends the line
// and marks it broken (HasUnmatchedQuote): its commands must not run.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"

class CCommandLineInterface;

// One token.
class CCommandLineParserEntry {
 public:
  explicit CCommandLineParserEntry(const CCoreString& text) : m_text(text) {}
  virtual ~CCommandLineParserEntry() = default;

  CCoreString m_text;
  bool m_isCommand = false;
  bool m_isArgument = false;
};

// One command: its name and its arguments in input order. Argument
// positions in the command table count from 1; GetArgument counts from 0.
class CCommandLineParserCommandEntry {
 public:
  explicit CCommandLineParserCommandEntry(const CCoreString& name) : m_name(name) {}
  virtual ~CCommandLineParserCommandEntry() = default;

  // False, nothing added, for an empty text.
  bool AddArgument(const CCoreString& text);
  // A copy of argument index; empty outside the list.
  [[nodiscard]] CCoreString GetArgument(int32_t index) const;
  [[nodiscard]] int32_t GetArgumentCount() const { return static_cast<int32_t>(m_arguments.size()); }
  [[nodiscard]] const CCoreString& GetName() const { return m_name; }

 private:
  CCoreString m_name;
  std::vector<std::unique_ptr<CCommandLineParserEntry>> m_arguments;
};

class CCommandLineParser {
 public:
  CCommandLineParser() = default;
  virtual ~CCommandLineParser() = default;

  CCommandLineParser(const CCommandLineParser&) = delete;
  CCommandLineParser& operator=(const CCommandLineParser&) = delete;

  void SetOwner(CCommandLineInterface* owner) { m_owner = owner; }
  [[nodiscard]] CCommandLineInterface* GetOwner() const { return m_owner; }

  // Every element after the program's name is one token as it stands;
  // empty elements are dropped. True when a token was added.
  bool Parse(int argc, const char* const* argv);
  // One command-file line (comments already cut). True when a token was
  // added.
  bool ParseLine(const CCoreString& line);
  // Takes the next token off the front of line (trimmed on the left
  // first); *quoteState is 0 for an unquoted token, 1 for a quoted one, 2
  // for an unmatched quote (the token is then empty and the line emptied).
  // REQUIRES: quoteState is not null.
  [[nodiscard]] CCoreString NextToken(CCoreString& line, int32_t* quoteState);
  // Builds the command records anew from all tokens.
  void Classify();
  // False, nothing added, for an empty text.
  bool AddToken(const CCoreString& text);
  // Null for an empty name.
  CCommandLineParserCommandEntry* AddCommand(const CCoreString& name);
  // Null outside 0..count - 1.
  [[nodiscard]] CCommandLineParserCommandEntry* GetCommand(int32_t index) const;
  [[nodiscard]] int32_t GetCommandCount() const { return static_cast<int32_t>(m_commands.size()); }
  [[nodiscard]] int32_t GetTokenCount() const { return static_cast<int32_t>(m_tokens.size()); }
  // The last ParseLine met a double quote without its partner.
  [[nodiscard]] bool HasUnmatchedQuote() const { return m_unmatchedQuote; }
  // Deletes tokens and commands; true when there were tokens.
  bool Clear();

 private:
  CCommandLineInterface* m_owner = nullptr;
  std::vector<std::unique_ptr<CCommandLineParserEntry>> m_tokens;
  std::vector<std::unique_ptr<CCommandLineParserCommandEntry>> m_commands;
  bool m_unmatchedQuote = false;
};

// Cuts a command-file line at its first "#" or "//" that stands outside
// double quotes and trims both ends. True when a comment was cut off.
bool StripCommandFileComment(CCoreString& line);
