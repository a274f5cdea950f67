/*
 * Lets drawing tests paint history entities into memory and then check single pixels. The
 * constructor opens a painter on the image, entities reach it through the host interface, and End
 * closes it and hands out the image, after which GetWorkingPainter gives null. The setters supply
 * the focus, background, base row and projects that entities ask their host for, while highlight
 * calls are only recorded for a test to read back.
 */
#pragma once
// A host for branch history entities on a fixed white image, its painter
// open for the test's lifetime, antialiasing off.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <map>
#include <memory>

#include "client/history/BranchHistoryEntityBase.h"
#include "client/history/BranchHistoryEntityHost.h"
#include "client/history/BranchHistoryPenBrush.h"
#include "support/gui/GuiTestPixels.h"

class CImageEntityHost : public CBranchHistoryEntityHost {
 public:
  CImageEntityHost(int width, int height) : m_image(width, height, QImage::Format_ARGB32), m_penBrush(this) {
    // An image made from a size alone starts with undefined pixels, so it is filled before the
    // painter opens.
    m_image.fill(Qt::white);
    m_painter = std::make_unique<QPainter>(&m_image);
    m_painter->setRenderHint(QPainter::Antialiasing, false);
  }
  ~CImageEntityHost() override { End(); }

  QPainter* GetWorkingPainter() override { return m_painter.get(); }
  CBranchHistoryPenBrush& GetPenBrush() override { return m_penBrush; }
  uint32_t GetBackgroundColor() const override { return m_background; }
  int GetDisplayWidth() const override { return m_image.width(); }
  // A null m_outOfFocus matches no entity, since a reference has an address, so by default all are
  // in focus.
  bool IsShownInFocus(const CBranchHistoryEntityBase& entity) const override { return &entity != m_outOfFocus; }
  int GetBaseRow() const override { return m_baseRow; }
  CProjectEntity* GetRootProject() const override { return m_root; }
  CBranchHistoryEntityBranch* FindBranchEntity(int64_t projectId) const override {
    const auto it = m_branches.find(projectId);
    return it != m_branches.end() ? it->second : nullptr;
  }
  void HighlightEvent(int eventIndex) override { m_highlighted = eventIndex; }
  void ClearHighlightedEvent() override { m_highlighted = -1; }

  // Ends painting and gives the image.
  const QImage& End() {
    if (m_painter) {
      // The pens and brushes are released while the painter still exists. A second call, such as
      // the destructor's, finds no painter and only returns the image.
      m_penBrush.Release();
      m_painter.reset();
    }
    return m_image;
  }
  void SetOutOfFocus(const CBranchHistoryEntityBase* entity) { m_outOfFocus = entity; }
  void SetBackground(uint32_t color) { m_background = color; }
  void SetBaseRow(int row) { m_baseRow = row; }
  void SetRootProject(CProjectEntity* root) { m_root = root; }
  void AddBranchEntity(int64_t projectId, CBranchHistoryEntityBranch* entity) { m_branches[projectId] = entity; }
  [[nodiscard]] int GetHighlightedEvent() const { return m_highlighted; }

 private:
  // Declared before the painter, so destroyed after it: a QPainter must not outlive the device it
  // paints on.
  QImage m_image;
  std::unique_ptr<QPainter> m_painter;
  CBranchHistoryPenBrush m_penBrush;
  uint32_t m_background = 0x00FFFFFF;
  const CBranchHistoryEntityBase* m_outOfFocus = nullptr;
  int m_baseRow = 0;
  CProjectEntity* m_root = nullptr;
  std::map<int64_t, CBranchHistoryEntityBranch*> m_branches;
  int m_highlighted = -1;
};

// Writes the image where the running test's screenshot of that name goes.
inline bool SaveImage(const QImage& image, const QString& name) {
  // QImage::save creates no folders, so the folder is made first; an empty path or a failed mkpath
  // gives false without saving.
  const QString path = ScreenshotPath(name);
  return !path.isEmpty() && QDir().mkpath(QFileInfo(path).path()) && image.save(path);
}

inline QColor Rgb(int r, int g, int b) { return QColor(r, g, b); }
inline QColor Qc(uint32_t color) { return CBranchHistoryEntityBase::ToQColor(color); }
inline const QColor kWhite(255, 255, 255);
