/*
 * Starts several detectors on one shared folder and checks that the first start of a name listens
 * while a later one only activates it and reports that it did. The later start sends its message
 * over a local socket, and the first reacts to it from the event loop. Tests within one process
 * must therefore run a loop before they read the activation count. The remaining tests cover the
 * folder's permissions, refused names, left-over locks and malformed messages, and the last one
 * repeats the double start with real processes.
 */
#include "gui/PreviousInstanceDetector.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <memory>

#include "support/TemporaryFolder.h"

namespace {

class PreviousInstanceDetectorTest : public testing::Test {
 protected:
  // The folder the detectors share, inside the test's own folder.
  QString Folder() const { return QString::fromStdString(m_root.PathOf("quindralvestone")); }

  // Expects to be the first start of its name and hands over the detector, which stays first only
  // as long as the caller keeps it. The callback uses the fixture, so the detector must not
  // outlive the test.
  std::unique_ptr<CPreviousInstanceDetector> StartFirst(const QString& name = "QVClient") {
    auto detector = std::make_unique<CPreviousInstanceDetector>(name, Folder());
    detector->SetActivationCallback([this] {
      ++m_activations;
      // Null while nobody waits; the activation is then only counted.
      if (m_waiting != nullptr) {
        m_waiting->quit();
      }
    });
    EXPECT_FALSE(detector->ActivatePreviousInstance());
    EXPECT_TRUE(detector->IsListening());
    return detector;
  }

  // Runs the GUI until the first detector was activated once more.
  void WaitForActivation() {
    // Only an activation that arrives after this point ends the wait. It must therefore be called
    // while one is still to come, or the loop would not return.
    const int before = m_activations;
    QEventLoop loop;
    m_waiting = &loop;
    if (m_activations == before) {
      loop.exec();
    }
    // The loop ends with this function, so a later activation must not find a pointer to it.
    m_waiting = nullptr;
  }

  // Sends bytes on a connection of its own and runs the GUI until the
  // detector closed it; closeAfter hangs up from this side once sent.
  void SendAndWaitForClose(const CPreviousInstanceDetector& first, const QByteArray& bytes, bool closeAfter) {
    QLocalSocket socket;
    socket.connectToServer(first.SocketPath());
    ASSERT_TRUE(socket.waitForConnected());
    QEventLoop loop;
    // Both signals are connected before anything is written, so a quick close is not missed.
    // Either of them ends the wait, as a close by the other side can also be reported as an error.
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    socket.write(bytes);
    if (closeAfter) {
      // The signal can come for a part of the data, so the socket hangs up only when nothing is
      // left to write.
      QObject::connect(&socket, &QLocalSocket::bytesWritten, &socket, [&socket] {
        if (socket.bytesToWrite() == 0) {
          socket.disconnectFromServer();
        }
      });
    }
    loop.exec();
    // The detector sees the hang-up in its own time.
    while (first.OpenConnections() > 0) {
      // Sleeps until an event arrives instead of spinning.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  CTemporaryFolder m_root{"gui-instance"};
  int m_activations = 0;
  QEventLoop* m_waiting = nullptr;
};

TEST_F(PreviousInstanceDetectorTest, ASecondStartActivatesTheFirst) {
  const auto first = StartFirst();
  CPreviousInstanceDetector second("QVClient", Folder());
  EXPECT_TRUE(second.ActivatePreviousInstance());
  EXPECT_FALSE(second.IsListening());
  // The first detector lives in this same thread, so it handles the message only now that the loop
  // runs.
  WaitForActivation();
  EXPECT_EQ(m_activations, 1);
  // The first keeps listening after an activation and answers the next start as well.
  CPreviousInstanceDetector third("QVClient", Folder());
  EXPECT_TRUE(third.ActivatePreviousInstance());
  WaitForActivation();
  EXPECT_EQ(m_activations, 2);
}

TEST_F(PreviousInstanceDetectorTest, TheFolderIsOwnerOnly) {
  const auto first = StartFirst();
  const QFileInfo info(Folder());
  EXPECT_TRUE(info.isDir());
  // Only the group and other bits are masked out and compared with none; the owner's bits are left
  // unchecked.
  EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                  QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
            QFileDevice::Permissions());
  EXPECT_TRUE(QFileInfo::exists(first->SocketPath()));
  EXPECT_TRUE(QFileInfo::exists(first->LockPath()));
  EXPECT_TRUE(first->SocketPath().startsWith(Folder() + "/QVClient"));
}

TEST_F(PreviousInstanceDetectorTest, AnOpenFolderIsMadeOwnerOnly) {
  // The folder exists beforehand, open to others and writable for the group, so the call has to
  // tighten it and not merely create it.
  ASSERT_TRUE(QDir().mkdir(Folder()));
  ASSERT_TRUE(QFile::setPermissions(Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::WriteGroup));
  ASSERT_TRUE(CPreviousInstanceDetector::PrepareOwnerOnlyFolder(Folder()));
  EXPECT_EQ(QFileInfo(Folder()).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteGroup),
            QFileDevice::Permissions());
}

// A link in place of the folder could lead to another user's socket.
TEST_F(PreviousInstanceDetectorTest, ALinkInPlaceOfTheFolderDisablesTheRule) {
  const QString elsewhere = QString::fromStdString(m_root.PathOf("elsewhere"));
  // The link leads to a real folder, so a mere test for a folder would accept it. The detector
  // must neither block the start nor listen, and the target has to stay empty: no lock and no
  // socket may be created through the link.
  ASSERT_TRUE(QDir().mkdir(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, Folder()));
  CPreviousInstanceDetector detector("QVClient", Folder());
  EXPECT_FALSE(detector.ActivatePreviousInstance());
  EXPECT_FALSE(detector.IsListening());
  EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(PreviousInstanceDetectorTest, OnlyTheSameNameBlocksAStart) {
  const auto first = StartFirst("QVClient");
  // One letter more, one letter less, other case and another name altogether: each counts as a
  // name of its own and becomes the first of its kind.
  for (const char* other : {"QVClientX", "QVClien", "qvclient", "QVAdministrator"}) {
    SCOPED_TRACE(other);
    CPreviousInstanceDetector detector(other, Folder());
    EXPECT_FALSE(detector.ActivatePreviousInstance());
    EXPECT_TRUE(detector.IsListening());
  }
  EXPECT_EQ(m_activations, 0);
}

TEST_F(PreviousInstanceDetectorTest, NamesThatAreNoPlainFileNamesAreNotUsed) {
  // Covers the empty name, parent folders, a path separator, a space and a line break. A refused
  // name does not stop the program from starting, and no socket path is formed from it.
  for (const char* name : {"", "..", "../QVClient", "QV/Client", "QV Client", "QVClient\n"}) {
    SCOPED_TRACE(name);
    CPreviousInstanceDetector detector(QString::fromLatin1(name), Folder());
    EXPECT_FALSE(detector.ActivatePreviousInstance());
    EXPECT_FALSE(detector.IsListening());
    EXPECT_TRUE(detector.SocketPath().isEmpty());
  }
}

TEST_F(PreviousInstanceDetectorTest, TheLockOfAnEndedCopyIsTakenOver) {
  {
    // Destroyed at the end of the block, which stands for a copy that ended normally.
    const auto first = StartFirst();
  }
  const auto again = StartFirst();
  CPreviousInstanceDetector second("QVClient", Folder());
  EXPECT_TRUE(second.ActivatePreviousInstance());
  WaitForActivation();
  // Both detectors from StartFirst share this counter, so 1 means that the new one alone was
  // reached.
  EXPECT_EQ(m_activations, 1);
}

TEST_F(PreviousInstanceDetectorTest, ALockOfADeadProcessIsTakenOver) {
  // The lock is written by hand before any detector has run, so the folder has to be made here.
  ASSERT_TRUE(CPreviousInstanceDetector::PrepareOwnerOnlyFolder(Folder()));
  // The lines hold a pid, the program's name and the host. The host is this machine, so the pid
  // refers to a process here and can be found missing.
  QFile lock(Folder() + "/QVClient.lock");
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  // Above any pid the kernel hands out.
  lock.write("2147483646\nQVClient\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  // Closing writes out the buffered content before the detector reads the file.
  lock.close();
  const auto first = StartFirst();
  EXPECT_TRUE(first->IsListening());
}

TEST_F(PreviousInstanceDetectorTest, OtherMessagesAreIgnored) {
  const auto first = StartFirst();
  struct Case {
    const char* what;
    QByteArray bytes;
    bool hangUp;
  };
  // The zero byte case gives its length, 1 + 8 + 1 = 10, because a plain C string would end at
  // that byte and send nothing. The case cut short has no line end, so only the hang-up finishes
  // it.
  const Case cases[] = {
      {"garbage line", "hello\n", false},
      {"activate with more", "activate now\n", false},
      {"upper case", "ACTIVATE\n", false},
      {"leading zero byte", QByteArray("\0activate\n", 10), false},
      {"cut short, then hung up", "activat", true},
      {"a 1 MB line", QByteArray(1 << 20, 'a'), false},
      {"a 1 MB line ending in activate", QByteArray(1 << 20, 'a') + "activate\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Returns only when the detector has no connection left, so the message has been dealt with
    // before the count is read.
    SendAndWaitForClose(*first, c.bytes, c.hangUp);
    EXPECT_EQ(m_activations, 0);
  }
  // The detector still answers a proper message afterwards.
  SendAndWaitForClose(*first, "activate", true);
  EXPECT_EQ(m_activations, 1);
  SendAndWaitForClose(*first, "activate\n", false);
  EXPECT_EQ(m_activations, 2);
}

TEST_F(PreviousInstanceDetectorTest, AProgramStartedTwiceEndsTheSecondWithZero) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Both processes get the same folder, or they would not find each other.
  environment.insert("QV_INSTANCE_FOLDER", Folder());
  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(QV_INSTANCE_PROBE, {"QVProbe"});
  ASSERT_TRUE(first.waitForStarted(-1));
  QByteArray firstOutput;
  // Output can arrive in pieces, so it is collected until the line is complete. Only then does the
  // second process start; otherwise it could become the first one itself.
  while (!firstOutput.contains("first\n")) {
    ASSERT_TRUE(first.waitForReadyRead(-1)) << firstOutput.constData();
    firstOutput += first.readAllStandardOutput();
  }
  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(QV_INSTANCE_PROBE, {"QVProbe"});
  ASSERT_TRUE(second.waitForFinished(-1));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardOutput(), "previous\n");
  ASSERT_TRUE(first.waitForFinished(-1));
  EXPECT_EQ(first.exitCode(), 0);
  // Adds what came after the first line. The whole output must show exactly one activation.
  firstOutput += first.readAllStandardOutput();
  EXPECT_EQ(firstOutput, "first\nactivated\n");
}

}  // namespace
