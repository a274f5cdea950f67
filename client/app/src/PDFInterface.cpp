/*
 * Draws a PDF page by page with cairo, streaming the bytes into a hidden temporary file that takes
 * its final name only on commit. A caller starts the document, creates a page, optionally sizes
 * it, draws through the content context and writes the page, then ends the document and commits or
 * discards it. Errors from cairo or from file writes latch in m_failed, and later steps refuse to
 * go on until the next start clears it. Callers give coordinates with y growing upwards; the
 * drawing methods flip them with the current page height. Fonts come from configured folders first
 * and from fontconfig as a fallback.
 */
#include "client/app/PDFInterface.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/PathHelpers.h"

// Owns one reference to the cairo face and drops it on destruction. Copying is disabled because
// two owners would drop the same reference twice.
class CPDFFont {
 public:
  CPDFFont(std::string path, cairo_font_face_t* face) : m_path(std::move(path)), m_face(face) {}
  ~CPDFFont() { cairo_font_face_destroy(m_face); }
  CPDFFont(const CPDFFont&) = delete;
  CPDFFont& operator=(const CPDFFont&) = delete;

  [[nodiscard]] const std::string& Path() const { return m_path; }
  [[nodiscard]] cairo_font_face_t* Face() const { return m_face; }

 private:
  std::string m_path;
  cairo_font_face_t* m_face;
};

namespace {

// Listed in order of preference: the first name present in the fonts folder wins.
constexpr const char* kRegularFontNames[] = {
    "ACaslonPro-Regular.otf", "calibri.ttf",          "Arial.ttf",   "Verdana.ttf",
    "times.ttf",              "MyriadPro-Regular.otf", "micross.ttf", "lsans.ttf",
};
constexpr const char* kMonospaceFontName = "cour.ttf";

// Guards the object behind Places(), which takes no lock itself, so callers hold this mutex while
// they use the reference.
std::mutex s_placesMutex;
CReportFontPlaces& Places() {
  // Built on first use, with the module folder as program folder; the other members keep the
  // defaults of the type.
  static CReportFontPlaces places = [] {
    CReportFontPlaces initial;
    CCoreString folder = GetModuleFolder();
    initial.programFolder = folder.GetBuffer();
    return initial;
  }();
  return places;
}

// Guards Hook() in the same way; WriteStream also holds it while the hook runs.
std::mutex s_hookMutex;
PDFStreamHook& Hook() {
  static PDFStreamHook hook;
  return hook;
}

// fontconfig is not safe to call from two threads at once.
std::mutex s_fontconfigMutex;

// The scalable face of file (index 0) as a pattern cairo can load; null
// when the file holds none.
FcPattern* QueryScalableFace(const std::string& file) {
  std::lock_guard<std::mutex> guard(s_fontconfigMutex);
  int count = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (pattern == nullptr) return nullptr;
  FcBool scalable = FcFalse;
  // A bitmap face, or one that doesn't state whether it scales, is refused. The pattern is freed
  // here because the caller receives nothing to free.
  if (FcPatternGetBool(pattern, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) {
    FcPatternDestroy(pattern);
    return nullptr;
  }
  return pattern;
}

// Returns the file of the nearest scalable font, or an empty string. Fontconfig substitutes when
// the family is absent, so the result may belong to another family than the one asked for.
std::string FontconfigMatch(const char* family) {
  std::lock_guard<std::mutex> guard(s_fontconfigMutex);
  if (FcInit() == FcFalse) return {};
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (pattern == nullptr) return {};
  // The wish for a scalable font goes in before the substitutions so that it takes part in the
  // matching. It is a preference, not a filter, which is why the match is tested again below.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string file;
  if (match != nullptr) {
    FcChar8* name = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch &&
        FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
      // name points into match, so the text is copied before the pattern is destroyed.
      file = reinterpret_cast<const char*>(name);
    }
    FcPatternDestroy(match);
  }
  return file;
}

// Accepts letters, digits and - . _ ~ % / and refuses an empty string. AddURLLink puts the text
// between single quotes in a cairo attribute string, where a quote or backslash would change how
// it is parsed: a/b%20c passes, a'b does not.
bool IsUriSafe(const std::string& url) {
  if (url.empty()) return false;
  for (const char c : url) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '%' || c == '/';
    if (!safe) return false;
  }
  return true;
}

// Red sits in the lowest byte, then green, then blue; the top byte is ignored. 0x0000FF gives (1,
// 0, 0), pure red, and 0xFF0000 gives pure blue.
void SetSourceColour(cairo_t* cairo, uint32_t colour) {
  cairo_set_source_rgb(cairo, static_cast<double>(colour & 0xFF) / 255.0,
                       static_cast<double>((colour >> 8) & 0xFF) / 255.0,
                       static_cast<double>((colour >> 16) & 0xFF) / 255.0);
}

}  // namespace

// Affects the CPDFInterface objects default-constructed afterwards; existing ones keep the copy
// they took.
void SetReportFontPlaces(const CReportFontPlaces& places) {
  std::lock_guard<std::mutex> guard(s_placesMutex);
  Places() = places;
}

CReportFontPlaces GetReportFontPlaces() {
  std::lock_guard<std::mutex> guard(s_placesMutex);
  return Places();
}

// Installs a check that can make a write fail. An empty hook removes it, since WriteStream then
// skips the call.
void SetPDFStreamTestHook(PDFStreamHook hook) {
  std::lock_guard<std::mutex> guard(s_hookMutex);
  Hook() = std::move(hook);
}

CPDFInterface::CPDFInterface() : CPDFInterface(GetReportFontPlaces()) {}

// The regular font is searched for at once, so text can be drawn without an explicit selection if
// one was found.
CPDFInterface::CPDFInterface(CReportFontPlaces places) : m_places(std::move(places)) { SelectRegularFont(); }

// The surface goes first because finishing it still writes through m_file. Discarding then removes
// the temporary file, unless a commit has already cleared its path.
CPDFInterface::~CPDFInterface() {
  CloseSurface();
  DiscardDocument();
}

void CPDFInterface::CloseSurface() {
  if (m_context.cairo != nullptr) {
    cairo_destroy(m_context.cairo);
    m_context.cairo = nullptr;
  }
  if (m_surface != nullptr) {
    // Finishing emits the rest of the PDF through WriteStream, so m_file must still be open here.
    // The status is read between finish and destroy, the last moment at which a failure of those
    // final writes can be seen.
    cairo_surface_finish(m_surface);
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) m_failed = true;
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
  }
  m_page.reset();
}

// Turns a cairo error into the sticky m_failed. The flag isn't cleared here, so after one failure
// each later Check() returns false until StartDocument resets it.
bool CPDFInterface::Check() {
  if (m_failed) return false;
  if ((m_context.cairo != nullptr && cairo_status(m_context.cairo) != CAIRO_STATUS_SUCCESS) ||
      (m_surface != nullptr && cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)) {
    m_failed = true;
  }
  return !m_failed;
}

// Receives PDF bytes from cairo; closure is the object that StartDocument passed as this. A
// refused or failed write sets m_failed and also returns an error, so both this class and the
// surface know of it.
int32_t CPDFInterface::WriteStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* self = static_cast<CPDFInterface*>(closure);
  bool allowed = true;
  {
    std::lock_guard<std::mutex> guard(s_hookMutex);
    // The hook sees the bytes accepted so far and the size of the coming block: blocks of 100 and
    // 50 bytes give (0, 100), then (100, 50). It runs under s_hookMutex, so it must not call
    // SetPDFStreamTestHook, which would wait for the same lock.
    if (Hook()) allowed = Hook()(self->m_written, length);
  }
  if (!allowed || self->m_file.Write(data, length) != PlatformFileResult::kOk) {
    self->m_failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  self->m_written += length;
  return CAIRO_STATUS_SUCCESS;
}

// Refuses an empty path, a path ending in a slash, and a start while a surface is open or an
// earlier temporary file is neither committed nor discarded.
bool CPDFInterface::StartDocument(const std::string& path) {
  if (path.empty() || m_surface != nullptr || !m_temporaryPath.empty() || path.back() == '/') return false;
  CCoreString folder = GetParentFolder(CCoreString(path.c_str()));
  (void)CreateFolderPath(folder);
  const std::string folderText = folder.GetBuffer();
  // Without a slash, find_last_of returns npos and npos + 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::random_device random;
  // A candidate that can't be created leads to another random number, up to 16 tries in all.
  for (int attempt = 0; attempt < 16 && !m_file.IsOpen(); ++attempt) {
    // The temporary file sits in the target's own folder so that the commit is a rename within one
    // folder. No separator is added, so folderText has to end with its own.
    const std::string candidate = folderText + "." + name + "." + std::to_string(random() % 1000000000u) + ".tmp";
    // A report is the user's document: 0666 less the umask, as editors make.
    if (CPlatformFile::Open(candidate, PlatformFileMode::kCreateNew, &m_file, 0666) == PlatformFileResult::kOk) {
      m_temporaryPath = candidate;
    }
  }
  if (!m_file.IsOpen()) return false;
  m_path = path;
  m_written = 0;
  m_failed = false;
  m_ended = false;
  m_pageCount = 0;
  // A lambda without captures converts to the C callback cairo wants. cairo keeps the this
  // pointer, so the object must stay at its address while the surface lives.
  m_surface = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        return static_cast<cairo_status_t>(WriteStream(closure, data, length));
      },
      this, m_width, m_height);
  m_context.cairo = cairo_create(m_surface);
  cairo_font_options_t* options = cairo_font_options_create();
  // Without hinting or metric rounding, glyph advances are not snapped to a device pixel grid,
  // which a PDF does not have.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(m_context.cairo, options);
  cairo_font_options_destroy(options);
  // cairo's create functions return an object in an error state rather than null, so the status is
  // what tells whether they worked. On failure the temporary file is removed again.
  if (!Check()) {
    CloseSurface();
    DiscardDocument();
    return false;
  }
  return true;
}

// Finishes the PDF but leaves it under its temporary name; CommitDocument or DiscardDocument must
// follow. A page still open makes the document fail.
bool CPDFInterface::EndDocument() {
  if (m_surface == nullptr) return false;
  if (m_page) m_failed = true;  // a page that was never written
  CloseSurface();
  // The selection ends with the document: before text in a next one, a font has to be selected
  // again.
  m_currentFont = nullptr;
  // The flush comes after CloseSurface, which writes the last bytes, and before the file is
  // closed.
  if (!m_failed && m_file.Flush() != PlatformFileResult::kOk) m_failed = true;
  m_file.Close();
  m_ended = !m_failed;
  return m_ended;
}

// Works only after a successful EndDocument. If the rename fails, the temporary path is kept, so
// the caller can try again or discard.
bool CPDFInterface::CommitDocument(bool replace) {
  if (!m_ended || m_temporaryPath.empty()) return false;
  const PlatformFileResult result =
      replace ? PlatformRenameFile(m_temporaryPath, m_path) : PlatformRenameNoReplace(m_temporaryPath, m_path);
  if (result != PlatformFileResult::kOk) return false;
  // From here DiscardDocument and the destructor have nothing to remove, and a second commit is
  // refused.
  m_temporaryPath.clear();
  // Flushing the folder concerns the durability of the rename. Its result is ignored because the
  // file already has its final name.
  CCoreString folder = GetParentFolder(CCoreString(m_path.c_str()));
  (void)PlatformFlushFolder(folder.GetBuffer());
  return true;
}

// May be called at any stage, and repeatedly. An open surface is closed first, since finishing it
// still writes to m_file.
void CPDFInterface::DiscardDocument() {
  if (m_surface != nullptr) CloseSurface();
  m_file.Close();
  if (!m_temporaryPath.empty()) {
    (void)PlatformRemoveFile(m_temporaryPath);
    m_temporaryPath.clear();
  }
  m_ended = false;
}

// One page is open at a time, and numbers start at 1. The object stays owned here: the pointer
// ends with WritePage or when the surface closes.
CPDFPage* CPDFInterface::CreatePage() {
  if (m_surface == nullptr || m_page || !Check()) return nullptr;
  m_page = std::make_unique<CPDFPage>();
  m_page->number = ++m_pageCount;
  m_pageDrawn = false;
  return m_page.get();
}

// The lower-left corner must be 0, 0, and nothing may have been drawn yet, because drawing flips y
// with the height in force at that moment. Writing !(urx > 0) rather than urx <= 0 also refuses
// NaN. The size stays in force for following pages.
bool CPDFInterface::SetPageMediaBox(double llx, double lly, double urx, double ury) {
  if (!m_page || m_pageDrawn || llx != 0 || lly != 0 || !(urx > 0) || !(ury > 0) || !Check()) return false;
  cairo_pdf_surface_set_size(m_surface, urx, ury);
  m_width = urx;
  m_height = ury;
  return Check();
}

CPDFRectangle CPDFInterface::GetPageMediaBox() const {
  if (!m_page) return {};
  return {0, 0, m_width, m_height};
}

// Hands out the one context member, the same for each page; the drawing methods compare its
// address to refuse a foreign context.
CPDFContentContext* CPDFInterface::StartPageContent() {
  if (!m_page || !Check()) return nullptr;
  return &m_context;
}

bool CPDFInterface::EndPageContent(CPDFContentContext* context) {
  return m_page && context == &m_context && Check();
}

// Emits the page and frees its object, so the caller's pointer is dangling after a successful
// call.
bool CPDFInterface::WritePage(CPDFPage* page) {
  if (!m_page || page != m_page.get() || !Check()) return false;
  cairo_show_page(m_context.cairo);
  m_page.reset();
  return Check();
}

bool CPDFInterface::SetFontSize(double size) {
  if (!(size > 0)) return false;
  m_fontSize = size;
  return true;
}

// Puts the font in m_loadedFont, replacing and destroying the one loaded before, unless a Select
// method has moved that out. A failed load leaves the slot as it was, and the current font does
// not change.
const CPDFFont* CPDFInterface::LoadFontFile(const std::string& path) {
  if (path.empty() || !FileExists(CCoreString(path.c_str()))) return nullptr;
  FcPattern* pattern = QueryScalableFace(path);
  if (pattern == nullptr) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  FcPatternDestroy(pattern);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  m_loadedFont = std::make_unique<CPDFFont>(path, face);
  return m_loadedFont.get();
}

std::string CPDFInterface::GetFontPath(const CPDFFont* font) { return font != nullptr ? font->Path() : std::string(); }

// Returns the full path if the file exists, otherwise an empty string. An empty folder means no
// search; without that test, back() would be called on an empty string.
std::string CPDFInterface::FindInFolder(const std::string& folder, const char* name) const {
  if (folder.empty()) return {};
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += name;
  return FileExists(CCoreString(path.c_str())) ? path : std::string();
}

std::string CPDFInterface::FindRegularFontFile() const {
  for (const char* name : kRegularFontNames) {
    std::string path = FindInFolder(m_places.fontsFolder, name);
    if (!path.empty()) return path;
  }
  return m_places.useFontconfig ? FontconfigMatch("sans-serif") : std::string();
}

// Tries the program folder, the fonts folder, then fontconfig if allowed. The regular font is the
// last resort, so text set as monospace may come out proportional.
std::string CPDFInterface::FindMonospaceFontFile() const {
  std::string path = FindInFolder(m_places.programFolder, kMonospaceProgramFontName);
  if (path.empty()) path = FindInFolder(m_places.fontsFolder, kMonospaceFontName);
  if (path.empty() && m_places.useFontconfig) path = FontconfigMatch("monospace");
  if (path.empty()) path = FindRegularFontFile();
  return path;
}

// The search runs once, and its failure is remembered too: later calls return null without
// touching the disk. Moving the font out of m_loadedFont keeps it alive when LoadFontFile is used
// again.
const CPDFFont* CPDFInterface::SelectRegularFont() {
  if (!m_regularSearched) {
    m_regularSearched = true;
    if (LoadFontFile(FindRegularFontFile()) != nullptr) m_regularFont = std::move(m_loadedFont);
  }
  m_currentFont = m_regularFont.get();
  return m_currentFont;
}

const CPDFFont* CPDFInterface::SelectMonospaceFont() {
  if (!m_monospaceSearched) {
    m_monospaceSearched = true;
    if (LoadFontFile(FindMonospaceFontFile()) != nullptr) m_monospaceFont = std::move(m_loadedFont);
  }
  m_currentFont = m_monospaceFont.get();
  return m_currentFont;
}

// Common gate of drawing and measuring: it needs our context, an open page, a selected font and no
// earlier failure. The size is left to the callers, which use different ones.
bool CPDFInterface::PrepareText(CPDFContentContext* context) {
  if (context != &m_context || !m_page || m_currentFont == nullptr || !Check()) return false;
  cairo_set_font_face(m_context.cairo, m_currentFont->Face());
  return true;
}

bool CPDFInterface::DrawText(const std::string& text, double x, double y, CPDFContentContext* context) {
  // An infinite right edge means that no cluster is cut off.
  return DrawTextClipped(text, x, y, HUGE_VAL, context);
}

bool CPDFInterface::DrawTextClipped(const std::string& text, double x, double y, double right,
                                    CPDFContentContext* context) {
  if (!PrepareText(context)) return false;
  // Set even for empty text, so the page size is fixed from here on.
  m_pageDrawn = true;
  if (text.empty()) return true;
  cairo_t* cairo = m_context.cairo;
  cairo_set_font_size(cairo, m_fontSize);
  SetSourceColour(cairo, m_textColour);
  // Fetched after face and size are set, because the scaled font captures both. It belongs to the
  // context and is not destroyed here.
  cairo_scaled_font_t* font = cairo_get_scaled_font(cairo);
  cairo_glyph_t* glyphs = nullptr;
  int glyphCount = 0;
  cairo_text_cluster_t* clusters = nullptr;
  int clusterCount = 0;
  cairo_text_cluster_flags_t flags = static_cast<cairo_text_cluster_flags_t>(0);
  // With a page height of 792, y = 700 becomes a baseline at 92 from the top.
  const double baseline = m_height - y;
  if (cairo_scaled_font_text_to_glyphs(font, x, baseline, text.data(), static_cast<int>(text.size()), &glyphs,
                                       &glyphCount, &clusters, &clusterCount, &flags) != CAIRO_STATUS_SUCCESS) {
    // Text that can't be converted, such as invalid UTF-8, fails the whole document and not just
    // this call.
    m_failed = true;
    return false;
  }
  // Keep whole clusters whose glyphs end at or before right.
  int keptGlyphs = 0;
  int keptClusters = 0;
  int keptBytes = 0;
  int glyph = 0;
  // A cluster ends where the next glyph begins, or after the advance of the last glyph. With x =
  // 10, advances of 6 and right = 25 the edges are 16, 22 and 28, so two clusters are kept. The
  // 1e-6 stops rounding from dropping text that fits exactly.
  for (int c = 0; c < clusterCount; ++c) {
    const int end = glyph + clusters[c].num_glyphs;
    double edge = x;
    if (end < glyphCount) {
      edge = glyphs[end].x;
    } else if (end > 0) {
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(font, &glyphs[end - 1], 1, &extents);
      edge = glyphs[end - 1].x + extents.x_advance;
    }
    if (edge > right + 1e-6) break;
    glyph = end;
    keptGlyphs = end;
    // Bytes, glyphs and clusters are counted together because cairo rejects clusters that don't
    // cover exactly the text and glyphs passed with them.
    keptBytes += clusters[c].num_bytes;
    ++keptClusters;
  }
  if (keptClusters > 0) {
    cairo_show_text_glyphs(cairo, text.data(), keptBytes, glyphs, keptGlyphs, clusters, keptClusters, flags);
  }
  cairo_glyph_free(glyphs);
  cairo_text_cluster_free(clusters);
  return Check();
}

// Needs an open page and a selected font, like drawing; on failure both results are 0. The width
// is the advance, including trailing spaces, while the height is that of the ink, so it varies
// with the letters and is 0 for blanks.
bool CPDFInterface::MeasureText(const std::string& text, double* width, double* height) {
  *width = 0;
  *height = 0;
  if (!PrepareText(&m_context)) return false;
  // The size is cut to a whole number, so 10.8 measures as 10. This doesn't leak into drawing,
  // which sets its own size each time.
  cairo_set_font_size(m_context.cairo, std::trunc(m_fontSize));
  cairo_text_extents_t extents;
  cairo_text_extents(m_context.cairo, text.c_str(), &extents);
  if (!Check()) return false;
  *width = extents.x_advance;
  *height = extents.height;
  return true;
}

bool CPDFInterface::DrawLine(double x1, double y1, double x2, double y2, uint32_t colour, double lineWidth,
                             CPDFContentContext* context) {
  if (context != &m_context || !m_page || !Check()) return false;
  m_pageDrawn = true;
  cairo_t* cairo = m_context.cairo;
  // Save and restore keep the line width and colour from reaching later drawing.
  cairo_save(cairo);
  cairo_set_line_width(cairo, lineWidth);
  SetSourceColour(cairo, colour);
  cairo_move_to(cairo, x1, m_height - y1);
  cairo_line_to(cairo, x2, m_height - y2);
  cairo_stroke(cairo);
  cairo_restore(cairo);
  return Check();
}

// Takes two opposite corners in any order. The line width has no effect when the rectangle is
// filled.
bool CPDFInterface::DrawRectangle(double x1, double y1, double x2, double y2, uint32_t colour, double lineWidth,
                                  CPDFContentContext* context, bool fill) {
  if (context != &m_context || !m_page || !Check()) return false;
  m_pageDrawn = true;
  cairo_t* cairo = m_context.cairo;
  cairo_save(cairo);
  cairo_set_line_width(cairo, lineWidth);
  SetSourceColour(cairo, colour);
  cairo_move_to(cairo, x1, m_height - y1);
  cairo_line_to(cairo, x2, m_height - y1);
  cairo_line_to(cairo, x2, m_height - y2);
  cairo_line_to(cairo, x1, m_height - y2);
  cairo_close_path(cairo);
  if (fill) {
    cairo_fill(cairo);
  } else {
    cairo_stroke(cairo);
  }
  cairo_restore(cairo);
  return Check();
}

// Marks an area of the page as a link without drawing anything visible.
bool CPDFInterface::AddURLLink(const std::string& url, const CPDFRectangle& rect) {
  if (!m_page || url.size() > 1024 || !IsUriSafe(url) || !Check()) return false;
  m_pageDrawn = true;
  // The corners may come in any order. For a height of 792 and edges at 700 and 712, the area
  // starts 80 from the top and is 12 high.
  const double left = std::min(rect.left, rect.right);
  const double top = std::max(rect.top, rect.bottom);
  // The length limit of 1024 on url leaves 256 bytes for the fixed text, the four numbers and the
  // terminator.
  char attributes[256 + 1024];
  std::snprintf(attributes, sizeof(attributes), "uri='%s' rect=[%.3f %.3f %.3f %.3f]", url.c_str(), left,
                m_height - top, std::fabs(rect.right - rect.left), std::fabs(rect.top - rect.bottom));
  // cairo writes a damaged cross-reference table for a link outside a
  // structure element of its own.
  cairo_tag_begin(m_context.cairo, "P", "");
  // The tag is closed with no content inside because the rect attribute already gives the
  // clickable area.
  cairo_tag_begin(m_context.cairo, CAIRO_TAG_LINK, attributes);
  cairo_tag_end(m_context.cairo, CAIRO_TAG_LINK);
  cairo_tag_end(m_context.cairo, "P");
  return Check();
}
