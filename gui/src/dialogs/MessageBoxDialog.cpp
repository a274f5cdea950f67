/*
 * Shows a modal message box with up to three buttons, an icon and text that it wraps and paints
 * itself. RunMessageBox fills in text, caption and type, then runs the box; the first show
 * triggers OnInitDialog, which picks icon, font and button texts, wraps the text, sizes the box
 * and places the buttons. The low four bits of the type give the kind, which selects both the
 * button texts and the answers in OnButton, so the two must list buttons in the same order. The
 * answer travels in m_result, not in the dialog's return code.
 */
#include "gui/MessageBoxDialog.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "foundation/CoreString.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

namespace {

// These sizes and the button positions are dialog units for the constructor. OnInitDialog later
// resizes the box in pixels and moves the buttons, keeping only their size.
constexpr int kTemplateWidth = 225;
constexpr int kTemplateHeight = 89;
constexpr std::array<int, 3> kButtonLeft = {47, 104, 161};
constexpr int kButtonTop = 60;
constexpr int kTextFontHeight = 13;
// Room beside and around the text, and below it with the buttons.
constexpr int kWidthExtra = 92;
constexpr int kMinimumWidth = 250;
constexpr int kMinimumTextHeight = 32;
constexpr int kHeightExtra = 72;
constexpr int kMargin = 12;
// The icon covers 12 to 44 and the text starts at 68. Of the 92 extra pixels of width, 24 are thus
// left to the right of the widest line.
constexpr int kTextLeft = 68;
constexpr int kIconSize = 32;

constexpr uint32_t kKindMask = 0x0F;
constexpr int kKindYesYesToAllNo = 7;

// A string that fails to load gives an empty text, so its button still appears, but blank.
QString LoadText(int id) {
  CCoreString text;
  return text.LoadString(id) ? ToQString(text) : QString();
}

bool IsBlank(QChar c) { return c == QLatin1Char(' '); }

}  // namespace

CMessageBoxResources ClientMessageBoxResources() { return CMessageBoxResources{}; }

CMessageBoxResources AdministratorMessageBoxResources() {
  CMessageBoxResources resources;
  resources.templateId = 3032;
  resources.buttonIds = {2203, 2204, 2205};
  resources.buttonHeightUnits = 17;
  resources.okString = 6179;
  resources.cancelString = 6177;
  resources.yesString = 6180;
  resources.noString = 6178;
  resources.yesToAllString = 0;
  resources.informationBitmap = 1027;
  resources.questionBitmap = 1028;
  resources.errorBitmap = 1029;
  resources.warningBitmap = 1030;
  // Together with the zero string id above, this makes Kind turn a request for "yes to all" into a
  // plain OK box.
  resources.knowsYesToAll = false;
  return resources;
}

CMessageBoxDialog::CMessageBoxDialog(QWidget* owner, const CMessageBoxResources& resources)
    : CNonResizableDialog(resources.templateId, owner), m_resources(resources), m_owner(owner) {
  // No system menu, so no close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Message"));
  SetTemplateSize(kTemplateWidth, kTemplateHeight);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    auto* button = new QPushButton(QStringLiteral("Button%1").arg(i + 1), this);
    // The id as object name is what the base class searches for when it needs a button by number.
    button->setObjectName(QString::number(m_resources.buttonIds[i]));
    button->setGeometry(
        units.Rect(kButtonLeft[i], kButtonTop, m_resources.buttonWidthUnits, m_resources.buttonHeightUnits));
    button->setDefault(i == 0);
    const int index = static_cast<int>(i);
    connect(button, &QPushButton::clicked, this, [this, index] { OnButton(index); });
    m_buttons[i] = button;
  }
}

CMessageBoxDialog::~CMessageBoxDialog() = default;

void CMessageBoxDialog::SetTopmost(bool topmost) {
  m_topmost = topmost;
  // Flags change before the first show: on a shown window they hide it.
  setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
}

// Reduces the type to a kind that the box can show; anything unknown becomes 0, a single OK
// button. Type 0x24 gives 4, yes and no, while type 0x02 gives 0.
int CMessageBoxDialog::Kind() const {
  const int kind = static_cast<int>(m_type & kKindMask);
  switch (kind) {
    case 1:
    case 3:
    case 4:
      return kind;
    case kKindYesYesToAllNo:
      return m_resources.knowsYesToAll ? kind : 0;
    default:
      return 0;
  }
}

// Adds up single characters, without kerning, because WrapText finds its break with the same sum.
// A different measure could call a line too wide and then find no place to break it.
int CMessageBoxDialog::TextWidth(const QFontMetrics& metrics, const QString& text) {
  int width = 0;
  for (const QChar c : text) {
    width += metrics.horizontalAdvance(c);
  }
  return width;
}

// Splits at line feeds, then breaks each paragraph that is wider than the limit. Empty paragraphs
// stay as empty lines: "a\n\nb" gives "a", "" and "b", but "a\n" gives only "a".
QStringList CMessageBoxDialog::WrapText(const QFontMetrics& metrics, const QString& text, int limit) {
  QStringList lines;
  if (text.isEmpty()) {
    return lines;
  }
  auto addLine = [&lines](QString line) {
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    line.remove(QLatin1Char('\t'));
    lines.append(line);
  };
  QString rest = text;
  for (;;) {
    const qsizetype feed = rest.indexOf(QLatin1Char('\n'));
    QString paragraph = feed < 0 ? rest : rest.left(feed);
    for (;;) {
      if (TextWidth(metrics, paragraph) <= limit) {
        addLine(paragraph);
        break;
      }
      // The character that reaches the limit stays on the line. With characters 10 wide and a
      // limit of 45, the sum is 50 at index 4, so five characters are taken. If the first one
      // alone reaches the limit the index stays 0, and one character is still used up, so the loop
      // ends.
      qsizetype breakIndex = 0;
      int sum = 0;
      for (qsizetype i = 0; i < paragraph.size(); ++i) {
        sum += metrics.horizontalAdvance(paragraph[i]);
        if (sum >= limit) {
          breakIndex = i;
          break;
        }
      }
      const qsizetype last = paragraph.size() - 1;
      // The break would fall inside a word, so it moves back to the last blank before it. In "one
      // two three" a break at index 5 moves to 3, giving "one " and "two three". A word with no
      // earlier blank is cut where it stands.
      if (breakIndex > 0 && breakIndex < last && !IsBlank(paragraph[breakIndex]) &&
          !IsBlank(paragraph[breakIndex + 1])) {
        const qsizetype blank = paragraph.lastIndexOf(QLatin1Char(' '), breakIndex - 1);
        if (blank > 0) {
          breakIndex = blank;
        }
      }
      addLine(paragraph.left(breakIndex + 1));
      paragraph = paragraph.mid(breakIndex + 1);
      // The break can fall on the last character; another pass would add an empty line.
      if (paragraph.isEmpty()) {
        break;
      }
    }
    if (feed < 0) {
      break;
    }
    rest = rest.mid(feed + 1);
    // A text ending in a line feed has no paragraph after it.
    if (rest.isEmpty()) {
      break;
    }
  }
  return lines;
}

// The order matters: wrapping needs the font, sizing needs the lines, and placing the buttons
// needs the final size.
bool CMessageBoxDialog::OnInitDialog() {
  const bool result = CNonResizableDialog::OnInitDialog();

  // Tested first and as a whole, because 0x30 contains both 0x20 and 0x10 and would otherwise
  // count as a question.
  if ((m_type & 0x30) == 0x30) {
    m_bitmap = m_resources.warningBitmap;
  } else if ((m_type & 0x40) != 0) {
    m_bitmap = m_resources.informationBitmap;
  } else if ((m_type & 0x20) != 0) {
    m_bitmap = m_resources.questionBitmap;
  } else if ((m_type & 0x10) != 0) {
    m_bitmap = m_resources.errorBitmap;
  } else {
    m_bitmap = m_resources.informationBitmap;
  }
  m_icon = CResourceImages::Bitmap(m_bitmap);

  CFontDescription description;
  // One non-ASCII character in either the text or the caption switches the face for the whole
  // text.
  description.face =
      HasNonAsciiCharacter(m_text) || HasNonAsciiCharacter(m_caption) ? kNonAsciiFaceName : kDialogFaceName;
  description.height = kTextFontHeight;
  description.weight = 400;
  description.quality = EFontQuality::kAntialiased;
  m_textFont = CFontTable::ToQFont(description);

  // A string id of 0 marks a button this kind does not have.
  std::array<int, 3> texts{};
  switch (Kind()) {
    case 1:
      texts = {m_resources.okString, m_resources.cancelString, 0};
      break;
    case 3:
      texts = {m_resources.yesString, m_resources.noString, m_resources.cancelString};
      break;
    case 4:
      texts = {m_resources.yesString, m_resources.noString, 0};
      break;
    case kKindYesYesToAllNo:
      texts = {m_resources.yesString, m_resources.yesToAllString, m_resources.noString};
      break;
    default:
      texts = {m_resources.okString, 0, 0};
      break;
  }
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    const bool shown = texts[i] != 0;
    if (shown) {
      m_buttons[i]->setText(LoadText(texts[i]));
    }
    m_buttons[i]->setHidden(!shown);
    // PlaceButtons goes by the enabled state, since no button counts as visible before the box is
    // shown.
    m_buttons[i]->setEnabled(shown);
  }

  setWindowTitle(m_caption);
  m_lines = WrapText(QFontMetrics(m_textFont), m_text, kWrapLimit);
  SizeToText();
  PlaceButtons();

  const size_t defaultIndex = (m_type & kMbDefButton2) != 0 ? 1 : (m_type & kMbDefButton3) != 0 ? 2 : 0;
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    m_buttons[i]->setDefault(i == defaultIndex);
  }
  // Enter presses a focused push button ahead of the default one, so the focus has to follow the
  // default.
  m_buttons[defaultIndex]->setFocus(Qt::OtherFocusReason);
  return result;
}

// Empty lines count with the font's pixel size, others with the full line height; paintEvent must
// advance by the same amounts or the text would not fit. A widest line of 100 gives 192, which is
// raised to the minimum of 250.
void CMessageBoxDialog::SizeToText() {
  const QFontMetrics metrics(m_textFont);
  const int characterHeight = m_textFont.pixelSize();
  int textHeight = 0;
  int widest = 0;
  for (const QString& line : m_lines) {
    textHeight += line.isEmpty() ? characterHeight : metrics.height();
    widest = std::max(widest, TextWidth(metrics, line));
  }
  // The box is sized even without an owner: the template size would cut a
  // long text.
  const int width = std::max(widest + kWidthExtra, kMinimumWidth);
  const int height = std::max(textHeight, kMinimumTextHeight) + m_buttons[0]->height() + kHeightExtra;
  resize(width, height);
  if (m_owner != nullptr) {
    // The box is centred on the owner's top-level window, whose geometry is in screen coordinates,
    // rather than on the owner widget.
    const QWidget* frame = m_owner->window();
    const QPoint centre = frame->geometry().center();
    move(centre.x() - width / 2, centre.y() - height / 2);
  }
}

void CMessageBoxDialog::PlaceButtons() {
  const QSize size = m_buttons[0]->size();
  std::vector<QPushButton*> enabled;
  for (QPushButton* button : m_buttons) {
    if (button->isEnabled()) {
      enabled.push_back(button);
    }
  }
  const int count = static_cast<int>(enabled.size());
  if (count == 0) {
    return;
  }
  // Two buttons 75 wide take 162 with the gap. In a box 250 wide they start at 44 and 131.
  const int rowWidth = count * size.width() + (count - 1) * kMargin;
  const int left = (width() - rowWidth) / 2;
  const int top = height() - kMargin - size.height();
  for (int i = 0; i < count; ++i) {
    enabled[static_cast<size_t>(i)]->setGeometry(left + i * (size.width() + kMargin), top, size.width(),
                                                 size.height());
  }
}

void CMessageBoxDialog::OnButton(int index) {
  // One row for each kind and one column for each button: kind 3 with index 2 gives kIdCancel.
  // Rows 2, 5 and 6 only keep the index direct, as Kind does not return them; zeros stand for
  // hidden buttons.
  static constexpr std::array<std::array<int, 3>, 8> kResults = {{
      {kIdOk, 0, 0},
      {kIdOk, kIdCancel, 0},
      {kIdOk, 0, 0},
      {kIdYes, kIdNo, kIdCancel},
      {kIdYes, kIdNo, 0},
      {kIdOk, 0, 0},
      {kIdOk, 0, 0},
      {kIdYes, kIdYesToAll, kIdNo},
  }};
  m_result = kResults[static_cast<size_t>(Kind())][static_cast<size_t>(index)];
  // Any button closes the box this way, No and Cancel included.
  OnOK();
}

void CMessageBoxDialog::OnCancel() {
  // Escape gives the answer that goes no further, never OK on a question.
  switch (Kind()) {
    case 1:
    case 3:
      m_result = kIdCancel;
      break;
    case 4:
    case kKindYesYesToAllNo:
      m_result = kIdNo;
      break;
    default:
      m_result = kIdOk;
      break;
  }
  // The answer is stored before the base ends the dialog, because RunMessageBox reads it as soon
  // as the run returns.
  CNonResizableDialog::OnCancel();
}

void CMessageBoxDialog::paintEvent(QPaintEvent* event) {
  CNonResizableDialog::paintEvent(event);
  QPainter painter(this);
  if (!m_icon.isNull()) {
    painter.drawImage(QRect(kMargin, kMargin, kIconSize, kIconSize), m_icon);
  }
  painter.setFont(m_textFont);
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics metrics(m_textFont);
  int y = kMargin;
  for (const QString& line : m_lines) {
    if (line.isEmpty()) {
      y += m_textFont.pixelSize();
      continue;
    }
    // drawText expects the baseline, so the ascent is added to the top of the line.
    painter.drawText(kTextLeft, y + metrics.ascent(), line);
    y += metrics.height();
  }
}

// Returns the id of the answer, or 0 when the text or caption is empty or the box was destroyed
// while it ran.
int RunMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t type, bool topmost,
                  const CMessageBoxResources& resources) {
  if (text.isEmpty() || caption.isEmpty()) {
    return 0;
  }
  // On the heap: an owner that goes during the modal run takes its children
  // with it.
  QPointer<CMessageBoxDialog> box = new CMessageBoxDialog(owner, resources);
  // All of this must be set before the run, because OnInitDialog reads it once, at the first show.
  box->SetText(text);
  box->SetCaption(caption);
  box->SetType(type);
  box->SetTopmost(topmost);
  GuiEnvironment().Prompts().RunDialog(*box);
  if (box == nullptr) {
    return 0;
  }
  const int result = box->Result();
  delete box.data();
  return result;
}

void InstallMessageBoxRunner(const CMessageBoxResources& resources) {
  // The runner keeps its own copy of the resources, so the caller's may go out of scope.
  CUserPrompts::SetMessageBoxRunner(
      [resources](QWidget* owner, const QString& text, const QString& caption, uint32_t type, bool topmost) {
        return RunMessageBox(owner, text, caption, type, topmost, resources);
      });
}
