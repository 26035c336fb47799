/*
 * Shows the quick-compare dialog: three bar widgets and six end labels, filled from one request to
 * the results site. The constructor builds the fixed layout and starts a busy cursor. FormShow
 * then runs Button1Click, which asks the main window for the memory lookups and gets the key and
 * titles from StartQuickCompare. It fetches the site's reply and lets FillQuickCompare turn it
 * into memo lines, bar values and label texts. The busy cursor lives in busy_ from construction
 * until FormShow ends.
 */
#include "online/qcompare_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "base/text.h"
#include "qtsupport/busy_cursor.h"
#include "online/http_client.h"
#include "qtsupport/qt_text.h"
#include "qtsupport/wait_ticks.h"

namespace lumbrix {

CompareBarWidget::CompareBarWidget(QWidget* parent) : QWidget(parent) {}

void CompareBarWidget::SetBar(const CompareBar& bar) {
  bar_ = bar;
  update();
}

void CompareBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(192, 192, 192));
  const long long span = bar_.highest - bar_.lowest;
  // A range of one value shows full, except the all-zero range of a failed request.
  const double share = span > 0 ? static_cast<double>(bar_.position - bar_.lowest) / static_cast<double>(span)
                                : (bar_.highest != 0 || bar_.position != 0 ? 1.0 : 0.0);
  p.fillRect(QRect(0, 0, static_cast<int>(share * width() + 0.5), height()), QColor(94, 94, 255));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(rect(), Qt::AlignCenter, ToQString(bar_.caption));
}

namespace {

QLabel* EndLabel(QWidget* parent, const char* name, const char* text, QRect geometry) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setTextFormat(Qt::PlainText);  // the reply's values, never markup
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: rgb(89,89,89); font: bold 9px Arial;"));
  return label;
}

}  // namespace

Tfqcompare::Tfqcompare(OnlineMainWindow& window, const OnlineServices& services, QWidget* parent)
    : QDialog(parent ? parent : window.OwnerWidget()), window_(window), services_(services) {
  // FormCreate.
  busy_ = std::make_unique<BusyCursor>();
  // The busy cursor made just above stays on through this wait and the whole build, until FormShow
  // releases it.
  WaitTicks(333);
  setObjectName(QStringLiteral("fqcompare"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(325, 144);
  QFont font = this->font();
  font.setPointSize(8);
  setFont(font);

  auto bar = [this](const char* name, int y) {
    auto* b = new CompareBarWidget(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(13, y, 300, 25);
    return b;
  };
  gbyte = bar("gbyte", 6);
  clock = bar("clock", 54);
  lat = bar("lat", 102);
  Label1 = EndLabel(this, "Label1", "0", QRect(-10, 33, 49, 14));
  Label2 = EndLabel(this, "Label2", "000", QRect(285, 33, 55, 14));
  Label3 = EndLabel(this, "Label3", "0", QRect(-14, 81, 57, 14));
  Label5 = EndLabel(this, "Label5", "000", QRect(285, 81, 55, 14));
  Label4 = EndLabel(this, "Label4", "0", QRect(-18, 129, 65, 14));
  Label6 = EndLabel(this, "Label6", "000", QRect(285, 129, 55, 14));
  Label7 = new QLabel(this);
  Label7->setTextFormat(Qt::PlainText);
  Label7->setObjectName(QStringLiteral("Label7"));
  Label7->setGeometry(144, 248, 150, 14);
  QFont bold = Label7->font();
  bold.setBold(true);
  Label7->setFont(bold);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // Memo1 and Button1 stay hidden; a click on Button1 still runs Button1Click.
  Memo1->hide();
  Button1 = new QPushButton(this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->hide();
  connect(Button1, &QPushButton::clicked, this, &Tfqcompare::Button1Click);
}

Tfqcompare::~Tfqcompare() = default;

void Tfqcompare::FormShow() {
  {
    // Whatever happens while filling, the busy cursor of the creation ends here.
    std::unique_ptr<BusyCursor> busy = std::move(busy_);
    // Moving busy_ into this block's local restores the cursor when the block ends, also when
    // Button1Click throws; busy_ is left empty.
    Button1Click();
    WaitTicks(333);
  }
}

void Tfqcompare::Button1Click() {
  Memo1->clear();
  // Repainting here shows the cleared dialog before the blocking request below.
  repaint();
  const LookupTexts lookups = window_.OnlineLookups();
  const QuickCompareInputs inputs{lookups.memoryType, lookups.memoryChannels, lookups.memoryFrequency};
  QuickCompareView view = StartQuickCompare(inputs);
  CompareKey = view.key;
  Label7->setText(ToQString(view.label7));
  setWindowTitle(ToQString(view.caption));

  // The key is appended as it stands, and siteHost may be "host:port".
  const std::string address =
      "http://" + services_.settings.siteHost + kComparePath + "?key=" + CompareKey;
  HttpOptions options;
  options.timeoutMs = services_.settings.compareTimeoutMs;
  options.replyLimit = static_cast<qsizetype>(services_.settings.replyLimit);
  HttpResult reply = HttpGet(QUrl(ToQString(address), QUrl::TolerantMode), options);
  // Cleared first, so RequestError only ever describes this request.
  RequestError.clear();
  std::string body;
  if (reply.ok) {
    body.assign(reply.body.constData(), static_cast<std::size_t>(reply.body.size()));
  } else {
    // Reduces the error to one line: line breaks become spaces, every full stop is dropped, the
    // prefix is added, tabs become spaces and runs of blanks shrink to one. A failed request
    // leaves body empty for FillQuickCompare.
    std::string e = ReplaceAll(ReplaceAll(FromQString(reply.error), "\r\n", " "), ".", "");
    e = Trim(" Error occurred: " + e);
    e = ReplaceAll(ReplaceAll(e, "\t", " "), "\r\n", " ");
    RequestError = Trim(CollapseBlanks(e));
  }
  FillQuickCompare(view, inputs, body, address);
  for (const std::string& line : view.memo) Memo1->appendPlainText(ToQString(line));
  gbyte->SetBar(view.gbyte);
  clock->SetBar(view.clock);
  lat->SetBar(view.lat);
  // Each pair links a label to its text in the view; the pointers stay valid because view lives
  // until this method returns.
  for (auto [label, text] : {std::pair{Label1, &view.label1}, std::pair{Label2, &view.label2},
                             std::pair{Label3, &view.label3}, std::pair{Label4, &view.label4},
                             std::pair{Label5, &view.label5}, std::pair{Label6, &view.label6}})
    label->setText(ToQString(*text));
}

}  // namespace lumbrix
