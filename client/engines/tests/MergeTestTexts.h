#pragma once
// Line lists for the merge tests: the base "1" .. "10" and the edits that
// make its descendants.

#include <string>
#include <vector>

using Lines = std::vector<std::string>;

inline Lines BaseLines() {
  Lines lines;
  for (int n = 1; n <= 10; ++n) lines.push_back(std::to_string(n));
  return lines;
}

// Lines [from, to] taken out.
inline Lines Removed(Lines lines, int from, int to) {
  lines.erase(lines.begin() + from, lines.begin() + to + 1);
  return lines;
}

// added put in before line at.
inline Lines Inserted(Lines lines, int at, const Lines& added) {
  lines.insert(lines.begin() + at, added.begin(), added.end());
  return lines;
}

// Lines from at on replaced by texts.
inline Lines Replaced(Lines lines, int at, const Lines& texts) {
  for (size_t n = 0; n < texts.size(); ++n) lines[static_cast<size_t>(at) + n] = texts[n];
  return lines;
}

// Each line followed by a line feed, the last one too unless finalBreak is off.
inline std::string Joined(const Lines& lines, bool finalBreak = true) {
  std::string text;
  for (size_t n = 0; n < lines.size(); ++n) {
    text += lines[n];
    if (n + 1 < lines.size() || finalBreak) text += "\n";
  }
  return text;
}
