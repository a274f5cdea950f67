#pragma once
// CPDFInterface: the client's one way to write a PDF file, for the change
// reports. It owns a cairo PDF surface and its drawing context and adds a
// current page, a current font (found among the installation's font files),
// font size and text colour, and a few drawing operations in PDF points
// with the origin at the page's lower left corner.
//
// A document is written to a temporary file beside its path and appears
// under the path only through CommitDocument, so a failed report leaves
// nothing under its name and an existing file as it was:
//   StartDocument, then per page CreatePage, SetPageMediaBox,
//   StartPageContent, drawing, EndPageContent, WritePage; EndDocument, then
//   CommitDocument or DiscardDocument (the destructor discards).
// Any failure of cairo or of the file fails that operation and every later
// one: EndDocument is then false.
//
// Colours are 0x00BBGGRR. Texts are UTF-8.
//
// Thread safety: one thread at a time per object; separate objects may run
// on separate threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/File.h"

struct _cairo;
struct _cairo_surface;
struct _cairo_font_face;

// Where the font search looks. QVClient's main fills it from
// QVClient.settings; tests point it at folders of their own.
struct CReportFontPlaces {
  // Holds the regular names and the monospace name; empty: skipped.
  std::string fontsFolder;
  // Holds "monofont.otf"; empty: skipped.
  std::string programFolder;
  // Whether fontconfig's "sans-serif" and "monospace" are asked last.
  bool useFontconfig = true;
};

// The places every new CPDFInterface searches; at first no fonts folder,
// the program's folder and fontconfig.
void SetReportFontPlaces(const CReportFontPlaces& places);
[[nodiscard]] CReportFontPlaces GetReportFontPlaces();

// Test hook on the bytes going to the file: called before each write with
// the bytes written so far and the length of this write; false fails it.
// Empty: no hook. Process-wide.
using PDFStreamHook = std::function<bool(uint64_t written, size_t length)>;
void SetPDFStreamTestHook(PDFStreamHook hook);

// A font file loaded for the document.
class CPDFFont;

// The open page; owned by the interface.
struct CPDFPage {
  int32_t number = 0;
};

// The drawing context of the open page; owned by the interface.
struct CPDFContentContext {
  _cairo* cairo = nullptr;
};

struct CPDFRectangle {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

class CPDFInterface {
 public:
  static constexpr const char* kMonospaceProgramFontName = "monofont.otf";

  // Searches with GetReportFontPlaces() and selects the regular font.
  CPDFInterface();
  explicit CPDFInterface(CReportFontPlaces places);
  ~CPDFInterface();
  CPDFInterface(const CPDFInterface&) = delete;
  CPDFInterface& operator=(const CPDFInterface&) = delete;

  // False for an empty path, a path that names a folder, a folder that
  // cannot be made or written, or a document already started. The missing
  // folders of the path are created.
  [[nodiscard]] bool StartDocument(const std::string& path);
  // Finishes the file; false when anything failed since StartDocument.
  [[nodiscard]] bool EndDocument();
  // After a successful EndDocument: renames the file onto the path. With
  // replace false an existing name refuses (false, both files kept; the
  // document may still be committed with replace or discarded).
  [[nodiscard]] bool CommitDocument(bool replace);
  // Removes the temporary file; nothing under the path changes.
  void DiscardDocument();
  // True when an operation of cairo or of the file failed.
  [[nodiscard]] bool HasFailed() const { return m_failed; }

  // The next page; null while a page is open, outside a document or after
  // a failure. The page's size is the last media box (595 x 842 at first).
  [[nodiscard]] CPDFPage* CreatePage();
  // Only (0, 0, W, H) with W, H > 0, before the first drawing on the page.
  [[nodiscard]] bool SetPageMediaBox(double llx, double lly, double urx, double ury);
  // (0, 0, W, H) of the open page; all zero without one.
  [[nodiscard]] CPDFRectangle GetPageMediaBox() const;
  [[nodiscard]] CPDFContentContext* StartPageContent();
  // Nothing to do for cairo; false without the page's context.
  [[nodiscard]] bool EndPageContent(CPDFContentContext* context);
  // Writes the page out and closes it; false without that open page or on
  // failure.
  [[nodiscard]] bool WritePage(CPDFPage* page);

  // Greater than 0, else false with the size kept.
  [[nodiscard]] bool SetFontSize(double size);
  [[nodiscard]] double GetFontSize() const { return m_fontSize; }
  void SetTextColour(uint32_t colour) { m_textColour = colour; }
  // Null for an empty path, a missing file or one that holds no scalable
  // face. Owned by the interface.
  [[nodiscard]] const CPDFFont* LoadFontFile(const std::string& path);
  // Make the search's font current; null (no current font) when none.
  const CPDFFont* SelectRegularFont();
  const CPDFFont* SelectMonospaceFont();
  [[nodiscard]] const CPDFFont* GetCurrentFont() const { return m_currentFont; }
  // The file of a font; empty for null.
  [[nodiscard]] static std::string GetFontPath(const CPDFFont* font);

  // The search itself; empty when nothing was found.
  [[nodiscard]] std::string FindRegularFontFile() const;
  [[nodiscard]] std::string FindMonospaceFontFile() const;

  // Baseline at (x, y) in the current font, size and colour. False without
  // the context or a font.
  [[nodiscard]] bool DrawText(const std::string& text, double x, double y, CPDFContentContext* context);
  // The same, showing only the characters that end at or before right.
  [[nodiscard]] bool DrawTextClipped(const std::string& text, double x, double y, double right,
                                     CPDFContentContext* context);
  // Width (advance) and ink height of text at the current size truncated
  // to an integer; false (both 0) without a page's context or a font.
  [[nodiscard]] bool MeasureText(const std::string& text, double* width, double* height);

  [[nodiscard]] bool DrawLine(double x1, double y1, double x2, double y2, uint32_t colour, double lineWidth,
                              CPDFContentContext* context);
  [[nodiscard]] bool DrawRectangle(double x1, double y1, double x2, double y2, uint32_t colour, double lineWidth,
                                   CPDFContentContext* context, bool fill);

  // A link to url over rect on the open page. Only letters, digits and
  // "-._~%/" are taken (a relative file name); anything else gives false.
  [[nodiscard]] bool AddURLLink(const std::string& url, const CPDFRectangle& rect);

 private:
  static int32_t WriteStream(void* closure, const unsigned char* data, unsigned int length);
  [[nodiscard]] bool Check();
  void CloseSurface();
  [[nodiscard]] bool PrepareText(CPDFContentContext* context);
  [[nodiscard]] std::string FindInFolder(const std::string& folder, const char* name) const;

  CReportFontPlaces m_places;
  std::string m_path;
  std::string m_temporaryPath;
  CPlatformFile m_file;
  uint64_t m_written = 0;
  _cairo_surface* m_surface = nullptr;
  CPDFContentContext m_context;
  std::unique_ptr<CPDFPage> m_page;
  int32_t m_pageCount = 0;
  bool m_pageDrawn = false;
  double m_width = 595;
  double m_height = 842;
  bool m_failed = false;
  bool m_ended = false;
  uint32_t m_textColour = 0;
  double m_fontSize = 12.0;
  const CPDFFont* m_currentFont = nullptr;
  std::unique_ptr<CPDFFont> m_regularFont;
  std::unique_ptr<CPDFFont> m_monospaceFont;
  std::unique_ptr<CPDFFont> m_loadedFont;
  bool m_regularSearched = false;
  bool m_monospaceSearched = false;
};
