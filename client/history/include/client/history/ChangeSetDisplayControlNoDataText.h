#pragma once
// CChangeSetDisplayControlNoDataText: the line at the top of an empty
// change-set tree ("There are no Change Set items to display." unless the
// tree sets another text), as wide as the tree's viewport, one text line
// plus 5 pixels high, the text centred 5 pixels from the top in the tree's
// font. The tree creates and destroys it (UpdateNoDataText).
//
// Thread safety: GUI thread only.

#include <QFont>
#include <QWidget>

#include "foundation/CoreString.h"

class CChangeSetDisplayControl;

class CChangeSetDisplayControlNoDataText : public QWidget {
 public:
  explicit CChangeSetDisplayControlNoDataText(CChangeSetDisplayControl* control);

  [[nodiscard]] const CCoreString& GetText() const { return m_text; }
  void SetText(const CCoreString& text);
  // Places the line at the top of the tree's viewport, its width.
  void Reposition();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CChangeSetDisplayControl* m_control;
  CCoreString m_text;
  QFont m_font;
};
