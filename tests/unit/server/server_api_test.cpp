// The service over real HTTP on 127.0.0.1, its store SQLite (default) or the
// PostgreSQL named by LUMBRIX_TEST_DATABASE (with_postgres.sh starts one).
// The program's own upload and quick-compare code talks to it as to any site.
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "../online/zip_builder.h"
#include "base/text.h"
#include "online/compare_reply.h"
#include "online/http_client.h"
#include "online/package_scrambler.h"
#include "online/zip_cipher.h"
#include "../online/package_inputs.h"
#include "record_fixture.h"

using nlohmann::json;

namespace {

// One HTTP answer as the tests see it: status, body and headers, with header names stored in lower
// case so header() finds them whatever case the caller writes.
struct Reply {
  int status = 0;
  QByteArray body;
  QByteArray header(const char* name) const { return headers.value(QByteArray(name).toLower()); }
  QMap<QByteArray, QByteArray> headers;
  // A body that is not a JSON object gives an empty object, so checks on its fields fail rather
  // than throw.
  QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
};

// A server of its own for a test case; stopped with SIGTERM, which must end it with 0.
class Server {
public:
  // Launches the server on port 0 and learns the real port from the startup line it prints to
  // stderr. Returns false if the process never starts or never prints that line.
  bool Start(const QString& database, const QStringList& extra = {}) {
    process_.setProgram(LUMBRIX_SERVER_EXE);
    process_.setArguments(QStringList{"--listen", "127.0.0.1:0", "--database", database} + extra);
    process_.start();
    if (!process_.waitForStarted(10000)) return false;
    static const QRegularExpression serving("serving http://127\\.0\\.0\\.1:(\\d+)/");
    // Polls for at most 300 rounds of 100 ms, about 30 seconds, stopping as soon as the port is
    // known.
    for (int i = 0; i < 300 && port_ == 0; ++i) {
      process_.waitForReadyRead(100);
      log_ += process_.readAllStandardError();
      const auto m = serving.match(QString::fromUtf8(log_));
      if (m.hasMatch()) port_ = m.captured(1).toInt();
      // A server that exited will never print the line, so waiting longer is pointless.
      if (process_.state() != QProcess::Running) break;
    }
    // The collected stderr goes to the test output so a failed start shows why.
    if (port_ == 0) qWarning() << log_;
    return port_ != 0;
  }
  // Returns -1 if the server was not running, -2 if it did not end within 30 seconds, -3 if it
  // crashed, and otherwise its exit code, which the tests expect to be 0.
  int Stop() {
    if (process_.state() != QProcess::Running) return -1;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(30000)) return -2;
    log_ += process_.readAllStandardError();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -3;
  }
  // A server still running, for example after a failed check skipped Stop, is killed so no process
  // outlives the test.
  ~Server() {
    if (process_.state() == QProcess::Running) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  QUrl Url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)); }
  QByteArray Log() {
    log_ += process_.readAllStandardError();
    return log_;
  }

  // Sends one request and blocks in a local event loop until the reply finishes; the 20-second
  // transfer timeout ends a request the server never answers. Every request is marked as JSON,
  // even one without a body.
  Reply Call(const QByteArray& method, const QString& path, const QByteArray& body = {},
             const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(Url(path));
    request.setTransferTimeout(20000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto& [k, v] : headers) request.setRawHeader(k, v);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r;
    // With no HTTP answer at all, such as a refused connection, the attribute is empty and the
    // status reads 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    for (const auto& [k, v] : reply->rawHeaderPairs()) r.headers[k.toLower()] = v;
    reply->deleteLater();
    return r;
  }
  // Posts the record as compact JSON to the results endpoint.
  Reply Post(const json& record, const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    return Call("POST", "/api/v1/results", QByteArray::fromStdString(record.dump()), headers);
  }

private:
  QProcess process_;
  QByteArray log_;
  int port_ = 0;
};

// Each seed gives its own frame rates and minute, so records for the same GPU are distinct content
// and are not refused as duplicates.
json WithGpu(int seed, const std::string& gpu) {
  json r = lumbrix::test::ValidRecord(seed);
  r["machine"]["gpuName"] = gpu;
  // seed % 50 keeps the minute between 10 and 59, always two digits.
  r["timeUtc"] = "2026-12-13T05:" + std::to_string(10 + seed % 50) + ":00Z";
  return r;
}

}  // namespace

// The cases share one server and one database, so each case posts under a GPU name of its own and
// takes fresh seeds, so earlier cases' results do not change its counts.
class ServerApiTest : public QObject {
  Q_OBJECT

private:
  // Holds the SQLite file and the packages the cases write; it is removed with the test object.
  QTemporaryDir dir_;
  QString database_;
  Server server_;
  // Each run on a long-lived database (PostgreSQL) gets GPU names of its own.
  std::string tag_ = std::to_string(QDateTime::currentMSecsSinceEpoch());
  std::string Gpu(const char* name) { return std::string(name) + " " + tag_; }
  // Seeds start from the clock and step by one, so runs on a database that outlives them do not
  // repeat content.
  int seed_ = static_cast<int>(QDateTime::currentMSecsSinceEpoch() % 100000) * 50;
  int NextSeed() { return seed_++; }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Without the variable, a fresh SQLite file in the temporary folder is used.
    database_ = qEnvironmentVariable("LUMBRIX_TEST_DATABASE", dir_.filePath("results.sqlite"));
    // The shared server is started with 0 writes per minute; its cases post many records in a row
    // and expect each one stored.
    QVERIFY(server_.Start(database_, {"--writes-per-minute", "0"}));
  }

  void cleanupTestCase() {
    QCOMPARE(server_.Stop(), 0);
    // The access log names requests, never who sent them.
    const QList<QByteArray> lines = server_.Log().split('\n');
    // Each case above made requests, so a log of only a few lines means the access log was not
    // written.
    QVERIFY(lines.size() > 10);
    // Every line after the first is checked for the client address.
    for (const QByteArray& line : lines.mid(1)) QVERIFY2(!line.contains("127.0.0.1"), line.constData());
  }

  void healthCheck() {
    const Reply r = server_.Call("GET", "/healthz");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray("ok\n"));
  }

  // The deletion key from the post is the only thing that deletes: no key and a well-formed wrong
  // key both get 403.
  void storesReadsAndDeletesWithTheDeletionKey() {
    const json record = WithGpu(NextSeed(), Gpu("Stored GPU"));
    const Reply posted = server_.Post(record);
    QCOMPARE(posted.status, 201);
    const QJsonObject o = posted.object();
    const qint64 id = o["id"].toInteger();
    QVERIFY(id > 0);
    // The returned url must end with the result's own path.
    QVERIFY(o["url"].toString().endsWith(QStringLiteral("/api/v1/results/%1").arg(id)));
    QVERIFY(QRegularExpression("^faster than \\d+ % of \\d+ Low results; 1st of 1 on this GPU$")
                .match(o["rank"].toString())
                .hasMatch());

    const Reply got = server_.Call("GET", QStringLiteral("/api/v1/results/%1").arg(id));
    QCOMPARE(got.status, 200);
    QVERIFY(json::parse(got.body.toStdString()) == record);

    const QString path = QStringLiteral("/api/v1/results/%1").arg(id);
    // Counts every Low result; a score of 1 is only a probe value.
    auto lowResults = [&] { return server_.Call("GET", "/api/v1/rank?level=low&scoreFps=1").object()["levelTotal"].toInt(); };
    const int before = lowResults();
    QCOMPARE(server_.Call("DELETE", path).status, 403);
    QCOMPARE(server_.Call("DELETE", path, {}, {{"X-Delete-Key", "0123456789abcdef0123456789abcdef"}}).status, 403);
    QCOMPARE(server_.Call("DELETE", path, {}, {{"X-Delete-Key", o["deleteKey"].toString().toLatin1()}}).status, 204);
    QCOMPARE(server_.Call("GET", path).status, 404);
    // Deleting also takes the result out of the level's ranking count.
    QCOMPARE(lowResults(), before - 1);  // no longer ranked against
  }

  void refusesARecordWhoseScoreDoesNotFollowFromItsRuns() {
    json record = WithGpu(NextSeed(), Gpu("Score GPU"));
    // Raising the score by 10 FPS without changing the runs makes it disagree with what the runs
    // give.
    record["scoreFps"] = record["scoreFps"].get<double>() + 10;
    const Reply r = server_.Post(record);
    QCOMPARE(r.status, 422);
    QVERIFY2(r.object()["error"].toString().startsWith("scoreFps: is"), r.body.constData());
  }

  void refusesADuplicateNamingTheStoredOne() {
    const json record = WithGpu(NextSeed(), Gpu("Duplicate GPU"));
    const Reply first = server_.Post(record);
    QCOMPARE(first.status, 201);
    // The same content in another layout is the same result.
    const Reply again = server_.Call("POST", "/api/v1/results", QByteArray::fromStdString(record.dump(4)));
    QCOMPARE(again.status, 409);
    QCOMPARE(again.object()["id"].toInteger(), first.object()["id"].toInteger());
    // A client sharing again learns where the result stands, but never gets a second deletion key.
    QCOMPARE(again.object()["page"].toString(), first.object()["page"].toString());
    QVERIFY(again.object()["rank"].toString().startsWith(QStringLiteral("faster than")));
    QVERIFY(!again.object().contains(QStringLiteral("deleteKey")));
  }

  // A body of 300 KiB of spaces must be refused with 413, and the health check afterwards shows
  // the server still answers.
  void refusesAnOversizedBody() {
    const Reply r = server_.Call("POST", "/api/v1/results", QByteArray(300 * 1024, ' '));
    QCOMPARE(r.status, 413);
    QCOMPARE(server_.Call("GET", "/healthz").status, 200);
  }

  void escapesMarkupInARendererString() {
    json record = WithGpu(NextSeed(), Gpu("Markup GPU"));
    record["renderer"] = "<script>alert(1)</script> & co";
    const Reply posted = server_.Post(record);
    QCOMPARE(posted.status, 201);
    const Reply got = server_.Call("GET", QStringLiteral("/api/v1/results/%1").arg(posted.object()["id"].toInteger()));
    // Spaces in the GPU name are written as %20 in the query.
    const Reply listed = server_.Call("GET", QString::fromStdString("/api/v1/results?gpu=" + Gpu("Markup GPU")).replace(' ', "%20"));
    for (const Reply& r : {got, listed}) {
      QCOMPARE(r.status, 200);
      QVERIFY(!r.body.contains("<script>"));
      // Angle brackets reach the client only as JSON escapes, never as raw markup, in both the
      // single result and the list.
      QVERIFY(r.body.contains("\\u003cscript\\u003e"));
      QCOMPARE(r.header("X-Content-Type-Options"), QByteArray("nosniff"));
    }
    // The escaping lives only in the encoding: parsed back, the renderer equals the posted text.
    QVERIFY(json::parse(got.body.toStdString())["renderer"] == record["renderer"]);
  }

  void listsByFilterInPagesThatDoNotOverlap() {
    const std::string gpu = Gpu("Pager GPU");
    for (int i = 0; i < 5; ++i) QCOMPARE(server_.Post(WithGpu(NextSeed(), gpu)).status, 201);
    QList<qint64> ids;
    QString after;
    // Five results at two per page take three pages; a fourth round is allowed only so an endless
    // next link ends the loop.
    for (int page = 0; page < 4; ++page) {
      QString path = QString::fromStdString("/api/v1/results?level=LOW&limit=2&gpu=" + gpu).replace(' ', "%20");
      if (!after.isEmpty()) path += "&after=" + after;
      const Reply r = server_.Call("GET", path);
      QCOMPARE(r.status, 200);
      const QJsonObject o = r.object();
      for (const auto& item : o["results"].toArray()) {
        QCOMPARE(item.toObject()["gpu"].toString().toStdString(), gpu);
        ids << item.toObject()["id"].toInteger();
      }
      // A null next marks the last page; otherwise its id is passed as after to fetch the
      // following page.
      if (o["next"].isNull()) break;
      after = QString::number(o["next"].toInteger());
    }
    QCOMPARE(ids.size(), 5);
    // Ids strictly falling across all pages shows newest-first order with no result on two pages.
    for (int i = 1; i < ids.size(); ++i) QVERIFY(ids[i] < ids[i - 1]);
    QCOMPARE(server_.Call("GET", "/api/v1/results?limit=0").status, 400);
    QCOMPARE(server_.Call("GET", "/api/v1/results?level=ultra").status, 400);
  }

  void ranksAmongTheLevelAndTheGpuAndListsOtherSizesApart() {
    const std::string gpu = Gpu("Rank GPU");
    QList<double> scores;
    for (int i = 0; i < 3; ++i) {
      const json r = WithGpu(NextSeed(), gpu);
      scores << r["scoreFps"].get<double>();
      QCOMPARE(server_.Post(r).status, 201);
    }
    std::sort(scores.begin(), scores.end());
    const QString query = QString::fromStdString("/api/v1/rank?level=low&gpu=" + gpu).replace(' ', "%20");
    // The middle of the three scores, written with one decimal, must rank second of three on this
    // GPU.
    const Reply rank = server_.Call("GET", query + "&scoreFps=" + QString::number(scores[1], 'f', 1));
    QVERIFY2(rank.status == 200, rank.body.constData());
    const QJsonObject middle = rank.object();
    QCOMPARE(middle["position"].toInt(), 2);
    QCOMPARE(middle["gpuTotal"].toInt(), 3);
    QVERIFY(middle["rank"].toString().endsWith("2nd of 3 on this GPU"));

    json wide = WithGpu(NextSeed(), gpu);
    // A canvas width of 1000 to 1999 that no other result has puts this one alone among results of
    // its size.
    wide["canvas"]["widthPx"] = 1000 + NextSeed() % 1000;
    const Reply posted = server_.Post(wide);
    QCOMPARE(posted.status, 201);
    QVERIFY2(posted.object()["rank"].toString().contains(
                 QStringLiteral("of 1 Low results at %1x224; 1st of 1").arg(wide["canvas"]["widthPx"].get<int>())),
             posted.body.constData());
  }

  // The program's writer, uploader and acceptance check, and its quick-compare reader.
  void theProgramsSubmitAndQuickCompareWorkAgainstIt() {
    const QUrl upload = server_.Url("/hwbot/upload.php");
    const std::string channel = "Triple";
    // A memory type from DDR10 to DDR89, so the comparison below sees only this run's two uploads.
    const std::string type = "DDR" + std::to_string(10 + NextSeed() % 80);  // a key no other run shares
    // Uploads two packages that differ only in memory clock, each built and sent by the program's
    // own code.
    for (const char* clock : {"2400", "3200"}) {
      lumbrix::test::PackageMemory memory;
      memory.type = type;
      memory.channels = channel;
      memory.clockMhz = clock;
      std::vector<std::uint8_t> pixels;
      const lumbrix::PackageResult package =
          lumbrix::BuildResultPackage(lumbrix::test::SubmitInputs(memory, pixels), dir_.path().toStdString());
      QCOMPARE(package.members, 3);
      const lumbrix::HttpResult reply = lumbrix::HttpPostFile(
          upload, QString::fromStdString(package.file.filename().string()),
          QString::fromStdString(package.file.string()), lumbrix::HttpOptions{});
      QVERIFY2(reply.ok, qPrintable(reply.error));
      // The server accepts a package by answering allok followed by the package's checksum.
      QCOMPARE(lumbrix::Trim(reply.body.toStdString()), "allok" + package.checksum);
    }
    // Asks for a clock between the two uploaded ones.
    lumbrix::QuickCompareInputs in{type, channel, "2666"};
    lumbrix::QuickCompareView view = lumbrix::StartQuickCompare(in);
    const QString address = server_.Url("/qv2/qv_mem_compare.php").toString() + "?key=" + QString::fromStdString(view.key);
    const lumbrix::HttpResult reply = lumbrix::HttpGet(QUrl(address), lumbrix::HttpOptions{});
    QVERIFY2(reply.ok, qPrintable(reply.error));
    lumbrix::FillQuickCompare(view, in, reply.body.toStdString(), address.toStdString());
    QCOMPARE(view.label3, std::string("2400"));
    QCOMPARE(view.label5, std::string("3200"));
    QCOMPARE(view.clock.position, 2667LL);
    QCOMPARE(view.label1, std::string("0.00"));
    QCOMPARE(view.label4, std::string("0.0"));
  }

  void refusesAPackageWithAFolderInAMemberName() {
    std::string jpeg = "\xFF\xD8";
    // The member is padded with fixed bytes to 30000 bytes, so size alone does not decide the
    // outcome.
    for (int i = 0; jpeg.size() < 30000; ++i) jpeg.push_back(static_cast<char>(i * 7919 % 251));
    const std::string archive = lumbrix::test::MakeZip(
        {{"data.offset", lumbrix::test::EncipheredDisplayRecord("1.40")},
         {"../records/043abc.inf", lumbrix::EncipherMember("[BENCH]\r\nVERSION=1.40\r\n", "61907", 1)},
         {"532abc.jpg", lumbrix::EncipherMember(jpeg, "61907", 2)}});
    QFile file(dir_.filePath("folder_Tessmer2.save"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(lumbrix::ScramblePackage(archive, 61907)));
    file.close();
    const lumbrix::HttpResult reply =
        lumbrix::HttpPostFile(server_.Url("/hwbot/upload.php"), "folder_Tessmer2.save", file.fileName(), {});
    // An error status is a failed request to the program; the reason is in the body.
    QVERIFY(!reply.ok);
    // A GET on the upload address is refused with 405 and never answers allok.
    const Reply raw = server_.Call("GET", "/hwbot/upload.php");
    QCOMPARE(raw.status, 405);
    QVERIFY(!raw.body.startsWith("allok"));
  }

  void removeCommandRemovesAStoredResult() {
    const Reply posted = server_.Post(WithGpu(NextSeed(), Gpu("Removed GPU")));
    QCOMPARE(posted.status, 201);
    const QString id = QString::number(posted.object()["id"].toInteger());
    QProcess remove;
    // The remove command runs as a separate process on the same database while the server is
    // running.
    remove.start(LUMBRIX_SERVER_EXE, {"remove", id, "--database", database_});
    QVERIFY(remove.waitForFinished(30000));
    QCOMPARE(remove.exitCode(), 0);
    QCOMPARE(server_.Call("GET", "/api/v1/results/" + id).status, 404);
  }

  // A second server on the same database answers repeated reads from its
  // cache; a result stored through the first one, or removed by the remove
  // command, shows in its very next answers.
  void cachedReadsFollowChangesMadeElsewhere() {
    // A second server on the same database, so reads go through its cache while writes go through
    // the first server or the remove command.
    Server other;
    QVERIFY(other.Start(database_, {"--writes-per-minute", "0"}));
    const std::string gpu = Gpu("Cached GPU");
    const QString g = QString::fromStdString(gpu).replace(' ', "%20");
    const QList<QPair<QByteArray, QByteArray>> gzip = {{"Accept-Encoding", "gzip"}};
    // Two API reads and the front page, once plain and once gzip-compressed, all filtered to this
    // case's GPU.
    const QList<QPair<QString, QList<QPair<QByteArray, QByteArray>>>> reads = {
        {"/api/v1/results?level=low&limit=5&gpu=" + g, {}},
        {"/api/v1/rank?level=low&scoreFps=1&gpu=" + g, {}},
        {"/?gpu=" + g, {}},
        {"/?gpu=" + g, gzip}};
    auto read = [&] {
      QList<QByteArray> bodies;
      for (const auto& [path, headers] : reads) {
        const Reply r = other.Call("GET", path, {}, headers);
        // A failed read is kept as its status number, so comparisons still show a change.
        bodies << (r.status == 200 ? r.body : QByteArray::number(r.status));
      }
      return bodies;
    };
    const QList<QByteArray> before = read();
    QCOMPARE(read(), before);  // the same answers again, now from the cache

    const Reply posted = server_.Post(WithGpu(NextSeed(), gpu));
    QCOMPARE(posted.status, 201);
    const QString id = QString::number(posted.object()["id"].toInteger());
    const QList<QByteArray> stored = read();
    QVERIFY2(stored[0].contains("\"id\":" + id.toLatin1()), stored[0].constData());
    QCOMPARE(QJsonDocument::fromJson(stored[1]).object()["gpuTotal"].toInt(), 1);
    QVERIFY2(stored[2].contains("href=\"/r/" + id.toLatin1() + "\""), stored[2].constData());
    // The compressed page changed too, so the gzip answer is not served from a stale cache.
    QVERIFY(stored[3] != before[3]);

    QProcess remove;
    remove.start(LUMBRIX_SERVER_EXE, {"remove", id, "--database", database_});
    QVERIFY(remove.waitForFinished(30000));
    QCOMPARE(remove.exitCode(), 0);
    // After the remove every answer matches the first one again, so the removal reached the cache
    // as well.
    QCOMPARE(read(), before);
    QCOMPARE(other.Stop(), 0);
  }

  // A server given a token file accepts a post only with the exact bearer token; the token is read
  // from a file ending in a newline, and the header without it is accepted.
  void labModeTakesSubmissionsWithTheTokenOnlyAndWritesAreRateLimited() {
    QFile token(dir_.filePath("token"));
    QVERIFY(token.open(QIODevice::WriteOnly));
    token.write("s3cret-lab-token\n");
    token.close();
    Server lab;
    // Three writes a minute on the same database.
    QVERIFY(lab.Start(database_, {"--token-file", token.fileName(), "--writes-per-minute", "3"}));
    const json record = WithGpu(NextSeed(), Gpu("Lab GPU"));
    QCOMPARE(lab.Post(record).status, 401);
    QCOMPARE(lab.Post(record, {{"Authorization", "Bearer wrong"}}).status, 401);
    QCOMPARE(lab.Post(record, {{"Authorization", "Bearer s3cret-lab-token"}}).status, 201);
    // The same record again gets 429, not 409: the limit answers before any duplicate check.
    const Reply limited = lab.Post(record, {{"Authorization", "Bearer s3cret-lab-token"}});
    QCOMPARE(limited.status, 429);
    QVERIFY(limited.header("Retry-After").toInt() >= 1);
    QCOMPARE(lab.Call("GET", "/healthz").status, 200);  // reads stay open
    QCOMPARE(lab.Stop(), 0);
    // The token never appears in the server's log.
    QVERIFY(!lab.Log().contains("s3cret"));
  }
};

// Runs the slots with a non-GUI Qt application, which QProcess and the local event loops in Call
// need.
QTEST_GUILESS_MAIN(ServerApiTest)
#include "server_api_test.moc"
