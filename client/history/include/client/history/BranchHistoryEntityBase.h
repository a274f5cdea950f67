#pragma once
// CBranchHistoryEntityBase: the root of the branch history window's drawing
// objects. Each entity has a kind, a colour (a colour value, red in the low
// byte), a pen width, selection, fixed and highlight states, draws itself
// into its host view's working image and answers hit tests. The strokes
// (point, line, square, arrow head, text) are in BranchHistoryEntityStrokes.h.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <cstdint>

class CBranchHistoryEntityHost;

enum class EBranchHistoryEntityKind : int32_t {
  kBranch = 0,
  kMerge = 1,
  kWorkspaceInMerge = 2,
  kPoint = 3,
  kLine = 4,
  kSquare = 5,
  kArrowHead = 6,
  kText = 7,
};

class CBranchHistoryEntityBase {
 public:
  static constexpr uint32_t kHighlightColor = 0x00ED5438;  // RGB(56, 84, 237)
  static constexpr int kHitMargin = 3;
  static constexpr int kShadowOffset = 6;

  explicit CBranchHistoryEntityBase(EBranchHistoryEntityKind kind) : m_kind(kind) {}
  virtual ~CBranchHistoryEntityBase() = default;
  CBranchHistoryEntityBase(const CBranchHistoryEntityBase&) = delete;
  CBranchHistoryEntityBase& operator=(const CBranchHistoryEntityBase&) = delete;

  // True when something was drawn.
  virtual bool Draw() { return false; }
  virtual bool Select();
  // Keeps a fixed entity selected.
  virtual bool Deselect();
  virtual bool HitTest(int x, int y) const;
  virtual void Show() { m_hidden = false; }
  virtual void Hide() { m_hidden = true; }
  virtual void SetVisible(bool visible);
  // The entity offset by 6 px right and down in the shadow colour.
  virtual void DrawShadow() {}
  [[nodiscard]] virtual uint32_t GetColor() const { return m_color; }
  // Sets fixed and selected together.
  virtual void SetFixed(bool fixed);
  // RGB(56, 84, 237) when highlighted, else each channel + 50 below 206,
  // else 255.
  [[nodiscard]] virtual uint32_t GetHighlightColor() const;
  virtual void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }

  [[nodiscard]] static constexpr uint32_t MakeColor(int red, int green, int blue) {
    return static_cast<uint32_t>(red & 0xFF) | (static_cast<uint32_t>(green & 0xFF) << 8) |
           (static_cast<uint32_t>(blue & 0xFF) << 16);
  }
  [[nodiscard]] static QColor ToQColor(uint32_t color);
  // Each channel + delta, clamped to 0..255.
  [[nodiscard]] static uint32_t AdjustColor(uint32_t color, int delta);
  // The host's background adjusted by -10; black without a host.
  [[nodiscard]] uint32_t GetShadowColor() const;
  // False when hidden or when the host's focus mode leaves the entity out.
  [[nodiscard]] bool IsShown() const;
  // Asks the host's pen/brush cache for the pen and brush: style 1 a
  // dash-dot pen of width 0, else a solid pen of the entity's width; the
  // highlight colour while selected; a hollow brush unless filled. False
  // without a host or a working painter.
  [[nodiscard]] bool ApplyPen(int32_t style) const;

  [[nodiscard]] EBranchHistoryEntityKind GetKind() const { return m_kind; }
  void SetColor(uint32_t color) { m_color = color; }
  [[nodiscard]] CBranchHistoryEntityHost* GetHost() const { return m_host; }
  void SetHost(CBranchHistoryEntityHost* host) { m_host = host; }
  [[nodiscard]] CBranchHistoryEntityBase* GetParent() const { return m_parent; }
  void SetParent(CBranchHistoryEntityBase* parent) { m_parent = parent; }
  [[nodiscard]] int32_t GetEventIndex() const { return m_eventIndex; }
  void SetEventIndex(int32_t index) { m_eventIndex = index; }
  [[nodiscard]] int32_t GetWidth() const { return m_width; }
  void SetWidth(int32_t width) { m_width = width; }
  [[nodiscard]] bool IsHidden() const { return m_hidden; }
  [[nodiscard]] bool IsSelected() const { return m_selected; }
  [[nodiscard]] bool IsFixed() const { return m_fixed; }
  [[nodiscard]] bool HasShadow() const { return m_shadow; }
  void SetShadow(bool shadow) { m_shadow = shadow; }
  [[nodiscard]] bool IsFilled() const { return m_filled; }
  void SetFilled(bool filled) { m_filled = filled; }
  [[nodiscard]] bool IsHighlighted() const { return m_highlighted; }

 private:
  EBranchHistoryEntityKind m_kind;
  uint32_t m_color = 0;
  bool m_hidden = false;
  CBranchHistoryEntityBase* m_parent = nullptr;
  CBranchHistoryEntityHost* m_host = nullptr;
  int32_t m_eventIndex = -1;
  int32_t m_width = 0;
  bool m_selected = false;
  bool m_fixed = false;
  bool m_shadow = true;
  bool m_filled = true;
  bool m_highlighted = false;
};
