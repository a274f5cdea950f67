/*
 * Checks two dialog base classes, one resizable and one of fixed size, by driving real widgets
 * with simulated keys and mouse input. A template puts the same controls and counters on either
 * base, so a test can run the same steps on both and see which hooks ran and how often. Some
 * actions are posted to the event loop, so tests call ProcessPosted between the input and the
 * checks. The layout tests add an owner frame and a toolbar and compare the geometry with
 * worked-out numbers. The registration hooks are shared by all dialogs, so the fixture that covers
 * them clears them after each test.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "foundation/Options.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/NonResizableDialog.h"
#include "gui/ResizableDialog.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

constexpr int kToolBarNumber = 6402;
constexpr int kFirstCommand = 6420;
constexpr int kLayoutKey = 9;

// Counts the ways out and the hooks; builds OK "1" (default), Cancel "2",
// Close "8", a line edit and a multi-line edit.
template <typename Base>
class CTestDialog : public Base {
 public:
  // The clicks go through the virtual OnOK and OnCancel, so overrides in this class and in classes
  // derived from it see them. Close gets no click handler. The command table is attached to the
  // dialog so that F1 can reach the help command and be counted.
  CTestDialog() : Base(4711, nullptr) {
    this->SetTemplateSize(200, 120);
    ok = AddButton(kDialogOkId, "OK", 10);
    ok->setDefault(true);
    cancel = AddButton(kDialogCancelId, "Cancel", 90);
    close = AddButton(kDialogCloseId, "Close", 170);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { this->OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { this->OnCancel(); });
    edit = new QLineEdit(this);
    edit->setGeometry(10, 10, 150, 24);
    memo = new QPlainTextEdit(this);
    memo->setGeometry(10, 40, 150, 60);
    table.AttachTo(this);
    table.Add(kHelpCommandId, [this] { ++helpRuns; });
  }
  // Counts the call and passes on the base's answer. The counter must rise here because
  // RegistrationHookRunsOnceEachWay reads it from inside the hook to show that the initialisation
  // came first.
  bool OnInitDialog() override {
    ++initRuns;
    return Base::OnInitDialog();
  }
  // The base call is what ends the dialog with its result; the override adds just the count.
  void OnCancel() override {
    ++cancelRuns;
    Base::OnCancel();
  }
  // Esc that reached the dialog keys, past the multi-line edit's rule.
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override {
    if (key.key() == Qt::Key_Escape) {
      ++escapeDialogKeys;
    }
    return Base::HandleDialogKey(target, key);
  }

  // The object name is the control's id in decimal, the same form as the grip's name "100". The
  // dialog is the parent and so owns the button.
  QPushButton* AddButton(int id, const char* text, int x) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::number(id));
    button->setGeometry(x, 110, 75, 24);
    return button;
  }

  CCommandTable table;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* close = nullptr;
  QLineEdit* edit = nullptr;
  QPlainTextEdit* memo = nullptr;
  int initRuns = 0;
  int cancelRuns = 0;
  int escapeDialogKeys = 0;
  int helpRuns = 0;
};

// SaveWindowPlacement doesn't call the base, so placement saves are counted without being carried
// out. visibleAtClosing starts as true, so finding it false proves both that OnClosing ran and
// that the dialog was hidden by then.
class CTestResizableDialog : public CTestDialog<CResizableDialog> {
 public:
  bool AllowsTabNavigation() const override { return tabs; }
  void SaveWindowPlacement() override { ++placementSaves; }
  void OnClosing() override {
    ++closings;
    visibleAtClosing = isVisible();
  }
  void OnResized() override { ++resizes; }
  bool tabs = true;
  int placementSaves = 0;
  int closings = 0;
  int resizes = 0;
  bool visibleAtClosing = true;
};

using CTestFixedDialog = CTestDialog<CNonResizableDialog>;

// A dialog shown modeless and active, its result read after the keys.
template <typename Dialog>
std::unique_ptr<Dialog> ShowDialog() {
  // EXPECT rather than ASSERT, because the function returns a value. A dialog that fails to become
  // active is still handed back, and the failure is reported.
  auto dialog = std::make_unique<Dialog>();
  EXPECT_TRUE(ShowActive(*dialog));
  return dialog;
}

class DialogBasesTest : public testing::Test {
 protected:
  // The hooks hold lambdas that refer to a test's local variables. Left in place, they would be
  // called by the next test's dialogs after those variables are gone.
  void TearDown() override { SetDialogRegistrationHook({}, {}); }
};

TEST_F(DialogBasesTest, EnterInAMultiLineEdit) {
  {
    SCOPED_TRACE("resizable: the edit keeps Enter");
    auto dialog = ShowDialog<CTestResizableDialog>();
    dialog->memo->setFocus();
    QTest::keyClick(dialog->memo, Qt::Key_Return);
    EXPECT_EQ(dialog->memo->toPlainText(), QStringLiteral("\n"));
    EXPECT_TRUE(dialog->isVisible());
    // A single-line edit doesn't keep Enter by itself. This property makes it do so, and the
    // default button is not pressed.
    dialog->edit->setProperty("qvWantsReturn", true);
    dialog->edit->setFocus();
    QTest::keyClick(dialog->edit, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
  }
  {
    SCOPED_TRACE("fixed: the default button");
    auto dialog = ShowDialog<CTestFixedDialog>();
    dialog->memo->setFocus();
    QTest::keyClick(dialog->memo, Qt::Key_Return);
    // The empty text shows that the key was taken before the edit saw it. The result 1 is that of
    // the default button, OK.
    EXPECT_TRUE(dialog->memo->toPlainText().isEmpty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
  }
}

// The dialog must be cancelled exactly once whichever way Esc takes. With Cancel enabled the
// multi-line edit's own rule does it; with Cancel disabled the key goes on to HandleDialogKey,
// which cancels all the same.
template <typename Dialog>
void ExpectEscapeInMemo(bool cancelEnabled) {
  auto dialog = ShowDialog<Dialog>();
  dialog->cancel->setEnabled(cancelEnabled);
  dialog->memo->setFocus();
  QTest::keyClick(dialog->memo, Qt::Key_Escape);
  ProcessPosted();
  // With Cancel enabled the edit's rule ends the dialog before the dialog keys see Esc.
  EXPECT_EQ(dialog->escapeDialogKeys, cancelEnabled ? 0 : 1);
  EXPECT_EQ(dialog->cancelRuns, 1);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), 2);
}

TEST_F(DialogBasesTest, EscapeInAMultiLineEditCancelsOnce) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "Cancel enabled" : "Cancel disabled");
    {
      SCOPED_TRACE("fixed");
      ExpectEscapeInMemo<CTestFixedDialog>(enabled);
    }
    {
      SCOPED_TRACE("resizable");
      ExpectEscapeInMemo<CTestResizableDialog>(enabled);
    }
  }
}

// Regression: with its dialog keys off a resizable dialog still closed on
// Esc through Qt's own dialog handling.
TEST_F(DialogBasesTest, EscapeLeavesAResizableDialogWithItsKeysOffOpen) {
  auto dialog = ShowDialog<CTestResizableDialog>();
  dialog->SetDialogKeysEnabled(false);
  // The casts give the list one element type, which its deduction needs. A line edit and a button
  // are tried because they treat keys differently.
  for (QWidget* child : {static_cast<QWidget*>(dialog->edit), static_cast<QWidget*>(dialog->ok)}) {
    SCOPED_TRACE(child->metaObject()->className());
    child->setFocus();
    QTest::keyClick(child, Qt::Key_Escape);
    ProcessPosted();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->cancelRuns, 0);
  }
  // Turning the keys on again shows that the same Esc in the same edit does close the dialog, so
  // the checks above didn't pass merely because no key arrived.
  dialog->SetDialogKeysEnabled(true);
  dialog->edit->setFocus();
  QTest::keyClick(dialog->edit, Qt::Key_Escape);
  ProcessPosted();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->cancelRuns, 1);
  EXPECT_EQ(dialog->result(), 2);
}

// F1 must run the help command once for each press, whichever child has the focus. An ignored key
// can travel on from child to parent, so the count is compared after each press: 1, 2, then 3.
template <typename Dialog>
void ExpectHelpOnF1() {
  auto dialog = ShowDialog<Dialog>();
  int runs = 0;
  for (QWidget* child : {static_cast<QWidget*>(dialog->edit), static_cast<QWidget*>(dialog->memo),
                         static_cast<QWidget*>(dialog->cancel)}) {
    SCOPED_TRACE(child->metaObject()->className());
    child->setFocus();
    // Without the focus on this child the key press would prove nothing about it, so the helper
    // stops here.
    ASSERT_EQ(QApplication::focusWidget(), child);
    QTest::keyClick(child, Qt::Key_F1);
    ProcessPosted();
    EXPECT_EQ(dialog->helpRuns, ++runs);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->cancelRuns, 0);
  }
  EXPECT_TRUE(dialog->memo->toPlainText().isEmpty());
}

TEST_F(DialogBasesTest, F1RunsTheHelpCommand) {
  ExpectHelpOnF1<CTestFixedDialog>();
  ExpectHelpOnF1<CTestResizableDialog>();
}

// With tabs off the resizable dialog leaves the focus where it is. In the fixed dialog Tab moves
// on even from the multi-line edit, which by Qt's default would insert a tab character; the empty
// text shows that it didn't.
TEST_F(DialogBasesTest, TabMovesTheFocusOnlyWhileAllowed) {
  auto dialog = ShowDialog<CTestResizableDialog>();
  dialog->edit->setFocus();
  QTest::keyClick(dialog->edit, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), dialog->edit);
  dialog->tabs = false;
  dialog->edit->setFocus();
  QTest::keyClick(dialog->edit, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dialog->edit);

  auto fixed = ShowDialog<CTestFixedDialog>();
  fixed->memo->setFocus();
  QTest::keyClick(fixed->memo, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), fixed->memo);
  EXPECT_TRUE(fixed->memo->toPlainText().isEmpty());
}

// A 0 for either value means no limit at all, not a limit in one direction. So (0, 300) lets the
// dialog shrink to 100 by 100, and a maximum of (500, 0) lets it grow to 900 wide.
TEST_F(DialogBasesTest, MinimumSizeNeedsBothValues) {
  CTestResizableDialog dialog;
  dialog.SetMinimumSize(0, 300);
  EXPECT_FALSE(dialog.HasMinimumSize());
  dialog.resize(100, 100);
  EXPECT_EQ(dialog.size(), QSize(100, 100));
  dialog.SetMinimumSize(400, 300);
  dialog.resize(100, 100);
  EXPECT_EQ(dialog.size(), QSize(400, 300));
  dialog.SetMaximumSize(500, 0);
  dialog.resize(900, 900);
  EXPECT_EQ(dialog.size(), QSize(900, 900));
}

TEST_F(DialogBasesTest, GripResizesAndKeepsTheTopLeftCorner) {
  auto dialog = ShowDialog<CTestResizableDialog>();
  dialog->move(50, 40);
  dialog->resize(300, 200);
  // Read back instead of taken as (50, 40), since the window system may place the window
  // elsewhere.
  const QPoint corner = dialog->pos();
  // The arguments are changes in width and height: 300 by 200 becomes 310 by 195. The 12 by 12
  // grip follows the lower right corner, to x 310 - 12 = 298 and y 195 - 12 = 183.
  dialog->OnGripResize(10, -5);
  EXPECT_EQ(dialog->size(), QSize(310, 195));
  EXPECT_EQ(dialog->pos(), corner);
  EXPECT_EQ(dialog->GetGrip().geometry(), QRect(298, 183, 12, 12));
  EXPECT_EQ(dialog->GetGrip().objectName(), QStringLiteral("100"));
  EXPECT_GT(dialog->resizes, 0);
  // The same through a drag of the grip itself.
  CResizeButton& grip = dialog->GetGrip();
  // The pointer moves from (6, 6) to (16, 1), again 10 right and 5 up, which gives 320 by 190. The
  // grip moves along, so the same screen point is (6, 6) in it once more, and the release there
  // adds no further change.
  QTest::mousePress(&grip, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  SendMouseMove(grip, QPoint(16, 1), Qt::LeftButton);
  ProcessPosted();
  QTest::mouseRelease(&grip, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  EXPECT_EQ(dialog->size(), QSize(320, 190));
  EXPECT_EQ(dialog->pos(), corner);
  EXPECT_EQ(grip.geometry(), QRect(308, 178, 12, 12));
  EXPECT_FALSE(grip.IsDragging());

  // The grip now covers x 308 to 319 and y 178 to 189 of the dialog. The first point lies in it
  // and starts a drag; the second lies outside and is refused.
  EXPECT_TRUE(dialog->ForwardLButtonDownToGrip(Qt::NoModifier, 315, 185));
  EXPECT_FALSE(dialog->ForwardLButtonDownToGrip(Qt::NoModifier, 10, 10));
  ProcessPosted();
  EXPECT_TRUE(dialog->GetGrip().IsDragging());
}

class ResizableLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    // The toolbar's content is registered under its number before CreateToolBar asks for that
    // number. The owner frame is set here too, as a dialog without one gets no toolbar.
    CCommandResources::RegisterToolBar(kToolBarNumber, {kFirstCommand, 0, kFirstCommand + 1});
    m_dialog.resize(400, 300);
    m_dialog.SetOwnerFrame(&m_frame);
  }
  // The toolbar with both commands.
  void AddToolBar(int position) {
    // A failed ASSERT leaves just this helper, not the test that called it. The command target
    // comes first because both commands are added to it before the toolbar is built.
    ASSERT_EQ(m_dialog.CreateCommandTarget(), 1);
    m_dialog.GetCommandTarget()->Add(kFirstCommand, [] {})->setText("Refresh");
    m_dialog.GetCommandTarget()->Add(kFirstCommand + 1, [] {})->setText("Compare");
    ASSERT_TRUE(m_dialog.CreateToolBar(0, kToolBarNumber, 1, 2, 3, position, 16));
    m_dialog.show();
  }
  // The test dialog's own controls moved off the toolbar, for a screenshot.
  void ShiftIntoLayout() {
    // Moves the controls by the difference between the last layout corner and the new one. Calls
    // therefore don't add up: after a toolbar at the top and then one at the left, the controls
    // are shifted by the second alone.
    const CPixelRect layout = m_dialog.GetLayoutRect();
    const QPoint shift(layout.left, layout.top);
    for (QWidget* control : {static_cast<QWidget*>(m_dialog.ok), static_cast<QWidget*>(m_dialog.cancel),
                             static_cast<QWidget*>(m_dialog.close), static_cast<QWidget*>(m_dialog.memo)}) {
      control->move(control->pos() - m_shift + shift);
    }
    m_shift = shift;
    m_dialog.edit->hide();
  }
  QPoint m_shift;
  // Declared before the dialog and so destroyed after it, since the dialog is given a pointer to
  // the frame.
  CApplicationMainFrame m_frame;
  CTestResizableDialog m_dialog;
};

TEST_F(ResizableLayoutTest, PlacementHelpers) {
  auto* button = new QPushButton("Go", &m_dialog);
  button->resize(88, 24);
  int offset = 0;
  // An offset of 0 is refused, so a caller has to start from a real margin.
  EXPECT_FALSE(m_dialog.PlaceAtBottomRight(button, offset));
  offset = 12;
  // The offset is the distance from the right edge and grows by the button's width, ready for the
  // next button to its left: the button ends at 400 - 12 = 388, and the offset becomes 12 + 88 =
  // 100.
  ASSERT_TRUE(m_dialog.PlaceAtBottomRight(button, offset));
  const CPixelRect layout = m_dialog.GetLayoutRect();
  EXPECT_EQ(layout, CPixelRect(0, 0, 400, 300));
  EXPECT_EQ(button->geometry().x() + button->width(), layout.right - 12);
  EXPECT_EQ(button->geometry().y() + button->height(), layout.bottom - 12);
  EXPECT_EQ(offset, 100);

  auto* first = new QPushButton("A", &m_dialog);
  first->resize(60, 20);
  auto* second = new QPushButton("B", &m_dialog);
  second->resize(60, 30);
  int top = 0;
  EXPECT_FALSE(m_dialog.PlaceAtRightEdge(first, top));
  top = 10;
  // Controls stack downwards 12 from the right edge, at x 400 - 12 - 60 = 328. The top moves on by
  // each height with no gap: 10, then 30, then 60.
  ASSERT_TRUE(m_dialog.PlaceAtRightEdge(first, top));
  ASSERT_TRUE(m_dialog.PlaceAtRightEdge(second, top));
  EXPECT_EQ(first->geometry(), QRect(328, 10, 60, 20));
  EXPECT_EQ(second->geometry(), QRect(328, 30, 60, 30));
  EXPECT_EQ(top, 60);

  // Refused because the dialog has no command bar yet.
  EXPECT_FALSE(m_dialog.PlaceBelowCommandBar(button, 30));
  CPixelRect margins(0, 5, 0, 9);
  // Only the left and right values are replaced, with 12 and 400 - 12 = 388. The caller's 5 and 9
  // stay.
  m_dialog.GetHorizontalMargins(margins);
  EXPECT_EQ(margins, CPixelRect(12, 5, 388, 9));
}

TEST_F(ResizableLayoutTest, ToolBarAtTheTopOrTheLeftReducesTheLayoutRectangle) {
  auto* list = new QLineEdit(&m_dialog);
  list->setGeometry(20, 10, 200, 24);
  // Registering records the control's place before a toolbar moves anything. Later placements
  // start from that left edge of 20.
  ASSERT_TRUE(m_dialog.RegisterControl(list));
  AddToolBar(kBarPositionTop);
  CCommandToolBar* toolBar = m_dialog.GetToolBar();
  ASSERT_NE(toolBar, nullptr);
  EXPECT_EQ(m_dialog.GetLayoutRect(), CPixelRect(0, toolBar->height(), 400, 300));
  // The new y is the height passed in plus 12, so the control's own y of 10 plays no part.
  ASSERT_TRUE(m_dialog.PlaceBelowCommandBar(list, toolBar->height()));
  EXPECT_EQ(list->geometry(), QRect(20, toolBar->height() + 12, 200, 24));
  ShiftIntoLayout();
  SaveScreenshot(m_dialog, "toolbar-top");

  // Turning the bar by itself isn't the whole step: RepositionBars then moves it to the left and
  // gives the layout rectangle its new edge.
  toolBar->setOrientation(Qt::Vertical);
  m_dialog.RepositionBars();
  EXPECT_EQ(m_dialog.ToolBarPosition(), kBarPositionLeft);
  EXPECT_EQ(m_dialog.GetLayoutRect(), CPixelRect(toolBar->width(), 0, 400, 300));
  // The registered 20 is added to the toolbar's width. The y is 0 + 12, with nothing left over
  // from the placement under the top toolbar.
  ASSERT_TRUE(m_dialog.PlaceBelowCommandBar(list, 0));
  EXPECT_EQ(list->geometry(), QRect(20 + toolBar->width(), 12, 200, 24));
  ShiftIntoLayout();
  SaveScreenshot(m_dialog, "toolbar-left");
}

TEST_F(ResizableLayoutTest, ToolBarLayoutIsKeptInTheOptions) {
  COptions options;
  m_dialog.SetOptions(&options);
  AddToolBar(kBarPositionTop);
  // A user data folder of this test's own, so that any file made in it shows.
  CTemporaryFolder userData("layout-user");
  CScopedEnvironment movedUserData("QV_USER_DATA_DIR", userData.GetPath().c_str());
  // Counts files at any depth, hidden ones included, so a layout written to disk instead of to the
  // options would show.
  const auto files = [&userData] {
    int count = 0;
    for (QDirIterator it(QString::fromStdString(userData.GetPath()), QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next()) {
      ++count;
    }
    return count;
  };
  // Nothing is stored under the key yet: the call reports false and leaves the toolbar at the top
  // and shown.
  EXPECT_FALSE(m_dialog.RestoreToolBarLayout(kLayoutKey, 0));
  EXPECT_EQ(m_dialog.ToolBarPosition(), kBarPositionTop);
  EXPECT_FALSE(m_dialog.GetToolBar()->isHidden());
  EXPECT_EQ(files(), 0);

  m_dialog.GetToolBar()->setOrientation(Qt::Vertical);
  m_dialog.GetToolBar()->hide();
  ASSERT_TRUE(m_dialog.SaveToolBarLayout(kLayoutKey, 0));
  EXPECT_EQ(files(), 0);

  // A second dialog with the same options stands for the next opening. It starts with its toolbar
  // at the top, so the vertical, hidden state can come only from the stored layout.
  CTestResizableDialog fresh;
  fresh.resize(400, 300);
  fresh.SetOwnerFrame(&m_frame);
  fresh.SetOptions(&options);
  fresh.CreateCommandTarget();
  fresh.GetCommandTarget()->Add(kFirstCommand, [] {});
  ASSERT_TRUE(fresh.CreateToolBar(0, kToolBarNumber, 1, 2, 3, kBarPositionTop, 16));
  ASSERT_TRUE(fresh.RestoreToolBarLayout(kLayoutKey, 0));
  EXPECT_TRUE(fresh.GetToolBar()->isHidden());
  EXPECT_EQ(fresh.GetToolBar()->orientation(), Qt::Vertical);
  fresh.GetToolBar()->show();
  EXPECT_EQ(fresh.ToolBarPosition(), kBarPositionLeft);

  // Stores a text with values that the dialog doesn't accept. The restore reports false and
  // changes nothing, so the toolbar stays vertical and shown.
  ASSERT_TRUE(options.SetDialogLayout(kLayoutKey, CCoreString("side=middle visible=7")));
  EXPECT_FALSE(fresh.RestoreToolBarLayout(kLayoutKey, 0));
  EXPECT_EQ(fresh.GetToolBar()->orientation(), Qt::Vertical);
  EXPECT_FALSE(fresh.GetToolBar()->isHidden());
  EXPECT_EQ(files(), 0);
}

// Without an owner frame no toolbar is made, and the calls that depend on one report false.
TEST_F(ResizableLayoutTest, ToolBarNeedsTheOwnerFrame) {
  CTestResizableDialog orphan;
  EXPECT_FALSE(orphan.CreateToolBar(0, kToolBarNumber, 1, 2, 3, kBarPositionTop, 16));
  EXPECT_FALSE(orphan.PlaceBelowCommandBar(orphan.edit, 0));
  EXPECT_FALSE(orphan.SaveToolBarLayout(kLayoutKey, 0));
}

TEST_F(DialogBasesTest, OkSavesThePlacementThenRunsTheClosingHook) {
  // OK saves the placement, hides the dialog and then calls OnClosing. The result 1 is OK's.
  auto dialog = ShowDialog<CTestResizableDialog>();
  dialog->OnOK();
  EXPECT_EQ(dialog->placementSaves, 1);
  EXPECT_EQ(dialog->closings, 1);
  EXPECT_FALSE(dialog->visibleAtClosing);
  EXPECT_EQ(dialog->result(), 1);

  auto minimised = ShowDialog<CTestResizableDialog>();
  minimised->showMinimized();
  ASSERT_TRUE(minimised->isMinimized());
  minimised->OnOK();
  // A minimised dialog closes in the same way but keeps its earlier placement, so the minimised
  // state isn't saved.
  EXPECT_EQ(minimised->placementSaves, 0);
  EXPECT_EQ(minimised->closings, 1);
  EXPECT_EQ(minimised->result(), 1);
}

TEST_F(DialogBasesTest, ConnectionLossClosesARegisteredDialog) {
  CApplicationMainFrame frame;
  // Set before the dialogs are shown, because a dialog registers when it is first shown. The frame
  // is declared ahead of them, so it is still there when they unregister.
  SetDialogRegistrationHook([&frame](CDialogBase& dialog) { frame.RegisterWindow(&dialog); },
                            [&frame](CDialogBase& dialog) { frame.UnregisterWindow(&dialog); });
  auto dialog = ShowDialog<CTestResizableDialog>();
  auto fixed = ShowDialog<CTestFixedDialog>();
  dialog->cancel->setEnabled(false);
  dialog->close->setEnabled(false);
  fixed->close->setEnabled(false);
  EXPECT_EQ(frame.RegisteredWindowCount(), 2);
  ASSERT_TRUE(frame.NotifyConnectionLost());
  // Closing is posted: nothing changes before the posted calls run.
  EXPECT_FALSE(dialog->cancel->isEnabled());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(fixed->isVisible());
  // The posted calls enable the buttons again and cancel each dialog once, even the one whose
  // Cancel button was disabled.
  ProcessPosted();
  EXPECT_TRUE(dialog->cancel->isEnabled());
  EXPECT_TRUE(dialog->close->isEnabled());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), 2);
  EXPECT_EQ(dialog->cancelRuns, 1);
  EXPECT_TRUE(fixed->close->isEnabled());
  EXPECT_FALSE(fixed->isVisible());
  EXPECT_EQ(fixed->cancelRuns, 1);
  // A closed dialog still exists; its destruction is what runs the second hook. Both are destroyed
  // here so that the count can be checked while the frame is alive.
  dialog.reset();
  fixed.reset();
  EXPECT_EQ(frame.RegisteredWindowCount(), 0);
}

TEST_F(DialogBasesTest, RegistrationHookRunsOnceEachWay) {
  int inits = 0;
  int destroys = 0;
  // Starts at -1, so a hook that never ran can't be taken for one that ran before the
  // initialisation.
  int initRunsSeen = -1;
  SetDialogRegistrationHook(
      [&](CDialogBase& dialog) {
        ++inits;
        // The cast holds because this test shows no other kind of dialog.
        initRunsSeen = static_cast<CTestFixedDialog&>(dialog).initRuns;
      },
      [&](CDialogBase&) { ++destroys; });
  {
    auto dialog = ShowDialog<CTestFixedDialog>();
    // Hiding and showing again must neither repeat the initialisation and the first hook nor run
    // the second.
    dialog->hide();
    dialog->show();
    EXPECT_EQ(dialog->initRuns, 1);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(initRunsSeen, 1);
    EXPECT_EQ(destroys, 0);
  }
  EXPECT_EQ(destroys, 1);
  { CTestFixedDialog neverShown; }
  // A dialog that was never shown was never registered, so its destruction leaves the count at 1.
  EXPECT_EQ(destroys, 1);
}

TEST_F(DialogBasesTest, TemplateSizeIconAndFont) {
  CTestFixedDialog dialog;
  EXPECT_EQ(dialog.TemplateId(), 4711);
  // The template size of 200 by 120 is in dialog units, quarters of a base width and eighths of a
  // base height. With a base of 7 by 13 pixels that makes 200 * 7 / 4 = 350 and 120 * 13 / 8 =
  // 195.
  EXPECT_EQ(dialog.size(), QSize(350, 195));
  // An icon number with nothing behind it is reported as false.
  EXPECT_FALSE(dialog.SetIcon(999999));
  EXPECT_TRUE(dialog.CreateDialogFont());
  EXPECT_EQ(QFontMetrics(dialog.font()).height(), 14);
}

TEST_F(DialogBasesTest, Screenshots) {
  auto fixed = ShowDialog<CTestFixedDialog>();
  SaveScreenshot(*fixed, "fixed");
  auto resizable = ShowDialog<CTestResizableDialog>();
  SaveScreenshot(*resizable, "resizable-with-grip");
}

}  // namespace
