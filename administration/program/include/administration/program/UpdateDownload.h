#pragma once
// CUpdateDownload: fetches a newer installation program that the central
// server names, over HTTPS with the certificate verified, and keeps it only
// when its Ed25519 signature verifies. "downloads/<name>.sig" (64 bytes) and
// "downloads/<name>" come from the update host; the body must come with
// status 200 and, when a length is stated, exactly that many bytes. It is
// written into a private temporary file in the chosen folder and renamed
// over "<folder>/<name>" only after the signature verifies; any failure
// removes the temporary file and keeps an older file of that name. The file
// is never run. A transfer gives up after 30 s without data.
//
// The name must be a plain file name (letters, digits, '.', '_', '-', not
// starting with '.', no ".."), or nothing is fetched. The settings: the
// host ("host" or "host:port"), the public key (64 hex digits) and an
// optional CA file (PEM; empty: the system's).
//
// Thread safety: GUI thread only; the transfer runs on the event loop.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryFile;

struct CUpdateSource {
  std::string host;
  std::string publicKeyHex;
  std::string caFile;
};

// True for a name the download may fetch and write.
[[nodiscard]] bool IsPlainUpdateFileName(const QString& name);
// The 32-byte key of 64 hex digits; empty for anything else.
[[nodiscard]] QByteArray ParseUpdatePublicKey(const std::string& hex);
// "https://<host>/downloads/<name>"; invalid for a host that is not a
// host name or address with an optional port.
[[nodiscard]] QUrl UpdateUrl(const std::string& host, const QString& name);

class CUpdateDownload : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTransferTimeoutMs = 30000;
  static constexpr int kSignatureSize = 64;

  explicit CUpdateDownload(QObject* parent = nullptr);
  ~CUpdateDownload() override;

  // Starts fetching name into folder; false (nothing fetched, nothing
  // emitted) for a bad name, host or key, or while a download runs.
  bool Start(const CUpdateSource& source, const QString& name, const QString& folder);
  [[nodiscard]] bool IsRunning() const { return m_reply != nullptr; }

 signals:
  // Once per started download: the file's path when it was written.
  void finished(bool downloaded, const QString& path);

 private:
  QNetworkReply* Get(const QUrl& url);
  void OnSignature();
  void OnBodyData();
  void OnBody();
  // A reply that ended with status 200, and exactly its stated length.
  [[nodiscard]] static bool IsWhole(QNetworkReply& reply, qint64 received);
  void Finish(bool downloaded);

  std::unique_ptr<QNetworkAccessManager> m_network;
  QNetworkReply* m_reply = nullptr;
  std::unique_ptr<QTemporaryFile> m_file;
  CUpdateSource m_source;
  QByteArray m_key;
  QByteArray m_signature;
  QString m_name;
  QString m_folder;
  qint64 m_received = 0;
  bool m_writeFailed = false;
};
