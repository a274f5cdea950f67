/*
 * Draws a header panel with a row of captioned groups of controls that scrolls by whole groups
 * when the width is too small. m_firstShown is the index of the leftmost group; LayOutGroups
 * places the groups from there on, and UpdateGroupVisibility shows those that fit completely.
 * paintEvent draws through DrawAll into an off-screen image and copies it to the window; m_screen
 * and m_paintContext are valid just during that time, and the drawing methods refuse to work
 * without them. A timer watches for a resting cursor to show the tips of the two scroll buttons.
 */
#include "gui/ViewHeaderPanel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"
#include "gui/GradientDrawing.h"
#include "gui/GuiDrawing.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/SystemColours.h"

namespace {

const QColor kCaptionTop(222, 224, 231);
const QColor kCaptionBottom(200, 202, 206);
constexpr int kCaptionBarHeight = 21;
constexpr int kCaptionTextOffset = 18;
constexpr int kCornerDiameter = 8;
constexpr int kLeftButtonShift = 4;
constexpr int kContentMarginX = 12;
constexpr int kContentMarginY = 5;
constexpr int kHeightOverControls = 56;
constexpr int kStatisticHeight = 15;
// Space between a label and the value pushed along by it.
constexpr int kLabelGap = 4;

QString LoadText(int stringId) {
  CCoreString text;
  // An invalid id and a missing string both give an empty text, which callers treat as nothing to
  // draw.
  if (stringId < 1 || !text.LoadString(stringId)) {
    return QString();
  }
  return ToQString(text);
}

}  // namespace

// --- CViewHeaderPanelGroup ---------------------------------------------------------

CViewHeaderPanelGroup::CViewHeaderPanelGroup(CViewHeaderPanel* panel, int id, int width, QString caption)
    : m_panel(panel), m_id(id), m_width(width), m_caption(std::move(caption)) {}

CViewHeaderPanelGroup::~CViewHeaderPanelGroup() = default;

bool CViewHeaderPanelGroup::AddControl(QWidget* control) {
  // A control is listed once. The group does not own its controls, so each must stay alive for as
  // long as the group refers to it.
  if (control == nullptr || std::find(m_controls.begin(), m_controls.end(), control) != m_controls.end()) {
    return false;
  }
  m_controls.push_back(control);
  return true;
}

void CViewHeaderPanelGroup::ShowControls(bool shown) {
  for (QWidget* control : m_controls) {
    // Hidden controls are disabled too. Showing the group enables all of them again, including any
    // that other code had disabled in the meantime.
    control->setEnabled(shown);
    control->setVisible(shown);
  }
}

bool CViewHeaderPanelGroup::RefreshControls() {
  if (m_controls.empty() || !m_shown) {
    return false;
  }
  for (QWidget* control : m_controls) {
    // Skips controls hidden on their own account while the group is shown.
    if (!control->isHidden()) {
      control->update();
    }
  }
  return true;
}

void CViewHeaderPanelGroup::DrawGroup(QPainter& image) {
  if (m_panel == nullptr || !m_shown) {
    return;
  }
  // The bar lies one pixel inside the frame: with a bottom of 100 it covers rows 79 to 98. The
  // panel draws it into its own paint context, so the image passed in must be that same painter.
  m_panel->DrawGradient(CPixelRect(m_rect.left + 1, m_rect.bottom - kCaptionBarHeight, m_rect.right - 1,
                                   m_rect.bottom - 1),
                        kCaptionTop, kCaptionBottom);
  DrawGroupFrame(image);
  DrawCaption(image);
}

void CViewHeaderPanelGroup::DrawGroupFrame(QPainter& image) {
  const QColor frame = CViewHeaderPanel::FrameColour();
  m_panel->DrawRoundRect(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), frame, kCornerDiameter);
  // The caption bar meets the bottom corners square.
  const int l = m_rect.left;
  const int r = m_rect.right;
  const int b = m_rect.bottom;
  const QPoint corners[] = {{l + 1, b - 3}, {l + 1, b - 2}, {l + 2, b - 2},
                            {r - 2, b - 3}, {r - 2, b - 2}, {r - 3, b - 2}};
  // These points come after the bar and the rounded outline, since they fill the gaps between the
  // two.
  image.setPen(frame);
  for (const QPoint& corner : corners) {
    image.drawPoint(corner);
  }
}

int CViewHeaderPanelGroup::GetCaptionWidth(QPainter& image) const { return GetTextWidth(image, m_caption); }

void CViewHeaderPanelGroup::DrawCaption(QPainter& image) {
  if (m_caption.isEmpty()) {
    return;
  }
  // A caption of 60 in a group of 100 starts 20 from the left; one wider than the group starts at
  // its left edge and runs over on the right.
  const int x = m_rect.left + std::max(0, (m_rect.Width() - GetCaptionWidth(image)) / 2);
  const int y = m_rect.bottom - kCaptionTextOffset;
  image.setPen(QColor(0, 0, 0));
  // drawText with a point expects the baseline, so the ascent is added to the top of the text.
  image.drawText(QPoint(x, y + QFontMetrics(image.font()).ascent()), m_caption);
}

// --- CViewHeaderPanel ----------------------------------------------------------------

CViewHeaderPanel::CViewHeaderPanel() : m_hoverTimer(this, [this] { OnHoverTick(); }) {
  setObjectName(QString::number(kDefaultControlId));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_hoverTimer.SetPeriod(kHoverPeriodMs);
  m_tooltip.SetOwner(this);
  // The button tips appear and vanish at once, so a tip does not linger while the groups scroll.
  m_tooltip.SetFading(false);
  m_tooltip.Create();
}

CViewHeaderPanel::~CViewHeaderPanel() {
  // The timer's callback reads members of this panel, so it stops before anything is taken down.
  m_hoverTimer.Disable();
  RemoveAllGroups();
  m_offScreen.Release();
}

bool CViewHeaderPanel::Create(QWidget* parent, int id) {
  if (parent == nullptr) {
    return false;
  }
  m_parent = parent;
  setParent(parent);
  setObjectName(QString::number(id));
  // The panel starts with no size; FitHeightToGroups later sets the height and leaves the width
  // alone.
  setGeometry(0, 0, 0, 0);
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(CSystemColours::Get(kColourButtonFace));
  setFont(parent->font());
  // Runs once parent, font and off-screen image are set up, so that the controls can rely on them.
  CreateChildControls();
  // Changing the parent hides a widget, so it has to be shown explicitly.
  show();
  return true;
}

bool CViewHeaderPanel::AddGroupWithWidth(int stringId, int width) {
  // The string id serves both as the caption's source and as the group's identity, so it cannot be
  // used twice. The new group gets its place at the next LayOutGroups.
  if (stringId < 1 || FindGroup(stringId) != nullptr) {
    return false;
  }
  m_groups.push_back(std::make_unique<CViewHeaderPanelGroup>(this, stringId, width, LoadText(stringId)));
  return true;
}

CViewHeaderPanelGroup* CViewHeaderPanel::FindGroup(int stringId) const {
  for (const auto& group : m_groups) {
    if (group->GetId() == stringId) {
      return group.get();
    }
  }
  return nullptr;
}

CViewHeaderPanelGroup* CViewHeaderPanel::GetGroupAt(int index) const {
  return index >= 0 && index < GetGroupCount() ? m_groups[static_cast<size_t>(index)].get() : nullptr;
}

bool CViewHeaderPanel::RemoveAllGroups() {
  const bool any = !m_groups.empty();
  m_groups.clear();
  // Without a reset the index could point past the end of a list that is filled again later.
  m_firstShown = 0;
  return any;
}

CPixelRect CViewHeaderPanel::GetLeftButtonRect() const {
  const int middle = height() / 2;
  return CPixelRect(0, middle - kButtonHeight / 2, kButtonWidth, middle + kButtonHeight / 2);
}

CPixelRect CViewHeaderPanel::GetRightButtonRect() const {
  const int middle = height() / 2;
  return CPixelRect(width() - kButtonWidth, middle - kButtonHeight / 2, width(), middle + kButtonHeight / 2);
}

CPixelRect CViewHeaderPanel::GetContentRect() const {
  return CPixelRect(kContentMarginX, kContentMarginY, width() - kContentMarginX, height() - kContentMarginY);
}

// Places the groups side by side from m_firstShown on. Groups before it keep their old rectangles,
// so a rectangle alone does not tell whether a group is visible.
bool CViewHeaderPanel::LayOutGroups() {
  const CPixelRect content = GetContentRect();
  // With the left button shown the row starts at 12 + 4 = 16 instead of 12. m_leftShown must
  // therefore be up to date before this is called.
  int x = content.left + (m_leftShown ? kLeftButtonShift : 0);
  for (int i = m_firstShown; i < GetGroupCount(); ++i) {
    CViewHeaderPanelGroup& group = *m_groups[static_cast<size_t>(i)];
    group.SetRect(CPixelRect(x, content.top, x + group.GetWidth(), content.bottom));
    x += group.GetWidth() + kGroupGap;
  }
  return true;
}

bool CViewHeaderPanel::UpdateGroupVisibility() {
  // The buttons may appear or vanish with the new layout, so the old hover state no longer holds.
  m_leftHovered = false;
  m_rightHovered = false;
  LayOutGroups();
  const CPixelRect content = GetContentRect();
  for (int i = 0; i < GetGroupCount(); ++i) {
    CViewHeaderPanelGroup& group = *m_groups[static_cast<size_t>(i)];
    const CPixelRect& rect = group.GetRect();
    // A group must fit completely, so one that crosses the right margin is hidden whole with its
    // controls. The index test is needed because scrolled-out groups still have their earlier
    // rectangles.
    group.SetShown(i >= m_firstShown && rect.left >= content.left && rect.right <= content.right);
    group.ShowControls(group.IsShown());
  }
  return true;
}

bool CViewHeaderPanel::FitHeightToGroups() {
  if (m_parent == nullptr || m_groups.empty()) {
    return false;
  }
  int tallest = 0;
  for (const auto& group : m_groups) {
    QRect united;
    for (const QWidget* control : group->Controls()) {
      // The united rectangle spans from the top of the highest control to the bottom of the
      // lowest: controls covering rows 10 to 53 count as 44, which makes the panel 100 high. A
      // group without controls counts as 0.
      united = united.united(control->geometry());
    }
    tallest = std::max(tallest, united.height());
  }
  // Updates are held back so that the new height is not painted with the old group layout.
  setUpdatesEnabled(false);
  setGeometry(x(), y(), width(), tallest + kHeightOverControls);
  UpdateGroupVisibility();
  setUpdatesEnabled(true);
  update();
  return true;
}

// After the panel has grown, brings groups scrolled out on the left back into the free space on
// the right. This makes sense only while the last group is shown, since otherwise there is no
// space left over.
bool CViewHeaderPanel::ScrollBackToFit() {
  if (m_firstShown == 0 || m_groups.empty() || !m_groups.back()->IsShown()) {
    return false;
  }
  int free = GetContentRect().right - m_groups.back()->GetRect().right;
  if (free <= 0) {
    return false;
  }
  bool broughtBack = false;
  for (int i = m_firstShown - 1; i >= 0; --i) {
    const int needed = m_groups[static_cast<size_t>(i)]->GetWidth() + kGroupGap;
    // Walks from the nearest scrolled-out group towards the first one. With 250 free and two
    // groups needing 110 each, 140 and then 30 remain and both return; a group that needs exactly
    // the free space stays out.
    if (needed >= free) {
      break;
    }
    m_firstShown = i;
    free -= needed;
    broughtBack = true;
  }
  if (broughtBack) {
    UpdateGroupVisibility();
  }
  return broughtBack;
}

bool CViewHeaderPanel::UpdateScrollButtons() {
  const bool leftBefore = m_leftShown;
  // Drawing also decides the state: if the button's image cannot be drawn, the button counts as
  // not shown and takes no clicks.
  m_leftShown = m_firstShown > 0 && DrawLeftButton();
  m_rightShown = false;
  // The search starts after the leading group, because scrolling right could not bring that one
  // into view.
  for (int i = m_firstShown + 1; i < GetGroupCount(); ++i) {
    if (!m_groups[static_cast<size_t>(i)]->IsShown()) {
      m_rightShown = true;
      break;
    }
  }
  if (m_rightShown) {
    DrawRightButton();
  }
  if (leftBefore != m_leftShown) {
    // The groups' origin moves with the left button.
    LayOutGroups();
    // The current paint still used the old origin, so another one is needed. It ends there,
    // because the button's state no longer changes in the next pass.
    update();
  }
  return true;
}

bool CViewHeaderPanel::RefreshGroupControls() {
  bool any = false;
  for (const auto& group : m_groups) {
    // The call stands before any, since the other order would skip the remaining groups after the
    // first success.
    any = group->RefreshControls() || any;
  }
  return any;
}

bool CViewHeaderPanel::DrawLeftButton() {
  if (m_paintContext == nullptr) {
    // Outside painting this answers whether the images are there. Images 0 and 2 are the left
    // button, normal and hovered; 1 and 3 are the right one.
    return m_buttonImages.Count() > 2;
  }
  const CPixelRect rect = GetLeftButtonRect();
  return m_buttonImages.Draw(*m_paintContext, m_leftHovered ? 2 : 0, QPoint(rect.left, rect.top));
}

bool CViewHeaderPanel::DrawRightButton() {
  if (m_paintContext == nullptr) {
    return m_buttonImages.Count() > 3;
  }
  const CPixelRect rect = GetRightButtonRect();
  return m_buttonImages.Draw(*m_paintContext, m_rightHovered ? 3 : 1, QPoint(rect.left, rect.top));
}

void CViewHeaderPanel::SetButtonTips(const QString& left, const QString& right) {
  m_leftTip = left;
  m_rightTip = right;
}

void CViewHeaderPanel::SetHoverTipsEnabled(bool enabled) {
  m_hoverTipsEnabled = enabled;
  // Switching off stops the timer at once, but switching on does not start it; that happens at the
  // next call of RestartHoverTracking.
  if (!enabled) {
    m_hoverTimer.Disable();
  }
}

void CViewHeaderPanel::RestartHoverTracking() {
  // Makes the next tick record a new starting point, so the wait begins again from there.
  m_tracking = false;
  if (m_hoverTipsEnabled) {
    m_hoverTimer.Enable();
  }
}

bool CViewHeaderPanel::ResetHover() {
  if (m_tooltip.IsShown()) {
    m_tooltip.Show(false);
  }
  RestartHoverTracking();
  // Read before the flags are cleared, so OnHoverChanged is called only if a button really was
  // hovered.
  const bool wasHovered = IsButtonHovered();
  m_leftHovered = false;
  m_rightHovered = false;
  if (wasHovered) {
    OnHoverChanged();
  }
  return true;
}

void CViewHeaderPanel::OnHoverTick() {
  if (!m_hoverTipsEnabled) {
    m_hoverTimer.Disable();
    return;
  }
  const QPoint cursor = GuiEnvironment().Cursor().Pos();
  const uint64_t now = GuiEnvironment().Clock().NowMs();
  // The first tick and any tick that finds the cursor moved set a new starting point; a tip needs
  // an unchanged position for kHoverRestMs after that.
  if (!m_tracking || cursor != m_lastCursor) {
    m_tracking = true;
    m_lastCursor = cursor;
    m_trackStartMs = now;
    return;
  }
  if (now - m_trackStartMs >= kHoverRestMs) {
    m_tracking = false;
    OnHoverTip(cursor);
  }
}

void CViewHeaderPanel::OnHoverTip(const QPoint& global) {
  if (m_tooltip.IsShown() || !IsButtonHovered()) {
    return;
  }
  const QPoint point = mapFromGlobal(global);
  const CPixelRect rect = m_leftHovered ? GetLeftButtonRect() : GetRightButtonRect();
  // The hover flags date from the last mouse move. The cursor may have left since, so its present
  // position is checked against the button.
  if (!rect.Contains(point.x(), point.y())) {
    return;
  }
  // mouseMoveEvent keeps the tip up as long as the reported point equals this one.
  m_tipPoint = point;
  // No further ticks are needed while the tip is up; the next mouse action restarts the timer.
  m_hoverTimer.Disable();
  m_tooltip.ClearText();
  const QString& tip = m_leftHovered ? m_leftTip : m_rightTip;
  if (!tip.isEmpty()) {
    m_tooltip.AddText(FromQString(tip, true));
  }
  m_tooltip.ShowAt(mapToGlobal(QPoint(rect.right, rect.bottom)));
}

bool CViewHeaderPanel::CreateHeaderFont() {
  CFontDescription description;
  description.face = kDialogFaceName;
  description.height = 14;
  description.weight = 400;
  description.quality = EFontQuality::kAntialiased;
  setFont(CFontTable::ToQFont(description));
  update();
  return true;
}

bool CViewHeaderPanel::DrawLabelAndValue(int stringId, const QString& value, int y, int x, int valueX,
                                         int valueWidth, const QColor& colour) {
  if (m_paintContext == nullptr || stringId < 1) {
    return false;
  }
  const QString label = LoadText(stringId);
  if (label.isEmpty()) {
    return false;
  }
  QPainter& image = *m_paintContext;
  image.setFont(font());
  image.setPen(colour);
  const QFontMetrics metrics(font());
  image.drawText(QPoint(x, y + metrics.ascent()), label);
  // The callers' value columns were laid out for a narrower face: a label
  // longer than its column pushes its value along rather than under it.
  const int valueLeft = std::max(valueX, x + metrics.horizontalAdvance(label) + kLabelGap);
  const QRect box(valueLeft, y, valueWidth, kStatisticHeight);
  // The clip must not outlive this value, or later drawing would be confined to its box. Font and
  // pen were set before the save and stay changed.
  image.save();
  image.setClipRect(box);
  image.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                 metrics.elidedText(value, Qt::ElideRight, valueWidth));
  image.restore();
  return true;
}

bool CViewHeaderPanel::DrawStatistic(int stringId, int64_t value, int y, int x, int valueX, const QColor& colour) {
  return DrawLabelAndValue(stringId, ToQString(FormatNumberWithSeparators(value)), y, x, valueX, kStatisticWidth,
                           colour);
}

bool CViewHeaderPanel::DrawLabeledText(int stringId, const QString& text, int y, int x, int valueX, int valueWidth,
                                       const QColor& colour) {
  return DrawLabelAndValue(stringId, text, y, x, valueX, valueWidth, colour);
}

bool CViewHeaderPanel::DrawRoundRect(int left, int top, int width, int height, const QColor& colour,
                                     int diameter) {
  if (m_paintContext == nullptr || width < 1 || height < 1) {
    return false;
  }
  QPainter& image = *m_paintContext;
  image.save();
  // Without smoothing the thin outline stays crisp and meets the single points that DrawGroupFrame
  // adds.
  image.setRenderHint(QPainter::Antialiasing, false);
  image.setPen(QPen(colour, 1));
  image.setBrush(Qt::NoBrush);
  // The outline covers left .. left + width - 1, as the exclusive edges say.
  image.drawRoundedRect(QRect(left, top, width - 1, height - 1), diameter / 2.0, diameter / 2.0);
  image.restore();
  return true;
}

bool CViewHeaderPanel::DrawLine(int x1, int y1, int x2, int y2, const QColor& colour) {
  if (m_paintContext == nullptr) {
    return false;
  }
  m_paintContext->setPen(QPen(colour, 1));
  m_paintContext->drawLine(x1, y1, x2, y2);
  return true;
}

bool CViewHeaderPanel::DrawGradient(const CPixelRect& rect, const QColor& top, const QColor& bottom) {
  if (m_paintContext == nullptr || rect.Height() < 1 || rect.Width() < 1) {
    return false;
  }
  double red = 0;
  double green = 0;
  double blue = 0;
  // Computes the change per row for each channel; GetGradientColour below gets the two colours in
  // the same order, which has to stay so for the steps to match.
  GetColourSteps(rect.Height(), bottom, top, red, green, blue);
  for (int row = rect.top; row < rect.bottom; ++row) {
    FillSolidRectangle(*m_paintContext, rect.left, row, rect.right, row + 1,
                       GetGradientColour(row, bottom, top, rect.top, red, green, blue));
  }
  return true;
}

// Uses the panel's last two rows, the dark line above the light one.
bool CViewHeaderPanel::DrawSeparatorLines() {
  DrawLine(0, height() - 2, width(), height() - 2, DarkLineColour());
  DrawLine(0, height() - 1, width(), height() - 1, LightLineColour());
  return true;
}

bool CViewHeaderPanel::DrawBackground() {
  return DrawGradient(CPixelRect(0, 0, width(), height()), m_gradientTop, m_gradientBottom);
}

// Draws from back to front: the background covers the whole area, and the scroll buttons come last
// so that they lie over the groups. A failure to create the image leaves the window untouched.
bool CViewHeaderPanel::DrawAll(bool copy) {
  if (m_screen == nullptr) {
    return false;
  }
  m_offScreen.SetTargetWindow(this);
  if (!m_offScreen.Create() || m_offScreen.GetDC() == nullptr) {
    return false;
  }
  m_paintContext = m_offScreen.GetDC();
  m_paintContext->setFont(font());
  DrawBackground();
  for (const auto& group : m_groups) {
    group->DrawGroup(*m_paintContext);
  }
  DrawSeparatorLines();
  UpdateScrollButtons();
  if (copy) {
    return CopyToWindow();
  }
  return true;
}

bool CViewHeaderPanel::PreparePaint() { return m_screen != nullptr; }

bool CViewHeaderPanel::DrawContent() { return m_screen != nullptr && DrawAll(false); }

bool CViewHeaderPanel::CopyToWindow() {
  if (m_screen == nullptr || m_paintContext == nullptr) {
    return false;
  }
  m_offScreen.DrawTo(*m_screen);
  // The painter belongs to the off-screen image, so the pointer is dropped before the image is
  // released.
  m_paintContext = nullptr;
  m_offScreen.Release();
  return true;
}

void CViewHeaderPanel::paintEvent(QPaintEvent* /*event*/) {
  if (!m_paintingEnabled) {
    return;
  }
  QPainter screen(this);
  m_screen = &screen;
  // Qt paints the group's controls after the panel, so they need no refresh here.
  if (PreparePaint() && DrawContent()) {
    CopyToWindow();
  }
  // Repeats the clean-up of CopyToWindow for the cases in which that was not reached. m_screen
  // must be cleared as well, since it points to a painter that ends with this method.
  m_paintContext = nullptr;
  m_offScreen.Release();
  m_screen = nullptr;
}

void CViewHeaderPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Moves the rectangles along with the new size but does not show or hide groups; that takes
  // UpdateGroupVisibility.
  LayOutGroups();
}

void CViewHeaderPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  if (m_tooltip.IsShown()) {
    m_tooltip.Show(false);
  }
  RestartHoverTracking();
  m_tipPoint = QPoint();
  const QPoint point = event->position().toPoint();
  const CPixelRect left = GetLeftButtonRect();
  const CPixelRect right = GetRightButtonRect();
  // A click on a button scrolls by one group. A button that is not shown ignores clicks, although
  // its rectangle can still be computed.
  if (m_leftShown && left.Contains(point.x(), point.y())) {
    m_firstShown = std::max(0, m_firstShown - 1);
  } else if (m_rightShown && right.Contains(point.x(), point.y())) {
    m_firstShown = std::min(GetGroupCount() - 1, m_firstShown + 1);
  } else {
    return;
  }
  // Set ahead of the next paint because the layout that follows depends on it: going from index 0
  // to 1 already moves the origin for the left button.
  m_leftShown = m_firstShown > 0;
  UpdateGroupVisibility();
  update();
  OnScrolled();
}

void CViewHeaderPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // A move to a new point ends the tip and starts the wait again; a repeated event at the tip's
  // own point changes nothing.
  if (point != m_tipPoint) {
    if (m_tooltip.IsShown()) {
      m_tooltip.Show(false);
    }
    RestartHoverTracking();
    m_tipPoint = QPoint();
  }
  bool changed = false;
  if (m_leftShown) {
    const bool hovered = GetLeftButtonRect().Contains(point.x(), point.y());
    changed = hovered != m_leftHovered;
    m_leftHovered = hovered;
  }
  if (m_rightShown) {
    const bool hovered = GetRightButtonRect().Contains(point.x(), point.y());
    // Keeps a change already found for the left button, so that moving from one button to the
    // other is reported once.
    changed = changed || hovered != m_rightHovered;
    m_rightHovered = hovered;
  }
  if (changed) {
    update();
    OnHoverChanged();
  }
}

// --- CViewFooterPanel ------------------------------------------------------------------

CViewFooterPanel::CViewFooterPanel() = default;

CViewFooterPanel::~CViewFooterPanel() = default;

// Mirrors the header's separator at the top edge, the light line in row 0 and the dark one in row
// 1. Like the other drawing calls it has an effect only while a paint is under way.
bool CViewFooterPanel::DrawTopLines() {
  DrawLine(0, 0, width(), 0, LightLineColour());
  DrawLine(0, 1, width(), 1, DarkLineColour());
  return true;
}
