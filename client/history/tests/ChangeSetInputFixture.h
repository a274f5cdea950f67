#pragma once
// The fixture of the change-set windows' input tests: the tree fixture's
// scripted databases, but on the client shell's data manager, owned by a
// main frame (not created, not shown) whose work-item integration is
// usable when the test says so; and a tree that records its owner hooks,
// inside a parent window whose command table records command 9.
//
// Thread safety: the test's thread.

#include <QPoint>
#include <QTest>
#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include <vector>

#include "ChangeSetTreeFixture.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "foundation/VLStringManager.h"
#include "gui/GuiResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/PixelRect.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace history_test {

class CTestFrame : public CMainFrame {
 public:
  explicit CTestFrame(std::unique_ptr<CClientDataManager> manager, CClientWindowFactory* factory = nullptr)
      : CMainFrame(factory, std::move(manager)) {}
  [[nodiscard]] bool IsWorkItemIntegrationUsable() const override { return usable; }
  bool usable = false;
};

// A tree whose owner hooks record what reaches them.
class CRecordingTree : public CChangeSetDisplayControl {
 public:
  using CChangeSetDisplayControl::CChangeSetDisplayControl;

  void OnContextMenuRequest(CChangeSetDisplayControlEntry* entry, const QPoint& global) override {
    contextMenus.emplace_back(entry, global);
  }
  void OnOpenRequest(CChangeSetDisplayControlEntry* entry, const QPoint& point) override {
    opened.emplace_back(entry, point);
  }
  void OnDeleteRequest(CChangeSetDisplayControlEntry* entry) override { deleteRequests.push_back(entry); }
  void OnEntrySelected(CChangeSetDisplayControlEntry* entry) override { selections.push_back(entry); }
  void OnRefreshRequest() override { ++refreshes; }

  std::vector<std::pair<CChangeSetDisplayControlEntry*, QPoint>> contextMenus;
  std::vector<std::pair<CChangeSetDisplayControlEntry*, QPoint>> opened;
  std::vector<CChangeSetDisplayControlEntry*> deleteRequests;
  std::vector<CChangeSetDisplayControlEntry*> selections;
  int refreshes = 0;
};

// A text run of the replies (each text and its 8 reserved bytes).
inline client_test::Bytes Texts(const std::vector<std::string>& texts) {
  CTestPayload payload;
  size_t stride = 0;
  for (const std::string& text : texts) {
    payload.Text(text);
    stride += static_cast<size_t>(8 + CVLStringManager::GetStoredSize(text.c_str()));
  }
  client_test::Bytes bytes = payload.Bytes();
  bytes.resize(stride, 0);
  return bytes;
}
// A 204 reply of one root category.
inline client_test::Bytes CategoryList(int64_t id, const std::string& name, int32_t entries) {
  client_test::Bytes payload = CTestPayload().Byte(1).Byte(0).Int32(1).Bytes();
  payload = client_test::Append(
      payload, CTestPayload().Int64(1000).Int64(client_test::kUserId).Int64(id).Int64(-1).Int32(entries).Int32(0).Bytes());
  return client_test::Append(payload, Texts({name, ""}));
}

class ChangeSetInputTest : public ChangeSetTreeTest {
 protected:
  void AfterSessionStart() override {
    RegisterClientStrings();
    RegisterGuiResources();
    m_frame = std::make_unique<CTestFrame>(std::make_unique<CClientDataManager>(NewSteppedManager()), m_factory);
    PointAtPeer(m_frame->GetDataManager());
    // No change set has associations.
    m_peer.Answer(ToWire(ETransactionType::kListChangeSetAssociations),
                  {ToWire(ETransactionType::kListChangeSetAssociationsReply),
                   CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
  }
  void TearDown() override {
    m_tree.reset();
    m_parent.reset();
    ChangeSetTreeTest::TearDown();
    m_frame.reset();
  }
  CDataManager& Client() override { return m_frame->GetDataManager(); }

  // The recording tree in its parent, filled.
  CRecordingTree& InputTree() {
    m_parent = std::make_unique<QWidget>();
    m_parent->resize(440, 340);
    m_commands.AttachTo(m_parent.get());
    m_commands.Add(kHelpCommandId, [this] { ++helpCommands; });
    m_tree = std::make_unique<CRecordingTree>(m_parent.get());
    EXPECT_TRUE(m_tree->CreateControl());
    m_tree->SetDataManager(&Client());
    m_tree->setGeometry(10, 10, 420, 320);
    m_parent->show();
    EXPECT_TRUE(Fill(*m_tree));
    EXPECT_TRUE(m_tree->IsEnabledForInput());
    return *m_tree;
  }
  // The centre of the entry's label, in viewport coordinates.
  QPoint LabelOf(CChangeSetDisplayControlEntry* entry) {
    EXPECT_NE(entry, nullptr);
    if (entry != nullptr && entry->GetItemHandle() != nullptr) {
      std::vector<QTreeWidgetItem*> ancestors;
      for (QTreeWidgetItem* item = entry->GetItemHandle()->parent(); item != nullptr; item = item->parent()) {
        ancestors.push_back(item);
      }
      for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) (*it)->setExpanded(true);
      m_tree->scrollToItem(entry->GetItemHandle());
    }
    CPixelRect rect;
    EXPECT_TRUE(entry != nullptr && m_tree->GetItemRect(entry->GetItemHandle(), true, rect));
    return rect.ToQRect().center();
  }
  void Click(CChangeSetDisplayControlEntry* entry) {
    QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, Qt::NoModifier, LabelOf(entry));
  }
  void Key(int key) { QTest::keyClick(m_tree.get(), static_cast<Qt::Key>(key)); }
  // A right-button drag from one entry's label to another's, left pressed.
  void BeginDrag(CChangeSetDisplayControlEntry* from, CChangeSetDisplayControlEntry* over) {
    QTest::mousePress(m_tree->viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(from));
    SendMouseMove(*m_tree->viewport(), LabelOf(over), Qt::RightButton);
  }
  void Drag(CChangeSetDisplayControlEntry* from, CChangeSetDisplayControlEntry* onto) {
    BeginDrag(from, onto);
    QTest::mouseRelease(m_tree->viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(onto));
    TestGuiEnvironment().RunPending();
  }
  CChangeSetDisplayControlEntry* RootNamed(const std::string& text) {
    for (CCoreListElement* element = m_tree->GetRootEntries().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* entry = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      if (ToQString(entry->GetText()).toStdString() == text) return entry;
    }
    return nullptr;
  }
  // The entry below the root at the path of texts.
  CChangeSetDisplayControlEntry* At(const std::vector<std::string>& path) {
    CChangeSetDisplayControlEntry* entry = RootNamed(path.front());
    for (size_t i = 1; i < path.size() && entry != nullptr; ++i) {
      if (!entry->WasExpanded()) Expand(*m_tree, entry);
      entry = ChildNamed(entry, path[i]);
    }
    return entry;
  }
  void ScriptResult(ETransactionType request, ETransactionType reply, int32_t result) {
    m_peer.Answer(ToWire(request), {ToWire(reply), CTestPayload().Int32(result).Bytes()});
  }

  // The frame's window factory, set by a fixture's constructor; null: none.
  CClientWindowFactory* m_factory = nullptr;
  std::unique_ptr<CTestFrame> m_frame;
  std::unique_ptr<QWidget> m_parent;
  CCommandTable m_commands;
  std::unique_ptr<CRecordingTree> m_tree;
  int helpCommands = 0;
};

}  // namespace history_test
