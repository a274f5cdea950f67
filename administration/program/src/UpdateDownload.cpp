/*
 * Downloads a named file over HTTPS and puts it into a folder only after its detached signature
 * matches the given public key. Start requests the signature; OnSignature checks its size and
 * requests the file, OnBodyData appends arriving blocks to a temporary file, and OnBody verifies
 * and renames it. m_reply holds the one request in progress. When Start returns true, the outcome
 * comes through Finish and the finished signal; when it returns false, nothing is emitted.
 */
#include "administration/program/UpdateDownload.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <cstdio>

// The name becomes part of both a URL and a local path, so only ASCII letters, digits, dot,
// underscore and hyphen pass, which leaves no room for a separator. "tool-1.2.bin" is accepted;
// "a..b", ".x" and "a/b" are not.
bool IsPlainUpdateFileName(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QStringLiteral(".."))) {
    return false;
  }
  for (const QChar c : name) {
    const char16_t unit = c.unicode();
    const bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                       (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'_' || unit == u'-';
    if (!plain) {
      return false;
    }
  }
  return true;
}

// Expects exactly two hex digits per key byte, 64 for a 32-byte key, with no separators. Any
// failure gives an empty array, which Start takes as a refusal.
QByteArray ParseUpdatePublicKey(const std::string& hex) {
  if (hex.size() != 2 * crypto_sign_PUBLICKEYBYTES) {
    return {};
  }
  QByteArray key(crypto_sign_PUBLICKEYBYTES, '\0');
  size_t length = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), static_cast<size_t>(key.size()), hex.data(),
                     hex.size(), nullptr, &length, nullptr) != 0 ||
      length != crypto_sign_PUBLICKEYBYTES) {
    return {};
  }
  return key;
}

QUrl UpdateUrl(const std::string& host, const QString& name) {
  QString text = QString::fromStdString(host);
  int port = -1;
  // The text after the last colon must be a port: "host:8443" gives 8443, while "host:" and
  // "host:0" give an empty URL. Without a colon port stays -1 and the https default applies.
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon >= 0) {
    bool number = false;
    port = text.mid(colon + 1).toInt(&number);
    if (!number || port < 1 || port > 65535) {
      return {};
    }
    text = text.left(colon);
  }
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(text, QUrl::StrictMode);
  if (text.isEmpty() || !url.isValid() || url.host().isEmpty()) {
    return {};
  }
  if (port > 0) {
    url.setPort(port);
  }
  url.setPath(QStringLiteral("/downloads/") + name);
  return url;
}

CUpdateDownload::CUpdateDownload(QObject* parent) : QObject(parent) {}

CUpdateDownload::~CUpdateDownload() {
  if (m_reply != nullptr) {
    // Disconnecting comes first because abort can emit finished, which would run the handlers on
    // an object being destroyed.
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
  }
}

bool CUpdateDownload::Start(const CUpdateSource& source, const QString& name, const QString& folder) {
  if (IsRunning() || !IsPlainUpdateFileName(name) || folder.isEmpty()) {
    return false;
  }
  m_key = ParseUpdatePublicKey(source.publicKeyHex);
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (m_key.isEmpty() || !UpdateUrl(source.host, name).isValid() || sodium_init() < 0) {
    return false;
  }
  m_source = source;
  m_name = name;
  m_folder = folder;
  m_signature.clear();
  m_received = 0;
  m_writeFailed = false;
  m_network = std::make_unique<QNetworkAccessManager>();
  // The small signature goes first, so the file itself is not requested when no usable signature
  // exists.
  m_reply = Get(UpdateUrl(source.host, name + QStringLiteral(".sig")));
  connect(m_reply, &QNetworkReply::finished, this, &CUpdateDownload::OnSignature);
  return true;
}

QNetworkReply* CUpdateDownload::Get(const QUrl& url) {
  QNetworkRequest request(url);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!m_source.caFile.empty()) {
    // Replaces the default authorities rather than adding to them: with a CA file set, only its
    // certificates can vouch for the host.
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(m_source.caFile)));
  }
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);
  // Only what the update host itself answers counts.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setRawHeader("Accept-Language", "en");
  request.setTransferTimeout(kTransferTimeoutMs);
  return m_network->get(request);
}

// Accepts status 200 alone, so an unfollowed redirect such as 302 fails here. A stated length must
// match, so 900 bytes of a stated 1000 are refused; a reply without a stated length passes.
bool CUpdateDownload::IsWhole(QNetworkReply& reply, qint64 received) {
  if (reply.error() != QNetworkReply::NoError ||
      reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
    return false;
  }
  const QVariant stated = reply.header(QNetworkRequest::ContentLengthHeader);
  return !stated.isValid() || stated.toLongLong() == received;
}

void CUpdateDownload::OnSignature() {
  QNetworkReply* reply = m_reply;
  m_reply = nullptr;
  // Deletion waits for the event loop, so the reply can still be read below.
  reply->deleteLater();
  m_signature = reply->readAll();
  // The verify call takes no signature length and reads a fixed number of bytes, so the size has
  // to be right beforehand.
  if (!IsWhole(*reply, m_signature.size()) || m_signature.size() != kSignatureSize) {
    Finish(false);
    return;
  }
  // Owner-only, in the chosen folder, so that the rename stays on one file
  // system and nobody else reads or swaps the file meanwhile.
  m_file = std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(QStringLiteral(".") + m_name + QStringLiteral(".XXXXXX")));
  if (!m_file->open()) {
    m_file.reset();
    Finish(false);
    return;
  }
  m_reply = Get(UpdateUrl(m_source.host, m_name));
  connect(m_reply, &QNetworkReply::readyRead, this, &CUpdateDownload::OnBodyData);
  connect(m_reply, &QNetworkReply::finished, this, &CUpdateDownload::OnBody);
}

void CUpdateDownload::OnBodyData() {
  const QByteArray block = m_reply->readAll();
  if (m_writeFailed || block.isEmpty()) {
    return;
  }
  if (m_file->write(block) != block.size()) {
    // Set before abort, which can emit finished and so run OnBody and this method again from
    // within; the flag makes that inner call drop its data. After abort the file may be gone, so
    // nothing here touches it.
    m_writeFailed = true;
    m_reply->abort();
    return;
  }
  m_received += block.size();
}

void CUpdateDownload::OnBody() {
  QNetworkReply* reply = m_reply;
  // Takes what is still unread, and must run while m_reply is set because it reads through that
  // member.
  OnBodyData();
  m_reply = nullptr;
  reply->deleteLater();
  if (m_writeFailed || !IsWhole(*reply, m_received) || !m_file->flush()) {
    Finish(false);
    return;
  }
  bool verified = false;
  // An empty file cannot be mapped and counts as unverified.
  if (m_received > 0) {
    const uchar* body = m_file->map(0, m_received);
    verified = body != nullptr &&
               crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(m_signature.constData()), body,
                                           static_cast<unsigned long long>(m_received),
                                           reinterpret_cast<const unsigned char*>(m_key.constData())) == 0;
    if (body != nullptr) {
      (void)m_file->unmap(const_cast<uchar*>(body));
    }
  }
  if (!verified) {
    Finish(false);
    return;
  }
  const QString target = QDir(m_folder).filePath(m_name);
  m_file->close();
  // rename(2) replaces an older file of the name in one step.
  if (std::rename(QFile::encodeName(m_file->fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
    Finish(false);
    return;
  }
  // The temporary name no longer exists after the rename, so the object must not try to remove it.
  m_file->setAutoRemove(false);
  m_file.reset();
  Finish(true);
}

// Both outcomes of a started download end here. The signal goes last, once file and manager are
// let go, and carries an empty path on failure.
void CUpdateDownload::Finish(bool downloaded) {
  // The temporary file, when still held, goes with it. The manager is
  // deleted later: this may run inside one of its replies' signals.
  m_file.reset();
  if (m_network != nullptr) {
    m_network.release()->deleteLater();
  }
  emit finished(downloaded, downloaded ? QDir(m_folder).filePath(m_name) : QString());
}
