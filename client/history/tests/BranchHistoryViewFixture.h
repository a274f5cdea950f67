#pragma once
// The fixture of the branch history window's tests: the change-set input
// fixture's main frame and scripted databases, with a small builder of
// projects, branch records and merge records in memory (loaded flags set,
// so that nothing is fetched), a project view that records what the window
// asks of it, and the window opened on a project as the browser opens it.
//
// Thread safety: the test's thread.

#include <QAction>
#include <memory>
#include <string>
#include <vector>

#include "ChangeSetInputFixture.h"
#include "client/app/BaseView.h"
#include "client/data/AccumulationDataEntity.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/history/BranchHistoryView.h"
#include "platform/gui/CommandTable.h"
#include "support/RecordingProjectComparisons.h"

namespace history_test {

inline constexpr QVFileTime kMinute = 600000000LL;
inline constexpr QVFileTime kHour = 60 * kMinute;
// Every test's history starts here and the window opens a day later.
inline constexpr QVFileTime kStart = 133000000000000000LL;
inline constexpr QVFileTime kOpened = kStart + 24 * kHour;

// The project view the window works with: it selects when allowed and
// records the commands handed to it.
class CRecordingProjectView : public CBaseView {
 public:
  CRecordingProjectView() {
    for (const int id : {CBranchHistoryView::kProjectStartMerge, CBranchHistoryView::kProjectCompleteMerge,
                         CBranchHistoryView::kProjectResumeMerge}) {
      Commands().Add(id, [this, id] { posted.push_back(id); });
    }
  }
  bool SelectProject(CProjectEntity* project) override {
    selected.push_back(project);
    return allowSelection;
  }
  [[nodiscard]] CProjectEntity* GetSelectedProject() const override { return selection; }

  bool allowSelection = true;
  CProjectEntity* selection = nullptr;
  std::vector<CProjectEntity*> selected;
  std::vector<int> posted;
};

// A frame that records the help topics it is asked for.
class CHistoryTestFrame : public CTestFrame {
 public:
  CHistoryTestFrame(std::unique_ptr<CClientDataManager> manager, CClientWindowFactory* factory)
      : CTestFrame(std::move(manager), factory) {}
  bool ShowHelpTopic(int32_t topic) override {
    helpTopics.push_back(topic);
    return true;
  }
  std::vector<int32_t> helpTopics;
};

class BranchHistoryViewTest : public ChangeSetInputTest {
 protected:
  void AfterSessionStart() override {
    ChangeSetInputTest::AfterSessionStart();
    m_frame.reset();
    auto frame = std::make_unique<CHistoryTestFrame>(std::make_unique<CClientDataManager>(NewSteppedManager()),
                                                     &m_factory);
    m_historyFrame = frame.get();
    m_frame = std::move(frame);
    PointAtPeer(m_frame->GetDataManager());
  }
  void SetUp() override {
    ChangeSetInputTest::SetUp();
    m_owner.SetFrame(m_frame.get());
    m_peer.Answer(ToWire(ETransactionType::kGetUserNames),
                  {ToWire(ETransactionType::kGetUserNamesReply),
                   CTestPayload().Byte(1).Byte(0).Text("Bob Jones").Text("corp").Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kListProjectAncestors),
                  {ToWire(ETransactionType::kListProjectAncestorsReply), CTestPayload().Byte(0).Bytes()});
  }
  void TearDown() override {
    m_view.reset();
    ChangeSetInputTest::TearDown();
  }

  // --- the builder ---------------------------------------------------------------------
  // A loaded project of Alpha created at created, last changed at changed.
  CProjectEntity* AddProject(int64_t id, const std::string& name, QVFileTime created, QVFileTime changed) {
    CProjectEntity* project = AddRootProject(kAlpha, id, name);
    project->creationTime = created;
    project->creatorId = client_test::kUserId;
    project->totals = std::make_unique<CAccumulationDataEntity>();
    project->totals->latestChangeTime = changed;
    return project;
  }
  // branch branched from base at start, of branch type kind.
  static void AddBranchRecord(CProjectEntity* base, CProjectEntity* branch, QVFileTime start, int32_t kind = 1) {
    base->branchBase = 1;
    branch->branch = 1;
    branch->projectType = kind;
    auto own = std::make_unique<CBranchDataEntity>();
    own->sideFlag = 1;
    own->otherProjectId = base->GetEntityId();
    own->branchStartTime = start;
    own->secondTime = start;
    own->branchCreationTime = start;
    own->branchKind = kind;
    EXPECT_TRUE(branch->AddBranchRecord(std::move(own)));
    auto record = std::make_unique<CBranchDataEntity>();
    record->sideFlag = 0;
    record->otherProjectId = branch->GetEntityId();
    record->branchStartTime = start;
    record->secondTime = start;
    record->branchCreationTime = start;
    record->branchKind = kind;
    EXPECT_TRUE(base->AddBranchRecord(std::move(record)));
  }
  // One side's record of a merge from source into target.
  static CMergeDataEntity* AddMergeRecord(CProjectEntity* owner, CProjectEntity* partner, int32_t side,
                                          QVFileTime started, QVFileTime ended, int32_t state = 0,
                                          int32_t direction = 0, const char* text = "") {
    auto record = std::make_unique<CMergeDataEntity>();
    record->SetEntityId(static_cast<int64_t>(started / kMinute) * 10 + side);
    record->side = side;
    record->direction = direction;
    record->state = state;
    record->startTime = started;
    record->completionTime = ended;
    record->mergeTime = ended;
    record->partnerProjectId = partner != nullptr ? partner->GetEntityId() : 999;
    record->mergeUserId = client_test::kUserId;
    record->SetMergeText(CCoreString(text));
    CMergeDataEntity* raw = record.get();
    EXPECT_TRUE(owner->AddMergeRecord(std::move(record)));
    return raw;
  }
  // Both records of a delivery from branch into base.
  static void AddMerge(CProjectEntity* branch, CProjectEntity* base, QVFileTime started, QVFileTime ended,
                       int32_t state = 0, const char* text = "") {
    (void)AddMergeRecord(branch, base, 0, started, ended, state, 0, text);
    (void)AddMergeRecord(base, branch, 1, started, ended, state, 0, text);
  }
  static CLabelEntity* AddLabel(CProjectEntity* project, int64_t id, const char* name, QVFileTime time) {
    auto label = std::make_unique<CLabelEntity>();
    label->SetEntityId(id);
    label->name = CCoreString(name);
    label->time = time;
    CLabelEntity* raw = label.get();
    EXPECT_TRUE(project->AddLabelEntity(std::move(label)));
    return raw;
  }

  // --- the window ----------------------------------------------------------------------
  // The window on project, initialised, loaded, 800 x 500 and shown.
  CBranchHistoryView& Open(CProjectEntity* project, QVFileTime opened = kOpened) {
    m_view = std::make_unique<CBranchHistoryView>(&m_owner, project);
    m_view->SetOwnerFrame(m_frame.get());
    m_view->SetOpeningTime(opened);
    m_view->SetRange(project->GetBranchStartTime(), opened, true, false);
    m_view->resize(800, 500);
    EXPECT_TRUE(m_view->OnInitDialog());
    m_view->show();
    TestGuiEnvironment().RunPending();
    m_view->resize(800, 500);
    ProcessPosted();
    return *m_view;
  }
  CBranchHistoryEntityBranch* EntityOf(const CProjectEntity* project) const { return m_view->FindEntity(project); }
  std::vector<std::string> RowNames() const {
    std::vector<std::string> names;
    for (const auto& branch : m_view->GetBranches()) names.push_back(ToQString(branch->GetProject()->name).toStdString());
    return names;
  }
  // A point on the branch's line, a few pixels right of its start.
  QPoint OnLine(const CBranchHistoryEntityBranch* branch) const {
    const int start = m_view->ColumnOf(branch->GetEventIndex());
    const int end = branch->GetLineEndX();
    return {end > start + 8 ? start + 6 : start, branch->GetRowY()};
  }
  QPoint OnMerge(const CBranchHistoryEntityMerge* merge) const {
    const int top = merge->GetBranchSide()->GetRowY();
    const int bottom = merge->GetBaseSide() != nullptr ? merge->GetBaseSide()->GetRowY() : top;
    return {merge->GetX(), (top + bottom) / 2};
  }
  // Every stroke of the entity hidden (its switch off).
  template <typename Entity>
  static bool IsDrawnHidden(const Entity& entity) {
    for (const auto& child : entity.GetChildren()) {
      if (!child->IsHidden()) return false;
    }
    return !entity.GetChildren().empty();
  }
  bool Enabled(int id) const {
    m_view->GetCommandTarget()->UpdateAll();
    return m_view->GetCommandTarget()->Action(id)->isEnabled();
  }
  void Shot(const char* name) {
    m_view->repaint();
    (void)SaveScreenshot(*m_view, QString::fromUtf8(name));
  }

  CRecordingComparisonFactory m_factory;
  CHistoryTestFrame* m_historyFrame = nullptr;
  CRecordingProjectView m_owner;
  std::unique_ptr<CBranchHistoryView> m_view;
};

}  // namespace history_test
