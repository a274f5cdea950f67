// The merge editor's model on a merged file of 100,000 lines with 1,000
// contributions (a one-line change every 100 lines): one typed character
// in the middle (BM_TypeCharacter), Enter at row 0 (BM_EnterAtTop), a paste
// of 1,000 lines (BM_Paste) and Replace All of 10,000 occurrences
// (BM_ReplaceAll), each beside the same input on a QPlainTextEdit holding
// the same text (the BM_Plain... runs, which go first). Every edit of the
// model keeps its rows, contribution records and undo history. x_plain is
// the editor's time over the plain editor's; goals: a keystroke and Enter
// within 2, the paste and Replace All within 3. The times are this
// thread's processor time.

#include <benchmark/benchmark.h>
#include <time.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "client/engines/MergeControlFile.h"
#include "client/textcompare/model/FileMergeEditModel.h"
#include "foundation/CoreStringUtf8.h"
#include "support/gui/GuiTestApplication.h"

namespace {

// Measures four edits on the merge editor's model and on a QPlainTextEdit with the same text. Each
// plain run stores its seconds per action in g_plain under a short name, and the model's run of
// the same name hands its own time to Report, which forms the ratio. The plain runs are therefore
// registered first. The model is driven directly, with CEditorSample as its host and no widget,
// and the samples are built outside the timed parts.
constexpr int32_t kLineCount = 100000;
constexpr int32_t kContributionEvery = 100;
// Edits per iteration. The totals are divided by these counts, so the reported times are for one
// edit.
constexpr int32_t kTypeRepeats = 200;
constexpr int32_t kEnterRepeats = 50;
constexpr int32_t kPasteLines = 1000;
constexpr int32_t kPasteRepeats = 5;
constexpr int64_t kFileId = 1;

// Counts only processor time of the calling thread, so waiting and the work of other threads are
// left out. 2 s and 500,000,000 ns give 2.5.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One line in ten holds "foo": 10,000 occurrences.
std::string MergedText() {
  std::string text;
  for (int32_t i = 0; i < kLineCount; ++i) {
    text += "    value_" + std::to_string(i) + (i % 10 == 0 ? " = foo(1);" : " = bar(2);") + "\n";
  }
  return text;
}

std::string PasteText() {
  std::string text;
  // Each line ends in a line break, so one paste adds 1,000 lines to the text.
  for (int32_t i = 0; i < kPasteLines; ++i) text += "pasted line " + std::to_string(i) + "\n";
  return text;
}

// A merge editor over the text with its records, made afresh per run.
class CEditorSample : public CFileMergeEditModelHost {
 public:
  // The text is parsed and the contributions are added before Load, and the host is set first, so
  // the model can find its control file entry while loading.
  CEditorSample() {
    const std::string text = MergedText();
    if (m_text.Parse(text.data(), static_cast<int64_t>(text.size())) != TextFileReadResult::kOk) std::abort();
    for (int32_t i = 0; i < kLineCount / kContributionEvery; ++i) {
      CMergeControlContribution values;
      values.number = i;
      // Each contribution covers one row: number 3 covers row 305 and has side 1. The last, number
      // 999, covers row 99,905.
      values.mergedFirst = i * kContributionEvery + 5;
      values.mergedLast = values.mergedFirst;
      values.side = i % 2;
      values.blockKind = 2;
      if (!m_control.AddContribution(kFileId, values)) std::abort();
    }
    model.SetHost(this);
    model.SetMergedText(&m_text);
    if (!model.Load("bench.cpp")) std::abort();
  }
  [[nodiscard]] CMergeControlFileEntry* FindControlFileEntry() override { return m_control.FindFileEntry(kFileId); }
  // No three-way comparison stands behind this sample, so the model has to work without one.
  [[nodiscard]] CFileDisplayManagerThreeWay* GetThreeWayModel() override { return nullptr; }

  CFileMergeEditModel model;

 private:
  CTextFileManager m_text;
  CMergeControlFile m_control;
};

class CPlainSample {
 public:
  CPlainSample() {
    // A widget cannot be made before the application exists. That is why editor is a pointer
    // filled here and not a plain member.
    EnsureGuiTestApplication();
    editor = std::make_unique<QPlainTextEdit>();
    editor->resize(1200, 900);
    editor->setPlainText(QString::fromStdString(MergedText()));
  }
  std::unique_ptr<QPlainTextEdit> editor;
};

// Seconds per action of the plain runs, under "type", "enter", "paste" and "replaceall". Report
// looks up the same names, so a changed key has to change on both sides.
std::map<std::string, double> g_plain;

// Takes seconds for one action. 0.00006 s beside a plain 0.00004 s gives 0.06 ms and x_plain 1.5.
// If the plain run was filtered out or took no time, only "ms" is reported.
void Report(benchmark::State& state, const char* name, double seconds) {
  state.counters["ms"] = seconds * 1e3;
  const auto plain = g_plain.find(name);
  if (plain != g_plain.end() && plain->second > 0) {
    state.counters["x_plain"] = seconds / plain->second;
    std::printf("%s: editor %.4f ms, plain editor %.4f ms, x_plain %.2f\n", name, seconds * 1e3, plain->second * 1e3,
                seconds / plain->second);
  }
}

// Line and column count from zero: (50000, 4) lies just behind the four leading spaces. The column
// must not exceed the line's length, or the cursor moves on into the next line.
QTextCursor CursorAt(QPlainTextEdit& editor, int line, int column) {
  QTextCursor cursor(editor.document()->findBlockByNumber(line));
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
  return cursor;
}

void BM_PlainTypeCharacter(benchmark::State& state) {
  CPlainSample plain;
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    // The cursor is looked up again for each character, as the model's run sets its caret again
    // each time.
    for (int32_t i = 0; i < kTypeRepeats; ++i) CursorAt(*plain.editor, kLineCount / 2, 4).insertText("x");
    seconds += ThreadSeconds() - start;
  }
  g_plain["type"] = seconds / static_cast<double>(kTypeRepeats * state.iterations());
  state.counters["ms"] = g_plain["type"] * 1e3;
}
BENCHMARK(BM_PlainTypeCharacter)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainEnterAtTop(benchmark::State& state) {
  CPlainSample plain;
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (int32_t i = 0; i < kEnterRepeats; ++i) CursorAt(*plain.editor, 0, 3).insertBlock();
    seconds += ThreadSeconds() - start;
  }
  g_plain["enter"] = seconds / static_cast<double>(kEnterRepeats * state.iterations());
  state.counters["ms"] = g_plain["enter"] * 1e3;
}
BENCHMARK(BM_PlainEnterAtTop)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainPaste(benchmark::State& state) {
  CPlainSample plain;
  // Converted before the clock starts, so only the insertion is measured.
  const QString text = QString::fromStdString(PasteText());
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (int32_t i = 0; i < kPasteRepeats; ++i) CursorAt(*plain.editor, kLineCount / 2, 2).insertText(text);
    seconds += ThreadSeconds() - start;
  }
  g_plain["paste"] = seconds / static_cast<double>(kPasteRepeats * state.iterations());
  state.counters["ms"] = g_plain["paste"] * 1e3;
}
BENCHMARK(BM_PlainPaste)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainReplaceAll(benchmark::State& state) {
  double seconds = 0;
  int replaced = 0;
  for (auto _ : state) {
    // Made anew in each iteration, because a pass leaves no "foo" behind for the next one.
    CPlainSample plain;
    QTextDocument* document = plain.editor->document();
    const double start = ThreadSeconds();
    QTextCursor edit(document);
    // Joins the replacements into one undo step. Qt also holds back its change notices until
    // endEditBlock, which is why that call is inside the timed part.
    edit.beginEditBlock();
    // After insertText the cursor stands behind the new text, so the search goes on from there. A
    // null cursor means no further hit.
    for (QTextCursor found = document->find("foo"); !found.isNull(); found = document->find("foo", found)) {
      found.insertText("bazz");
      ++replaced;
    }
    edit.endEditBlock();
    seconds += ThreadSeconds() - start;
  }
  // Time for the whole pass, not for one replacement; BM_ReplaceAll reports the same way.
  g_plain["replaceall"] = seconds / static_cast<double>(state.iterations());
  state.counters["ms"] = g_plain["replaceall"] * 1e3;
  state.counters["replaced"] = replaced;
}
BENCHMARK(BM_PlainReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TypeCharacter(benchmark::State& state) {
  CEditorSample sample;
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (int32_t i = 0; i < kTypeRepeats; ++i) {
      // Row 50,005 is the row of contribution 500 (500 * 100 + 5), so each character is typed into
      // a recorded change.
      sample.model.View().SetCaret(kLineCount / 2 + 5, 4);
      if (!sample.model.TypeCharacter('x')) std::abort();
    }
    seconds += ThreadSeconds() - start;
  }
  Report(state, "type", seconds / static_cast<double>(kTypeRepeats * state.iterations()));
}
BENCHMARK(BM_TypeCharacter)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EnterAtTop(benchmark::State& state) {
  CEditorSample sample;
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (int32_t i = 0; i < kEnterRepeats; ++i) {
      // All 1,000 contributions lie below row 0, so each Enter moves the rows of every one of
      // them.
      sample.model.View().SetCaret(0, 3);
      if (!sample.model.KeyEnter()) std::abort();
    }
    seconds += ThreadSeconds() - start;
  }
  Report(state, "enter", seconds / static_cast<double>(kEnterRepeats * state.iterations()));
}
BENCHMARK(BM_EnterAtTop)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Paste(benchmark::State& state) {
  CEditorSample sample;
  const CCoreString text = CoreStringFromUtf8(PasteText());
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (int32_t i = 0; i < kPasteRepeats; ++i) {
      // Row 50,000 lies between the contributions at rows 49,905 and 50,005, so each paste moves
      // those in the lower half by 1,000 rows.
      sample.model.View().SetCaret(kLineCount / 2, 2);
      if (!sample.model.Paste(text)) std::abort();
    }
    seconds += ThreadSeconds() - start;
  }
  Report(state, "paste", seconds / static_cast<double>(kPasteRepeats * state.iterations()));
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReplaceAll(benchmark::State& state) {
  double seconds = 0;
  int32_t replaced = 0;
  for (auto _ : state) {
    CEditorSample sample;
    CFileMergeEditModel& model = sample.model;
    const double start = ThreadSeconds();
    // The undo entry is opened before the replace batch and DropEmptyEntry comes after the batch
    // has ended, so the replacements fall between the two. All of this is timed.
    model.Undo().BeginEntry(CFileMergeEditModel::kEntryFindReplace);
    model.BeginReplaceAll();
    for (int32_t row = 0; row < model.GetRowCount(); ++row) {
      int32_t count = 0;
      (void)model.ReplaceInLine(row, U"foo", U"bazz", false, &count);
      // count starts at zero for each row. The sum is reported so that it can be held against the
      // plain run's count.
      replaced += count;
    }
    model.EndReplaceAll();
    model.Undo().DropEmptyEntry();
    seconds += ThreadSeconds() - start;
  }
  state.counters["replaced"] = replaced;
  Report(state, "replaceall", seconds / static_cast<double>(state.iterations()));
}
// One iteration, as for the others. The typing, Enter and paste runs keep one sample for the whole
// run, so more iterations would measure a text that has already grown.
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
