/*
 * Answers the panes' questions from the fixture's data or with fixed values, and counts or logs
 * most of their requests without carrying them out. A test calls BuildMerge or BuildText first,
 * then acts on Pane() and compares the model, the lines and the public counters. Both builders end
 * in Load, which gives the merge pane its text before the control is created. Only BuildMerge
 * hands a model to the three upper panes.
 */
#pragma once
// A small merge window for the merge editor's tests: the three upper panes
// (source, base, target) over a real three-way model, the merge pane below
// them, a main frame for messages, menus and options, and the merge data
// of CMergeEditTestFixture. It records what the pane asks of its window.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "../model/tests/MergeEditTestFixture.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/textcompare/FileMergeEditControl.h"
#include "client/textcompare/FileMergeEditHost.h"
#include "client/textcompare/FileViewControlThreeWay.h"
#include "client/textcompare/FileViewWindow.h"

class CMergeEditPaneTestHost : public QWidget, public CFileViewWindow, public CFileMergeEditHost {
 public:
  // The panes receive this host while it is still being constructed; the fixture data is declared
  // before them and so already exists. The frame is kept as a bare pointer that the host never
  // deletes, so it must stay valid while the host uses it.
  explicit CMergeEditPaneTestHost(CMainFrame* frame, int width = 720, int height = 480)
      : m_frame(frame),
        m_source(this, this),
        m_base(this, this),
        m_target(this, this),
        m_pane(this, this, this) {
    resize(width, height);
    // Integer division loses the remainder, so the target pane and the merge pane take what is
    // left. A width of 730 gives 243, 243 and 244.
    const int third = width / 3;
    const int upper = height / 2;
    m_source.setGeometry(0, 0, third, upper);
    m_base.setGeometry(third, 0, third, upper);
    m_target.setGeometry(2 * third, 0, width - 2 * third, upper);
    m_pane.setGeometry(0, upper, width, height - upper);
    m_source.SetPane(kFirstPane);
    m_base.SetPane(kBasePane);
    m_target.SetPane(kSecondPane);
    // The casts give the list one element type. The merge pane is left out because its control is
    // created in Load, once there is a text to show.
    for (CFileViewControl* pane : {static_cast<CFileViewControl*>(&m_source), static_cast<CFileViewControl*>(&m_base),
                                   static_cast<CFileViewControl*>(&m_target)}) {
      (void)pane->CreateControl();
    }
  }

  // The test merge of CMergeEditTestFixture shown in all four panes.
  bool BuildMerge(const std::string& base = CMergeEditTestFixture::kBase,
                  const std::string& source = CMergeEditTestFixture::kSource,
                  const std::string& target = CMergeEditTestFixture::kTarget) {
    // On failure the panes keep what they had, as neither the models nor the merged text have been
    // passed on yet.
    if (!data.BuildMerge(base, source, target, false)) return false;
    for (CFileViewControl* pane : {static_cast<CFileViewControl*>(&m_source), static_cast<CFileViewControl*>(&m_base),
                                   static_cast<CFileViewControl*>(&m_target)}) {
      // Done before Load, so the upper panes already have the three-way model when the merge
      // pane's control is created.
      pane->SetDisplayManager(data.GetThreeWayModel());
    }
    return Load();
  }
  // A merged text alone, with the records given.
  bool BuildText(const std::string& merged, const std::vector<CMergeControlContribution>& records = {}) {
    // Load is skipped when the fixture fails. The upper panes are not touched here and keep any
    // model from an earlier BuildMerge.
    return data.BuildText(merged, records, false) && Load();
  }

  // --- CFileViewWindow ---------------------------------------------------------------
  [[nodiscard]] bool IsConnected() const override { return true; }
  // The merge pane counts as active whatever has the focus, as ActivatePane does nothing. The cast
  // is needed because members are const inside this const method.
  [[nodiscard]] CFileViewControl* GetActivePaneControl() const override {
    return const_cast<CFileMergeEditControl*>(&m_pane);
  }
  [[nodiscard]] CFileViewControl* GetLeftPaneControl() const override {
    return const_cast<CFileViewControlThreeWay*>(&m_source);
  }
  void ActivatePane(int32_t /*pane*/) override {}
  void SelectInPane(int32_t /*row*/, int32_t /*column*/, int32_t /*count*/) override {}
  void CloseMagnificationView() override {}
  [[nodiscard]] CCoreString GetPlaceholderText(CFileViewControl& /*control*/, int32_t /*row*/,
                                               const CFileDisplayPlaceholderEntry& /*placeholder*/) override {
    return CCoreString();
  }

  // --- CFileMergeEditHost ------------------------------------------------------------
  [[nodiscard]] CMergeControlFileEntry* FindControlFileEntry() override { return data.FindControlFileEntry(); }
  [[nodiscard]] CFileDisplayManagerThreeWay* GetThreeWayModel() override { return data.GetThreeWayModel(); }
  // Nothing in this class resets the counters or the lists, so they add up over repeated builds; a
  // test that builds twice should compare with the value before its action.
  void RefreshUnresolvedCount() override { ++unresolvedRefreshes; }
  [[nodiscard]] CMainFrame* GetMergeMainFrame() override { return m_frame; }
  void FocusMergePane() override { ++focusRequests; }
  void ShowContributionSource(int32_t side, int32_t contribution) override {
    // Stored in call order as side, then contribution.
    shownSources.push_back({side, contribution});
  }
  void MoveCaretToContribution(int32_t row) override { caretMoves.push_back(row); }
  void RefreshMergePane() override { ++refreshes; }
  void PostSave() override { ++saves; }

  [[nodiscard]] CFileMergeEditControl& Pane() { return m_pane; }
  [[nodiscard]] CFileMergeEditModel& Model() { return m_pane.Model(); }
  [[nodiscard]] std::vector<std::string> Lines() { return m_pane.Model().GetLinesUtf8(); }
  [[nodiscard]] CMergeControlEntryFileContribution* Record(int32_t number) { return data.Record(number); }

  // Declared before the panes and so destroyed after them, which keeps the merged text alive for
  // as long as the merge pane, which was given its address.
  CMergeEditTestFixture data;
  int unresolvedRefreshes = 0;
  int focusRequests = 0;
  int refreshes = 0;
  int saves = 0;
  std::vector<std::pair<int32_t, int32_t>> shownSources;
  std::vector<int32_t> caretMoves;

 private:
  bool Load() {
    m_pane.SetMergedText(&data.MergedText());
    // The first call creates the control and later ones recreate it, so one host can show several
    // texts in turn.
    const bool created = m_created ? m_pane.RecreateControl("merged.txt") : m_pane.CreateMergeControl("merged.txt");
    m_created = true;
    return created;
  }

  CMainFrame* m_frame;
  CFileViewControlThreeWay m_source;
  CFileViewControlThreeWay m_base;
  CFileViewControlThreeWay m_target;
  CFileMergeEditControl m_pane;
  bool m_created = false;
};
