#pragma once
// Deterministic sample inputs for the compression tests and benchmark:
// English-like text, structured binary data and random bytes. The same
// size and seed always give the same bytes.
//
// Thread safety: pure functions.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

// Sentences of common English words with punctuation and line breaks.
inline std::vector<uint8_t> SampleText(size_t size, uint32_t seed = 1) {
  static constexpr std::string_view kWords[] = {
      "the",     "of",      "and",     "to",      "in",       "is",      "that",    "for",    "it",
      "as",      "was",     "with",    "be",      "by",       "on",      "not",     "he",     "this",
      "are",     "or",      "his",     "from",    "at",       "which",   "but",     "have",   "an",
      "had",     "they",    "you",     "were",    "their",    "one",     "all",     "we",     "can",
      "version", "project", "server",  "client",  "database", "file",    "label",   "branch", "merge",
      "change",  "history", "folder",  "request", "answer",   "between", "through", "before", "after",
      "without", "every",   "another", "number",  "because",  "should",  "Quindralvestone",
  };
  std::mt19937 rng(seed);
  std::vector<uint8_t> text;
  text.reserve(size + 32);
  bool capital = true;
  while (text.size() < size) {
    std::string_view word = kWords[rng() % std::size(kWords)];
    for (size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      if (i == 0 && capital && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      text.push_back(static_cast<uint8_t>(c));
    }
    capital = false;
    const uint32_t r = rng() % 40;
    if (r == 0) {
      text.insert(text.end(), {'.', '\r', '\n'});
      capital = true;
    } else if (r < 3) {
      text.insert(text.end(), {'.', ' '});
      capital = true;
    } else if (r < 6) {
      text.insert(text.end(), {',', ' '});
    } else {
      text.push_back(' ');
    }
  }
  text.resize(size);
  return text;
}

// Records of little-endian counters, small integers, flags and short names,
// with runs of zeros: roughly what file versions and indexes hold.
inline std::vector<uint8_t> SampleBinary(size_t size, uint32_t seed = 2) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes;
  bytes.reserve(size + 64);
  uint32_t counter = 1000;
  while (bytes.size() < size) {
    counter += 1 + rng() % 3;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(counter >> (8 * i)));
    const uint32_t small = rng() % 300;
    bytes.push_back(static_cast<uint8_t>(small));
    bytes.push_back(static_cast<uint8_t>(small >> 8));
    bytes.push_back(static_cast<uint8_t>(rng() % 4));
    bytes.push_back(0);
    const uint32_t name = rng() % 8;
    for (uint32_t i = 0; i < 6; ++i) bytes.push_back(static_cast<uint8_t>('a' + (name * 7 + i) % 26));
    const uint32_t r = rng();
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(r >> (8 * i)));
    if (rng() % 16 == 0) bytes.insert(bytes.end(), 16 + rng() % 200, uint8_t{0});
  }
  bytes.resize(size);
  return bytes;
}

inline std::vector<uint8_t> SampleRandom(size_t size, uint32_t seed = 3) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(rng() >> 56);
  return bytes;
}
