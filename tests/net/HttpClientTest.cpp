// The GET against scripted servers: the request bytes, the reply header,
// body in text and file mode, status events, redirections with cookies, the
// event order, and the bounds against broken or hostile replies (lines,
// header lines, passes, free disk space, the text ceiling, the low-speed
// rule, the schemes a redirection may lead to).
#include "HttpClient.h"

#include "CoreApp.h"
#include "QtPrinters.h"
#include "ScriptedServer.h"
#include "TempDir.h"

#include <QFile>
#include <QStorageInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace vrk {
namespace {

using test::ScriptedServer;

const QByteArray kAccept =
    "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
const QByteArray kTail = "Content-type: application/x-www-form-urlencoded\r\n\r\n";

QByteArray reply(const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body) {
  return statusLine + "\r\n" + headers + "\r\n" + body;
}

using test::readFile;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::coreApp();
    // Every name resolves to 127.0.0.1, so redirections can name other hosts.
    m_previousLookup = TSocketSession::SetHostLookup([](const QString&, QObject* context, auto done) {
      QTimer::singleShot(0, context, [done] { done(0, 0x7F000001); });
    });
    http.SetTimeOut(1000);
    http.OnConnect = [this](QObject*) { events << "connect"; };
    http.OnDisconnect = [this](QObject*) { events << "disconnect"; };
    http.OnPacketRecvd = [this](QObject*) {
      if (events.isEmpty() || events.last() != "packet") events << "packet";
    };
    http.OnSuccess = [this](QObject*, int cmd) { events << QStringLiteral("success %1").arg(cmd); };
    http.OnFailure = [this](QObject*, int cmd) { events << QStringLiteral("failure %1").arg(cmd); };
  }
  void TearDown() override { TSocketSession::SetHostLookup(m_previousLookup); }

  QString url(const ScriptedServer& s, const char* path = "/f") const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(s.port()).arg(QLatin1String(path));
  }

  QString errorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.message();
    }
    return QStringLiteral("<no error>");
  }

  // Sets the body to a file in dir (file mode) or to a text.
  void bodyInto(bool fileMode, const test::TempDir& dir, const char* name) {
    http.SetInputFileMode(fileMode);
    http.SetBody(fileMode ? dir.file(QLatin1String(name)) : QString());
  }
  // The body the last GET left: the file's bytes or the text's.
  QByteArray bodyOf(bool fileMode, const test::TempDir& dir, const char* name) const {
    return fileMode ? readFile(dir.file(QLatin1String(name))) : http.Body().toLatin1();
  }

  THostLookup m_previousLookup;
  THttpClient http;
  QStringList events;
};

TEST_F(HttpClientTest, NormalGetSendsExactRequestAndRaisesEventsInOrder) {
  ScriptedServer server;
  // The body comes on its own, after the header, so that it is counted.
  server.connection()
      .readRequest()
      .send(reply("HTTP/1.0 200 OK", "Server: t\r\n", ""))
      .sleep(200)
      .send("hello body")
      .sleep(200)
      .close();
  server.start();
  http.Get(url(server, "/ftp/d/f.zip"));
  ASSERT_TRUE(server.waitFinished(3000));
  const QByteArray host = "Host: 127.0.0.1\r\n";
  EXPECT_EQ(server.received(0), "GET /ftp/d/f.zip HTTP/1.0\r\n" + host + kAccept + kTail);
  EXPECT_EQ(http.StatusCode(), 200);
  EXPECT_EQ(http.Header(), QStringLiteral("HTTP/1.0 200 OK\r\nServer: t\r\n\r\n"));
  EXPECT_EQ(http.Body(), QStringLiteral("hello body"));
  EXPECT_EQ(http.Port(), server.port());
  // Text mode: the count starts at 0 and grows with the body's packets; bytes
  // that came with the close would not be counted, so at most the body size.
  EXPECT_GT(http.ReceivedBytes(), 0);
  EXPECT_LE(http.ReceivedBytes(), 10);
  EXPECT_TRUE(events.contains("packet"));
  QStringList order = events;
  order.removeAll("packet");
  EXPECT_EQ(order, (QStringList{"connect", "disconnect", "success 0", "disconnect"}));
}

TEST_F(HttpClientTest, ThroughProxyTheWholeUrlAndOneHostLine) {
  ScriptedServer proxy;
  proxy.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "p")).close();
  proxy.start();
  http.SetProxy(QStringLiteral("127.0.0.1"));
  http.SetProxyPort(proxy.port());
  http.SetPort(1);  // ignored: the URL has a scheme, and the proxy is used
  http.Get(QStringLiteral("http://mirror.example/ftp/x.zip"));
  ASSERT_TRUE(proxy.waitFinished(3000));
  EXPECT_EQ(proxy.received(0),
            "GET http://mirror.example/ftp/x.zip HTTP/1.0\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Host: mirror.example\r\n" +
                kAccept + kTail);
  EXPECT_EQ(http.Host(), QStringLiteral("mirror.example"));
  EXPECT_EQ(http.Port(), 80);
}

// The count starts with the body bytes that came with the header in file
// mode, at 0 in text mode.
TEST_F(HttpClientTest, BodyBytesThatCameWithTheHeaderAreCountedOnlyInFileMode) {
  test::TempDir dir;
  const QByteArray body(50000, 'k');
  for (const bool fileMode : {false, true}) {
    SCOPED_TRACE(fileMode ? "file mode" : "text mode");
    events.clear();
    ScriptedServer server;
    server.connection()
        .readRequest()
        .send(reply("HTTP/1.0 200 OK", "", body.left(1000)))
        .sleep(100)
        .send(body.mid(1000))
        .sleep(100)
        .close();
    server.start();
    bodyInto(fileMode, dir, "f.zip");
    http.SetOutputFileMode(true);
    http.SetHeader(dir.file("head.txt"));
    http.Get(url(server));
    EXPECT_TRUE(bodyOf(fileMode, dir, "f.zip") == body);
    EXPECT_EQ(readFile(dir.file("head.txt")), QByteArray("HTTP/1.0 200 OK\r\n\r\n"));
    EXPECT_EQ(http.ReceivedBytes(), fileMode ? body.size() : body.size() - 1000);
    EXPECT_EQ(events.count("disconnect"), 2);
  }
}

TEST_F(HttpClientTest, ErrorStatusKeepsTheBodyAndRaisesOnlyFailure) {
  test::TempDir dir;
  for (const bool fileMode : {false, true}) {
    SCOPED_TRACE(fileMode ? "file mode" : "text mode");
    events.clear();
    ScriptedServer server;
    server.connection().readRequest().send(reply("HTTP/1.0 404 Not Found", "", "<html>gone</html>")).close();
    server.start();
    bodyInto(fileMode, dir, "missing.zip");
    int redirects = 0;
    http.OnRedirect = [&](QObject*, bool&) { ++redirects; };
    http.Get(url(server));
    EXPECT_EQ(bodyOf(fileMode, dir, "missing.zip"), QByteArray("<html>gone</html>"));
    EXPECT_TRUE(events.contains("failure 0"));
    EXPECT_FALSE(events.contains("success 0"));
    EXPECT_EQ(redirects, 0);
    EXPECT_EQ(server.accepted(), 1);
  }
}

// Replies as real servers send them, each in text and in file mode: the
// request target of every pass, then the body, or the error (after "!", and
// no body file) where no sound body exists. "^" stands for the server's port.
TEST_F(HttpClientTest, RepliesAsServersSendThem) {
  struct Case {
    const char* url;  // a path on the server, or a whole URL
    std::vector<QByteArray> replies;
    std::vector<const char*> targets;
    QByteArray want;
  };
  const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
  auto to = [](const char* status, const QByteArray& location) {
    return QByteArray("HTTP/1.1 ") + status + "\r\nLocation:" + location + "\r\nContent-Length: 3\r\n\r\nold";
  };
  auto st = [](const QByteArray& line) { return line + "\nContent-Length: 4\n\nbody"; };
  const QByteArray chunked = "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n";
  const Case cases[] = {
      // Locations resolved against the current URL, blanks around them trimmed
      {"/a/b/x", {to("301 Moved", " data/1.txt?x=y"), ok}, {"/a/b/x", "/a/b/data/1.txt?x=y"}, "body"},
      {"/a/b/x", {to("302 Found", "../../../m o/?n=d a \t"), ok}, {"/a/b/x", "/m%20o/?n=d%20a"}, "body"},
      {"/a/x", {to("303 See", "  /abs/\xd8\xa2"), ok}, {"/a/x", "/abs/%D8%A2"}, "body"},
      {"/a/x", {to("307 Temp", "?q=1/2"), ok}, {"/a/x", "/a/x?q=1/2"}, "body"},
      {"/a/x", {to("308 Perm", "x.zip#part"), ok}, {"/a/x", "/a/x.zip"}, "body"},
      {"/x",
       {to("301 M", "http://127.0.0.1:^/y"), to("302 F", "//127.0.0.1:^/z"), ok},
       {"/x", "/y", "/z"},
       "body"},
      // a 3xx without a target, and a 304, are the final reply: no body waited for
      {"/x", {to("302 Found", " ")}, {"/x"}, "old"},
      {"/x", {"HTTP/1.1 304 Not Modified\r\nLocation: /y\r\nContent-Length: 677777\r\n\r\n"}, {"/x"}, ""},
      // interim replies are passed over
      {"/x", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Busy\nX: y\n\n" + ok}, {"/x"}, "body"},
      {"/x", {"HTTP/1.1 100 Continue\r\nFoo: Bar\r\n\r\nData\nData\n"}, {"/x"}, "!no HTTP status line"},
      {"/x", {to("302 Found", "/y"), "junk\r\n\r\n"}, {"/x", "/y"}, "!no HTTP status line"},
      // statuses that are none
      {"/x", {"garbage line\r\n\r\nbody"}, {"/x"}, "!no HTTP status line"},
      {"/x", {st("HTTP/1.1 -12 OK")}, {"/x"}, "!invalid HTTP status line: HTTP/1.1 -12 OK"},
      {"/x", {st("HTTP/1.1 2 OK")}, {"/x"}, "!invalid HTTP status line: HTTP/1.1 2 OK"},
      {"/x", {st("HTTP/1.1 999 OK")}, {"/x"}, "!invalid HTTP status line: HTTP/1.1 999 OK"},
      {"/x", {st("HTTP/1.0 404 404")}, {"/x"}, "body"},
      // framing: chunks decoded, faults refused
      {"/x",
       {chunked + "Content-Length: 99\n\n5;e=1\r\nbo\ndy\r\n1\r\n!\r\n0\r\nT: 1\r\n\r\n"},
       {"/x"},
       "bo\ndy!"},
      {"/x", {chunked + "\n2\r\na\n\r\nILLEGAL\r\n"}, {"/x"}, "!invalid chunked body (at byte 7)"},
      {"/x", {chunked + "\n41\r\naaaa"}, {"/x"}, "!connection closed before the end of the chunked body"},
      {"/x",
       {"HTTP/1.1 200 OK\nTransfer-Encoding: gzip\n\nx"},
       {"/x"},
       "!unsupported Transfer-Encoding in the reply: gzip"},
      {"/x",
       {"HTTP/1.1 200 OK\nContent-Length: -6\n\nbody"},
       {"/x"},
       "!invalid Content-Length in the reply: -6"},
      {"/x", {"HTTP/1.1 204 No Content\nTransfer-Encoding: chunked\n\n"}, {"/x"}, ""},
      // URLs: user information, a query straight after the authority
      {"http://u%40x:p;w@127.0.0.1:^/g", {to("302 F", "http://localhost:^/h"), ok}, {"/g", "/h"}, "body"},
      {"http://127.0.0.1:^?q=a/b", {ok}, {"/?q=a/b"}, "body"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    for (const bool fileMode : {false, true}) {
      SCOPED_TRACE(std::string(c.url) + " " + c.replies[0].left(60).toStdString() +
                   (fileMode ? " file" : ""));
      ScriptedServer server;
      const QByteArray port = QByteArray::number(server.port());
      for (QByteArray r : c.replies) server.connection().readRequest().send(r.replace('^', port)).close();
      server.start();
      bodyInto(fileMode, dir, "reply.bin");
      QFile::remove(dir.file("reply.bin"));
      const QString target = QString::fromLatin1(QByteArray(c.url).replace('^', port));
      const QString error = errorOf([&] { http.Get(target.startsWith('/') ? url(server, c.url) : target); });
      ASSERT_TRUE(server.waitFinished(3000));
      ASSERT_EQ(server.accepted(), static_cast<int>(c.targets.size()));
      for (int i = 0; i < server.accepted(); ++i) {
        EXPECT_TRUE(server.received(i).startsWith(QByteArray("GET ") + c.targets[i] + " HTTP/1.0\r\n"))
            << server.received(i).left(200).toStdString();
        // Credentials go to the host they were given for, and to no other.
        EXPECT_EQ(server.received(i).contains("\r\nAuthorization: Basic " + QByteArray("u@x:p;w").toBase64()),
                  i == 0 && QByteArray(c.url).contains("u%40x"));
      }
      if (c.want.startsWith('!')) {
        EXPECT_EQ(error, QString::fromLatin1(c.want.mid(1)));
        EXPECT_FALSE(fileMode && QFile::exists(dir.file("reply.bin"))) << "a body file is left";
      } else {
        EXPECT_EQ(error, QStringLiteral("<no error>"));
        EXPECT_EQ(bodyOf(fileMode, dir, "reply.bin"), c.want);
      }
    }
  }
}

TEST_F(HttpClientTest, StatusBetween300And399RaisesNeitherEvent) {
  ScriptedServer server;
  server.connection().readRequest().send(reply("HTTP/1.0 304 Not Modified", "", "")).close();
  server.connection().readRequest().send(reply("HTTP/1.0 399 Odd", "", "x")).close();
  server.start();
  http.Get(url(server));
  http.Get(url(server));
  EXPECT_EQ(server.accepted(), 2) << "a 3xx without location is the final reply";
  EXPECT_EQ(events.count("success 0"), 0);
  EXPECT_EQ(events.count("failure 0"), 0);
}

TEST_F(HttpClientTest, RedirectToAnotherHostCarriesTheCookie) {
  ScriptedServer first;
  ScriptedServer second;
  second.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "moved here")).close();
  second.start();
  const QByteArray location = QStringLiteral("http://h2:%1/x").arg(second.port()).toLatin1();
  first.connection()
      .readRequest()
      .send(reply("HTTP/1.0 302 Found", "Set-Cookie: session=abc\r\nLocation: " + location + "\r\n",
                  "old body"))
      .close();
  first.start();
  int redirects = 0;
  http.OnRedirect = [&](QObject*, bool& handled) {
    ++redirects;
    EXPECT_FALSE(handled);
  };
  http.Get(url(first, "/start"));
  ASSERT_TRUE(second.waitFinished(3000));
  EXPECT_EQ(redirects, 1);
  EXPECT_EQ(second.received(0),
            "GET /x HTTP/1.0\r\nHost: h2\r\n" + kAccept + "Cookie: session=abc\r\n" + kTail);
  EXPECT_EQ(http.Body(), QStringLiteral("moved here"));
  EXPECT_EQ(http.Url(), QString::fromLatin1(location));
  EXPECT_EQ(http.HeaderInfo().Cookie, QStringLiteral("session=abc"));
  EXPECT_EQ(events.count("disconnect"), 4) << "two per pass";
}

// In a stream (standard output), which cannot be cut, the redirection's
// page is never written.
TEST_F(HttpClientTest, RedirectBodyIsReplacedByTheNextPasses) {
  test::TempDir dir;
  for (const char* mode : {"text", "file", "stream"}) {
    SCOPED_TRACE(mode);
    const bool fileMode = mode[0] == 'f';
    QFile stream(dir.file("stream.out"));
    if (mode[0] == 's') {
      ASSERT_TRUE(stream.open(QIODevice::WriteOnly));
      http.SetBodyStream(&stream, QStringLiteral("stream"));
    }
    ScriptedServer second;
    second.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "new")).close();
    second.start();
    ScriptedServer first;
    const QByteArray location = url(second, "/x").toLatin1();
    first.connection()
        .readRequest()
        .send(reply("HTTP/1.0 302 Found", "Location: " + location + "\r\n", "a longer old body"))
        .close();
    first.start();
    bodyInto(fileMode, dir, "r.zip");
    http.Get(url(first));
    http.SetBodyStream(nullptr, QString());
    stream.close();
    EXPECT_EQ(mode[0] == 's' ? readFile(stream.fileName()) : bodyOf(fileMode, dir, "r.zip"),
              QByteArray("new"));
    EXPECT_EQ(http.StatusCode(), 200);
  }
}

// A Location or cookie with a CR or a zero byte inside must not split the
// next request into lines of the server's choosing, nor cut it short (which
// left the next server waiting for the rest until the receive time-out).
TEST_F(HttpClientTest, ControlCharactersFromAReplyDoNotFrameTheNextRequest) {
  ScriptedServer second;
  second.connection()
      .readRequest()
      .send(reply("HTTP/1.0 302 Found", QByteArrayLiteral("Location: /b\0c\r\n"), ""))
      .close();
  second.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "done")).close();
  second.start();
  const QByteArray location =
      QStringLiteral("http://h2:%1/a").arg(second.port()).toLatin1() + "\rX-Injected: 1";
  ScriptedServer first;
  first.connection()
      .readRequest()
      .send(reply("HTTP/1.0 302 Found", "Set-Cookie: s=1\rX-Too: 2\r\nLocation: " + location + "\r\n", ""))
      .close();
  first.start();
  http.SetReceiveTimeOut(3000);
  http.Get(url(first));
  ASSERT_TRUE(second.waitFinished(3000));
  EXPECT_EQ(second.received(0), "GET /a%0DX-Injected:%201 HTTP/1.0\r\nHost: h2\r\n" + kAccept +
                                    "Cookie: s=1%0DX-Too: 2\r\n" + kTail);
  EXPECT_TRUE(second.received(1).startsWith("GET /b%00c HTTP/1.0\r\n")) << second.received(1).toStdString();
  EXPECT_EQ(http.Body(), QStringLiteral("done"));
}

TEST_F(HttpClientTest, HandledRedirectEndsTheGet) {
  ScriptedServer server;
  server.connection()
      .readRequest()
      .send(reply("HTTP/1.0 302 Found", "Location: http://h2/x\r\n", ""))
      .close();
  server.start();
  http.OnRedirect = [](QObject*, bool& handled) { handled = true; };
  http.Get(url(server));
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(http.Url(), QStringLiteral("http://h2/x"));
}

TEST_F(HttpClientTest, BareNameLocationBecomesUrlInTheCurrentDirectory) {
  ScriptedServer proxy;
  proxy.connection().readRequest().send(reply("HTTP/1.0 301 Moved", "Location: x.zip\r\n", "")).close();
  proxy.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "zip")).close();
  proxy.start();
  http.SetProxy(QStringLiteral("127.0.0.1"));
  http.SetProxyPort(proxy.port());
  http.Get(QStringLiteral("http://mirror/ftp/old.zip"));
  ASSERT_TRUE(proxy.waitFinished(3000));
  EXPECT_TRUE(proxy.received(1).startsWith("GET http://mirror/ftp/x.zip HTTP/1.0\r\n"))
      << proxy.received(1).toStdString();
  EXPECT_EQ(http.Body(), QStringLiteral("zip"));
}

TEST_F(HttpClientTest, UnauthorizedRaisesFailureThenAuthenticationNeeded) {
  ScriptedServer server;
  server.connection().readRequest().send(reply("HTTP/1.0 401 Unauthorized", "", "who?")).close();
  server.start();
  http.OnAuthenticationNeeded = [this](QObject*) { events << "auth"; };
  http.Get(url(server));
  QStringList order = events;
  order.removeAll("packet");
  EXPECT_EQ(order, (QStringList{"connect", "disconnect", "failure 0", "disconnect", "auth"}));
  EXPECT_EQ(server.accepted(), 1);
}

TEST_F(HttpClientTest, EmptyBodyLeavesAnEmptyTextOrAnEmptyFile) {
  test::TempDir dir;
  ASSERT_TRUE(test::writeFile(dir.file("e.zip"), "stale content"));
  for (const bool fileMode : {false, true}) {
    SCOPED_TRACE(fileMode ? "file mode" : "text mode");
    ScriptedServer server;
    server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "")).close();
    server.start();
    bodyInto(fileMode, dir, "e.zip");
    if (!fileMode) http.SetBody(QStringLiteral("stale text"));
    http.Get(url(server));
    EXPECT_EQ(bodyOf(fileMode, dir, "e.zip"), QByteArray());
    if (fileMode) {
      EXPECT_TRUE(QFile::exists(dir.file("e.zip"))) << "the file is still created";
    }
  }
}

// A peer that keeps the connection open after the body (as a proxy asked for
// "Proxy-Connection: Keep-Alive" may): the announced length ends the body,
// in text and in file mode. The receive bound is one second, so a body that
// waited for more than its length would end in the receive time-out.
TEST_F(HttpClientTest, KeptOpenConnectionEndsAtContentLength) {
  test::TempDir dir;
  for (const bool fileMode : {false, true}) {
    SCOPED_TRACE(fileMode ? "file mode" : "text mode");
    events.clear();
    ScriptedServer proxy;
    proxy.connection()
        .readRequest()
        .send(reply("HTTP/1.0 200 OK", "Content-Length: 6\r\nConnection: keep-alive\r\n", "abcdef"))
        .waitForClientClose();
    proxy.start();
    http.SetProxy(QStringLiteral("127.0.0.1"));
    http.SetProxyPort(proxy.port());
    http.SetReceiveTimeOut(1000);
    http.SetInputFileMode(fileMode);
    http.SetBody(fileMode ? dir.file("kept.bin") : QString());
    EXPECT_EQ(errorOf([&] { http.Get(QStringLiteral("http://mirror/f")); }), QStringLiteral("<no error>"));
    if (fileMode) {
      EXPECT_EQ(readFile(dir.file("kept.bin")), QByteArray("abcdef"));
    } else {
      EXPECT_EQ(http.Body(), QStringLiteral("abcdef"));
    }
    ASSERT_TRUE(proxy.waitFinished(3000));
    EXPECT_NE(proxy.clientClose(0), ScriptedServer::ClientClose::NotSeen);
    EXPECT_EQ(events.count("disconnect"), 1) << "only the closing disconnect: the peer never closed";
  }
}

TEST_F(HttpClientTest, BodyBeyondContentLengthIsNotPartOfIt) {
  test::TempDir dir;
  for (const bool fileMode : {false, true}) {
    SCOPED_TRACE(fileMode ? "file mode" : "text mode");
    ScriptedServer server;
    server.connection()
        .readRequest()
        .send(reply("HTTP/1.0 200 OK", "Content-Length: 4\r\n", "1234extra"))
        .close();
    server.start();
    http.SetInputFileMode(fileMode);
    http.SetBody(fileMode ? dir.file("b.bin") : QString());
    http.Get(url(server));
    if (fileMode) {
      EXPECT_EQ(readFile(dir.file("b.bin")), QByteArray("1234"));
    } else {
      EXPECT_EQ(http.Body(), QStringLiteral("1234"));
    }
  }
}

TEST_F(HttpClientTest, CutTransferFailsAndRemovesThePartialFile) {
  test::TempDir dir;
  ScriptedServer server;
  server.connection()
      .readRequest()
      .send(reply("HTTP/1.0 200 OK", "Content-Length: 100\r\n", "only ten!!"))
      .close();
  server.connection()
      .readRequest()
      .send(reply("HTTP/1.0 200 OK", "Content-Length: 100\r\n", "only ten!!"))
      .close();
  server.start();
  http.SetInputFileMode(true);
  http.SetBody(dir.file("cut.zip"));
  EXPECT_EQ(errorOf([&] { http.Get(url(server)); }),
            QStringLiteral("Verbindung vor dem Ende der Daten geschlossen (10 von 100 Bytes)"));
  EXPECT_FALSE(QFile::exists(dir.file("cut.zip")));
  EXPECT_FALSE(events.contains("success 0"));
  EXPECT_FALSE(http.IsConnected());

  http.SetInputFileMode(false);
  EXPECT_EQ(errorOf([&] { http.Get(url(server)); }), QStringLiteral("Verbindung beim Empfang unterbrochen"));
}

// A reset is no close: a body without a length that the peer cuts with a
// reset is no download, in either mode, however far it got.
TEST_F(HttpClientTest, ResetInTheBodyFailsAndRemovesThePartialFile) {
  test::TempDir dir;
  const QByteArray big(300000, 'r');
  ScriptedServer server;
  server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "partial")).sleep(100).reset();
  server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", big)).reset();
  server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "partial")).sleep(100).reset();
  server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "whole")).close();
  server.start();
  http.SetInputFileMode(true);
  http.SetBody(dir.file("reset.zip"));
  for (int i = 0; i < 2; ++i) {
    events.clear();
    EXPECT_EQ(errorOf([&] { http.Get(url(server)); }), QStringLiteral("10054:Connection reset by peer")) << i;
    EXPECT_FALSE(QFile::exists(dir.file("reset.zip"))) << i;
    EXPECT_FALSE(events.contains("success 0")) << i;
    EXPECT_FALSE(http.IsConnected()) << i;
  }

  http.SetInputFileMode(false);
  EXPECT_EQ(errorOf([&] { http.Get(url(server)); }), QStringLiteral("10054:Connection reset by peer"));
  EXPECT_EQ(http.CloseError(), 10054);

  // The next connection starts clean: an orderly close ends a body again.
  http.Get(url(server));
  EXPECT_EQ(http.Body(), QStringLiteral("whole"));
  EXPECT_EQ(http.CloseError(), 0);
}

TEST_F(HttpClientTest, StalledTransferEndsWithError) {
  test::TempDir dir;
  ScriptedServer server;
  server.connection().readRequest().send("HTTP/1.0 200 OK\r\n").waitForClientClose();
  server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "some")).waitForClientClose();
  server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "some")).waitForClientClose();
  server.start();
  http.SetReceiveTimeOut(300);
  EXPECT_EQ(errorOf([&] { http.Get(url(server)); }), QStringLiteral("Zeitüberschreitung beim Empfang"));
  EXPECT_FALSE(http.IsConnected());

  http.SetInputFileMode(true);
  http.SetBody(dir.file("stall.zip"));
  EXPECT_EQ(errorOf([&] { http.Get(url(server)); }), QStringLiteral("Zeitüberschreitung beim Empfang"));
  EXPECT_FALSE(QFile::exists(dir.file("stall.zip")));

  // The same stall in a text-mode body.
  http.SetInputFileMode(false);
  EXPECT_EQ(errorOf([&] { http.Get(url(server)); }), QStringLiteral("Zeitüberschreitung beim Empfang"));
  EXPECT_FALSE(http.IsConnected());
  ASSERT_TRUE(server.waitFinished(3000));
  EXPECT_NE(server.clientClose(1), ScriptedServer::ClientClose::NotSeen);
  EXPECT_NE(server.clientClose(2), ScriptedServer::ClientClose::NotSeen);
}

// Replies a hostile mirror (or anyone on the path) may send, each ended by
// its own bound with its own error, in text or in file mode; a body file
// left by a failed GET is gone. A slow but steady body passes.
TEST_F(HttpClientTest, HostileRepliesAreBounded) {
  test::TempDir dir;
  QByteArray manyLines = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; i < 1001; ++i) manyLines += "X-Filler: " + QByteArray::number(i) + "\r\n";
  QByteArray longLines = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; i < 18; ++i) longLines += "X-Filler: " + QByteArray(60 * 1024, 'f') + "\r\n";
  const QByteArray steady(4000, 's');
  // Chunks of 64 KiB, endless for all the client can tell.
  QByteArray chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 5 * 16 + 1; ++i) chunks += "10000\r\n" + QByteArray(0x10000, 'c') + "\r\n";
  const QString file = dir.file("hostile.zip");
  const QString diskLow =
      QStringLiteral("Zu wenig Speicherplatz für %1: es blieben weniger als %2 Bytes frei");
  using Script = ScriptedServer::Script;
  const struct {
    const char* what;
    std::function<void(Script&)> script;
    bool fileMode;
    bool diskNearlyFull;   // a margin that leaves only 4 MiB to write
    qint64 lowSpeedBytes;  // in a window of one second; 0: the default rule
    QString error;
  } cases[] = {
      {"an overlong status line",
       [](Script& s) {
         s.readRequest().send("HTTP/1.0 200 " + QByteArray(70 * 1024, 'L')).waitForClientClose();
       },
       false, false, 0, QStringLiteral("Zeile länger als 65536 Bytes")},
      {"too many header lines",
       [&](Script& s) { s.readRequest().send(manyLines + "\r\n").waitForClientClose(); }, false, false, 0,
       QStringLiteral("Mehr als 1000 Kopfzeilen in der Antwort")},
      {"a header past its size",
       [&](Script& s) { s.readRequest().send(longLines + "\r\n").waitForClientClose(); }, false, false, 0,
       QStringLiteral("Kopf der Antwort länger als 1048576 Bytes")},
      {"an endless body while the disk fills",
       [](Script& s) {
         s.readRequest()
             .send(reply("HTTP/1.0 200 OK", "", QByteArray(32 * 1024 * 1024, 'x')))
             .waitForClientClose();
       },
       true, true, 0, diskLow},
      {"an endless chunked body while the disk fills",
       [&](Script& s) { s.readRequest().send(chunks).waitForClientClose(); }, true, true, 0, diskLow},
      {"a chunked body in memory past its ceiling",
       [&](Script& s) { s.readRequest().send(chunks).waitForClientClose(); }, false, false, 0,
       QStringLiteral("Daten der Antwort länger als 4194304 Bytes")},
      {"a body in memory past its ceiling",
       [](Script& s) {
         s.readRequest()
             .send(reply("HTTP/1.0 200 OK", "", QByteArray(5 * 1024 * 1024, 'm')))
             .waitForClientClose();
       },
       false, false, 0, QStringLiteral("Daten der Antwort länger als 4194304 Bytes")},
      {"a header a byte at a time",
       [](Script& s) {
         s.readRequest().sendSlowly("HTTP/1.0 200 OK\r\nX-Drip: " + QByteArray(40, 'd'), 1, 50);
       },
       false, false, 100, QStringLiteral("Empfang zu langsam: weniger als 100 Bytes in 1 Sekunden")},
      {"a body in drops",
       [](Script& s) {
         s.readRequest().send(reply("HTTP/1.0 200 OK", "", "")).sendSlowly(QByteArray(100, 'd'), 10, 200);
       },
       true, false, 200, QStringLiteral("Empfang zu langsam: weniger als 200 Bytes in 1 Sekunden")},
      {"a redirect to another scheme",
       [](Script& s) {
         s.readRequest().send(reply("HTTP/1.0 302 Found", "Location: ftp://127.0.0.1/x.zip\r\n", "")).close();
       },
       true, false, 0,
       QStringLiteral(
           "Umleitung auf ftp://127.0.0.1/x.zip abgelehnt: nur http- und https-Adressen werden verfolgt")},
      {"a slow but steady body",
       [&](Script& s) {
         s.readRequest().send(reply("HTTP/1.0 200 OK", "", "")).sendSlowly(steady, 200, 100).close();
       },
       true, false, 1000, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    ScriptedServer server;
    c.script(server.connection());
    server.start();
    bodyInto(c.fileMode, dir, "hostile.zip");
    const qint64 margin =
        c.diskNearlyFull ? QStorageInfo(dir.path()).bytesAvailable() - 4 * 1024 * 1024 : kFreeSpaceMargin;
    http.SetFreeSpaceMargin(margin);
    http.SetLowSpeedLimit(c.lowSpeedBytes ? c.lowSpeedBytes : TSocketSession::kLowSpeedBytes,
                          c.lowSpeedBytes ? 1000 : TSocketSession::kLowSpeedMs);
    const QString error = errorOf([&] { http.Get(url(server)); });
    EXPECT_FALSE(http.IsConnected());
    EXPECT_EQ(events.count("connect"), 1) << "no pass after the first";
    if (c.error.isEmpty()) {
      EXPECT_EQ(error, QStringLiteral("<no error>"));
      EXPECT_TRUE(readFile(file) == steady);
      continue;
    }
    EXPECT_EQ(error, c.diskNearlyFull ? c.error.arg(file).arg(margin) : c.error);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_LE(http.Body().size(), TSocketSession::kMaxTextCapture);
    ASSERT_TRUE(server.waitFinished(5000));
  }
}

// The reply bounds at n - 1, n and n + 1: the header lines after the status
// line, the length of one reply line (its line end included), and the passes
// of one GET.
TEST_F(HttpClientTest, HeaderLineCountLimit) {
  auto withLines = [](int n) {
    QByteArray r = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < n; ++i) r += "X-Filler: " + QByteArray::number(i) + "\r\n";
    return r + "\r\nbody";
  };
  const int max = THttpClient::kMaxHeaderLines;
  ASSERT_EQ(max, 1000);
  for (const int n : {max - 1, max, max + 1}) {
    ScriptedServer server;
    server.connection().readRequest().send(withLines(n)).close();
    server.start();
    const QString error = errorOf([&] { http.Get(url(server)); });
    if (n <= max) {
      EXPECT_EQ(error, QStringLiteral("<no error>")) << n << " header lines";
      EXPECT_EQ(http.Body(), QStringLiteral("body")) << n;
      EXPECT_EQ(http.Header().count(QStringLiteral("\r\n")), n + 2)
          << "status line, the lines, the empty line";
    } else {
      EXPECT_EQ(error, QStringLiteral("Mehr als 1000 Kopfzeilen in der Antwort")) << n << " header lines";
    }
  }
}

TEST_F(HttpClientTest, ReplyLineLengthLimit) {
  const int max = THttpClient::kMaxReplyLine;
  ASSERT_EQ(max, 65536);
  // A header line of exactly length bytes, its CR LF included.
  auto lineOf = [](int length) {
    const QByteArray head = "X-Long: ";
    return head + QByteArray(length - head.size() - 2, 'v') + "\r\n";
  };
  for (const int n : {max - 1, max, max + 1}) {
    ScriptedServer server;
    server.connection().readRequest().send("HTTP/1.0 200 OK\r\n" + lineOf(n) + "\r\nok").close();
    server.start();
    const QString error = errorOf([&] { http.Get(url(server)); });
    if (n <= max) {
      EXPECT_EQ(error, QStringLiteral("<no error>")) << n << " bytes";
      EXPECT_EQ(http.Header().size(), 17 + n + 2) << n;
      EXPECT_EQ(http.Body(), QStringLiteral("ok")) << n;
    } else {
      EXPECT_EQ(error, QStringLiteral("Zeile länger als 65536 Bytes")) << n << " bytes";
    }
  }
}

TEST_F(HttpClientTest, TextBodyLimit) {
  const qint64 max = TSocketSession::kMaxTextCapture;
  ASSERT_EQ(max, 4 * 1024 * 1024);
  for (const qint64 n : {max - 1, max, max + 1}) {
    ScriptedServer server;
    server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", QByteArray(n, 'b'))).close();
    server.start();
    const QString error = errorOf([&] { http.Get(url(server)); });
    if (n <= max) {
      EXPECT_EQ(error, QStringLiteral("<no error>")) << n << " bytes";
      EXPECT_EQ(http.Body().size(), n);
    } else {
      EXPECT_EQ(error, QStringLiteral("Daten der Antwort länger als 4194304 Bytes")) << n << " bytes";
    }
  }
}

TEST_F(HttpClientTest, PassLimit) {
  const int max = THttpClient::kMaxPasses;
  ASSERT_EQ(max, 20);
  for (const int passes : {max - 1, max, max + 1}) {
    ScriptedServer server;
    for (int i = 1; i < passes; ++i)
      server.connection().readRequest().send(reply("HTTP/1.0 302 Found", "Location: /f\r\n", "")).close();
    server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "arrived")).close();
    server.start();
    const QString error = errorOf([&] { http.Get(url(server)); });
    if (passes <= max) {
      EXPECT_EQ(error, QStringLiteral("<no error>")) << passes << " passes";
      EXPECT_EQ(http.Body(), QStringLiteral("arrived")) << passes;
      EXPECT_EQ(server.accepted(), passes);
    } else {
      EXPECT_EQ(error, QStringLiteral("Zu viele Umleitungen (20)")) << passes << " passes";
      EXPECT_EQ(server.accepted(), max) << "no pass beyond the limit";
      EXPECT_FALSE(http.IsConnected());
    }
  }
}

TEST_F(HttpClientTest, BadUrlsFailBeforeConnecting) {
  EXPECT_EQ(errorOf([&] { http.Get(QString()); }), QStringLiteral("Leere URL"));
  EXPECT_EQ(errorOf([&] { http.Get(QStringLiteral("http://h:70000/x")); }),
            QStringLiteral("'70000' ist kein gültiger Integerwert"));
  EXPECT_EQ(errorOf([&] { http.Get(QStringLiteral("http://h:8o/x")); }),
            QStringLiteral("'8o' ist kein gültiger Integerwert"));
  EXPECT_EQ(errorOf([&] { http.Get(QStringLiteral("http://h/") + QString(16300, 'p')); }),
            QStringLiteral("request longer than 16384 bytes"));
  EXPECT_TRUE(events.isEmpty());
}

TEST_F(HttpClientTest, BodyFileThatCannotBeCreatedDisconnectsFirst) {
  ScriptedServer server;
  server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "x")).waitForClientClose();
  server.start();
  http.SetInputFileMode(true);
  http.SetBody(QStringLiteral("/nonexistent-vrk-dir/Download/f.zip"));
  EXPECT_EQ(errorOf([&] { http.Get(url(server)); }),
            QStringLiteral("Datei /nonexistent-vrk-dir/Download/f.zip kann nicht erstellt werden"));
  EXPECT_EQ(events, (QStringList{"connect", "disconnect"}));
}

TEST_F(HttpClientTest, RefusedAndTimedOutConnections) {
  QStringList failed;
  http.OnConnectionFailed = [&](QObject*) { failed << "failed"; };
  const test::RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  EXPECT_EQ(errorOf([&] { http.Get(QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port())); }),
            QStringLiteral("Verbindung fehlgeschlagen"));
  EXPECT_EQ(failed.size(), 1);

  test::StalledListener listener;
  if (!listener.isValid()) GTEST_SKIP() << "this kernel completes every connect";
  EXPECT_EQ(errorOf([&] { http.Get(QStringLiteral("http://127.0.0.1:%1/x").arg(listener.port())); }),
            QStringLiteral("Zeitüberschreitung bei Verbindung"));
  EXPECT_EQ(failed.size(), 2);
  EXPECT_TRUE(events.isEmpty()) << "no pass without a connection has a disconnect";
}

TEST_F(HttpClientTest, AboutToSendSeesTheBuiltRequest) {
  ScriptedServer server;
  server.connection().readRequest().send(reply("HTTP/1.0 200 OK", "", "")).close();
  server.start();
  QString firstLine;
  http.OnAboutToSend = [&](QObject*) {
    firstLine = http.RequestLines().value(0);
    EXPECT_FALSE(http.IsConnected());
  };
  http.Get(url(server, "/about"));
  EXPECT_EQ(firstLine, QStringLiteral("GET /about HTTP/1.0"));
}

}  // namespace
}  // namespace vrk
