#pragma once
// CBranchHistoryTimeline: the time axis at the bottom of the branch history
// window. Each moment the view needs is one event; the events stand at
// equal distances, so the axis is not proportional to time. It draws the
// axis with its end caps, a tick per event with minor ticks between them,
// date labels that do not run into one another, and, for the hovered
// event, its exact time above the axis. A member of the view; the view
// fills the geometry and the events and calls Build after every layout.
//
// Thread safety: GUI thread only.

#include <memory>
#include <vector>

#include "client/history/BranchHistoryEntityStrokes.h"
#include "platform/Clock.h"

class CBranchHistoryEntityHost;

class CBranchHistoryTimelineEvent {
 public:
  CBranchHistoryTimelineEvent();
  virtual ~CBranchHistoryTimelineEvent() = default;

  QVFileTime time;
  int32_t x = 0;
};

class CBranchHistoryTimeline {
 public:
  static constexpr uint32_t kAxisColor = CBranchHistoryEntityBase::MakeColor(192, 192, 192);
  static constexpr uint32_t kTickColor = CBranchHistoryEntityBase::MakeColor(80, 80, 80);
  static constexpr uint32_t kMinorTickColor = CBranchHistoryEntityBase::MakeColor(100, 100, 100);
  static constexpr uint32_t kMarkerColor = CBranchHistoryEntityBase::MakeColor(6, 34, 187);

  explicit CBranchHistoryTimeline(CBranchHistoryEntityHost* host);
  virtual ~CBranchHistoryTimeline();
  CBranchHistoryTimeline(const CBranchHistoryTimeline&) = delete;
  CBranchHistoryTimeline& operator=(const CBranchHistoryTimeline&) = delete;

  // The strokes; when one drew, the labels and the marker. True when a
  // label drew.
  virtual bool Draw();
  // The marker's text and line while an event is hovered.
  virtual void DrawMarker();
  // Rebuilds the strokes and labels (and the marker while one is set).
  // With a spacing not above 0 no labels are built.
  virtual void Build();
  // Sets the marker to the event under the point and highlights it, or
  // clears both.
  virtual void Hover(int x, int y);

  // False, nothing changed, when n is the current count; else n new events
  // (now, x 0); none for n not above 0.
  bool SetEventCount(int32_t n);
  // False for an index outside the events.
  bool SetEventTime(int32_t index, QVFileTime time);
  bool SetEventX(int32_t index, int32_t x);
  // *time unchanged for a bad index.
  void GetEventTime(int32_t index, QVFileTime* time) const;
  // The first event whose tick, inflated by 3, holds the point; -1 when none.
  [[nodiscard]] int32_t HitTestEvent(int x, int y) const;

  void SetAxis(int32_t axisY, int32_t xStart, int32_t xEnd) {
    m_axisY = axisY;
    m_xStart = xStart;
    m_xEnd = xEnd;
  }
  void SetSpacing(double spacing) { m_spacing = spacing; }
  void SetFirstLabelX(int32_t x) { m_firstLabelX = x; }
  void SetTimes(QVFileTime start, QVFileTime end) {
    m_startTime = start;
    m_endTime = end;
  }
  [[nodiscard]] int32_t GetEventCount() const { return static_cast<int32_t>(m_events.size()); }
  [[nodiscard]] int32_t GetMarkerIndex() const { return m_markerIndex; }
  [[nodiscard]] const std::vector<std::unique_ptr<CBranchHistoryEntityLine>>& GetStrokes() const { return m_strokes; }
  [[nodiscard]] const std::vector<std::unique_ptr<CBranchHistoryEntityText>>& GetLabels() const { return m_labels; }
  [[nodiscard]] const CBranchHistoryEntityText& GetMarkerText() const { return m_markerText; }
  [[nodiscard]] const CBranchHistoryEntityLine& GetMarkerLine() const { return m_markerLine; }

 private:
  void AddStroke(int x1, int y1, int x2, int y2, int32_t width, uint32_t color);
  // A label of the event's date centred at x; its width, -1 when it cannot
  // be measured.
  int AddLabel(int32_t index, int x);
  void BuildMarker();

  CBranchHistoryEntityHost* m_host;
  int32_t m_axisY = 0;
  int32_t m_xStart = 0;
  int32_t m_xEnd = 0;
  double m_spacing = 0;
  int32_t m_firstLabelX = 0;
  QVFileTime m_startTime = 0;
  QVFileTime m_endTime = 0;
  std::vector<std::unique_ptr<CBranchHistoryEntityLine>> m_strokes;
  std::vector<std::unique_ptr<CBranchHistoryEntityText>> m_labels;
  std::vector<CBranchHistoryTimelineEvent> m_events;
  int32_t m_markerIndex = -1;
  CBranchHistoryEntityText m_markerText;
  CBranchHistoryEntityLine m_markerLine;
};
