/*
 * Shows a progress box with a detail line, a step line, a bar and an optional Cancel button.
 * Setters store what they are given, and RefreshStepLine rebuilds the step line from the stored
 * format and numbers. Cancelling, by button or by closing the window, writes 1 to a word shared
 * with the caller and leaves the box open. Two free helpers shorten paths to a pixel width and
 * fill in the step format.
 */
#include "gui/ProgressIndicatorDialog.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "foundation/CoreString.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

namespace {

constexpr int kTemplateWidth = 219;
constexpr int kTemplateHeight = 87;

bool IsSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

}  // namespace

// Cuts from the front until prefix plus result measures below availableWidth; the prefix is
// measured but not returned. With separators, "C:\dir\file.txt" becomes "...\dir\file.txt", then
// "...\file.txt", and after the last separator it loses one character at a time: "...file.txt",
// "...ile.txt". An empty path comes back empty.
QString CompactPath(const QString& prefix, const QString& path, int availableWidth,
                    const std::function<int(const QString&)>& measure) {
  static const QString kEllipsis = QStringLiteral("...");
  QString result = path;
  const bool hasSeparator = std::any_of(path.begin(), path.end(), IsSeparator);
  qsizetype cut = 0;
  while (!result.isEmpty()) {
    if (measure(prefix + result) < availableWidth) {
      break;
    }
    if (hasSeparator) {
      for (qsizetype i = cut; i < path.size(); ++i) {
        if (IsSeparator(path[i])) {
          cut = i;
          break;
        }
      }
    }
    result = kEllipsis + path.mid(cut);
    // Moves past the separator just used; without this the search would find the same one again
    // and the loop would not end.
    ++cut;
    // Nothing of the path is left, so the bare ellipsis is returned even if it is too wide.
    if (result == kEllipsis) {
      break;
    }
  }
  return result;
}

// Fills integer conversions in order, first current, then count: "Step %d of %ld" with 2 and 5
// gives "Step 2 of 5". A third conversion, a width such as %5d or a trailing percent sign stays in
// the text as written.
QString FormatStepText(const QString& format, int32_t current, int32_t count) {
  // The format comes from the string table; only integer conversions are
  // taken, so a stray %s cannot read what was never passed.
  QString result;
  const int32_t values[] = {current, count};
  size_t used = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c != QLatin1Char('%') || i + 1 >= format.size()) {
      result.append(c);
      continue;
    }
    if (format[i + 1] == QLatin1Char('%')) {
      result.append(QLatin1Char('%'));
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    while (j < format.size() && (format[j] == QLatin1Char('l') || format[j] == QLatin1Char('h'))) {
      ++j;
    }
    if (j < format.size() && QStringLiteral("diu").contains(format[j]) && used < std::size(values)) {
      result.append(QString::number(values[used++]));
      i = j;
      continue;
    }
    result.append(c);
  }
  return result;
}

CProgressIndicatorDialog::CProgressIndicatorDialog(QWidget* owner, int titleString, std::atomic<int32_t>* cancelWord)
    : CNonResizableDialog(kTemplateId, owner),
      m_titleString(titleString),
      m_cancelWord(cancelWord),
      m_detail(new CStaticField(this)),
      m_stepLine(new CStaticField(this)),
      m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("&Cancel"), this)) {
  // Leaves out the close button hint, so Cancel is the visible way to stop.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Progress"));
  SetTemplateSize(kTemplateWidth, kTemplateHeight);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_detail->setObjectName(QString::number(kDetailId));
  m_detail->setGeometry(units.Rect(11, 8, 198, 14));
  m_stepLine->setObjectName(QString::number(kStepId));
  m_stepLine->setGeometry(units.Rect(11, 26, 198, 14));
  m_bar->setObjectName(QString::number(kBarId));
  m_bar->setGeometry(units.Rect(11, 44, 198, 14));
  m_bar->setTextVisible(false);
  m_cancel->setObjectName(QString::number(kCancelId));
  m_cancel->setGeometry(units.Rect(84, 66, 50, 16));
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CProgressIndicatorDialog::~CProgressIndicatorDialog() = default;

bool CProgressIndicatorDialog::OnInitDialog() {
  const bool result = CNonResizableDialog::OnInitDialog();
  // Without a cancel word there is nothing to signal, so the button is hidden as well as disabled.
  const bool cancelAvailable = m_cancelWord != nullptr;
  m_cancel->setEnabled(cancelAvailable);
  m_cancel->setHidden(!cancelAvailable);
  if (m_titleString > 0) {
    CCoreString title;
    if (title.LoadString(m_titleString)) {
      setWindowTitle(ToQString(title));
    }
    m_bar->setRange(1, 100);
    SetDetailText(QString());
  }
  for (CStaticField* line : {m_detail, m_stepLine}) {
    line->SetKeyboardScrolling(false);
    line->SetFocusColouring(false);
  }
  return result;
}

// Moves the bar forward only. Zero lowers the remembered mark but leaves the bar as drawn until
// the next positive percent: after 80, a 30 is ignored, while 0 followed by 30 shows 30.
void CProgressIndicatorDialog::SetPercent(int percent) {
  if (percent == 0) {
    m_shownPercent = 0;
    return;
  }
  if (percent > m_shownPercent) {
    m_shownPercent = percent;
    m_bar->setValue(std::clamp(percent, m_bar->minimum(), m_bar->maximum()));
    RefreshStepLine();
  }
}

bool CProgressIndicatorDialog::SetDetailText(const QString& text) {
  const bool shown = !text.isEmpty();
  if (shown) {
    m_detail->SetText(FromQString(text, true));
  }
  m_detail->setHidden(!shown);
  RefreshStepLine();
  return shown;
}

void CProgressIndicatorDialog::SetStepText(const QString& format) {
  m_stepText = format;
  RefreshStepLine();
}

// Stores the numbers without redrawing; they appear at the next RefreshStepLine, so call this
// before the setter that refreshes.
void CProgressIndicatorDialog::SetSteps(int32_t current, int32_t count) {
  m_current = current;
  m_count = count;
}

void CProgressIndicatorDialog::RefreshStepLine() {
  // A current step of 0 is shown as 1, so a run of five that has not advanced reads as step 1 of
  // 5.
  const QString text = m_stepText.isEmpty() ? QString() : FormatStepText(m_stepText, std::max(m_current, 1), m_count);
  m_stepLine->SetText(FromQString(text, true));
  update();
}

void CProgressIndicatorDialog::OnCancel() {
  if (m_cancelWord != nullptr) {
    m_cancelWord->store(1);
  }
}

void CProgressIndicatorDialog::closeEvent(QCloseEvent* event) {
  OnCancel();
  // The window stays up after a close request; whoever created the dialog has to remove it.
  event->ignore();
}
