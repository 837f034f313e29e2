// The text side of the GET: URL splitting, request lines, status and header
// line handling, the announced body length. No sockets.
#include "HttpParse.h"

#include "ChunkDecoder.h"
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
      // a URL beginning with "/" is on the caller's host and port
      {"/ftp/x.zip", "mirror", 8081, "http://mirror:8081/ftp/x.zip", "mirror", 8081, "/ftp/x.zip"},
      {"/ftp/x.zip", "mirror", 0, "http://mirror/ftp/x.zip", "mirror", 80, "/ftp/x.zip"},
      {"/ftp/x.zip", "", 8081, "/ftp/x.zip", "", 8081, "/ftp/x.zip"},
      {"//h2/x", "old", 8081, "http://h2/x", "h2", 80, "/x"},
      // a scheme never keeps the caller's port
      {"http://h/x", "old", 8081, "http://h/x", "h", 80, "/x"},
      {"HTTP://h/x", "old", 8081, "http://h/x", "h", 80, "/x"},
      {"ftp://h/x", "", 0, "ftp://h/x", "h", 21, "/x"},
      {"gopher://h/x", "", 0, "gopher://h/x", "h", 70, "/x"},
      // no scheme: the text before the first "/" is the host
      {"h2/a/b", "old", 8081, "http://h2:8081/a/b", "h2", 8081, "/a/b"},
      {"x.zip", "old", 0, "http://x.zip/", "x.zip", 80, "/"},
      {"h:81", "", 0, "http://h:81/", "h", 81, "/"},
      // a query or fragment right after the authority; user information
      {"http://h:81?q=a/b#f", "", 0, "http://h:81/?q=a/b", "h", 81, "/?q=a/b"},
      {"http://u%40x:p:w@h:82/x#f", "", 0, "http://h:82/x", "h", 82, "/x"},
      // what a request line may not carry, percent-encoded; the path whole
      {"http://h/a b/\xc3\xa4%2f%zz?x=\"1\"", "", 0, "http://h/a%20b/%C3%A4%2F%25zz?x=%221%22", "h", 80,
       "/a%20b/%C3%A4%2F%25zz?x=%221%22"},
      {"http://h/a\r\nX: 1", "", 0, "http://h/a%0D%0AX:%201", "h", 80, "/a%0D%0AX:%201"},
      // https is secure on 443 unless the URL names a port; another scheme
      // is plain, a URL without one goes the way the caller's connection does
      {"https://h/x", "", 8081, "https://h/x", "h", 443, "/x", false, true},
      {"HTTPS://h:8443", "", 0, "https://h:8443/", "h", 8443, "/", false, true},
      {"http://h/x", "", 443, "http://h/x", "h", 80, "/x", true, false},
      {"/x", "m", 8443, "https://m:8443/x", "m", 8443, "/x", true, true},
      {"/x", "m", 0, "https://m/x", "m", 443, "/x", true, true},
      {"h2/a", "", 0, "https://h2/a", "h2", 443, "/a", true, true},
  };
  for (const SplitCase& c : cases) {
    const TUrlParts p = SplitUrl(QString::fromUtf8(c.url), QString::fromUtf8(c.host), c.port, c.secure);
    EXPECT_EQ(p.Secure, c.wantSecure) << c.url;
    EXPECT_EQ(p.Url, QString::fromUtf8(c.wantUrl)) << c.url;
    EXPECT_EQ(p.Host, QString::fromUtf8(c.wantHost)) << c.url;
    EXPECT_EQ(p.Port, c.wantPort) << c.url;
    EXPECT_EQ(p.Path, QString::fromUtf8(c.wantPath)) << c.url;
    EXPECT_EQ(p.UserId + QLatin1Char('|') + p.Password,
              QString::fromUtf8(QByteArray(c.url).contains('@') ? "u@x|p:w" : "|"))
        << c.url;
  }
  const QString longPath = QStringLiteral("/") + QString(4000, QLatin1Char('a'));
  EXPECT_EQ(SplitUrl(QStringLiteral("http://h") + longPath, QString(), 0).Path, longPath);
}

TEST(SplitUrl, Failures) {
  const std::pair<const char*, const char*> bad[] = {
      {"", "Leere URL"},
      {"http://h:abc/x", "'abc' ist kein gültiger Integerwert"},
      {"http://h:/x", "'' ist kein gültiger Integerwert"},
      {"http://h:0/x", "'0' ist kein gültiger Integerwert"},
      {"http://h:65536/x", "'65536' ist kein gültiger Integerwert"},
      {"http://h:99999999999/x", "'99999999999' ist kein gültiger Integerwert"},
      {"http://h:-5/x", "'-5' ist kein gültiger Integerwert"},
      {"h:8o/x", "'8o' ist kein gültiger Integerwert"},
      {"http://ho st/x", "invalid URL: http://ho st/x"},
      {"file:///etc/passwd", "unsupported URL scheme: file"},
      {"httpss://h/x", "unsupported URL scheme: httpss"},
  };
  for (const auto& [url, message] : bad) {
    try {
      SplitUrl(QString::fromUtf8(url), QStringLiteral("h"), 0);
      ADD_FAILURE() << url << " accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(message)) << url;
      EXPECT_EQ(dynamic_cast<const EConvertError*>(&e) != nullptr, QByteArray(message).contains("Integer"))
          << url;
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

TEST(RedirectAllowed, OnlyHttpHttpsOrNoSchemeAtAll) {
  for (const char* url :
       {"http://h/x", "HTTP://h:8080/x", "https://h/x", "/ftp/x.zip", "//h/x", "/a:b", "http:x"})
    EXPECT_TRUE(RedirectAllowed(QLatin1String(url))) << url;
  for (const char* url : {"ftp://h/x", "gopher://h/", "file:///etc/passwd", "Gopher://h:70/", "h:8080/x",
                          "javascript:alert(1)", "httpsx://h/", "httpx://h/"})
    EXPECT_FALSE(RedirectAllowed(QLatin1String(url))) << url;
}

TEST(SetLineByName, ReplacesInPlaceIgnoringCase) {
  QStringList lines = {QStringLiteral("GET / HTTP/1.0"), QStringLiteral("HOST: a"), QStringLiteral("X: y")};
  SetLineByName(lines, QStringLiteral("Host"), QStringLiteral("Host: b"));
  EXPECT_EQ(lines, (QStringList{"GET / HTTP/1.0", "Host: b", "X: y"}));
  SetLineByName(lines, QStringLiteral("Cookie"), QStringLiteral("Cookie: c"));
  EXPECT_EQ(lines.last(), QStringLiteral("Cookie: c"));
}

// A status line is "HTTP/" digit "." digit, one blank, three digits from 100
// to 599, then a blank or the line end; a line that is none at all and one
// that is not valid fail differently.
TEST(ParseStatusLine, ValidAndInvalidLines) {
  const std::pair<const char*, int> valid[] = {
      {"HTTP/1.0 200 OK\r\n", 200},       {"HTTP/1.1 404 Not Found\n", 404}, {"HTTP/1.0 302\r\n", 302},
      {"HTTP/1.1 100 Continue\r\n", 100}, {"HTTP/1.1 599 x\r\n", 599},       {"HTTP/1.1 405 405\n", 405},
  };
  for (const auto& [line, status] : valid)
    EXPECT_EQ(ParseStatusLine(QString::fromLatin1(line)), status) << line;
  EXPECT_EQ(ParseStatusLine(QString::fromLatin1("HTTP/1.1 200 OK\0\n", 17)), 200)
      << "a zero byte in the reason";
  const char* const noStatusLine[] = {"garbage\r\n", "\r\n", "-foo- swsclose\n", "http/1.1 200 OK\r\n"};
  const char* const invalid[] = {
      "HTTP/1.0 OK 200", "HTTP/1.0  200 OK", "HTTP/1.1 -12 OK", "HTTP/1.1 2 OK",
      "HTTP/1.1 099 x",  "HTTP/1.1 600 x",   "HTTP/1.1 999 OK", "HTTP/1.1 2000 OK",
      "HTTP/1.1 200OK",  "HTTP/1.01 200 OK", "HTTP/2 200",      "HTTP/1.1",
  };
  auto errorOf = [](const QString& line) {
    try {
      ParseStatusLine(line);
    } catch (const EStatusLineError& e) {
      return e.message();
    }
    return QStringLiteral("<accepted>");
  };
  for (const char* line : noStatusLine)
    EXPECT_EQ(errorOf(QString::fromLatin1(line)), QStringLiteral("no HTTP status line")) << line;
  for (const char* line : invalid)
    EXPECT_EQ(errorOf(QString::fromLatin1(line) + "\r\n"),
              QStringLiteral("invalid HTTP status line: ") + line);
  EXPECT_EQ(errorOf(QStringLiteral("HTTP/1.1 ") + QString(300, '7')).size(), 26 + 200 + 3)
      << "the line is cut";
}

TEST(HeaderLines, KeywordsAndValues) {
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("Set-Cookie: a=b\r\n")), THeaderKind::SetCookie);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("set-cookie: a=b\r\n")), THeaderKind::SetCookie);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("LOCATION: http://h2/x\r\n")), THeaderKind::Location);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("Location:http://h2/x\r\n")), THeaderKind::Location);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("Location :/x\r\n")), THeaderKind::Other);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("Location\r\n")), THeaderKind::Other);
  EXPECT_EQ(ClassifyHeaderLine(QStringLiteral("Content-Location: /x\r\n")), THeaderKind::Other);

  EXPECT_EQ(HeaderFieldValue(QStringLiteral("Set-Cookie: id=7; path=/\r\n")), QStringLiteral("id=7; path=/"));
  EXPECT_EQ(HeaderFieldValue(QStringLiteral("Location: \t ../a b \t \r\n")), QStringLiteral("../a b"));
  EXPECT_EQ(HeaderFieldValue(QStringLiteral("Location:x.zip\n")), QStringLiteral("x.zip"));
  EXPECT_EQ(HeaderFieldValue(QStringLiteral("Location: \r\n")), QString());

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
  TReplyHeaderReader reader(20);
  // Interim replies come first; nothing of theirs is the reply's.
  const QStringList lines = {"HTTP/1.1 100 Continue\r\n",
                             "Location: /interim\r\n",
                             "\r\n",
                             "HTTP/1.1 102 Processing\n",
                             "\n",
                             "HTTP/1.0 302 Found\r\n",
                             "Set-Cookie: a=1\r\n",
                             "Location: http://h/1\r\n",
                             "set-cookie:b=2\n",
                             "Location:  " + QString(300, 'u') + " \r\n",
                             "Server: s\r\n",
                             "\r\n"};
  const THeaderKind kinds[] = {THeaderKind::Other,     THeaderKind::Location, THeaderKind::Other,
                               THeaderKind::Other,     THeaderKind::Other,    THeaderKind::Other,
                               THeaderKind::SetCookie, THeaderKind::Location, THeaderKind::SetCookie,
                               THeaderKind::Location,  THeaderKind::Other,    THeaderKind::Other};
  for (int i = 0; i < lines.size(); ++i) {
    EXPECT_FALSE(reader.Complete());
    EXPECT_EQ(reader.AwaitingStatus(), i == 0 || i == 3 || i == 5) << i;
    if (i > 0) reader.CheckLineCount();
    EXPECT_EQ(reader.Take(lines[i]), kinds[i]) << i;
  }
  EXPECT_TRUE(reader.Complete());
  EXPECT_EQ(reader.Status(), 302);
  EXPECT_EQ(reader.Cookie(), QStringLiteral("b=2"));
  EXPECT_EQ(reader.Location(), QString(300, 'u'));
  EXPECT_EQ(reader.Lines(), lines.mid(6, 5));
  EXPECT_EQ(reader.LinesTaken(), 11);

  // A status line that is none, also after an interim reply, is refused.
  TReplyHeaderReader blank(10);
  EXPECT_THROW(blank.Take(QStringLiteral("\r\n")), ESockError);
  TReplyHeaderReader interim(10);
  interim.Take(QStringLiteral("HTTP/1.1 100 Continue\r\n"));
  interim.Take(QStringLiteral("\r\n"));
  EXPECT_TRUE(interim.Location().isNull());
  EXPECT_THROW(interim.Take(QStringLiteral("Data\n")), ESockError);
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

// The framing of a reply's body: none for 204 and 304, a chunked coding
// over any length, the one length all Content-Length values agree on, else
// the close; what is not valid fails (-2 below).
TEST(ReplyBodyRule, FramingFromStatusAndFields) {
  constexpr qint64 kFails = -2;
  const qint64 chunked = -3;
  const std::tuple<int, QStringList, qint64> cases[] = {
      {200, {"Content-Length: 6\r\n"}, 6},
      {200, {"content-length:0\r\n"}, 0},
      {200, {"Content-Length:   42  \r\n"}, 42},
      {200, {"Server: x\r\n"}, -1},
      {200, {"Content-Length: 6\r\n", "Content-Length: 6\r\n"}, 6},
      {200, {"Content-Length: 6, 6\r\n"}, 6},
      {200, {"Content-Length: 6\r\n", "Content-Length: 7\r\n"}, kFails},
      {200, {"Content-Length: -6\r\n"}, kFails},
      {200, {"Content-Length: +6\r\n"}, kFails},
      {200, {"Content-Length: 6 7\r\n"}, kFails},
      {200, {"Content-Length: 0x10\r\n"}, kFails},
      {200, {"Content-Length: crap\r\n"}, kFails},
      {200, {"Content-Length: \r\n"}, kFails},
      {200, {"Content-Length: 99999999999999999999999\r\n"}, kFails},
      {200, {"X-Content-Length: 5\r\n"}, -1},
      {204, {"Transfer-Encoding: chunked\r\n"}, 0},
      {304, {"Content-Length: 677777\r\n"}, 0},
      {200, {"Transfer-Encoding: Chunked\r\n", "Content-Length: 123456\r\n"}, chunked},
      {200, {"Transfer-Encoding: gzip, chunked\r\n"}, kFails},
  };
  for (const auto& [status, lines, want] : cases) {
    qint64 got = kFails;
    try {
      const TBodyRule rule = ReplyBodyRule(status, lines);
      got = rule.Framing == TBodyFraming::Chunked      ? chunked
            : rule.Framing == TBodyFraming::UntilClose ? -1
                                                       : rule.Length;
      EXPECT_EQ(rule.Framing == TBodyFraming::None, status == 204 || status == 304);
    } catch (const ESockError& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("invalid Content-Length")) ||
                  e.message().startsWith(QStringLiteral("unsupported Transfer-Encoding")));
    }
    EXPECT_EQ(got, want) << status << " " << lines.join('|').toStdString();
  }
}

// The chunked coding, whole and cut into pieces of every size: what it
// decodes to, how it ends, and that nothing after its end is taken.
TEST(TChunkDecoder, BodiesEndsAndFaults) {
  enum End { Done, Fails, NeedsMore };
  const std::tuple<QByteArray, QByteArray, End> cases[] = {
      {"4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\n\r\n", "Wikipedia", Done},
      {"4\nWiki\n0\n\n", "Wiki", Done},
      {"A \r\n0123456789\r\n000\r\nTrailer: x\r\n\r\n", "0123456789", Done},
      {"0\r\n\r\n", "", Done},
      {"2\r\na\n\r\nILLEGAL\r\n", "a\n", Fails},
      {"2\r\nabc\r\n", "ab", Fails},
      {"\r\n", "", Fails},
      {"g\r\n", "", Fails},
      {"fffffffffffffffff\r\n", "", Fails},
      {"41\r\n" + QByteArray(64, 'a') + "\n\r\n", QByteArray(64, 'a') + "\n", NeedsMore},
      {"5\r\nab", "ab", NeedsMore},
      {"0\r\n", "", NeedsMore},
  };
  for (const auto& [coded, body, end] : cases) {
    for (const qsizetype piece : {coded.size() + 7, qsizetype{1}, qsizetype{3}}) {
      TChunkDecoder decoder;
      QByteArray out;
      const QByteArray input = end == Done ? coded + "after the end" : coded;
      qsizetype taken = 0;
      for (qsizetype at = 0; at < input.size() && !decoder.Complete() && !decoder.Failed(); at += piece)
        taken += decoder.Decode(input.constData() + at, qMin(piece, input.size() - at), out);
      EXPECT_EQ(out, body) << coded.toStdString() << " in pieces of " << piece;
      EXPECT_EQ(decoder.Complete(), end == Done) << coded.toStdString();
      EXPECT_EQ(decoder.Failed(), end == Fails) << coded.toStdString();
      if (end == Done) {
        EXPECT_EQ(taken, coded.size()) << coded.toStdString();
      }
    }
  }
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
      ASSERT_GE(p.Port, 1);
      ASSERT_LE(p.Port, 65535);
      ASSERT_FALSE(p.Host.contains(QLatin1Char('/')));
      ASSERT_FALSE(p.Url.contains(QLatin1Char(' ')) || p.Path.contains(QLatin1Char(' ')))
          << url.toStdString();
    } catch (const EConvertError&) {
    } catch (const ESockError& e) {
      ASSERT_TRUE(url.isEmpty() || e.message().startsWith(QStringLiteral("invalid URL")) ||
                  e.message().startsWith(QStringLiteral("unsupported URL scheme")))
          << url.toStdString();
    }
  }
}

}  // namespace
}  // namespace vrk
