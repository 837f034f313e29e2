// The text side of the GET: URL splitting, request lines, status and header
// line handling, the announced body length. No sockets.
#include "HttpParse.h"

#include "LineScan.h"
#include "QtPrinters.h"
#include "SockError.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace vrk {
namespace {

struct SplitCase {
  const char* url;
  const char* host;
  int port;
  const char* wantUrl;
  const char* wantHost;
  int wantPort;
  const char* wantPath;
  bool secure = false;  // the caller's
  bool wantSecure = false;
};

TEST(SplitUrl, Examples) {
  const SplitCase cases[] = {
      {"http://h/ftp/d/f.zip", "", 0, "http://h/ftp/d/f.zip", "h", 80, "/ftp/d/f.zip"},
      {"http://h:8080/x", "", 0, "http://h:8080/x", "h", 8080, "/x"},
      {"http://h", "", 0, "http://h/", "h", 80, "/"},
      {"http://h/", "", 0, "http://h/", "h", 80, "/"},
      // a URL beginning with "/" keeps the caller's host, and its port
      {"/ftp/x.zip", "mirror", 8081, "/ftp/x.zip", "mirror", 8081, "/ftp/x.zip"},
      {"/ftp/x.zip", "mirror", 0, "/ftp/x.zip", "mirror", 80, "/ftp/x.zip"},
      // a scheme never keeps the caller's port
      {"http://h/x", "old", 8081, "http://h/x", "h", 80, "/x"},
      {"HTTP://h/x", "old", 8081, "HTTP://h/x", "h", 80, "/x"},
      {"ftp://h/x", "", 0, "ftp://h/x", "h", 21, "/x"},
      {"gopher://h/x", "", 0, "gopher://h/x", "h", 70, "/x"},
      // no "//": the host part is the text before the first "/"
      {"h2/a/b", "old", 8081, "h2/a/b", "h2", 8081, "/a/b"},
      {"x.zip", "old", 0, "x.zip/", "x.zip", 80, "/"},
      {"h:81", "", 0, "h:81/", "h", 81, "/"},
      // https is secure on 443 unless the URL names a port; another scheme
      // is plain, a URL without one keeps what the caller had
      {"https://h/x", "", 8081, "https://h/x", "h", 443, "/x", false, true},
      {"HTTPS://h:8443", "", 0, "HTTPS://h:8443/", "h", 8443, "/", false, true},
      {"http://h/x", "", 443, "http://h/x", "h", 80, "/x", true, false},
      {"/x", "m", 8443, "/x", "m", 8443, "/x", true, true},
      {"/x", "m", 0, "/x", "m", 443, "/x", true, true},
      {"httpss://h/x", "", 0, "httpss://h/x", "h", 80, "/x", true, false},
  };
  for (const SplitCase& c : cases) {
    const TUrlParts p = SplitUrl(QString::fromUtf8(c.url), QString::fromUtf8(c.host), c.port, c.secure);
    EXPECT_EQ(p.Secure, c.wantSecure) << c.url;
    EXPECT_EQ(p.Url, QString::fromUtf8(c.wantUrl)) << c.url;
    EXPECT_EQ(p.Host, QString::fromUtf8(c.wantHost)) << c.url;
    EXPECT_EQ(p.Port, c.wantPort) << c.url;
    EXPECT_EQ(p.Path, QString::fromUtf8(c.wantPath)) << c.url;
  }
}

TEST(SplitUrl, PathIsCutTo256Characters) {
  const QString longPath = QStringLiteral("/") + QString(400, QLatin1Char('a'));
  const TUrlParts p = SplitUrl(QStringLiteral("http://h") + longPath, QString(), 0);
  EXPECT_EQ(p.Path, longPath.left(256));
  for (const int n : {kMaxPathLength - 1, kMaxPathLength, kMaxPathLength + 1}) {
    const QString path = QStringLiteral("/") + QString(n - 1, QLatin1Char('p'));
    const TUrlParts q = SplitUrl(QStringLiteral("http://h") + path, QString(), 0);
    EXPECT_EQ(q.Path.size(), qMin(n, 256)) << n;
    EXPECT_EQ(q.Path, path.left(256)) << n;
    EXPECT_EQ(q.Url, QStringLiteral("http://h") + path) << "the URL itself is not cut";
  }
}

TEST(SplitUrl, Failures) {
  try {
    SplitUrl(QString(), QStringLiteral("h"), 80);
    FAIL() << "empty URL accepted";
  } catch (const ESockError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Leere URL"));
  }
  const std::pair<const char*, const char*> badPorts[] = {
      {"http://h:abc/x", "'abc' ist kein gültiger Integerwert"},
      {"http://h:/x", "'' ist kein gültiger Integerwert"},
      {"http://h:0/x", "'0' ist kein gültiger Integerwert"},
      {"http://h:65536/x", "'65536' ist kein gültiger Integerwert"},
      {"http://h:99999999999/x", "'99999999999' ist kein gültiger Integerwert"},
      {"http://h:-5/x", "'-5' ist kein gültiger Integerwert"},
  };
  for (const auto& [url, message] : badPorts) {
    try {
      SplitUrl(QString::fromUtf8(url), QString(), 0);
      ADD_FAILURE() << url << " accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(message)) << url;
    }
  }
  EXPECT_EQ(SplitUrl(QStringLiteral("http://h:65535/x"), QString(), 0).Port, 65535);
  EXPECT_EQ(SplitUrl(QStringLiteral("http://h:65534/x"), QString(), 0).Port, 65534);
  EXPECT_EQ(SplitUrl(QStringLiteral("http://h:1/x"), QString(), 0).Port, 1);
  EXPECT_EQ(SplitUrl(QStringLiteral("http://h:2/x"), QString(), 0).Port, 2);
}

TEST(BuildGetRequest, DirectAndThroughProxy) {
  const TUrlParts parts = SplitUrl(QStringLiteral("http://h/ftp/d/f.zip"), QString(), 0);
  const QStringList accept = {
      QStringLiteral("Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff"),
      QStringLiteral("Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript")};
  const QString contentType = QStringLiteral("Content-type: application/x-www-form-urlencoded");

  QStringList direct = {QStringLiteral("GET /ftp/d/f.zip HTTP/1.0"), QStringLiteral("Host: h")};
  direct << accept << contentType << QString();
  EXPECT_EQ(BuildGetRequest(parts, QString(), {}), direct);

  QStringList proxied = {QStringLiteral("GET http://h/ftp/d/f.zip HTTP/1.0"),
                         QStringLiteral("Proxy-Connection: Keep-Alive"), QStringLiteral("Host: h")};
  proxied << accept << contentType << QString();
  EXPECT_EQ(BuildGetRequest(parts, QStringLiteral("proxy"), {}), proxied);

  EXPECT_EQ(JoinRequestLines({QStringLiteral("A"), QString()}), QStringLiteral("A\r\n\r\n"));
}

// What a reply hands on to the next request (its Location, its cookie) can
// hold control characters: they never frame a line or cut the request.
TEST(JoinRequestLines, ControlCharactersInsideALineAreEncoded) {
  const QString url = QStringLiteral("GET /a") + QChar(u'\r') + QStringLiteral("X: 1") + QChar(u'\n') +
                      QChar(u'\0') + QStringLiteral("b") + QChar(u'\t') + QChar(0x7F) +
                      QStringLiteral(" HTTP/1.0");
  EXPECT_EQ(JoinRequestLines({url, QStringLiteral("Cookie: \u00e9=1"), QString()}),
            QStringLiteral("GET /a%0DX: 1%0A%00b%09%7F HTTP/1.0\r\nCookie: \u00e9=1\r\n\r\n"));
}

TEST(BuildGetRequest, OptionalLinesInOrderAndNoHostWhenEmpty) {
  TUrlParts parts = SplitUrl(QStringLiteral("/x"), QString(), 0);
  THeaderInfo info;
  info.LocalProgram = QStringLiteral("VRK");
  info.LocalMailAddress = QStringLiteral("me@example.org");
  info.Cookie = QStringLiteral("id=42");
  info.Referer = QStringLiteral("http://r/");
  info.UserId = QStringLiteral("Aladdin");
  info.Password = QStringLiteral("open sesame");
  const QStringList lines = BuildGetRequest(parts, QString(), info);
  const QStringList want = {
      QStringLiteral("GET /x HTTP/1.0"),
      QStringLiteral("Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff"),
      QStringLiteral("Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript"),
      QStringLiteral("User-Agent: VRK"),
      QStringLiteral("From: me@example.org"),
      QStringLiteral("Cookie: id=42"),
      QStringLiteral("Referer: http://r/"),
      QStringLiteral("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="),
      QStringLiteral("Content-type: application/x-www-form-urlencoded"),
      QString()};
  EXPECT_EQ(lines, want);

  info.Password.clear();  // both are needed for the authorization line
  EXPECT_FALSE(BuildGetRequest(parts, QString(), info).join('|').contains(QStringLiteral("Authorization")));
}

TEST(SetLineByName, ReplacesInPlaceIgnoringCase) {
  QStringList lines = {QStringLiteral("GET / HTTP/1.0"), QStringLiteral("HOST: a"), QStringLiteral("X: y")};
  SetLineByName(lines, QStringLiteral("Host"), QStringLiteral("Host: b"));
  EXPECT_EQ(lines, (QStringList{"GET / HTTP/1.0", "Host: b", "X: y"}));
  SetLineByName(lines, QStringLiteral("Cookie"), QStringLiteral("Cookie: c"));
  EXPECT_EQ(lines.last(), QStringLiteral("Cookie: c"));
}

TEST(ParseReplyStatus, TextBetweenFirstAndSecondSpace) {
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.0 200 OK\r\n", 200},
      {"HTTP/1.1 404 Not Found\n", 404},
      {"HTTP/1.0 302\r\n", 302},
      {"HTTP/1.0 OK 200\r\n", 0},
      {"garbage\r\n", 0},
      {"\r\n", 0},
      {"HTTP/1.0  200 OK\r\n", 0},
      {"HTTP/1.0 99999 Big\r\n", 0},
      {"HTTP/1.0 -1 x\r\n", -1},
      // The status is a signed 16-bit number.
      {"HTTP/1.0 32766 x\r\n", 32766},
      {"HTTP/1.0 32767 x\r\n", 32767},
      {"HTTP/1.0 32768 x\r\n", 0},
      {"HTTP/1.0 -32767 x\r\n", -32767},
      {"HTTP/1.0 -32768 x\r\n", -32768},
      {"HTTP/1.0 -32769 x\r\n", 0},
  };
  for (const auto& [line, status] : cases)
    EXPECT_EQ(ParseReplyStatus(QString::fromLatin1(line)), status) << line;
}

TEST(HeaderLines, KeywordsAndValues) {
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("Set-Cookie: a=b\r\n")), THeaderKind::SetCookie);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("set-cookie: a=b\r\n")), THeaderKind::SetCookie);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("LOCATION: http://h2/x\r\n")), THeaderKind::Location);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("Location:http://h2/x\r\n")), THeaderKind::Other);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("Content-Location: /x\r\n")), THeaderKind::Other);

  EXPECT_EQ(HeaderLineValue(QStringLiteral("Set-Cookie: id=7; path=/\r\n"), 12),
            QStringLiteral("id=7; path=/"));
  EXPECT_EQ(HeaderLineValue(QStringLiteral("Location: x.zip\n"), 10), QStringLiteral("x.zip"));
  EXPECT_EQ(HeaderLineValue(QStringLiteral("Location: ") + QString(300, 'u') + "\r\n", 10),
            QString(256, 'u'));
  for (const int n : {kMaxHeaderValueLength - 1, kMaxHeaderValueLength, kMaxHeaderValueLength + 1}) {
    EXPECT_EQ(HeaderLineValue(QStringLiteral("Set-Cookie: ") + QString(n, 'c') + "\r\n", 12),
              QString(qMin(n, 256), 'c'))
        << n;
  }

  EXPECT_TRUE(IsHeaderEnd(QStringLiteral("\r\n")));
  EXPECT_TRUE(IsHeaderEnd(QStringLiteral("\n")));
  EXPECT_FALSE(IsHeaderEnd(QStringLiteral(" \r\n")));
}

// The line rule of ReadLn: through the first LF, bounded by the maximum
// length with the LF counted; bytes without an LF pass the bound as soon as
// there are more of them than it allows.
TEST(ScanLine, LinesAndTheLengthBound) {
  struct Case {
    const char* bytes;
    int max;
    TLineState state;
    qsizetype length;
  };
  const Case cases[] = {
      {"", -1, TLineState::NeedMore, 0},
      {"abc", -1, TLineState::NeedMore, 0},
      {"abc\r\nrest", -1, TLineState::Complete, 5},
      {"\n", -1, TLineState::Complete, 1},
      {"abc\n", 4, TLineState::Complete, 4},
      {"abc\n", 3, TLineState::TooLong, 0},
      {"abc", 3, TLineState::NeedMore, 0},
      {"abcd", 3, TLineState::TooLong, 0},
      {"ab\ncdefgh", 3, TLineState::Complete, 3},
      {"\n", 0, TLineState::TooLong, 0},
  };
  for (const Case& c : cases) {
    qsizetype from = 0;
    const TLineScan scan = ScanLine(QByteArray(c.bytes), from, c.max);
    EXPECT_EQ(scan.State, c.state) << c.bytes << " max " << c.max;
    EXPECT_EQ(scan.Length, c.length) << c.bytes << " max " << c.max;
  }
}

TEST(ScanLine, AGrowingBufferIsNotSearchedAgain) {
  QByteArray buffer = "no line end yet";
  qsizetype from = 0;
  EXPECT_EQ(ScanLine(buffer, from, -1).State, TLineState::NeedMore);
  EXPECT_EQ(from, buffer.size());
  buffer += " ... now\n";
  const TLineScan scan = ScanLine(buffer, from, -1);
  EXPECT_EQ(scan.State, TLineState::Complete);
  EXPECT_EQ(scan.Length, buffer.size());
}

TEST(TReplyHeaderReader, KeepsStatusCookieLocationAndLines) {
  TReplyHeaderReader reader(10);
  const QStringList lines = {"HTTP/1.0 302 Found\r\n",
                             "Set-Cookie: a=1\r\n",
                             "Location: http://h/1\r\n",
                             "set-cookie: b=2\n",
                             "Location: " + QString(300, 'u') + "\r\n",
                             "Server: s\r\n",
                             "\r\n"};
  const THeaderKind kinds[] = {THeaderKind::Other,     THeaderKind::SetCookie, THeaderKind::Location,
                               THeaderKind::SetCookie, THeaderKind::Location,  THeaderKind::Other,
                               THeaderKind::Other};
  for (int i = 0; i < lines.size(); ++i) {
    EXPECT_FALSE(reader.Complete());
    if (i > 0) reader.CheckLineCount();
    EXPECT_EQ(reader.Take(lines[i]), kinds[i]) << i;
  }
  EXPECT_TRUE(reader.Complete());
  EXPECT_EQ(reader.Status(), 302);
  EXPECT_EQ(reader.Cookie(), QStringLiteral("b=2"));
  EXPECT_EQ(reader.Location(), QString(256, 'u'));
  EXPECT_EQ(reader.Lines(), lines.mid(1, 5));
  EXPECT_EQ(reader.LinesTaken(), 6);

  // The status line is never a header line, not even an empty one.
  TReplyHeaderReader blank(10);
  blank.Take(QStringLiteral("\r\n"));
  EXPECT_FALSE(blank.Complete());
  EXPECT_TRUE(blank.Location().isNull());
}

// The bound counts header lines: as many as it allows may come before the
// closing empty line, and the line after one more is never read.
TEST(TReplyHeaderReader, CountBoundStopsBeforeTheLineBeyondIt) {
  for (const int n : {2, 3, 4}) {
    TReplyHeaderReader reader(3);
    reader.Take(QStringLiteral("HTTP/1.0 200 OK\r\n"));
    for (int i = 0; i < n; ++i) {
      reader.CheckLineCount();
      reader.Take(QStringLiteral("X: y\r\n"));
    }
    try {
      reader.CheckLineCount();
      ASSERT_LE(n, 3) << "a line after " << n << " header lines was allowed";
      reader.Take(QStringLiteral("\r\n"));
      EXPECT_TRUE(reader.Complete());
      EXPECT_EQ(reader.Lines().size(), n);
      EXPECT_EQ(reader.LinesTaken(), n + 1);
    } catch (const ESockError& e) {
      EXPECT_EQ(n, 4) << "refused after " << n << " header lines";
      EXPECT_EQ(e.message(), QStringLiteral("Mehr als 3 Kopfzeilen in der Antwort"));
    }
  }
}

TEST(ParseContentLength, OnlyOnePlainNumberCounts) {
  const std::pair<QStringList, qint64> cases[] = {
      {{"Content-Length: 6\r\n"}, 6},
      {{"content-length:0\r\n"}, 0},
      {{"Content-Length:   42  \r\n"}, 42},
      {{"Server: x\r\n"}, -1},
      {{"Content-Length: 6\r\n", "Content-Length: 6\r\n"}, 6},
      {{"Content-Length: 6\r\n", "Content-Length: 7\r\n"}, -1},
      {{"Content-Length: -6\r\n"}, -1},
      {{"Content-Length: +6\r\n"}, -1},
      {{"Content-Length: 6 7\r\n"}, -1},
      {{"Content-Length: 0x10\r\n"}, -1},
      {{"Content-Length: \r\n"}, -1},
      {{"Content-Length: 99999999999999999999999\r\n"}, -1},
      {{"X-Content-Length: 5\r\n"}, -1},
  };
  for (const auto& [lines, want] : cases)
    EXPECT_EQ(ParseContentLength(lines), want) << lines.join('|').toStdString();
}

// Random texts from the characters that matter: every URL either fails with
// one of the two errors or gives a path that starts with "/" and fits, and a
// port in range.
TEST(SplitUrl, RandomTextsKeepTheInvariants) {
  const QString alphabet = QStringLiteral("/:h1.0x9 -");
  QRandomGenerator gen(7);
  for (int i = 0; i < 20000; ++i) {
    QString url;
    const int length = static_cast<int>(gen.bounded(40));
    for (int k = 0; k < length; ++k) url += alphabet[static_cast<int>(gen.bounded(alphabet.size()))];
    if (gen.bounded(4) == 0) url += QString(300, QLatin1Char('p'));
    try {
      const TUrlParts p = SplitUrl(url, QStringLiteral("caller"), 0);
      ASSERT_TRUE(p.Path.startsWith(QLatin1Char('/'))) << url.toStdString();
      ASSERT_LE(p.Path.size(), kMaxPathLength);
      ASSERT_GE(p.Port, 1);
      ASSERT_LE(p.Port, 65535);
      ASSERT_FALSE(p.Host.contains(QLatin1Char('/')));
    } catch (const EConvertError&) {
    } catch (const ESockError&) {
      ASSERT_TRUE(url.isEmpty());
    }
    ParseReplyStatus(url);
    ParseContentLength({url});
  }
}

}  // namespace
}  // namespace vrk
