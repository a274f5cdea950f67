/*
 * Lets only one copy of a program run per user folder and lets a later start wake the first.
 * ActivatePreviousInstance tries a lock file: the winner listens on a local socket, and a loser
 * sends one activation line and returns true. In the first copy each connection collects bytes in
 * m_buffers until a line, too much data or a disconnect ends it in Finish, which runs the
 * callback. Set the callback before listening begins, because a request arriving without one is
 * dropped.
 */
#include "gui/PreviousInstanceDetector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <unistd.h>
#include <utility>

namespace {

// A blocked start must not hang on a first copy that does not read.
constexpr int kClientWaitMs = 2000;

// The name becomes part of a file name, so a slash or a dot name must not lead out of the folder.
bool IsUsableName(const QString& name) {
  if (name.isEmpty() || name.size() > 64 || name == "." || name == "..") {
    return false;
  }
  for (const QChar c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) {
      return false;
    }
  }
  return true;
}

// Qt reports the owner's rights and the current user's rights in separate flags, so both sets are
// needed for a 0700 folder to match.
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ExeUser;

}  // namespace

CPreviousInstanceDetector::CPreviousInstanceDetector(QString programName)
    : CPreviousInstanceDetector(std::move(programName), DefaultFolder()) {}

CPreviousInstanceDetector::CPreviousInstanceDetector(QString programName, QString folder)
    : m_programName(std::move(programName)), m_folder(std::move(folder)) {}

CPreviousInstanceDetector::~CPreviousInstanceDetector() {
  if (m_server != nullptr) {
    // Closing ends the listening before the members are destroyed.
    m_server->close();
  }
}

QString CPreviousInstanceDetector::DefaultFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) {
    return QString();
  }
  return runtime + "/" + kFolderName;
}

bool CPreviousInstanceDetector::PrepareOwnerOnlyFolder(const QString& folder) {
  if (folder.isEmpty()) {
    return false;
  }
  QFileInfo info(folder);
  // exists() follows links, so a dangling link looks missing; the second test sends it to the
  // refusal below instead of to mkdir.
  if (!info.exists() && !info.isSymLink()) {
    if (!QDir().mkdir(folder, kOwnerOnly)) {
      return false;
    }
    // QFileInfo caches what it read, so without this the new folder would still look missing.
    info.refresh();
  }
  // Another user's folder, or a link to one, would let that user answer
  // for this program or see its socket.
  if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid()) {
    return false;
  }
  // Rights beyond the owner's and missing owner rights both lead to a reset: 0755 and 0500 each
  // become 0700.
  if ((info.permissions() & ~kOwnerOnly) != 0 || (info.permissions() & kOwnerOnly) != kOwnerOnly) {
    if (!QFile::setPermissions(folder, kOwnerOnly)) {
      return false;
    }
  }
  return true;
}

QString CPreviousInstanceDetector::SocketPath() const {
  if (!IsUsableName(m_programName) || m_folder.isEmpty()) {
    return QString();
  }
  return m_folder + "/" + m_programName + ".socket";
}

QString CPreviousInstanceDetector::LockPath() const {
  if (!IsUsableName(m_programName) || m_folder.isEmpty()) {
    return QString();
  }
  return m_folder + "/" + m_programName + ".lock";
}

bool CPreviousInstanceDetector::IsListening() const { return m_server != nullptr && m_server->isListening(); }

void CPreviousInstanceDetector::SetActivationCallback(std::function<void()> callback) {
  m_callback = std::move(callback);
}

bool CPreviousInstanceDetector::ActivatePreviousInstance() {
  // True means that another copy holds the lock and this one should end. False covers both the
  // first copy and a setup that failed, so the program then runs on. A second call in the copy
  // holding the lock also returns false.
  if (m_lock != nullptr || SocketPath().isEmpty() || !PrepareOwnerOnlyFolder(m_folder)) {
    return false;
  }
  auto lock = std::make_unique<QLockFile>(LockPath());
  // A first copy that runs for days still holds its lock: only a dead
  // holder makes the lock stale.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) {
    // Only LockFailedError means that another copy holds the lock; other errors, such as a folder
    // that cannot be written, let this start go on.
    if (lock->error() != QLockFile::LockFailedError) {
      return false;
    }
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    // Each of the three waits has its own limit, so a start is held up for about 6 seconds at
    // most. The answer stays true even when the message could not be delivered.
    if (socket.waitForConnected(kClientWaitMs)) {
      socket.write(QByteArray(kActivateMessage) + '\n');
      socket.waitForBytesWritten(kClientWaitMs);
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kClientWaitMs);
      }
    }
    return true;
  }
  // Kept as a member because destroying the QLockFile would release the lock.
  m_lock = std::move(lock);
  // The lock is ours, so a socket file left there is a dead copy's.
  QLocalServer::removeServer(SocketPath());
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(SocketPath())) {
    return false;
  }
  connect(server.get(), &QLocalServer::newConnection, this, &CPreviousInstanceDetector::OnNewConnection);
  m_server = std::move(server);
  return false;
}

void CPreviousInstanceDetector::OnNewConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    // Pending sockets belong to the server; the new parent keeps them independent of its lifetime.
    socket->setParent(this);
    m_buffers.insert(socket, QByteArray());
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { OnDisconnected(socket); });
    // Data may have arrived before readyRead was connected, and no further signal need come for
    // it.
    if (socket->bytesAvailable() > 0) {
      OnReadyRead(socket);
    }
  }
}

void CPreviousInstanceDetector::OnReadyRead(QLocalSocket* socket) {
  const auto found = m_buffers.find(socket);
  if (found == m_buffers.end()) {
    return;  // this connection was answered already
  }
  QByteArray& buffer = *found;
  // Reads at most one byte past kMaxMessage in total; that extra byte is enough to show that the
  // message is too long and end the connection.
  buffer += socket->read(kMaxMessage + 1 - buffer.size());
  const qsizetype end = buffer.indexOf('\n');
  if (end < 0 && buffer.size() <= kMaxMessage) {
    return;
  }
  const bool activate = end >= 0 && buffer.left(end) == kActivateMessage;
  Finish(socket, activate);
}

void CPreviousInstanceDetector::OnDisconnected(QLocalSocket* socket) {
  if (!m_buffers.contains(socket)) {
    return;
  }
  // Takes in the last bytes first. OnReadyRead may finish the connection and remove its entry,
  // which is why the buffer is looked up again below.
  if (socket->bytesAvailable() > 0) {
    OnReadyRead(socket);
  }
  const auto found = m_buffers.find(socket);
  if (found != m_buffers.end()) {
    // A sender that closed without a line feed still counts if its whole text matches.
    Finish(socket, *found == kActivateMessage);
  }
}

void CPreviousInstanceDetector::Finish(QLocalSocket* socket, bool activate) {
  // Forgotten first: abort may report the disconnection at once.
  m_buffers.remove(socket);
  socket->abort();
  // Deletion is deferred because this runs inside the socket's own signals. The callback comes
  // last, when the connection's bookkeeping is done.
  socket->deleteLater();
  if (activate && m_callback) {
    m_callback();
  }
}
