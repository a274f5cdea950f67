/*
 * Lets the user pick an image tool, a brush size and two drawing colours, and hands each choice to
 * the merge view. The panel receives mouse points in its own coordinates and forwards them to two
 * button bars and a colour strip, which compare them with fixed rectangles. The view holds the
 * real colours: the strip copies both from it before changing one, then sends both back. Bars and
 * strip share one hover helper that turns a resting pointer into a tip. Painting goes through an
 * off-screen buffer that is copied to the widget at the end.
 */
#include "client/treeimagecompare/ImageEditControlPanel.h"

#include <QColorDialog>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageMergeView.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/SystemColours.h"
#include "platform/gui/UserPrompts.h"

namespace {

const QColor kOutline(190, 190, 190);
constexpr uint64_t kRestMs = 2000;

// Button order of the tool bar: tool types, picture cells (normal).
constexpr int32_t kToolTypes[10] = {1, 3, 4, 5, 6, 2, 8, 9, 10, 7};
// Pictures come in pairs: the even cell is the normal look and the odd cell after it the selected
// one. Entry i belongs to entry i of kToolTypes, so both arrays must be reordered together. Button
// 5, for example, is type 2 with cells 0 and 1.
constexpr int kToolCells[10] = {2, 4, 6, 8, 10, 0, 14, 16, 18, 12};

CImageStrip Strip(int picture, int size) {
  // The pictures are registered on first need; without this the load below would find no bitmap
  // under the id.
  if (CResourceImages::Bitmap(picture).isNull()) (void)RegisterTreeImageComparePictures();
  CImageStrip strip;
  (void)LoadBitmapIntoImageList(picture, strip, size);
  return strip;
}

bool IsTransparentColour(const CCoreImagePixel& pixel) {
  // White with zero alpha is the one value shown as "transparent". It is exactly what OnPress
  // stores for the transparent button; another colour with zero alpha is still painted as a solid
  // square.
  return pixel.GetRed() == 255 && pixel.GetGreen() == 255 && pixel.GetBlue() == 255 && pixel.GetAlpha() == 0;
}

// "%ld" clamped to 0..255; empty or unreadable text gives 0.
int32_t ReadByte(const QString& text) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  // A number too long for 64 bits also fails to parse and so gives 0, while "300" parses and is
  // clamped to 255.
  if (!ok) return 0;
  return static_cast<int32_t>(std::clamp<qlonglong>(value, 0, 255));
}

}  // namespace

// --- hover tips -------------------------------------------------------------------------

CImageEditHoverTip::CImageEditHoverTip(QWidget* strip, std::function<void(const QPoint&)> show)
    : m_strip(strip), m_show(std::move(show)), m_timer(strip, [this] { Tick(); }) {
  m_timer.SetPeriod(1000);
  m_tooltip.SetOwner(strip);
}

void CImageEditHoverTip::OnMove(const QPoint& global) {
  // A move reported at the spot where the tip was just shown is ignored; otherwise it would hide
  // the tip again at once.
  if (global == m_lastTip) return;
  if (m_tooltip.IsShown()) (void)m_tooltip.Show(false);
  m_armed = false;
  // The ticks keep their pace: a tip comes at the third tick after arrival.
  if (!m_timer.IsEnabled()) m_timer.Enable();
}

// Decides once a second whether the pointer has rested. With ticks at 1000, 2000 and 3000 ms, the
// first arms the position, the second finds 1000 ms elapsed and waits, and the third finds 2000
// ms, equal to kRestMs, and shows the tip. A pointer that moved in between disarms, and the
// following tick arms again at the new place.
void CImageEditHoverTip::Tick() {
  const QPoint pointer = GuiEnvironment().Cursor().Pos();
  const uint64_t now = GuiEnvironment().Clock().NowMs();
  if (!m_armed) {
    m_armed = true;
    m_armedAt = pointer;
    m_armedMs = now;
    return;
  }
  if (pointer != m_armedAt) {
    m_armed = false;
    return;
  }
  if (now - m_armedMs < kRestMs) return;
  m_armed = false;
  // The timer keeps running on this path, so a pointer that left the strip or a tip still on
  // screen just starts another round of arming.
  if (m_tooltip.IsShown() || !m_strip->rect().contains(m_strip->mapFromGlobal(pointer))) return;
  m_lastTip = pointer;
  // Stopped until OnMove sees a new position, so one rest gives one tip. The position is stored
  // before the callback, which may itself cause a move event.
  m_timer.Disable();
  m_show(pointer);
}

// --- button bars -------------------------------------------------------------------------

CImageEditButtonBar::CImageEditButtonBar(CImageEditControlPanel* panel, bool sizes)
    : QWidget(panel),
      m_pPanel(panel),
      m_bSizes(sizes),
      m_nSelected(sizes ? 0 : 1),
      m_hover(this, [this](const QPoint& global) { ShowTip(global); }) {
  // The starting value 0 equals no size button, since those begin at 1, so the size bar opens
  // without a highlight. The tool bar opens on type 1, its first button.
  setObjectName(QString::number(sizes ? 300 : 200));
  // Mouse events reach the panel as if the bar were not there; OnPanelPress and OnPanelMove then
  // hand the point back in the bar's coordinates.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Turns a position into the number the view understands: size button 2 means size 3, while tool
// button 5 means type 2 through the table.
int32_t CImageEditButtonBar::ValueOf(int button) const { return m_bSizes ? button + 1 : kToolTypes[button]; }

CPixelRect CImageEditButtonBar::GetButtonRect(int button) const {
  // Tools are laid out in two rows of five and sizes in a single row. Tool button 7 lands in row
  // 1, column 2.
  const int row = m_bSizes ? 0 : button / 5;
  const int column = m_bSizes ? button : button % 5;
  const int left = column * kButtonSize;
  const int top = row * kButtonSize;
  return CPixelRect(left, top, left + kButtonSize, top + kButtonSize);
}

int CImageEditButtonBar::HitTest(const QPoint& point) const {
  for (int button = 0; button < ButtonCount(); ++button) {
    if (GetButtonRect(button).Contains(point.x(), point.y())) return button;
  }
  return -1;
}

void CImageEditButtonBar::SetSelected(int32_t value) {
  // Changes the highlight without telling the view, so the view's current choice can be shown here
  // without selecting it a second time.
  m_nSelected = value;
  update();
}

void CImageEditButtonBar::OnLButtonDown(const QPoint& point) {
  const int button = HitTest(point);
  // Beside the size buttons is the single-pixel size.
  if (button < 0 && !m_bSizes) return;
  // HitTest gave -1 for a point beside the size buttons, and ValueOf must not be called with it.
  const int32_t value = button < 0 ? 1 : ValueOf(button);
  if (value == m_nSelected) return;
  // The highlight is set before the view is called, so a SetSelected made from within that call
  // has the last word.
  m_nSelected = value;
  update();
  CImageMergeView* view = m_pPanel->GetView();
  if (view == nullptr) return;
  if (m_bSizes) {
    (void)view->SetBrushSize(value);
  } else {
    (void)view->SelectTool(value);
  }
}

void CImageEditButtonBar::OnMouseMove(const QPoint& point) { m_hover.OnMove(mapToGlobal(point)); }

void CImageEditButtonBar::ShowTip(const QPoint& global) {
  // The pointer is tested again because the tip comes from a timer, well after the last move. Text
  // ids follow button order from 8519 for tools and 8529 for sizes, so tool button 3 uses 8522.
  // The tip hangs 12 pixels below the button, not below the pointer.
  const int button = HitTest(mapFromGlobal(global));
  if (button < 0) return;
  const CPixelRect rect = GetButtonRect(button);
  m_hover.Tooltip().ClearText();
  (void)m_hover.Tooltip().AddText(ImageComparisonText((m_bSizes ? 8529 : 8519) + button));
  (void)m_hover.Tooltip().ShowAt(QPoint(global.x(), mapToGlobal(QPoint(0, rect.bottom)).y() + 12));
}

void CImageEditButtonBar::paintEvent(QPaintEvent* /*event*/) {
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(CSystemColours::Get(kColourButtonFace));
  // Without a buffer nothing is painted; the same check guards the other two paint handlers.
  if (!m_offScreen.Create() || m_offScreen.GetDC() == nullptr) return;
  QPainter& painter = *m_offScreen.GetDC();
  (void)m_offScreen.FillBackground(false);
  const CImageStrip strip = Strip(m_bSizes ? kImageBrushSizes : kImageToolButtons, kButtonSize);
  for (int button = 0; button < ButtonCount(); ++button) {
    // Size pictures are paired in button order, so button 3 uses cells 6 and 7. Tool pictures have
    // their own order and need the table.
    const int normal = m_bSizes ? 2 * button : kToolCells[button];
    const bool selected = ValueOf(button) == m_nSelected;
    const CPixelRect rect = GetButtonRect(button);
    const QImage image = strip.Image(normal + (selected ? 1 : 0));
    if (!image.isNull()) painter.drawImage(rect.left, rect.top, image);
  }
  QPainter screen(this);
  (void)m_offScreen.DrawTo(screen);
  m_offScreen.Release();
}

// --- colour strip ------------------------------------------------------------------------------

bool CImageEditColorManagerEditField::IsCharAllowed(QChar /*character*/) const {
  // A typed character replaces the selection, so selected text does not count towards the limit: a
  // full "255" with one digit selected still accepts a key. What kind of character it is does not
  // matter here, because the change handlers strip unsuitable ones afterwards.
  return Text().size() - GetSelectedText().size() < m_maxLength;
}

CImageEditColorManager::CImageEditColorManager(CImageEditControlPanel* panel)
    : QWidget(panel),
      m_pPanel(panel),
      m_red(this, 3),
      m_green(this, 3),
      m_blue(this, 3),
      m_alpha(this, 3),
      m_html(this, 6),
      m_hover(this, [this](const QPoint& global) { ShowTip(global); }) {
  setObjectName(QStringLiteral("320"));
  // The three arrays run in the same order: red, green, blue, alpha, hex. resizeEvent pairs fields
  // with m_labels by that order too, so a change must be made in each place.
  const int ids[5] = {3361, 3359, 3358, 3357, 3360};
  CImageEditColorManagerEditField* fields[5] = {&m_red, &m_green, &m_blue, &m_alpha, &m_html};
  const int labelIds[5] = {8544, 8542, 8541, 8540, 8543};
  for (int i = 0; i < 5; ++i) {
    (void)fields[i]->CreateInParent(this, ids[i]);
    fields[i]->setObjectName(QString::number(ids[i]));
    auto* label = new QLabel(ToQString(ImageComparisonText(labelIds[i])), this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_labels.push_back(label);
  }
  for (CImageEditColorManagerEditField* field : {&m_red, &m_green, &m_blue, &m_alpha}) {
    connect(field, &CEditField::changed, this, [this] { OnDecimalChanged(); });
  }
  connect(&m_html, &CEditField::changed, this, [this] { OnHtmlChanged(); });
  m_foreground.m_pixel = CCoreImagePixel(0, 0, 0, 255);
  // The handlers are already connected at this point; the flag set inside this call keeps them
  // from treating the initial text as user input and sending it to the view.
  ShowColourValues(m_foreground.m_pixel, true);
}

void CImageEditColorManager::resizeEvent(QResizeEvent* /*event*/) {
  // Positions are fixed and do not depend on the widget's size. The two samples overlap from
  // (18,12) to (30,24); that part belongs to the foreground, which is hit-tested first and painted
  // last.
  m_foreground.m_rect = CPixelRect(6, 0, 30, 24);
  m_background.m_rect = CPixelRect(18, 12, 42, 36);
  m_swap = CPixelRect(0, 24, 16, 40);
  m_transparent = CPixelRect(60, 8, 80, 28);
  CImageEditColorManagerEditField* fields[5] = {&m_red, &m_green, &m_blue, &m_alpha, &m_html};
  for (int i = 0; i < 5; ++i) {
    // Rows are 21 pixels apart: the field tops are 48, 69, 90, 111 and 132, and each label sits 3
    // pixels lower to line up with the text.
    const int labelY = i < 4 ? 51 + 21 * i : 135;
    const int fieldY = i < 4 ? 48 + 21 * i : 132;
    m_labels[static_cast<size_t>(i)]->setGeometry(0, labelY, 45, 18);
    fields[i]->setGeometry(45, fieldY, 55, 18);
  }
}

// Refreshes both samples from the view. Handlers call it before changing one colour because
// SendColours sends the pair, and a stale partner would overwrite a colour set elsewhere. Without
// a view the samples keep their values.
void CImageEditColorManager::ReadWindowColours() {
  if (CImageMergeView* view = m_pPanel->GetView()) {
    m_foreground.m_pixel = view->GetForeground();
    m_background.m_pixel = view->GetBackground();
  }
}

void CImageEditColorManager::SendColours() {
  if (CImageMergeView* view = m_pPanel->GetView()) view->SetColours(m_foreground.m_pixel, m_background.m_pixel);
}

// Writes a colour into the number fields with the change handlers held off. The flag is a plain
// switch, not a counter: it is off after this call, even if the caller had set it. Red 10, green
// 200, blue 255 gives the hex text "0AC8FF"; alpha has no place in it.
void CImageEditColorManager::ShowColourValues(const CCoreImagePixel& pixel, bool withHex) {
  m_bUpdatingFields = true;
  m_red.SetText(FromQString(QString::number(pixel.GetRed()), false));
  m_green.SetText(FromQString(QString::number(pixel.GetGreen()), false));
  m_blue.SetText(FromQString(QString::number(pixel.GetBlue()), false));
  m_alpha.SetText(FromQString(QString::number(pixel.GetAlpha()), false));
  if (withHex) {
    m_html.SetText(FromQString(QStringLiteral("%1%2%3")
                                   .arg(pixel.GetRed(), 2, 16, QChar('0'))
                                   .arg(pixel.GetGreen(), 2, 16, QChar('0'))
                                   .arg(pixel.GetBlue(), 2, 16, QChar('0'))
                                   .toUpper(),
                               false));
  }
  m_bUpdatingFields = false;
}

void CImageEditColorManager::ShowPickedColour(bool foreground) {
  // The new colour is in the view and not yet in the samples, so it must be fetched before the
  // fields are filled.
  ReadWindowColours();
  m_nEdited = foreground ? 0 : 1;
  ShowColourValues(Edited().m_pixel, true);
  update();
}

// Takes over an edit in one of the four decimal fields. It does not know which one changed, so it
// cleans all four and builds the colour from them together. The flag stops the SetText calls in
// the loop from entering here again.
void CImageEditColorManager::OnDecimalChanged() {
  if (m_bUpdatingFields) return;
  m_bUpdatingFields = true;
  for (CImageEditColorManagerEditField* field : {&m_red, &m_green, &m_blue, &m_alpha}) {
    QString digits;
    for (const QChar c : field->Text()) {
      if (c.isDigit()) digits += c;
    }
    // Brings the text into byte range, so "300" becomes "255" and "007" becomes "7".
    if (!digits.isEmpty()) digits = QString::number(ReadByte(digits));
    if (digits != field->Text()) field->SetText(FromQString(digits, false));
  }
  ReadWindowColours();
  Edited().m_pixel = CCoreImagePixel(static_cast<uint8_t>(ReadByte(m_red.Text())),
                                     static_cast<uint8_t>(ReadByte(m_green.Text())),
                                     static_cast<uint8_t>(ReadByte(m_blue.Text())),
                                     static_cast<uint8_t>(ReadByte(m_alpha.Text())));
  SendColours();
  m_bUpdatingFields = false;
  ShowColourValues(Edited().m_pixel, true);
  // The decimal fields keep what was typed (an empty field stays empty).
  update();
}

// Takes over an edit in the hex field, which may be incomplete. Missing digits count as zero and a
// lone digit is read as a small value: "12F" gives red 18, green 15 and blue 0. The result is
// opaque, so typing here ends transparency.
void CImageEditColorManager::OnHtmlChanged() {
  if (m_bUpdatingFields) return;
  m_bUpdatingFields = true;
  QString hex;
  for (const QChar c : m_html.Text()) {
    if (c.isDigit() || (c.toLower() >= 'a' && c.toLower() <= 'f')) hex += c.toUpper();
  }
  hex.truncate(6);
  if (hex != m_html.Text()) m_html.SetText(FromQString(hex, false));
  uint8_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3 && i * 2 < hex.size(); ++i) parts[i] = static_cast<uint8_t>(hex.mid(i * 2, 2).toUInt(nullptr, 16));
  ReadWindowColours();
  Edited().m_pixel = CCoreImagePixel(parts[0], parts[1], parts[2], 255);
  SendColours();
  m_bUpdatingFields = false;
  // The hex field is left out on purpose: a single typed "F" would otherwise turn into "0F0000"
  // under the user's hands.
  ShowColourValues(Edited().m_pixel, false);
  update();
}

void CImageEditColorManager::Swap() {
  ReadWindowColours();
  std::swap(m_foreground.m_pixel, m_background.m_pixel);
  SendColours();
}

// Handles a press in strip coordinates. The button matters for the transparent square alone, where
// right sets the background and left the foreground. A press on a sample makes it the one that the
// number fields edit.
void CImageEditColorManager::OnPress(const QPoint& point, bool right) {
  ReadWindowColours();
  // The foreground must be tested before the background because their squares overlap.
  if (m_swap.Contains(point.x(), point.y())) {
    Swap();
  } else if (m_transparent.Contains(point.x(), point.y())) {
    CImageEditColorManagerSample& sample = right ? m_background : m_foreground;
    sample.m_pixel = CCoreImagePixel(255, 255, 255, 0);
    ShowColourValues(sample.m_pixel, true);
    SendColours();
  } else if (m_foreground.m_rect.Contains(point.x(), point.y())) {
    m_nEdited = 0;
    ShowColourValues(m_foreground.m_pixel, true);
  } else if (m_background.m_rect.Contains(point.x(), point.y())) {
    m_nEdited = 1;
    ShowColourValues(m_background.m_pixel, true);
  }
  update();
}

void CImageEditColorManager::OnDoubleClick(const QPoint& point) {
  ReadWindowColours();
  // Qt reports the second of two quick presses as a double click rather than a press, so it has to
  // swap here as well; otherwise quick clicking would lose every second swap.
  if (m_swap.Contains(point.x(), point.y())) {
    Swap();
    update();
    return;
  }
  const bool foreground = m_foreground.m_rect.Contains(point.x(), point.y());
  if (!foreground && !m_background.m_rect.Contains(point.x(), point.y())) return;
  m_nEdited = foreground ? 0 : 1;
  // This refers to the member itself, so the assignment after the dialog changes the sample that
  // SendColours then sends. Repaints while the dialog is open may refresh the sample from the
  // view, which does no harm as it is overwritten on acceptance.
  CCoreImagePixel& pixel = Edited().m_pixel;
  QColorDialog dialog(QColor(pixel.GetRed(), pixel.GetGreen(), pixel.GetBlue()), this);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == QDialog::Accepted) {
    // selectedColor can be invalid if the dialog was accepted without its own button; currentColor
    // then supplies the choice. The result is opaque whatever alpha the sample had before.
    const QColor chosen = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    pixel = CCoreImagePixel(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                            static_cast<uint8_t>(chosen.blue()), 255);
    ShowColourValues(pixel, true);
    SendColours();
  }
  update();
}

void CImageEditColorManager::OnMouseMove(const QPoint& point) { m_hover.OnMove(mapToGlobal(point)); }

void CImageEditColorManager::ShowTip(const QPoint& global) {
  const QPoint point = mapFromGlobal(global);
  int id = 0;
  if (m_foreground.m_rect.Contains(point.x(), point.y())) id = 8534;
  else if (m_background.m_rect.Contains(point.x(), point.y())) id = 8535;
  else if (m_swap.Contains(point.x(), point.y())) id = 8536;
  else if (m_transparent.Contains(point.x(), point.y())) id = 8537;
  if (id == 0) return;
  m_hover.Tooltip().ClearText();
  (void)m_hover.Tooltip().AddText(ImageComparisonText(id));
  (void)m_hover.Tooltip().ShowAt(QPoint(global.x(), global.y() + 12));
}

void CImageEditColorManager::paintEvent(QPaintEvent* /*event*/) {
  // Reading the view here means that a colour changed elsewhere appears with the next repaint.
  ReadWindowColours();
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(CSystemColours::Get(kColourButtonFace));
  if (!m_offScreen.Create() || m_offScreen.GetDC() == nullptr) return;
  QPainter& painter = *m_offScreen.GetDC();
  (void)m_offScreen.FillBackground(false);
  const QImage swap = Strip(kImageSwapButton, 16).Image(0);
  const QImage transparent = Strip(kImageTransparentPicture, 20).Image(0);
  const QImage frame = Strip(kImageSampleFrame, 24).Image(0);
  if (!swap.isNull()) painter.drawImage(m_swap.left, m_swap.top, swap);
  if (!transparent.isNull()) painter.drawImage(m_transparent.left, m_transparent.top, transparent);
  // Background first, so that the foreground covers the shared corner, in agreement with the hit
  // tests.
  for (const CImageEditColorManagerSample* sample : {&m_background, &m_foreground}) {
    if (!frame.isNull()) painter.drawImage(sample->m_rect.left, sample->m_rect.top, frame);
    if (IsTransparentColour(sample->m_pixel)) {
      if (!transparent.isNull()) painter.drawImage(sample->m_rect.left + 2, sample->m_rect.top + 3, transparent);
      continue;
    }
    const QColor colour(sample->m_pixel.GetRed(), sample->m_pixel.GetGreen(), sample->m_pixel.GetBlue());
    // Leaves 3 pixels of the 24-pixel frame visible on each side, which makes the colour square 18
    // pixels wide.
    const CPixelRect square(sample->m_rect.left + 3, sample->m_rect.top + 3, sample->m_rect.left + 21,
                            sample->m_rect.top + 21);
    FillRoundPixelRect(painter, square, colour, 6);
    FrameRoundPixelRect(painter, square, colour, 6);
  }
  QPainter screen(this);
  (void)m_offScreen.DrawTo(screen);
  m_offScreen.Release();
}

// --- the panel ---------------------------------------------------------------------------------

CImageEditControlPanel::CImageEditControlPanel(CImageMergeView* view)
    : m_pView(view), m_toolBar(this, false), m_sizeBar(this, true), m_colours(this) {
  setObjectName(QString::number(kPanelId));
}

bool CImageEditControlPanel::Create(QWidget* parent) {
  if (parent == nullptr) return false;
  setParent(parent);
  // Qt hides a widget when its parent changes, so it has to be shown again.
  show();
  return true;
}

void CImageEditControlPanel::resizeEvent(QResizeEvent* /*event*/) {
  // Keeps a margin of 12 on both sides; a panel narrower than 24 gives width 0 instead of a
  // negative one.
  const int w = std::max(0, width() - 24);
  m_toolBar.setGeometry(12, 12, w, 45);
  m_sizeBar.setGeometry(12, 75, w, 25);
  m_colours.setGeometry(12, 118, w, 175);
}

void CImageEditControlPanel::paintEvent(QPaintEvent* /*event*/) {
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(CSystemColours::Get(kColourButtonFace));
  if (!m_offScreen.Create() || m_offScreen.GetDC() == nullptr) return;
  QPainter& painter = *m_offScreen.GetDC();
  (void)m_offScreen.FillBackground(false);
  FrameRoundPixelRect(painter, CPixelRect(0, 0, width(), height()), kOutline, 8);
  for (const QWidget* bar : {static_cast<QWidget*>(&m_toolBar), static_cast<QWidget*>(&m_sizeBar)}) {
    // QRect's bottom is the last row inside, hence the +1. The tool bar covers rows 12 to 56, so
    // its line is at 63; the size bar ends at 99 and its line is at 106.
    const int y = bar->geometry().bottom() + 1 + 6;
    DrawPixelLine(painter, bar->x(), y, bar->x() + bar->width(), y, kOutline);
  }
  QPainter screen(this);
  (void)m_offScreen.DrawTo(screen);
  m_offScreen.Release();
}

// Sends a press to the part under it, shifted into that part's coordinates. A right press on a bar
// is swallowed; the colour strip gets both buttons.
void CImageEditControlPanel::OnPanelPress(const QPoint& point, bool right) {
  for (CImageEditButtonBar* bar : {&m_toolBar, &m_sizeBar}) {
    if (bar->geometry().contains(point)) {
      if (!right) bar->OnLButtonDown(point - bar->pos());
      return;
    }
  }
  if (m_colours.geometry().contains(point)) m_colours.OnPress(point - m_colours.pos(), right);
}

// No press state has to be ended; the parts are just repainted to show what the view now holds.
void CImageEditControlPanel::OnPanelRelease(const QPoint& /*point*/) {
  m_toolBar.update();
  m_sizeBar.update();
  m_colours.update();
}

// The bars do not react to double clicks; the strip uses them for its colour dialog and for quick
// swaps.
void CImageEditControlPanel::OnPanelDoubleClick(const QPoint& point) {
  if (m_colours.geometry().contains(point)) m_colours.OnDoubleClick(point - m_colours.pos());
}

void CImageEditControlPanel::OnPanelMove(const QPoint& point) {
  setCursor(Qt::ArrowCursor);
  if (m_toolBar.geometry().contains(point)) m_toolBar.OnMouseMove(point - m_toolBar.pos());
  if (m_sizeBar.geometry().contains(point)) m_sizeBar.OnMouseMove(point - m_sizeBar.pos());
  if (m_colours.geometry().contains(point)) m_colours.OnMouseMove(point - m_colours.pos());
}
