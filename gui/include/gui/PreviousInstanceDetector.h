#pragma once
// One running copy of a graphical program per user. The first start of a
// program holds a lock file and listens on a local socket, both keyed by the
// program's name in the owner-only folder "quindralvestone" of the user's
// runtime folder (XDG_RUNTIME_DIR); a later start of the same program by the
// same user finds the lock held, writes "activate" to the socket and ends.
// The first then runs its activation callback (raising its frame). Any other
// text on the socket, or a line longer than kMaxMessage, is ignored. Only a
// live program of exactly this name and user blocks a start: a lock left by
// a dead process is taken over, and other programs have other keys.
//
// Used by QVClient and the administrator program at start-up, before any
// window exists. A detector that cannot make its folder lets the program
// start without the single-start rule rather than refuse to start.
//
// Thread safety: GUI thread only; the callback runs on it.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class CPreviousInstanceDetector : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kFolderName = "quindralvestone";
  static constexpr const char* kActivateMessage = "activate";
  // The longest message read from the socket; a longer one closes it.
  static constexpr int kMaxMessage = 64;

  // programName keys the lock and the socket; it is used only when it is
  // made of letters, digits, '.', '_' and '-'.
  explicit CPreviousInstanceDetector(QString programName);
  // The same with folder in place of the runtime folder's "quindralvestone"
  // (tests; the folder is made owner-only as well).
  CPreviousInstanceDetector(QString programName, QString folder);
  ~CPreviousInstanceDetector() override;

  CPreviousInstanceDetector(const CPreviousInstanceDetector&) = delete;
  CPreviousInstanceDetector& operator=(const CPreviousInstanceDetector&) = delete;

  // True when another copy of this program runs for this user: it was sent
  // "activate" (when its socket answers) and this program should end with
  // exit code 0. False when this is the first copy: it now holds the lock
  // and listens, or, when the folder, the lock or the socket failed, it
  // runs without the single-start rule (IsListening false).
  [[nodiscard]] bool ActivatePreviousInstance();

  // Runs for every "activate" received while this copy listens.
  void SetActivationCallback(std::function<void()> callback);

  [[nodiscard]] bool IsListening() const;
  // Connections that have not yet sent a whole message nor hung up.
  [[nodiscard]] int OpenConnections() const { return static_cast<int>(m_buffers.size()); }
  // The socket's and the lock's paths; empty for a name that is not used.
  [[nodiscard]] QString SocketPath() const;
  [[nodiscard]] QString LockPath() const;

  // Makes folder, when missing, with owner-only rights; true when it is
  // then a real folder (no link) of this user with rights 0700.
  [[nodiscard]] static bool PrepareOwnerOnlyFolder(const QString& folder);
  // The runtime folder's "quindralvestone"; empty when there is no runtime
  // folder.
  [[nodiscard]] static QString DefaultFolder();

 private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);
  void OnDisconnected(QLocalSocket* socket);
  // Ends a connection once; activate runs the callback.
  void Finish(QLocalSocket* socket, bool activate);

  QString m_programName;
  QString m_folder;
  std::unique_ptr<QLockFile> m_lock;
  std::unique_ptr<QLocalServer> m_server;
  std::function<void()> m_callback;
  // What each open connection sent so far.
  QHash<QLocalSocket*, QByteArray> m_buffers;
};
