// The update download against a loopback HTTPS server with a throw-away
// certificate, and the About box that offers it.
#include "administration/program/UpdateDownload.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <map>
#include <optional>

#include "AdminScriptedSystemTest.h"
#include "AdministratorTestFixture.h"
#include "administration/program/AboutDialog.h"
#include "foundation/VersionInfo.h"
#include "gui/StaticField.h"
#include "platform/gui/CommandTable.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// The build gives this directory as a string literal, which QStringLiteral needs. The server's
// certificate and key and the CA files are read from it.
const QString kData = QStringLiteral(QV_ADMIN_TEST_DATA_DIR);
const QString kName = QStringLiteral("QVSetup-2.0.run");

// Answers GET requests by path from a table; Content-Length is the body's
// unless a response states another.
class CTestUpdateServer {
 public:
  // An aggregate, so a test can write {404, body, {}}. The empty third value means the length is
  // taken from the body; a larger one makes the reply end early.
  struct CResponse {
    int status = 200;
    QByteArray body;
    std::optional<qint64> statedLength;
  };

  // The TLS settings must be in place before listen(), since connections accepted from then on use
  // them. Port 0 lets the system pick a free port, so several servers can run side by side; Host()
  // reads back the port chosen.
  CTestUpdateServer() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile cert(kData + "/update-test-server.pem");
    QFile key(kData + "/update-test-server.key");
    EXPECT_TRUE(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    tls.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
    tls.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
    // The server asks the client for no certificate. This does not touch the client's own check of
    // the server, which is what the tests are about.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] { Accept(); });
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
  }

  [[nodiscard]] std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.serverPort()); }
  void Set(const QString& path, CResponse response) { m_responses[path] = std::move(response); }
  [[nodiscard]] int Requests() const { return m_requests; }

 private:
  // One signal may stand for several waiting connections, so the queue is emptied until it gives
  // null.
  void Accept() {
    while (QTcpSocket* plain = m_server.nextPendingConnection()) {
      auto* socket = static_cast<QSslSocket*>(plain);
      // A request may arrive in several pieces. Each connection has its own buffer, held by the
      // lambda and so released when the socket is deleted.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // The blank line ends the headers, and a GET has no body, so the request is complete from
        // here on.
        if (!buffer->contains("\r\n\r\n")) {
          return;
        }
        ++m_requests;
        // The request line "GET /downloads/QVSetup-2.0.run HTTP/1.1" splits into three parts, and
        // part 1 is the path. A line without a space gives an empty path, which ends in the 404
        // below unless the table has an entry for it.
        const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
        const auto found = m_responses.find(path);
        const CResponse response = found != m_responses.end() ? found->second : CResponse{404, "not here", {}};
        // With a stated length of 50000 and a body of 25000 bytes the header promises twice what
        // follows, and the client sees the connection close halfway.
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nContent-Length: " +
                           QByteArray::number(response.statedLength.value_or(response.body.size())) +
                           "\r\nConnection: close\r\n\r\n" + response.body;
        socket->write(reply);
        // disconnectFromHost() closes only after the written bytes have gone out, so the reply is
        // not cut short by the close itself.
        socket->disconnectFromHost();
      });
      QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  QSslServer m_server;
  std::map<QString, CResponse> m_responses;
  // Counts requests whose headers came complete, those answered with 404 included. A connection
  // that sends no request does not count.
  int m_requests = 0;
};

// Each instance makes its own key pair, so a signature made by one does not fit the publicHex of
// another.
struct CKeys {
  CKeys() {
    // sodium_init() gives 0 the first time and 1 when the library is already set up, as for a
    // second CKeys in the same process; only a negative value is a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey, secretKey);
    // Two hex digits for each key byte and one place for the terminating zero that sodium_bin2hex
    // writes: 2 * 32 + 1 = 65.
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
    publicHex = hex;
  }
  // Signs the raw bytes and returns the bare signature, which the server hands out as the .sig
  // file. The length output may be null because a detached signature here has the fixed size
  // already reserved.
  [[nodiscard]] QByteArray Sign(const QByteArray& body) const {
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(body.constData()),
                         static_cast<unsigned long long>(body.size()), secretKey);
    return signature;
  }
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  std::string publicHex;
};

// Sets up a server that holds a good file and a good signature, so a test states only what differs
// from the good case.
class UpdateDownloadTest : public ::testing::Test {
 protected:
  UpdateDownloadTest() {
    // The text is 25 bytes long, so the body is 50000 bytes.
    m_body = QByteArray("#!/bin/sh\necho installer\n").repeated(2000);
    m_server.Set("/downloads/" + kName, {200, m_body, {}});
    m_server.Set("/downloads/" + kName + ".sig", {200, m_keys.Sign(m_body), {}});
  }

  CUpdateSource Source() const { return {m_server.Host(), m_keys.publicHex, (kData + "/update-test-ca.pem").toStdString()}; }
  QString Folder() const { return QString::fromStdString(m_folder.GetPath()); }
  // Runs a download to its end; its result.
  bool Download(const CUpdateSource& source, const QString& name, bool* started = nullptr) {
    // The download hands its network manager to deleteLater; without a later
    // turn of the event loop it and its TLS contexts would outlive the test.
    struct CFlushDeferredDeletes {
      // flush is declared before download and so destroyed after it. By then the deletions are
      // posted, and naming DeferredDelete runs them without a return to the event loop.
      ~CFlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    } flush;
    CUpdateDownload download;
    // The spy is connected before Start(), so no signal can be missed.
    QSignalSpy done(&download, &CUpdateDownload::finished);
    const bool began = download.Start(source, name, Folder());
    if (started != nullptr) {
      *started = began;
    }
    // A download that did not begin is not waited for; otherwise each refused name or host would
    // cost the full minute.
    if (!began) {
      return false;
    }
    // wait() runs the event loop, which the test server needs too, as it lives in the same thread.
    // It succeeds only if the signal comes during the wait, so finished must not be sent from
    // within Start().
    EXPECT_TRUE(done.wait(60000));
    return !done.isEmpty() && done.at(0).at(0).toBool();
  }
  // The folder's entries but the older file.
  QStringList Others() const {
    // Hidden files are listed as well, so a temporary file whose name starts with a dot is also
    // found.
    QStringList names = QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(kName);
    return names;
  }
  // Opening for writing empties the file first, so a loop can call this again to restore the
  // content after an earlier case.
  void WriteOlder() {
    QFile older(QDir(Folder()).filePath(kName));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older");
  }
  // A missing file reads as empty, which equals neither "older" nor the signed body, so its loss
  // fails the comparison.
  QByteArray Held() const {
    QFile file(QDir(Folder()).filePath(kName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  CTestUpdateServer m_server;
  CKeys m_keys;
  QByteArray m_body;
  CTemporaryFolder m_folder{"update-download"};
};

TEST_F(UpdateDownloadTest, AGoodFileAndSignatureReplaceTheOlderFile) {
  WriteOlder();
  EXPECT_TRUE(Download(Source(), kName));
  EXPECT_EQ(Held(), m_body);
  EXPECT_TRUE(Others().isEmpty()) << Others().join(",").toStdString();
}

// Regression: a partial file counted as downloaded, the status was ignored
// and nothing was checked.
TEST_F(UpdateDownloadTest, AnyFaultKeepsTheOlderFileAndLeavesNoTemporaryFile) {
  // Each script changes one thing on a server that is otherwise good, so the refusal can be put
  // down to that one fault.
  struct CCase {
    const char* what;
    std::function<void(CTestUpdateServer&, const CKeys&, const QByteArray&)> script;
    bool untrusted;
  };
  const QString file = "/downloads/" + kName;
  const QString signature = file + ".sig";
  const std::vector<CCase> cases = {
      {"status 404 with a body",
       [&](CTestUpdateServer& s, const CKeys&, const QByteArray& body) { s.Set(file, {404, body, {}}); }, false},
      {"a body short of its stated length",
       [&](CTestUpdateServer& s, const CKeys&, const QByteArray& body) {
         s.Set(file, {200, body.left(body.size() / 2), body.size()});
       },
       false},
      {"a wrong signature",
       [&](CTestUpdateServer& s, const CKeys& k, const QByteArray& body) {
         // The signature is well formed and made with the right key, but for a body one byte
         // longer. The file itself arrives whole, so only checking the signature can reject it.
         s.Set(signature, {200, k.Sign(body + "x"), {}});
       },
       false},
      {"no signature", [&](CTestUpdateServer& s, const CKeys&, const QByteArray&) { s.Set(signature, {404, "", {}}); },
       false},
      {"an untrusted certificate", [](CTestUpdateServer&, const CKeys&, const QByteArray&) {}, true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case keeps one case's replies out of the next. The keys are the
    // fixture's, so the signature set below is good until the script replaces it.
    CTestUpdateServer server;
    server.Set(file, {200, m_body, {}});
    server.Set(signature, {200, m_keys.Sign(m_body), {}});
    c.script(server, m_keys, m_body);
    WriteOlder();
    // For the untrusted case only the CA file differs; the file and its signature stay good.
    CUpdateSource source{server.Host(), m_keys.publicHex,
                         (kData + (c.untrusted ? "/update-test-other-ca.pem" : "/update-test-ca.pem")).toStdString()};
    EXPECT_FALSE(Download(source, kName));
    EXPECT_EQ(Held(), "older");
    EXPECT_TRUE(Others().isEmpty()) << Others().join(",").toStdString();
  }
}

TEST_F(UpdateDownloadTest, NamesThatAreNoPlainFileNameFetchNothing) {
  for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral(".hidden"),
                              QStringLiteral(""), QStringLiteral("a..b")}) {
    SCOPED_TRACE(name.toStdString());
    // Starts as true, so the check below proves that the download reported false and was not just
    // left out.
    bool started = true;
    EXPECT_FALSE(Download(Source(), name, &started));
    EXPECT_FALSE(started);
  }
  EXPECT_EQ(m_server.Requests(), 0);
  EXPECT_TRUE(IsPlainUpdateFileName(kName));
}

TEST_F(UpdateDownloadTest, BadHostsAndKeysStartNothing) {
  // Port 70000 is above the largest port, 65535, and port 0 cannot be connected to. The others are
  // empty, hold a space or have a port that is no number.
  for (const std::string& host : {std::string(""), std::string("host:0"), std::string("host:70000"),
                                  std::string("a b"), std::string("host:x")}) {
    SCOPED_TRACE(host);
    bool started = true;
    EXPECT_FALSE(Download({host, m_keys.publicHex, ""}, kName, &started));
    EXPECT_FALSE(started);
  }
  // A key is 64 hex digits. These have 0, 62 and 66 digits, and the last has the right length but
  // no hex digit.
  for (const std::string& key : {std::string(""), m_keys.publicHex.substr(2), m_keys.publicHex + "00",
                                 std::string(64, 'g')}) {
    SCOPED_TRACE(key);
    bool started = true;
    EXPECT_FALSE(Download({m_server.Host(), key, ""}, kName, &started));
    EXPECT_FALSE(started);
  }
  EXPECT_EQ(m_server.Requests(), 0);
}

// --- the About box ---------------------------------------------------------------------------

class AboutDialogTest : public AdminScriptedSystemTest {
 protected:
  void UseSettings(const std::string& text) {
    const std::string path = m_folder.GetPath() + "QVAdministrator.settings";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    std::string problem;
    ASSERT_EQ(m_settings.Load(path, &problem), EAdministratorSettingsResult::kRead) << problem;
  }
  // Scripts the reply to the update check. newer is 1 when there is an update to offer, and name
  // is its file name.
  void ScriptCheck(uint8_t newer, const std::string& name) {
    Central().Answer(33, {34, CTestPayload().Int32(0).Byte(newer).Byte(0).Text(name).Text("").Bytes()});
  }
  // The action runs while Execute() is still showing the modal box, so the handler must be
  // registered first. opened catches a command that shows no box, in which case the action's
  // checks would silently not run.
  void Open(const std::function<void(CAboutDialog&)>& action) {
    bool opened = false;
    Env().ExpectDialog("CAboutDialog", [&](QDialog& dialog) {
      opened = true;
      (void)Env().RunPending();
      Settle();
      action(static_cast<CAboutDialog&>(dialog));
      // Execute() returns only once the box is closed, so an action that leaves it open must not
      // keep the test waiting.
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
    EXPECT_TRUE(m_frame->GetCommandTable()->Execute(kCommandAbout));
    Settle();
    EXPECT_TRUE(opened);
  }
  // Looks for one pixel of exactly this colour. Smoothed glyph edges have mixed colours, so the
  // text needs at least one fully covered pixel.
  static bool HasColour(QWidget& widget, const QColor& colour) {
    const QImage image = widget.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y).rgb() == colour.rgb()) {
          return true;
        }
      }
    }
    return false;
  }

  CTemporaryFolder m_folder{"about"};
  CKeys m_keys;
};

TEST_F(AboutDialogTest, WithoutAnUpdateTheOwnVersionIsTheLatest) {
  ScriptCheck(0, "");
  StartLoggedIn();
  const QString version = ToQString(CVersionInfo().GetProductVersion());
  Open([&](CAboutDialog& dialog) {
    EXPECT_EQ(dialog.VersionField()->text(), version);
    EXPECT_EQ(dialog.UpdateField()->FullText(), "The currently installed version " + version + " is the latest available");
    EXPECT_FALSE(dialog.DownloadButton()->isEnabled());
    SaveScreenshot(dialog, "about-latest");
  });
}

TEST_F(AboutDialogTest, AnUpdateIsOfferedOnlyWithAHostAndAKey) {
  struct CCase {
    const char* settings;
    bool enabled;
  };
  const std::string key = "update_public_key = " + m_keys.publicHex + "\n";
  // Host and key together, then each alone. Nothing is downloaded here, so no server has to listen
  // on port 1.
  for (const auto& [settings, enabled] : std::vector<std::pair<std::string, bool>>{
           {"update_host = 127.0.0.1:1\n" + key, true}, {key, false}, {"update_host = 127.0.0.1:1\n", false}}) {
    SCOPED_TRACE(settings);
    UseSettings(settings);
    ScriptCheck(1, kName.toStdString());
    StartLoggedIn();
    Open([&, enabled = enabled](CAboutDialog& dialog) {
      EXPECT_EQ(dialog.UpdateField()->FullText(), "The new Quindralvestone update " + kName + " is available for download");
      EXPECT_TRUE(HasColour(*dialog.UpdateField(), QColor(53, 106, 0)));
      EXPECT_EQ(dialog.DownloadButton()->isEnabled(), enabled);
      if (enabled) {
        SaveScreenshot(dialog, "about-update");
      }
    });
    // The frame goes before the next turn loads other settings and logs in again.
    m_frame.reset();
  }
}

TEST_F(AboutDialogTest, TheDownloadAsksForAFolderAndSaysWhereTheFileWent) {
  CTestUpdateServer server;
  const QByteArray body("installer");
  server.Set("/downloads/" + kName, {200, body, {}});
  server.Set("/downloads/" + kName + ".sig", {200, m_keys.Sign(body), {}});
  UseSettings("update_host = " + server.Host() + "\nupdate_public_key = " + m_keys.publicHex +
              "\nupdate_ca_file = " + (kData + "/update-test-ca.pem").toStdString() + "\n");
  ScriptCheck(1, kName.toStdString());
  StartLoggedIn();
  const QString parent = QString::fromStdString(m_folder.GetPath());
  ASSERT_TRUE(QDir(parent).mkdir(QStringLiteral("chosen")));
  const QString folder = QDir(parent).filePath(QStringLiteral("chosen"));
  const QString target = QDir(folder).filePath(kName);
  Open([&](CAboutDialog& dialog) {
    ASSERT_TRUE(dialog.DownloadButton()->isEnabled());
    // Cancelled: nothing fetched, nothing said.
    const size_t shown = Env().ScriptedPrompts().Records().size();
    Env().ExpectDialog("BrowseForFolder", [](QDialog& chooser) { chooser.reject(); });
    dialog.DownloadButton()->click();
    Settle();
    EXPECT_EQ(server.Requests(), 0);
    // The one new record is the folder chooser itself; a message box would have made it two.
    EXPECT_EQ(Env().ScriptedPrompts().Records().size(), shown + 1);

    Env().ExpectDialog("BrowseForFolder", [&](QDialog& chooser) {
      auto& files = static_cast<QFileDialog&>(chooser);
      files.setDirectory(parent);
      // Reaches into Qt's own file dialog for its model and its view named "listView", so this
      // works only with the dialog that Qt draws, not with a native one.
      auto* model = files.findChild<QFileSystemModel*>();
      auto* list = files.findChild<QListView*>(QStringLiteral("listView"));
      ASSERT_TRUE(model != nullptr && list != nullptr);
      list->setCurrentIndex(model->index(folder));
      chooser.accept();
      // If accept() leaves the chooser open, it is closed here, so the test fails on the missing
      // message and does not hang.
      if (chooser.isVisible()) {
        chooser.reject();
      }
    });
    Env().ExpectMessageBox("The Quindralvestone installation executable was successfully downloaded to '" + target + "'.",
                           1);
    dialog.DownloadButton()->click();
    // click() returns while the transfer still runs, since the server can answer only when the
    // event loop turns below.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.IsDownloading() && dialog.OkButton()->isEnabled(); }, 60000));
    Settle();
    Env().ScriptedPrompts().VerifyAllShown();
  });
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), body);
}

}  // namespace
