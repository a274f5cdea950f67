#pragma once
// The column titles of a column view: a horizontal QHeaderView over a model
// of one header item per column, clickable, hot-tracked, with the sort
// arrow. A click sorts by the section, a resize re-lays the view out, and a
// right click shows the view's header menu (when one is set and the owner
// does not refuse it), whose two commands sort the arrow's column.
//
// Thread safety: GUI thread only.

#include <QHeaderView>
#include <memory>

class CColumnViewControl;
class CCommandTable;

class CColumnViewControlHeader final : public QHeaderView {
  Q_OBJECT

 public:
  CColumnViewControlHeader(CColumnViewControl& owner, QWidget* parent);
  ~CColumnViewControlHeader() override;

  // Shows the owner's header menu at global; false when none is shown.
  bool ShowMenu(const QPoint& global);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CColumnViewControl& m_owner;
  std::unique_ptr<CCommandTable> m_commands;
};
