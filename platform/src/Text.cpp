/*
 * Converts text between UTF-16 and UTF-8 one code point at a time and tells which characters are
 * printable. Malformed input does not fail a conversion: the bad part becomes U+FFFD and decoding
 * goes on after it.
 */
#include "platform/Text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The ranges choose one to four bytes, each continuation byte carrying six bits. U+20AC takes
// three: E2 82 AC. Callers must pass a valid code point, as nothing is checked here.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(QVWString& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<QVWChar>(c));
  } else {
    // The 20 bits left after the subtraction are split into two halves of ten: U+1F600 gives
    // 0xF600 and so the pair D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<QVWChar>(0xD800 + (c >> 10)));
    out.push_back(static_cast<QVWChar>(0xDC00 + (c & 0x3FF)));
  }
}

// The C locale classifies every non-ASCII character as unprintable; the
// built-in C.UTF-8 locale knows the Unicode classes.
locale_t Utf8Locale() {
  // Created once, on first use, and kept for the life of the process. A failure is kept too, so
  // callers must expect a null locale.
  static const locale_t s_locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) {
      l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    }
    return l;
  }();
  return s_locale;
}

}  // namespace

size_t PlatformWideLength(const QVWChar* s) {
  size_t n = 0;
  while (s[n] != 0) {
    ++n;
  }
  return n;
}

std::string PlatformUtf16ToUtf8(const QVWChar* s, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = s[i];
    // Only a high surrogate directly followed by a low one is a pair: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. A lone surrogate, also at the very end, is replaced.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

QVWString PlatformUtf8ToUtf16(const char* s, size_t count) {
  QVWString out;
  out.reserve(count);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < count) {
    const unsigned char b = p[i];
    size_t need = 0;
    char32_t c = 0;
    // The smallest value that needs this length. It exposes overlong forms: C0 AF decodes to 0x2F,
    // below 0x80, and is refused.
    char32_t min = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      need = 1;
      c = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2;
      c = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3;
      c = b & 0x07;
      min = 0x10000;
    } else {
      out.push_back(static_cast<QVWChar>(kReplacement));
      ++i;
      continue;
    }
    size_t k = 1;
    // Stops at the first byte that is no continuation, so that byte is decoded afresh. In E2 82 41
    // the loop ends with k at 2; one U+FFFD replaces the first two bytes and "A" survives.
    for (; k <= need && i + k < count && (p[i + k] & 0xC0) == 0x80; ++k) {
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (k <= need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(static_cast<QVWChar>(kReplacement));
      i += k;  // skip the lead byte and the continuation bytes it claimed
      continue;
    }
    AppendUtf16(out, c);
    i += need + 1;
  }
  return out;
}

bool PlatformIsPrintable(char32_t c) {
  if (c < 0x80) {
    return c >= 0x20 && c < 0x7F;
  }
  if ((c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    return false;
  }
  const locale_t l = Utf8Locale();
  if (l == static_cast<locale_t>(nullptr)) {
    // Without a UTF-8 locale there are no classes to ask, so what passed the range checks counts
    // as printable.
    return true;
  }
  return iswprint_l(static_cast<wint_t>(c), l) != 0;
}
