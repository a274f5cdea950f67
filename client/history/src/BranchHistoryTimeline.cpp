/*
 * Keeps a row of timed events and draws them as a horizontal axis with ticks, date labels and a
 * marker over the event under the pointer. The owner first sets the event count, then times and x
 * positions, and calls Build, which turns them into stroke and label objects that Draw paints.
 * Hover picks an event by position and moves the marker, telling the host which event to
 * highlight. The marker index links Hover, Build and Draw, with -1 meaning no marker.
 */
#include "client/history/BranchHistoryTimeline.h"

#include <cmath>

#include "client/history/BranchHistoryEntityHost.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"

CBranchHistoryTimelineEvent::CBranchHistoryTimelineEvent() : time(GetCurrentUtcFileTime()) {}

CBranchHistoryTimeline::CBranchHistoryTimeline(CBranchHistoryEntityHost* host) : m_host(host) {
  m_markerText.SetHost(host);
  m_markerText.SetColor(kMarkerColor);
  m_markerText.SetShadow(false);
  m_markerLine.SetHost(host);
  m_markerLine.SetColor(kMarkerColor);
  m_markerLine.SetWidth(2);
  m_markerLine.SetShadow(false);
}

CBranchHistoryTimeline::~CBranchHistoryTimeline() = default;

// An unchanged count returns early and keeps the old times, positions and marker. Any other count
// replaces the events, so the marker index is dropped because it pointed into the old list.
bool CBranchHistoryTimeline::SetEventCount(int32_t n) {
  if (n == GetEventCount()) {
    return false;
  }
  m_events.clear();
  if (n > 0) {
    m_events.resize(static_cast<size_t>(n));
  }
  m_markerIndex = -1;
  return true;
}

bool CBranchHistoryTimeline::SetEventTime(int32_t index, QVFileTime time) {
  if (index < 0 || index >= GetEventCount()) {
    return false;
  }
  m_events[static_cast<size_t>(index)].time = time;
  return true;
}

bool CBranchHistoryTimeline::SetEventX(int32_t index, int32_t x) {
  if (index < 0 || index >= GetEventCount()) {
    return false;
  }
  m_events[static_cast<size_t>(index)].x = x;
  return true;
}

void CBranchHistoryTimeline::GetEventTime(int32_t index, QVFileTime* time) const {
  if (index >= 0 && index < GetEventCount()) {
    *time = m_events[static_cast<size_t>(index)].time;
  }
}

int32_t CBranchHistoryTimeline::HitTestEvent(int x, int y) const {
  const int m = CBranchHistoryEntityBase::kHitMargin;
  for (int32_t i = 0; i < GetEventCount(); ++i) {
    const int ex = m_events[static_cast<size_t>(i)].x;
    // The hit area is the 10-pixel major tick widened by the margin on each side. Where two areas
    // overlap, the lower index wins.
    if (x >= ex - m && x <= ex + m && y >= m_axisY - 5 - m && y <= m_axisY + 5 + m) {
      return i;
    }
  }
  return -1;
}

void CBranchHistoryTimeline::AddStroke(int x1, int y1, int x2, int y2, int32_t width, uint32_t color) {
  auto line = MakeBranchHistoryLine(m_host, color, width);
  line->SetShadow(false);
  line->SetPosition(x1, y1, x2, y2);
  m_strokes.push_back(std::move(line));
}

// Returns the label's width so Build can space the others by it, or -1 without a painter, which
// stops further labelling.
int CBranchHistoryTimeline::AddLabel(int32_t index, int x) {
  if (m_host == nullptr || m_host->GetWorkingPainter() == nullptr) {
    return -1;
  }
  const QString text = ToQString(FormatFileTimeText(m_events[static_cast<size_t>(index)].time, false, false));
  auto label = MakeBranchHistoryText(m_host, 0, text);
  label->SetShadow(false);
  const int width = label->MeasureWidth(text);
  label->SetPosition(x - width / 2, m_axisY + 15);
  m_labels.push_back(std::move(label));
  return width;
}

void CBranchHistoryTimeline::Build() {
  m_strokes.clear();
  m_labels.clear();
  if (m_host == nullptr) {
    return;
  }
  AddStroke(m_xStart, m_axisY, m_xEnd, m_axisY, 3, kAxisColor);
  AddStroke(m_xStart, m_axisY - 10, m_xStart, m_axisY + 10, 3, kAxisColor);
  AddStroke(m_xEnd, m_axisY - 10, m_xEnd, m_axisY + 10, 3, kAxisColor);
  const double quarter = m_spacing * 0.25;
  for (size_t i = 0; i < m_events.size(); ++i) {
    const int x = m_events[i].x;
    AddStroke(x, m_axisY - 5, x, m_axisY + 5, 2, kTickColor);
    // Minor ticks split the gap to the next event into quarters, so the last event gets none. They
    // need a spacing of at least 12 pixels; at 40 they stand 10, 20 and 30 pixels after the event.
    if (i + 1 < m_events.size() && quarter >= 3.0) {
      for (int k = 1; k <= 3; ++k) {
        const int minor = static_cast<int>(x + k * quarter);
        AddStroke(minor, m_axisY - 3, minor, m_axisY + 3, 1, kMinorTickColor);
      }
    }
  }
  // A spacing not above 0 (a narrow window) leaves no room for labels and
  // would divide by it below.
  if (!m_events.empty() && m_spacing > 0) {
    const int32_t last = GetEventCount() - 1;
    if (AddLabel(0, m_firstLabelX) >= 0 && last > 0) {
      const int lastX = m_events.back().x;
      const int w = AddLabel(last, lastX);
      if (w >= 0) {
        // Leaves at least two label widths between label centres. With w = 80 and a spacing of 50,
        // 160 / 50 rounds up to 4, so every fourth event is labelled.
        const int32_t step = std::max(1, static_cast<int32_t>(std::ceil(2.0 * w / m_spacing)));
        for (int32_t i = step; i < last; i += step) {
          const int x = static_cast<int>(i * m_spacing + m_firstLabelX);
          // Keeps clear of the last label, already placed. With lastX = 1000 and w = 80, x must be
          // below 880.
          if ((lastX - w / 2) - x > w && AddLabel(i, x) < 0) {
            break;
          }
        }
      }
    }
  }
  if (m_markerIndex != -1) {
    BuildMarker();
  }
}

void CBranchHistoryTimeline::BuildMarker() {
  if (m_markerIndex < 0 || m_markerIndex >= GetEventCount()) {
    return;
  }
  const CBranchHistoryTimelineEvent& event = m_events[static_cast<size_t>(m_markerIndex)];
  const QString text = ToQString(FormatFileTimeText(event.time, true, true));
  m_markerText.SetText(text);
  m_markerText.SetPosition(event.x - m_markerText.MeasureWidth(text) / 2, m_axisY - 28);
  m_markerLine.SetPosition(event.x, m_axisY - 10, event.x, m_axisY + 5);
  if (m_host != nullptr) {
    m_host->HighlightEvent(m_markerIndex);
  }
}

void CBranchHistoryTimeline::Hover(int x, int y) {
  m_markerIndex = HitTestEvent(x, y);
  if (m_markerIndex != -1) {
    BuildMarker();
  } else if (m_host != nullptr) {
    m_host->ClearHighlightedEvent();
  }
}

bool CBranchHistoryTimeline::Draw() {
  bool strokeDrew = false;
  for (const auto& stroke : m_strokes) {
    // Draw stands first in the expression so that an earlier success does not short-circuit the
    // remaining strokes.
    strokeDrew = stroke->Draw() || strokeDrew;
  }
  if (!strokeDrew) {
    return false;
  }
  bool labelDrew = false;
  for (const auto& label : m_labels) {
    labelDrew = label->Draw() || labelDrew;
  }
  DrawMarker();
  return labelDrew;
}

void CBranchHistoryTimeline::DrawMarker() {
  if (m_markerIndex == -1) {
    return;
  }
  m_markerText.Draw();
  m_markerLine.Draw();
}
