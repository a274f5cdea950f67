/*
 * Prepares fonts and text lines for report tests and reads finished PDFs back through command-line
 * tools. Commands are put together with Quote around the file paths and run by RunTool, which
 * returns what the tool printed and, on request, its exit code. PageSizes and TextWords parse that
 * output, PageText narrows TextWords down to one page, and RenderPage fetches its result from a
 * temporary image file. QpdfCheck and RenderPage look at the exit code; for the other readers a
 * failed tool shows up as missing output.
 */
#include "ReportTestSupport.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include <QRegularExpression>
#include <QString>

void CopyFontAs(const CTemporaryFolder& folder, const std::string& source, const std::string& name) {
  // A source that cannot be opened gives no error here: the vector stays empty and WriteFile is
  // called with no bytes.
  std::ifstream in(source, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  (void)folder.WriteFile(name, bytes);
}

CReportFontPlaces DejaVuPlaces(const CTemporaryFolder& fonts) {
  CopyFontAs(fonts, kDejaVuSans, "Arial.ttf");
  CopyFontAs(fonts, kDejaVuSansMono, "cour.ttf");
  CReportFontPlaces places;
  places.fontsFolder = fonts.GetPath();
  places.useFontconfig = false;
  return places;
}

std::string Quote(const std::string& path) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes in the shell, so a quote closes the string, adds
  // an escaped one and opens it again: it's becomes 'it'\''s'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string RunTool(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return output;
  }
  char buffer[4096];
  size_t count = 0;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
  // pclose returns a wait status, not an exit code. A tool ended by a signal gives -1, and one the
  // shell cannot find gives 127.
  const int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::vector<std::string> PageSizes(const std::string& pdf) {
  const std::string info = RunTool(std::string(QV_PDFINFO) + " -f 1 -l 100000 " + Quote(pdf));
  std::vector<std::string> sizes;
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(" size: ");
    // "Page    1 size: 595 x 842 pts" yields "595 x 842 pts"; the rotation lines pdfinfo prints
    // between them have no " size: " and are skipped.
    if (line.rfind("Page ", 0) == 0 && at != std::string::npos) {
      std::string size = line.substr(at + 7);
      size = size.substr(size.find_first_not_of(' '));
      sizes.push_back(size);
    }
  }
  return sizes;
}

int QpdfCheck(const std::string& pdf) {
  int status = -1;
  (void)RunTool(std::string(QV_QPDF) + " --check " + Quote(pdf), &status);
  return status;
}

bool StartsWithPdf15(const std::string& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  // Zero-filled, so a file shorter than eight bytes compares unequal.
  char head[8] = {};
  in.read(head, 8);
  return std::string(head, 8) == "%PDF-1.5";
}

std::vector<CTextWord> TextWords(const std::string& pdf) {
  const QString html = QString::fromStdString(RunTool(std::string(QV_PDFTOTEXT) + " -bbox " + Quote(pdf) + " -"));
  std::vector<CTextWord> words;
  int page = 0;
  // Matching page openers along with words keeps both in document order, so one pass can number
  // the pages: a word after the second opener gets page 2.
  static const QRegularExpression pattern(
      "<page |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  auto it = pattern.globalMatch(html);
  while (it.hasNext()) {
    const auto match = it.next();
    if (match.captured(0) == "<page ") {
      ++page;
      continue;
    }
    QString word = match.captured(5);
    word.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
    words.push_back({match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
                     match.captured(4).toDouble(), word.toStdString(), page});
  }
  return words;
}

std::string PageText(const std::string& pdf, int page) {
  std::string text;
  for (const CTextWord& word : TextWords(pdf)) {
    if (word.page != page) continue;
    if (!text.empty()) text += ' ';
    text += word.word;
  }
  return text;
}

QImage RenderPage(const std::string& pdf, int page, int dpi) {
  // With -singlefile pdftoppm adds no page number, so the image is found at prefix plus ".png".
  const std::string prefix = pdf + ".render";
  const std::string command = std::string(QV_PDFTOPPM) + " -png -singlefile -r " + std::to_string(dpi) + " -f " +
                              std::to_string(page) + " -l " + std::to_string(page) + " " + Quote(pdf) + " " +
                              Quote(prefix);
  int status = -1;
  (void)RunTool(command, &status);
  if (status != 0) return {};
  QImage image(QString::fromStdString(prefix + ".png"));
  std::remove((prefix + ".png").c_str());
  return image.convertToFormat(QImage::Format_ARGB32);
}

std::vector<CReportTextLine> MakeLines(const std::vector<int>& kinds, const std::vector<std::string>& texts) {
  std::vector<CReportTextLine> lines;
  for (size_t i = 0; i < kinds.size(); ++i) {
    CReportTextLine line;
    line.kind = kinds[i];
    line.displayIndex = static_cast<int32_t>(i);
    line.lineNumber = static_cast<int32_t>(i);
    line.text = i < texts.size() ? texts[i] : "line " + std::to_string(i);
    lines.push_back(line);
  }
  return lines;
}
