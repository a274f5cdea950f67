// A two-column file change report of 100,000 lines beside bare cairo
// drawing the same rectangles and texts on same-size pages.
//
// Report: CReportGenerator over a snapshot of 100,000 changed lines per
// side, written to a PDF file (fonts: DejaVu, fontconfig off).
// BareCairo: a cairo PDF surface written to a file, the same page size and
// per row two filled rectangles and four texts in DejaVu Sans Mono at 8 pt.
// Goal: Report within 1.5x of BareCairo.

#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "client/app/ClientStrings.h"
#include "client/app/PDFInterface.h"
#include "client/app/ReportGenerator.h"
#include "client/app/ReportProgress.h"
#include "support/TemporaryFolder.h"

namespace {

// Times a two-column PDF report made by CReportGenerator against the same kind of page drawn
// directly with cairo. Both sides take their row texts from LineText and colour every third row,
// so the work per row is comparable. BM_Report prepares the fonts and the data once and then runs
// a new generator in each iteration. BM_BareCairo opens a new surface in each iteration and sends
// its bytes to a file through WriteFile.
constexpr int kLines = 100000;
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string LineText(int i) { return "    int value" + std::to_string(i) + " = compute(" + std::to_string(i) + ");"; }

// Discards all progress and answers every cancel query with false, so a run is not cut short
// through it.
class CQuietProgress : public CReportProgress {
 public:
  void SetDetailText(const std::string&) override {}
  void SetRange(int32_t, int32_t) override {}
  void SetStepText(int32_t) override {}
  void SetPosition(int32_t) override {}
  void SetPercent(int32_t) override {}
  bool IsCancelRequested() override { return false; }
};

CReportTextData MakeData() {
  CReportTextData data;
  data.title = "bench.cpp";
  data.firstVersionTitle = "Version 1";
  data.secondVersionTitle = "Version 2";
  for (int i = 0; i < kLines; ++i) {
    CReportTextLine line;
    // Rows 0, 3, 6 and so on get kind 3, which makes 33,334 of the 100,000. BM_BareCairo picks its
    // coloured rows by the same test.
    line.kind = i % 3 == 0 ? 3 : 0;
    line.displayIndex = i;
    line.lineNumber = i;
    line.text = LineText(i);
    data.leftLines.push_back(line);
    data.rightLines.push_back(line);
  }
  // One flag per row, so the length has to match the two line lists.
  data.shownWhenChangesOnly.assign(kLines, true);
  return data;
}

void BM_Report(benchmark::State& state) {
  RegisterClientStrings();
  CTemporaryFolder folder("bench");
  // DejaVu under the names the font search takes, fontconfig off.
  std::filesystem::create_directory(folder.PathOf("fonts"));
  // copy_file does not create folders, so the fonts folder must exist by now. It throws if the
  // DejaVu file is not installed.
  std::filesystem::copy_file(kSans, folder.PathOf("fonts/Arial.ttf"));
  std::filesystem::copy_file(kMono, folder.PathOf("fonts/cour.ttf"));
  CReportFontPlaces places;
  places.fontsFolder = folder.PathOf("fonts");
  places.useFontconfig = false;
  const CReportTextData data = MakeData();
  CQuietProgress progress;
  for (auto _ : state) {
    CReportGenerator generator;
    generator.SetFontPlaces(places);
    generator.SetProgress(&progress);
    generator.SetTextData(data);
    if (!generator.GenerateFileReport(folder.PathOf("report.pdf"))) {
      state.SkipWithError("the report failed");
      // SkipWithError does not end a range-based loop by itself, so the break is needed.
      break;
    }
  }
}

// The closure is the FILE that was given to the surface. With an element size of 1 fwrite returns
// bytes, so a short write differs from length and reaches cairo as a write error.
cairo_status_t WriteFile(void* closure, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                  : CAIRO_STATUS_WRITE_ERROR;
}

void BM_BareCairo(benchmark::State& state) {
  CTemporaryFolder folder("bench");
  FcPattern* pattern = FcPatternCreate();
  // Naming the file and face index gives cairo this exact font without a search by family.
  FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(kMono));
  FcPatternAddInteger(pattern, FC_INDEX, 0);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  FcPatternDestroy(pattern);
  const double width = 595;
  const double height = 842;
  const double row = 9.832;
  for (auto _ : state) {
    std::FILE* file = std::fopen(folder.PathOf("bare.pdf").c_str(), "wb");
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(WriteFile, file, width, height);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_font_face(cairo, face);
    cairo_set_font_size(cairo, 8);
    double y = 10;
    for (int i = 0; i < kLines; ++i) {
      const std::string number = std::to_string(i + 1);
      const std::string text = LineText(i);
      // The columns start at 10 and 307.5 and are 287.5 wide, which leaves a gap of 10 between
      // them.
      for (const double left : {10.0, width / 2 + 10}) {
        // Unchanged rows are filled with white rather than skipped, so each row costs two fills.
        cairo_set_source_rgb(cairo, 1, i % 3 == 0 ? 0.78 : 1, i % 3 == 0 ? 0.69 : 1);
        cairo_rectangle(cairo, left, y, width / 2 - 10, row);
        cairo_fill(cairo);
        cairo_set_source_rgb(cairo, 0.16, 0.16, 0.16);
        cairo_move_to(cairo, left, y + row - 2);
        cairo_show_text(cairo, number.c_str());
        cairo_move_to(cairo, left + 35, y + row - 2);
        cairo_show_text(cairo, text.c_str());
      }
      y += row;
      // Breaks the page while there is still room below. Starting at 10 with rows of 9.832, the
      // test first holds after 83 rows (826.056 + 19.664 >= 842), so 100,000 rows take 1,205
      // pages.
      if (y + 2 * row >= height) {
        cairo_show_page(cairo);
        y = 10;
      }
    }
    cairo_destroy(cairo);
    // Finishing writes the remaining output through WriteFile, so the file may be closed only
    // afterwards.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    std::fclose(file);
  }
  cairo_font_face_destroy(face);
}

BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareCairo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
