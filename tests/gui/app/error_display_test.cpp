// An exception that leaves a menu handler reaches the user in a critical box
// and the program goes on.
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

#include "app/application.h"
#include "app/main_window.h"
#include "support/fake_facts.h"

using namespace lumbrix;

namespace {

// Facts whose bitness query fails. The handler test installs them so that triggering the Reset
// entry ends in an error box.
std::shared_ptr<test::FakeFacts> NoBitnessFacts() {
  auto facts = std::make_shared<test::FakeFacts>();
  facts->product = "Linux ";
  facts->bitnessFails = true;
  return facts;
}

}  // namespace

class ErrorDisplayTest : public QObject {
  Q_OBJECT

private slots:
  // Triggers a menu entry whose handler throws. It checks the box text and icon, and that the
  // window works again afterwards.
  void handlerErrorShowsACriticalBox() {
    QTemporaryDir dir;
    TMain w(dir.path().toStdString());
    w.FormCreate();
    w.FSIV->SetSystemFacts(NoBitnessFacts());

    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // A modal box runs its own event loop. The timer therefore polls every 20 ms for the active
    // modal widget and accepts it; without that, the test would hang inside the box.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->text();
        icon = box->icon();
        box->accept();
      }
    });
    poll.start(20);
    // Through the event system, as a click on the menu entry arrives.
    QTimer::singleShot(0, w.Reset1, &QAction::trigger);
    // The handler gets up to 30 seconds to bring up its box.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
    QCOMPARE(shown, QStringLiteral("Bad process handle"));
    QCOMPARE(icon, QMessageBox::Critical);
    // The window is usable again.
    QTRY_VERIFY(w.Button5->isEnabled());
    QVERIFY(w.File1->menuAction()->isEnabled());
    // After the failed handler, the os label shows 36 asterisks.
    QCOMPARE(TMain::Text(w.os), std::string(36, '*'));
  }

  // One row holds a lone 0xB5 byte, which is not valid UTF-8. The other holds a valid UTF-8 path.
  // Both must appear as the same Unicode text.
  void messageTextsOfEitherEncoding_data() {
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QString>("shown");
    QTest::newRow("system text") << QByteArray("'3,2\xB5' is not a valid integer value")
                                 << QString::fromUtf8("'3,2\u00B5' is not a valid integer value");
    QTest::newRow("path") << QByteArray("cannot write /tmp/r\xC3\xA9sultat") << QString::fromUtf8("cannot write /tmp/r\u00E9sultat");
  }
  void messageTextsOfEitherEncoding() {
    QFETCH(QByteArray, what);
    QFETCH(QString, shown);
    QString seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen = box->text();
        box->accept();
      }
    });
    poll.start(20);
    // The exception leaves a queued call on the event loop, as one leaving a handler would. Its
    // bytes must still reach the box as readable text.
    QTimer::singleShot(0, [what] { throw std::runtime_error(what.toStdString()); });
    QTRY_VERIFY(!seen.isEmpty());
    QCOMPARE(seen, shown);
  }
};

// The tests run under the program's own Application, whose handling of exceptions thrown from
// events they check.
int main(int argc, char** argv) {
  Application app(argc, argv);
  ErrorDisplayTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "error_display_test.moc"
