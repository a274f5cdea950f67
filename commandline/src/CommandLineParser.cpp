/*
 * Splits program arguments or one line of text into tokens and groups them into commands. A token
 * that starts with '-' opens a command, and the tokens after it are its arguments until the next
 * one opens. Parse and ParseLine both append to the same token list, and Classify then rebuilds
 * the commands from the whole list, so Clear is needed between independent lines. Pointers from
 * GetCommand last until the next Classify or Clear.
 */
#include "commandline/CommandLineParser.h"

#include <string>

#include "foundation/CoreStringUtf8.h"

namespace {

std::string NarrowCopy(const CCoreString& text) { return CoreStringToUtf8(text); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Empty texts are not stored, so the arguments behind one move up a place.
bool CCommandLineParserCommandEntry::AddArgument(const CCoreString& text) {
  if (text.IsEmpty()) return false;
  m_arguments.push_back(std::make_unique<CCommandLineParserEntry>(text));
  return true;
}

CCoreString CCommandLineParserCommandEntry::GetArgument(int32_t index) const {
  if (index < 0 || index >= GetArgumentCount()) return CCoreString();
  return m_arguments[static_cast<size_t>(index)]->m_text;
}

// Starts at 1 to leave out the program name. Quotes are not examined, as the arguments arrive
// already separated.
bool CCommandLineParser::Parse(int argc, const char* const* argv) {
  bool added = false;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    if (argv[i] != nullptr && AddToken(CCoreString(argv[i]))) added = true;
  }
  Classify();
  return added;
}

// Cuts the first token off line and leaves the rest there. The state is 0 for a plain token, 1 for
// a quoted one and 2 for a missing closing quote, which also empties line. For "my dir" in quotes
// followed by x, the closing quote is at 7, so six characters are taken, eight are consumed and x
// remains.
CCoreString CCommandLineParser::NextToken(CCoreString& line, int32_t* quoteState) {
  *quoteState = 0;
  std::string rest = NarrowCopy(line);
  size_t start = 0;
  while (start < rest.size() && IsBlank(rest[start])) ++start;
  rest.erase(0, start);
  std::string token;
  size_t consumed = 0;
  if (!rest.empty() && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    if (close == std::string::npos) {
      *quoteState = 2;
      line = "";
      return CCoreString();
    }
    *quoteState = 1;
    token = rest.substr(1, close - 1);
    consumed = close + 1;
  } else {
    // A quote ends a plain token too, so a"b c" gives the two tokens a and b c.
    const size_t separator = rest.find_first_of(" \t\r\n\"");
    consumed = separator == std::string::npos ? rest.size() : separator;
    token = rest.substr(0, consumed);
  }
  rest.erase(0, consumed);
  start = 0;
  while (start < rest.size() && IsBlank(rest[start])) ++start;
  line = CCoreString(rest.substr(start).c_str());
  return CCoreString(token.c_str());
}

bool CCommandLineParser::ParseLine(const CCoreString& line) {
  m_unmatchedQuote = false;
  CCoreString rest(CoreStringFromUtf8(CoreStringToUtf8(line)));
  rest.TrimLeft();
  if (rest.IsEmpty()) return false;
  bool added = false;
  while (!rest.IsEmpty()) {
    int32_t quoteState = 0;
    const CCoreString token = NextToken(rest, &quoteState);
    if (quoteState == 2) {
      // Tokens read before the broken quote are kept, so the command can still be reported by
      // name.
      m_unmatchedQuote = true;
      break;
    }
    // A quoted empty text is dropped like an empty argument.
    if (AddToken(token)) added = true;
  }
  Classify();
  return added;
}

// Tokens before the first command are neither command nor argument. A lone "-" is too short to
// open a command and counts as an argument. Only the command name is lowered; arguments keep their
// case, which matters for paths and passwords.
void CCommandLineParser::Classify() {
  m_commands.clear();
  CCommandLineParserCommandEntry* open = nullptr;
  for (const auto& token : m_tokens) {
    token->m_isCommand = false;
    token->m_isArgument = false;
    CCoreString lower(token->m_text);
    lower.MakeLower();
    const std::string text = NarrowCopy(lower);
    if (text.size() > 1 && text[0] == '-') {
      token->m_isCommand = true;
      open = AddCommand(CCoreString(text.substr(1).c_str()));
    } else if (open != nullptr) {
      token->m_isArgument = true;
      open->AddArgument(token->m_text);
    }
  }
}

bool CCommandLineParser::AddToken(const CCoreString& text) {
  if (text.IsEmpty()) return false;
  m_tokens.push_back(std::make_unique<CCommandLineParserEntry>(text));
  return true;
}

// The entry is held by pointer, so the returned address stays good while the list grows.
CCommandLineParserCommandEntry* CCommandLineParser::AddCommand(const CCoreString& name) {
  if (name.IsEmpty()) return nullptr;
  m_commands.push_back(std::make_unique<CCommandLineParserCommandEntry>(name));
  return m_commands.back().get();
}

CCommandLineParserCommandEntry* CCommandLineParser::GetCommand(int32_t index) const {
  if (index < 0 || index >= GetCommandCount()) return nullptr;
  return m_commands[static_cast<size_t>(index)].get();
}

bool CCommandLineParser::Clear() {
  const bool had = !m_tokens.empty();
  m_tokens.clear();
  m_commands.clear();
  m_unmatchedQuote = false;
  return had;
}

// Cuts at the first '#' or "//" outside quotes, so a path that contains either must be quoted.
// Blanks at both ends are trimmed even if nothing was cut.
bool StripCommandFileComment(CCoreString& line) {
  std::string text = NarrowCopy(line);
  bool quoted = false;
  bool cut = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (text[i] == '#' || (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/'))) {
      text.erase(i);
      cut = true;
      break;
    }
  }
  line = CCoreString(text.c_str());
  line.TrimLeft();
  line.TrimRight();
  return cut;
}
