// "Share result…" in the main window against a real lumbrix2-server on
// 127.0.0.1: a level paced by a fake tick clock, its record posted without
// blocking the window, the rank and the link shown, the share noted in the
// history; a second share answers the stored id; a server that went away and
// a missing server address are said in the dialog.
#include <QAction>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "app/main_window.h"
#include "online/share_dialog.h"
#include "results/result_history.h"
#include "results/result_json.h"
#include "support/level_pacer.h"

using namespace lumbrix;

namespace {

// A server of the test's own on a free port with a fresh SQLite file.
class ResultsServer {
public:
  bool Start(const QString& database) {
    process_.setProgram(QStringLiteral(LUMBRIX_SERVER_EXE));
    process_.setArguments({"--listen", "127.0.0.1:0", "--database", database});
    process_.start();
    if (!process_.waitForStarted(10000)) return false;
    static const QRegularExpression serving(QStringLiteral("serving (http://127\\.0\\.0\\.1:\\d+)/"));
    QByteArray log;
    for (int i = 0; i < 600 && base_.isEmpty() && process_.state() == QProcess::Running; ++i) {
      process_.waitForReadyRead(100);
      log += process_.readAllStandardError();
      if (const auto m = serving.match(QString::fromUtf8(log)); m.hasMatch()) base_ = m.captured(1);
    }
    if (base_.isEmpty()) qWarning() << log;
    return !base_.isEmpty();
  }
  void Stop() {
    if (process_.state() != QProcess::Running) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(30000)) process_.kill();
  }
  ~ResultsServer() {
    Stop();
    process_.waitForFinished();
  }
  const QString& Base() const { return base_; }

private:
  QProcess process_;
  QString base_;
};

QJsonObject GetJson(const QString& url) {
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(20000);
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  reply->deleteLater();
  return QJsonDocument::fromJson(reply->readAll()).object();
}

}  // namespace

class ShareResultTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::filesystem::path Folder() const { return dir_.path().toStdString(); }
  void SetServer(const QString& base) {
    std::ofstream(Folder() / std::string(kSettingsFileName)) << "[Online]\r\nResultsServer=" << base.toStdString()
                                                             << "\r\n";
  }

private slots:
  void shareFromTheWindow() {
    ResultsServer server;
    QVERIFY(server.Start(dir_.filePath(QStringLiteral("server.sqlite"))));
    SetServer(server.Base());
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    // A level that fails at its first run: a result like any other, in seconds.
    Pacer pacer(clock, true);
    const std::filesystem::path history = Folder() / "data" / "results.sqlite";
    w.SetHistoryFile(history);
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    std::vector<std::string> opened;
    w.SetShareOpener(UrlOpener([&](const std::string& url) {
      opened.push_back(url);
      return true;
    }));
    w.FormCreate();
    // Below "Result details…", disabled until a level has finished.
    QList<QAction*> shown;
    for (QAction* a : w.File1->actions())
      if (a->isVisible()) shown << a;
    QCOMPARE(shown.indexOf(w.ShareResult1), shown.indexOf(w.ResultDetails1) + 1);
    QCOMPARE(w.ShareResult1->text().remove(QLatin1Char('&')), QStringLiteral("Share result\u2026"));
    QVERIFY(!w.ShareResult1->isEnabled());

    w.Button5->click();
    QVERIFY(w.LastResult() && w.LastResult()->historyId);
    QVERIFY(w.ShareResult1->isEnabled());
    const std::int64_t historyId = *w.LastResult()->historyId;
    const QByteArray sent = QJsonDocument(RecordToJson(*w.LastResult())).toJson(QJsonDocument::Indented);

    w.ShareResult1->trigger();
    ShareDialog* d = w.ShareResult();
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // Exactly what goes, and where.
    QCOMPARE(d->findChild<QPlainTextEdit*>(QStringLiteral("record"))->toPlainText(), QString::fromUtf8(sent));
    QVERIFY(d->findChild<QLabel*>(QStringLiteral("server"))->text().contains(server.Base() + "/api/v1/results"));

    d->SendButton()->click();
    // The click returned before any answer: the window's events go on meanwhile.
    QVERIFY(!d->Outcome());
    QVERIFY(!d->SendButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(d->Outcome().has_value(), 60000);
    QVERIFY2(d->Outcome()->Shared(), d->Outcome()->message.c_str());
    const ShareOutcome first = *d->Outcome();
    QCOMPARE(first.verdict, ShareVerdict::Stored);
    QVERIFY2(d->StatusLabel()->text().contains(QStringLiteral("Rank: faster than")), qPrintable(d->StatusLabel()->text()));
    QVERIFY(d->LinkLabel()->isVisible());
    const QString page = server.Base() + QStringLiteral("/r/%1").arg(first.id);
    QCOMPARE(QString::fromStdString(first.pageUrl), page);
    emit d->LinkLabel()->linkActivated(page);
    QCOMPARE(opened, std::vector<std::string>{page.toStdString()});

    // The server keeps the record as sent.
    QCOMPARE(GetJson(QString::fromStdString(first.recordUrl)), QJsonDocument::fromJson(sent).object());
    // The history notes where it went, with the deletion key.
    {
      HistoryError e;
      auto h = ResultHistory::OpenForReading(history, e);
      QVERIFY2(h, e.message.c_str());
      const std::vector<SharedResult> shares = h->Shares(historyId, e);
      QCOMPARE(shares.size(), size_t(1));
      QCOMPARE(shares[0].remoteId, first.id);
      QCOMPARE(QString::fromStdString(shares[0].url), page);
      QCOMPARE(shares[0].deleteKey, first.deleteKey);
      QVERIFY(!first.deleteKey.empty());
    }

    // Shared again: the stored id, and the deletion key of the first share stays.
    w.ShareResult1->trigger();
    QVERIFY(!d->Outcome());
    d->SendButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(d->Outcome().has_value(), 60000);
    QCOMPARE(d->Outcome()->verdict, ShareVerdict::AlreadyStored);
    QCOMPARE(d->Outcome()->id, first.id);
    QVERIFY(d->StatusLabel()->text().contains(QStringLiteral("Shared before as result %1").arg(first.id)));
    {
      HistoryError e;
      auto h = ResultHistory::OpenForReading(history, e);
      QCOMPARE(h->Shares(historyId, e).at(0).deleteKey, first.deleteKey);
    }

    // The server went away: said in the dialog, and Send may be tried again.
    server.Stop();
    w.ShareResult1->trigger();
    d->SendButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(d->Outcome().has_value(), 60000);
    QCOMPARE(d->Outcome()->verdict, ShareVerdict::Unreachable);
    QVERIFY2(d->StatusLabel()->text().contains(QStringLiteral("cannot be reached")), qPrintable(d->StatusLabel()->text()));
    QVERIFY(d->SendButton()->isEnabled());
    QVERIFY(!d->LinkLabel()->isVisible());

    // No server set: the dialog says how to start or set one, and sends nothing.
    SetServer(QString());
    w.ShareResult1->trigger();
    QVERIFY(!d->SendButton()->isEnabled());
    QVERIFY2(d->StatusLabel()->text().contains(QStringLiteral("./run server")), qPrintable(d->StatusLabel()->text()));
    QVERIFY(d->StatusLabel()->text().contains(QStringLiteral("ResultsServer")));
    QCOMPARE(d->findChild<QPlainTextEdit*>(QStringLiteral("record"))->toPlainText(), QString::fromUtf8(sent));

    // A new level takes the entry away until it has finished.
    w.Reset1->trigger();
    QVERIFY(!w.ShareResult1->isEnabled());
  }
};

QTEST_MAIN(ShareResultTest)
#include "share_result_test.moc"
