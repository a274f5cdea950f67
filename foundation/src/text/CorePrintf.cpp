/*
 * Formats printf-style text into a length-limited string, for narrow and for UTF-16 callers. The
 * entry points end in CoreFormatV, whose Walk copies literal text, parses one conversion at a time
 * and hands it to the helper for its kind. Numbers are printed by the C library from a rebuilt
 * specification, while strings and characters are converted and padded here. The Sink collects the
 * output, and once it is full Walk stops. Wide calls convert the format to UTF-8, run the same
 * path and convert the result back. Arguments must be taken from the one shared va_list strictly
 * in format order.
 */
#include "foundation/CorePrintf.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Width and precision beyond the kept text change nothing visible; clamping
// them bounds the scratch text of one conversion.
constexpr size_t kClampSlack = 512;
// Takes over when the caller sets a huge limit: SIZE_MAX gives a clamp of 16777216 + 512, which
// fits an int.
constexpr size_t kClampCeiling = size_t{1} << 24;

// kLong32 stands for 'l': a long counts as 32 bits here, so a 64-bit value needs a prefix such as
// ll or I64.
enum class Length { kNone, kChar, kShort, kLong32, kInt64, kSizeT, kPtrDiff, kIntMax, kLongDouble, kWide };

// A width or precision of -1 means that none was given. '-' is kept apart from flags because a
// negative '*' width sets it too.
struct Spec {
  std::string flags;
  bool left = false;
  int width = -1;
  int precision = -1;
  Length length = Length::kNone;
  char conversion = 0;
};

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Drops a UTF-8 sequence that the cut left incomplete at the end of text.
void DropPartialUtf8(std::string& text) {
  // Walks back to the last lead byte, at most 4 bytes. For E2 82 it stops after 2 bytes at E2,
  // which needs 3, and cuts both; a complete E2 82 AC stays.
  size_t start = text.size();
  size_t back = 0;
  while (start > 0 && back < 4) {
    --start;
    ++back;
    if (!IsUtf8Continuation(static_cast<unsigned char>(text[start]))) {
      if (Utf8SequenceLength(static_cast<unsigned char>(text[start])) > back) {
        text.resize(start);
      }
      return;
    }
  }
}

class Sink {
 public:
  Sink(std::string& out, size_t maxBytes, bool utf8Safe) : m_out(out), m_max(maxBytes), m_utf8Safe(utf8Safe) {}

  [[nodiscard]] bool Full() const { return m_full; }

  void Append(std::string_view piece) {
    if (m_full) return;
    // Cannot wrap: CoreFormatV empties the string first and nothing here lets it grow past m_max.
    const size_t room = m_max - m_out.size();
    if (piece.size() <= room) {
      m_out.append(piece);
      // An exact fit counts as full, so Walk stops without reading further arguments.
      if (piece.size() == room) m_full = true;
      return;
    }
    m_out.append(piece.substr(0, room));
    m_full = true;
    if (m_utf8Safe) DropPartialUtf8(m_out);
  }

 private:
  std::string& m_out;
  size_t m_max;
  bool m_utf8Safe;
  bool m_full = false;
};

int ParseNumber(const char*& p, int clamp) {
  long long value = 0;
  while (*p >= '0' && *p <= '9') {
    // Clamped at each digit, so no run of digits can overflow. No digits at all give 0, which
    // makes "%.f" mean a precision of 0.
    value = std::min<long long>(value * 10 + (*p - '0'), clamp);
    ++p;
  }
  return static_cast<int>(value);
}

Length ParseLength(const char*& p) {
  switch (*p) {
    case 'I':
      if (p[1] == '6' && p[2] == '4') {
        p += 3;
        return Length::kInt64;
      }
      if (p[1] == '3' && p[2] == '2') {
        p += 3;
        return Length::kLong32;
      }
      ++p;
      return Length::kSizeT;
    case 'l':
      if (p[1] == 'l') {
        p += 2;
        return Length::kInt64;
      }
      ++p;
      return Length::kLong32;
    case 'q':
      ++p;
      return Length::kInt64;
    case 'h':
      if (p[1] == 'h') {
        p += 2;
        return Length::kChar;
      }
      ++p;
      return Length::kShort;
    case 'z':
      ++p;
      return Length::kSizeT;
    case 'j':
      ++p;
      return Length::kIntMax;
    case 't':
      ++p;
      return Length::kPtrDiff;
    case 'L':
      ++p;
      return Length::kLongDouble;
    case 'w':
      ++p;
      return Length::kWide;
    default:
      return Length::kNone;
  }
}

// Rebuilds the specification for snprintf, with '*' replaced by the values already taken and the
// length prefix by lengthText: "%-08I64d" becomes "%0-8lld".
std::string CSpec(const Spec& spec, const char* lengthText) {
  // Built by appends only: gcc 12 at -O3 warns falsely (-Wrestrict) on
  // operator+ with a literal.
  std::string text(1, '%');
  text += spec.flags;
  if (spec.left) text += '-';
  if (spec.width >= 0) text += std::to_string(spec.width);
  if (spec.precision >= 0) {
    text += '.';
    text += std::to_string(spec.precision);
  }
  text += lengthText;
  text += spec.conversion;
  return text;
}

template <typename T>
void AppendC(Sink& sink, const std::string& cSpec, T value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, cSpec.c_str(), value);
  if (n < 0) return;
  // snprintf returns the full length without the terminator: 127 characters still fit, 128 take
  // the second pass.
  if (static_cast<size_t>(n) < sizeof small) {
    sink.Append(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  const int m = std::snprintf(big.data(), big.size(), cSpec.c_str(), value);
  if (m < 0) return;
  big.resize(std::min(static_cast<size_t>(m), static_cast<size_t>(n)));
  sink.Append(big);
}

// Each value is taken as its promoted type, cut to the size its prefix names, and widened so that
// one "ll" specification prints them all.
void AppendInteger(Sink& sink, const Spec& spec, va_list* ap) {
  const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  long long s = 0;
  unsigned long long u = 0;
  switch (spec.length) {
    case Length::kInt64:
      if (isSigned) s = va_arg(*ap, long long); else u = va_arg(*ap, unsigned long long);
      break;
    case Length::kIntMax:
      if (isSigned) s = va_arg(*ap, intmax_t); else u = va_arg(*ap, uintmax_t);
      break;
    case Length::kSizeT:
      if (isSigned) s = va_arg(*ap, ptrdiff_t); else u = va_arg(*ap, size_t);
      break;
    case Length::kPtrDiff:
      if (isSigned) s = va_arg(*ap, ptrdiff_t); else u = static_cast<unsigned long long>(va_arg(*ap, ptrdiff_t));
      break;
    case Length::kShort:
      // The cut matters: %hd of 65537 prints 1, and %hx of -1 prints ffff.
      if (isSigned) s = static_cast<short>(va_arg(*ap, int)); else u = static_cast<unsigned short>(va_arg(*ap, unsigned int));
      break;
    case Length::kChar:
      if (isSigned) s = static_cast<signed char>(va_arg(*ap, int)); else u = static_cast<unsigned char>(va_arg(*ap, unsigned int));
      break;
    default:
      // Taken as unsigned int, -1 prints with %x as ffffffff and not as sixteen f's.
      if (isSigned) s = va_arg(*ap, int); else u = va_arg(*ap, unsigned int);
      break;
  }
  const std::string cSpec = CSpec(spec, "ll");
  if (isSigned) {
    AppendC(sink, cSpec, s);
  } else {
    AppendC(sink, cSpec, u);
  }
}

void AppendFloat(Sink& sink, const Spec& spec, va_list* ap) {
  if (spec.length == Length::kLongDouble) {
    AppendC(sink, CSpec(spec, "L"), va_arg(*ap, long double));
  } else {
    AppendC(sink, CSpec(spec, ""), va_arg(*ap, double));
  }
}

// Latin-1 widening: each narrow byte is the code unit of the same value.
void WidenInto(QVWString& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
}

// Pads text, whose visible length is count, to the field width.
void AppendPadded(Sink& sink, const Spec& spec, const std::string& text, size_t count) {
  // The caller gives count because bytes and visible units differ: in a wide format "%5s" of "é"
  // is 2 bytes but 1 unit, and gets 4 spaces. The padding is spaces even with the 0 flag.
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  const std::string pad(width > count ? width - count : 0, ' ');
  if (spec.left) {
    sink.Append(text);
    sink.Append(pad);
  } else {
    sink.Append(pad);
    sink.Append(text);
  }
}

// A prefix decides first: l or w means wide, h narrow. Without one, lower case follows the
// format's own width and upper case means the opposite, so %S in a wide format takes a narrow
// string.
bool ArgumentIsWide(const Spec& spec, bool wideFormat) {
  if (spec.length == Length::kWide || spec.length == Length::kLong32) return true;
  if (spec.length == Length::kShort) return false;
  const bool upper = spec.conversion == 'S' || spec.conversion == 'C';
  return upper ? !wideFormat : wideFormat;
}

void AppendString(Sink& sink, const Spec& spec, va_list* ap, bool wideFormat) {
  const bool wideArg = ArgumentIsWide(spec, wideFormat);
  const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
  const void* arg = va_arg(*ap, const void*);
  static constexpr char kNull[] = "(null)";

  if (wideFormat) {
    // Width and precision count UTF-16 units.
    QVWString units;
    if (arg == nullptr) {
      WidenInto(units, kNull, std::min(limit, sizeof kNull - 1));
    } else if (wideArg) {
      const auto* w = static_cast<const QVWChar*>(arg);
      size_t n = 0;
      while (n < limit && w[n] != 0) ++n;
      // A precision never splits a pair, and never reads past itself to see one.
      if (n > 0 && n == limit && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
      units.assign(w, n);
    } else {
      const auto* s = static_cast<const char*>(arg);
      WidenInto(units, s, strnlen(s, limit));
    }
    AppendPadded(sink, spec, PlatformUtf16ToUtf8(units.data(), units.size()), units.size());
    return;
  }

  std::string bytes;
  if (arg == nullptr) {
    // A precision cuts this text too: "%.3s" of a null gives "(nu".
    bytes.assign(kNull, std::min(limit, sizeof kNull - 1));
  } else if (wideArg) {
    const auto* w = static_cast<const QVWChar*>(arg);
    std::string utf8;
    size_t n = 0;
    // Encode piecewise so that a precision stops reading the argument early.
    while (w[n] != 0 && utf8.size() < limit) {
      // w[n + 1] is read only after a high surrogate, so at worst it is the terminator.
      const bool pair = w[n] >= 0xD800 && w[n] <= 0xDBFF && w[n + 1] >= 0xDC00 && w[n + 1] <= 0xDFFF;
      const size_t units = pair ? 2 : 1;
      const std::string piece = PlatformUtf16ToUtf8(w + n, units);
      // A character that does not fit whole is dropped: with %.4ls and "é€" the 2 + 3 bytes exceed
      // 4, so only "é" stays.
      if (utf8.size() + piece.size() > limit) break;
      utf8 += piece;
      n += units;
    }
    bytes = std::move(utf8);
  } else {
    const auto* s = static_cast<const char*>(arg);
    bytes.assign(s, strnlen(s, limit));
  }
  AppendPadded(sink, spec, bytes, bytes.size());
}

void AppendChar(Sink& sink, const Spec& spec, va_list* ap, bool wideFormat) {
  const bool wideArg = ArgumentIsWide(spec, wideFormat);
  const int value = va_arg(*ap, int);
  // Through unsigned char a narrow byte E9 becomes U+00E9; without it a negative char would become
  // FFE9.
  const QVWChar unit = wideArg ? static_cast<QVWChar>(value) : static_cast<QVWChar>(static_cast<unsigned char>(value));
  if (wideFormat || wideArg) {
    if (unit == 0) {
      AppendPadded(sink, spec, std::string(1, '\0'), 1);
    } else {
      AppendPadded(sink, spec, PlatformUtf16ToUtf8(&unit, 1), 1);
    }
    return;
  }
  AppendPadded(sink, spec, std::string(1, static_cast<char>(value)), 1);
}

void Walk(Sink& sink, size_t maxBytes, const char* format, va_list* ap, bool wideFormat) {
  const int clamp = static_cast<int>(std::min(maxBytes, kClampCeiling) + kClampSlack);
  const char* p = format;
  while (*p != 0 && !sink.Full()) {
    if (*p != '%') {
      const char* q = p;
      while (*q != 0 && *q != '%') ++q;
      sink.Append(std::string_view(p, static_cast<size_t>(q - p)));
      p = q;
      continue;
    }
    const char* specStart = p++;
    if (*p == '%') {
      sink.Append("%");
      ++p;
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == '-') {
        spec.left = true;
      } else if (*p == '+' || *p == ' ' || *p == '0' || *p == '#') {
        if (spec.flags.find(*p) == std::string::npos) spec.flags += *p;
      } else {
        break;
      }
    }
    if (*p == '*') {
      ++p;
      const int w = va_arg(*ap, int);
      if (w < 0) {
        spec.left = true;
        // INT_MIN has no positive counterpart and cannot be negated.
        spec.width = w == INT_MIN ? clamp : std::min(-w, clamp);
      } else {
        spec.width = std::min(w, clamp);
      }
    } else if (*p >= '0' && *p <= '9') {
      spec.width = ParseNumber(p, clamp);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        const int pr = va_arg(*ap, int);
        spec.precision = pr < 0 ? -1 : std::min(pr, clamp);
      } else {
        spec.precision = ParseNumber(p, clamp);
      }
    }
    spec.length = ParseLength(p);
    spec.conversion = *p;
    // The format ended inside a conversion: its raw text is kept and no value is taken for it.
    if (spec.conversion == 0) {
      sink.Append(std::string_view(specStart, static_cast<size_t>(p - specStart)));
      break;
    }
    ++p;
    switch (spec.conversion) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        AppendInteger(sink, spec, ap);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        AppendFloat(sink, spec, ap);
        break;
      case 's': case 'S':
        AppendString(sink, spec, ap, wideFormat);
        break;
      case 'c': case 'C':
        AppendChar(sink, spec, ap, wideFormat);
        break;
      case 'p': {
        Spec pointer = spec;
        // Only width and left alignment are kept, as C leaves a precision and the # and 0 flags
        // undefined for %p.
        pointer.precision = -1;
        pointer.flags.clear();
        AppendC(sink, CSpec(pointer, ""), va_arg(*ap, void*));
        break;
      }
      // The argument is still consumed, or the later conversions would read the wrong ones.
      case 'n':
        // Refused: a format must never write memory.
        (void)va_arg(*ap, void*);
        break;
      default:
        sink.Append(std::string_view(specStart, static_cast<size_t>(p - specStart)));
        break;
    }
  }
}

}  // namespace

// Returns false only for a null format; a cut result still returns true. out is emptied first, so
// neither format nor an argument may point into it.
bool CoreFormatV(std::string& out, size_t maxBytes, const char* format, va_list args, bool wideFormat) {
  out.clear();
  if (format == nullptr) return false;
  Sink sink(out, maxBytes, wideFormat);
  va_list ap;
  // The copy leaves the caller's list unread, and its address has the plain va_list* type even
  // where a va_list parameter decays to a pointer.
  va_copy(ap, args);
  Walk(sink, maxBytes, format, &ap, wideFormat);
  va_end(ap);
  return true;
}

bool CoreFormat(std::string& out, size_t maxBytes, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = CoreFormatV(out, maxBytes, format, args, false);
  va_end(args);
  return ok;
}

bool CoreFormatWideV(QVWString& out, size_t maxUnits, const QVWChar* format, va_list args) {
  out.clear();
  if (format == nullptr) return false;
  const std::string format8 = PlatformUtf16ToUtf8(format, PlatformWideLength(format));
  // A UTF-16 unit takes at most 3 UTF-8 bytes; one spare sequence covers a
  // cut that had to step back over a partial one.
  const size_t maxBytes = maxUnits > (SIZE_MAX / 3) - 1 ? SIZE_MAX : (maxUnits + 1) * 3;
  std::string text;
  if (!CoreFormatV(text, maxBytes, format8.c_str(), args, true)) return false;
  out = PlatformUtf8ToUtf16(text.data(), text.size());
  // The byte limit is only a rough bound: 10 units allow (10 + 1) * 3 = 33 bytes, so plain ASCII
  // can come back with 33 units and is cut to 10 here.
  if (out.size() > maxUnits) {
    size_t cut = maxUnits;
    // A high surrogate at the end has lost its partner to the cut, so it goes too.
    if (cut > 0 && out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF) --cut;
    out.resize(cut);
  }
  return true;
}

bool CoreFormatWide(QVWString& out, size_t maxUnits, const QVWChar* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = CoreFormatWideV(out, maxUnits, format, args);
  va_end(args);
  return ok;
}
