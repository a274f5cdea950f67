// The client window bases: registration with the frame, closing on a lost
// connection, the resizable base's Enter, close and minimise, the pane's
// layout and colour, and the calendar bounded by a project.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ClientAppFixture.h"
#include "client/app/CalendarLimits.h"
#include "client/app/ClientNativeDisplayControl.h"
#include "client/app/ClientNonResizableDialog.h"
#include "client/app/ClientResizableDialog.h"
#include "client/app/ClientTaskPanelControlBase.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "gui/DateCalendarControl.h"
#include "gui/TimeSelectionTimePick.h"
#include "support/gui/GuiTestPixels.h"

namespace {

using namespace client_app_test;

// File times count units of 100 nanoseconds, so a whole minute is 600,000,000 ticks.
constexpr uint64_t kFileTimeTicksPerSecond = 10000000;

// A window with an OK button ("1") and a close button that closes through
// AcceptAndClose.
class CTestResizableWindow : public CClientResizableDialog {
 public:
  explicit CTestResizableWindow(QWidget* parent) : CClientResizableDialog(parent, 4084) {
    // The buttons are members as well as children. Members are destroyed before the QWidget base
    // deletes its children, and each button detaches from its parent as it goes, so neither is
    // deleted twice.
    m_ok.setParent(this);
    m_ok.setObjectName("1");
    m_ok.setText("OK");
    // Return on a default button normally clicks it and so reaches accept(). The Enter test needs
    // that path to show that the base keeps the window open.
    m_ok.setDefault(true);
    m_ok.setGeometry(300, 220, 80, 24);
    QObject::connect(&m_ok, &QPushButton::clicked, this, [this] { accept(); });
    m_close.setParent(this);
    m_close.setObjectName("8");
    m_close.setText("Close");
    m_close.setGeometry(390, 220, 80, 24);
    // Takes the other way out: AcceptAndClose does close the window, where accept() from the OK
    // button does not.
    QObject::connect(&m_close, &QPushButton::clicked, this, [this] { AcceptAndClose(); });
    resize(500, 260);
    setWindowTitle("Compare");
  }
  QPushButton m_ok;
  QPushButton m_close;
};

class WindowBasesTest : public ClientAppTest {
 protected:
  void SetUp() override {
    ClientAppTest::SetUp();
    // Has to run before a test shows a dialog, because registration is tied to showing.
    InstallClientDialogRegistration();
  }
  void TearDown() override {
    // The hook is set through a free function and would outlive the fixture, so it is emptied
    // before the base tears down.
    SetDialogRegistrationHook({}, {});
    ClientAppTest::TearDown();
  }
};

TEST_F(WindowBasesTest, DialogsRegisterWhileOpenAndCloseOnLostConnection) {
  CMainFrame& frame = MakeFrame();
  auto* fixed = new CClientNonResizableDialog(4000, &frame);
  fixed->SetOwnerFrame(&frame);
  auto* resizable = new CTestResizableWindow(&frame);
  resizable->SetOwnerFrame(&frame);
  // QPointer turns null when its object is destroyed, which lets the test check for deletion
  // without touching a dead window.
  QPointer<QDialog> fixedAlive(fixed);
  QPointer<QDialog> resizableAlive(resizable);
  // With this attribute closing also deletes, so the raw pointers must not be used after the
  // connection is lost.
  fixed->setAttribute(Qt::WA_DeleteOnClose);
  resizable->setAttribute(Qt::WA_DeleteOnClose);
  // Setting the owner frame alone registers nothing; the count rises only once the dialogs are
  // shown.
  EXPECT_EQ(frame.RegisteredWindowCount(), 0);
  fixed->show();
  resizable->show();
  ProcessPosted();
  EXPECT_EQ(frame.RegisteredWindowCount(), 2);
  EXPECT_EQ(fixed->GetMainFrame(), &frame);
  EXPECT_EQ(fixed->GetDataManager(), &frame.GetDataManager());
  EXPECT_FALSE(fixed->IsConnected());
  EXPECT_FALSE(resizable->IsCurrentDatabaseOpen());
  (void)SaveScreenshot(*resizable, "client_resizable_window");

  EXPECT_TRUE(frame.NotifyConnectionLost());
  ProcessPosted();
  // Delete-on-close goes through deleteLater, so the objects disappear in event processing after
  // the close; the second pass leaves room for that.
  ProcessPosted();
  EXPECT_TRUE(fixedAlive.isNull());
  EXPECT_TRUE(resizableAlive.isNull());
  EXPECT_EQ(frame.RegisteredWindowCount(), 0);
}

// A dialog still open as the frame's child when the frame goes: it
// unregisters from a whole frame.
TEST_F(WindowBasesTest, ADialogLeftOpenGoesBeforeTheFrame) {
  CMainFrame& frame = MakeFrame();
  auto* dialog = new CTestResizableWindow(&frame);
  dialog->SetOwnerFrame(&frame);
  QPointer<QDialog> alive(dialog);
  dialog->show();
  ProcessPosted();
  EXPECT_EQ(frame.RegisteredWindowCount(), 1);
  // Left to Qt, child windows are deleted in the QWidget destructor, when the frame's own members
  // are already gone. The dialog has to go earlier to unregister safely. It has no delete-on-close
  // attribute, so its end comes from the frame's.
  m_frame.reset();
  EXPECT_TRUE(alive.isNull());
}

TEST_F(WindowBasesTest, WithoutFrameNothingRegistersAndQueriesAnswerNull) {
  // A frame exists but is not given to the windows, so the zero count shows that they do not find
  // it by themselves.
  CMainFrame& frame = MakeFrame();
  CClientNonResizableDialog fixed(4000, nullptr);
  CTestResizableWindow resizable(nullptr);
  fixed.show();
  resizable.show();
  ProcessPosted();
  EXPECT_EQ(frame.RegisteredWindowCount(), 0);
  EXPECT_EQ(fixed.GetDataManager(), nullptr);
  EXPECT_EQ(resizable.GetMainFrame(), nullptr);
  EXPECT_FALSE(fixed.IsConnected());
  EXPECT_FALSE(resizable.IsConnected());
  EXPECT_FALSE(fixed.IsCurrentDatabaseOpen());
  EXPECT_FALSE(resizable.MinimizeMainFrame());
  CClientNativeDisplayControl control;
  EXPECT_EQ(control.GetDataManager(), nullptr);
  CClientTaskPanelControlBase pane;
  EXPECT_EQ(pane.GetOptions(), nullptr);
  EXPECT_FALSE(pane.IsConnected());
  EXPECT_FALSE(pane.UpdateLayout());
  // Without a frame the pane falls back to white; a hosted pane takes the container's empty-pane
  // colour instead.
  EXPECT_EQ(pane.GetBackgroundColor(), QColor(255, 255, 255));
}

TEST_F(WindowBasesTest, EnterLeavesTheWindowOpenAndCloseActivatesTheFrame) {
  CMainFrame& frame = MakeFrame();
  CTestResizableWindow window(&frame);
  window.SetOwnerFrame(&frame);
  // The window must be active first, both to receive the key and to make the later switch of
  // activation to the frame meaningful.
  ASSERT_TRUE(ShowActive(window));
  QTest::keyClick(&window.m_ok, Qt::Key_Return);
  ProcessPosted();
  EXPECT_TRUE(window.isVisible());
  window.m_close.click();
  ProcessPosted();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), 1);
  EXPECT_EQ(QApplication::activeWindow(), &frame);
}

TEST_F(WindowBasesTest, MinimisingTheWindowMinimisesTheFrame) {
  CMainFrame& frame = MakeFrame();
  CTestResizableWindow window(&frame);
  window.SetOwnerFrame(&frame);
  ASSERT_TRUE(ShowActive(window));
  // The state is set on the dialog alone; the frame follows once the change has been processed.
  window.setWindowState(Qt::WindowMinimized);
  ProcessPosted();
  EXPECT_TRUE(frame.isMinimized());
}

TEST_F(WindowBasesTest, PaneFitsOnlyWhenItsSizeDiffers) {
  CMainFrame& frame = MakeFrame();
  CMainDisplay* display = frame.GetMainDisplay();
  ASSERT_NE(display, nullptr);
  auto* pane = new CClientTaskPanelControlBase();
  pane->SetOwnerFrame(&frame);
  display->SetHostedPane(pane);
  ProcessPosted();
  EXPECT_EQ(pane->GetOptions(), frame.GetClientOptions());
  EXPECT_EQ(pane->GetDataManager(), &frame.GetDataManager());
  // Hosting has already fitted the pane, so there is nothing to change and the answer is false.
  EXPECT_FALSE(pane->UpdateLayout());
  // Ten pixels too narrow is enough of a difference for UpdateLayout to resize the pane to the
  // display's pane rectangle and return true.
  pane->resize(pane->width() - 10, pane->height());
  EXPECT_TRUE(pane->UpdateLayout());
  EXPECT_EQ(pane->size(), display->GetPaneRect().ToQRect().size());
  EXPECT_EQ(pane->GetBackgroundColor(), CTaskPanelControlContainer::EmptyPaneColour());
}

TEST_F(WindowBasesTest, CalendarBoundedByTheProject) {
  CDateCalendarControl calendar;
  CTimeSelectionTimePick time;
  CProjectEntity project;
  project.creationTime = UnixTimeToFileTime(1700000000);
  // Forty days is longer than any month, so the two times fall in different months. The start is
  // 20 seconds past a minute, and 37 more make 57, so truncating to the minute drops 57 seconds,
  // within the limit of 60 checked below.
  const QVFileTime later = UnixTimeToFileTime(1700000000 + 40 * 86400 + 37);
  EXPECT_FALSE(LimitCalendarToProject(nullptr, &calendar, &time, later, true));

  // Kept to show that a false last argument sets the date and time but leaves the calendar's range
  // alone.
  const QDate minimum = calendar.minimumDate();
  const QDate maximum = calendar.maximumDate();
  ASSERT_TRUE(LimitCalendarToProject(&project, &calendar, &time, later, false));
  EXPECT_EQ(calendar.minimumDate(), minimum);
  EXPECT_EQ(calendar.maximumDate(), maximum);
  // Days and months are compared in local time, because the calendar shows local dates while the
  // file times are UTC.
  EXPECT_EQ(calendar.selectedDate().day(), GetLocalDayOfMonth(later));
  EXPECT_EQ(calendar.selectedDate().month(), GetLocalMonth(later));
  EXPECT_EQ(time.GetUtcTime(), TruncateToLocalMinute(later));
  EXPECT_EQ(time.GetUtcTime() % (60 * kFileTimeTicksPerSecond), 0u);
  EXPECT_LT(FileTimeDifferenceSeconds(time.GetUtcTime(), later), 60);

  // With true the range runs from the project's creation day to the day of the given time, which
  // is also the selected one.
  ASSERT_TRUE(LimitCalendarToProject(&project, &calendar, &time, later, true));
  EXPECT_EQ(calendar.minimumDate().day(), GetLocalDayOfMonth(project.creationTime));
  EXPECT_EQ(calendar.minimumDate().month(), GetLocalMonth(project.creationTime));
  EXPECT_EQ(calendar.maximumDate(), calendar.selectedDate());
  EXPECT_EQ(calendar.maximumDate().day(), GetLocalDayOfMonth(later));
}

}  // namespace
