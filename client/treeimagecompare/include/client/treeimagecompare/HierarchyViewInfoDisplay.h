#pragma once
// CHierarchyViewInfoDisplay: the information strip below the panes of a
// project-tree comparison window (child 226, one group "Selected Item
// Information"): the selected row described in label-value lines, which
// the window fills (CHierarchyViewBase::UpdateInfoStrip). A text with a
// tab is a label and its value; one without a tab is an empty line. Text
// beyond 7-bit ASCII switches the strip to the non-ASCII face. Key presses
// on the strip go to the window.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QString>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "gui/ViewHeaderPanel.h"

class CHierarchyViewBase;

class CHierarchyViewInfoDisplayLine {
 public:
  virtual ~CHierarchyViewInfoDisplayLine() = default;

  CCoreString m_label;
  CCoreString m_value;
  bool m_highlight = false;
};

class CHierarchyViewInfoDisplay : public CViewFooterPanel {
  Q_OBJECT

 public:
  static constexpr int kControlId = 226;
  static constexpr int kGroupId = 8480;

  CHierarchyViewInfoDisplay();
  ~CHierarchyViewInfoDisplay() override;

  void ClearLines();
  // Splits text at its first tab into label and value (no label when the
  // tab comes first) and appends the line; a text without a tab gives an
  // empty line.
  void AddLine(const CCoreString& text, bool highlight);
  void AddLine(const QString& text, bool highlight);
  [[nodiscard]] const std::vector<std::unique_ptr<CHierarchyViewInfoDisplayLine>>& GetLines() const {
    return m_lines;
  }
  // The single group takes width less 24.
  void SetGroupWidth(int width);
  // Some label or value lies beyond 7-bit ASCII: the lines are drawn in the
  // non-ASCII face.
  [[nodiscard]] bool UsesNonAsciiFace() const;
  // The face the lines are drawn in now.
  [[nodiscard]] QFont LineFont() const;

  bool LayOutGroups() override;

  CHierarchyViewBase* m_owner = nullptr;
  QColor m_textColour;
  QColor m_highlightColour = QColor(255, 0, 0);
  int m_valueColumn = 0;

 protected:
  bool DrawContent() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<std::unique_ptr<CHierarchyViewInfoDisplayLine>> m_lines;
};
