#pragma once
// CImageComparisonViewThreeWay (dialog 4086; 4088 for the image merge
// window that derives from it): a source and a target image against their
// base, the merge's conflicting pixels in red, the slider fading source ->
// base -> target, and the base's caption line above the slider. Without a
// calling pane it shows its own captions ("%s to %s", "%s (%s)" with the
// opener's captions) and still computes and draws its statistics.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <cstdint>

#include "client/treeimagecompare/ImageComparisonViewBase.h"
#include "client/treeimagecompare/ImageDisplayManagerThreeWay.h"

class CImageComparisonViewThreeWay : public CImageComparisonViewBase {
  Q_OBJECT

 public:
  static constexpr int kBaseLabelId = 3331;

  CImageComparisonViewThreeWay(QWidget* parent, int templateId = 4086);

  [[nodiscard]] CCoreImage* GetBaseImage() const { return m_pBaseImage; }
  void SetBaseImage(CCoreImage* image) { m_pBaseImage = image; }
  [[nodiscard]] CFileEntity* GetBaseFile() const { return m_pBaseFile; }
  void SetBaseFile(CFileEntity* file) { m_pBaseFile = file; }
  [[nodiscard]] int32_t GetBaseVersion() const { return m_nBaseVersion; }
  void SetBaseVersion(int32_t version) { m_nBaseVersion = version; }
  [[nodiscard]] const CCoreString& GetBaseLabel() const { return m_strBaseLabel; }
  void SetBaseLabel(CCoreString label) { m_strBaseLabel = std::move(label); }
  [[nodiscard]] const CCoreString& GetBaseCaption() const { return m_strBaseCaption; }
  void SetBaseCaption(CCoreString caption) { m_strBaseCaption = std::move(caption); }
  [[nodiscard]] QLabel& BaseLabel() { return m_baseLabel; }
  [[nodiscard]] CImageDisplayManagerThreeWay* GetThreeWayDisplay() const;
  [[nodiscard]] int ToolBarLayoutKey() const override { return 23; }
  [[nodiscard]] int ToolBarId() const override { return 7020; }

  virtual void OnConflictsOnly();
  [[nodiscard]] virtual bool CanShowBase() const { return m_pDisplay != nullptr; }
  [[nodiscard]] virtual bool CanConflictsOnly() const;
  void OnComposite() override;
  void OnImagesOnly() override;
  void OnChangesOnly() override;
  void SetTransparency(int position) override;
  bool CreateDisplayManager() override;
  bool CreateToolbar() override;
  bool Compare() override;
  void GetStatistics(CImageFileStatistics& statistics) override;
  void DrawStatistics() override;
  void UpdateHeaderTexts() override;
  void UpdateTitle() override;
  bool FillNameFromBranch() override;
  void Clear() override;
  bool LayoutPanes() override;
  bool OpenAdjacentFile(bool forward) override;
  bool OnInitDialog() override;

 protected:
  [[nodiscard]] int HelpTopic() const override { return 1108; }
  [[nodiscard]] int PlacementOption() const override;
  [[nodiscard]] int ContextMenuPosition() const override { return 28; }
  void RegisterCommands() override;
  // The panes, base caption line and slider with their bottom at
  // workBottom (the work area's, or the merge window's splitter).
  bool LayoutPanesAbove(int workBottom);
  [[nodiscard]] CDisplaySwitches GetSwitches() const override;
  void SetSwitches(const CDisplaySwitches& switches) override;

  CCoreImage* m_pBaseImage = nullptr;
  CFileEntity* m_pBaseFile = nullptr;
  int32_t m_nBaseVersion = 0;
  CCoreString m_strBaseLabel;
  CCoreString m_strBaseCaption;
  QLabel m_baseLabel;
};
