/*
 * Builds a fixed-layout submit dialog with two targets, a result panel, a progress bar and Submit,
 * Save and Cancel buttons. FormCreate sets which controls are enabled from the main window's flags
 * and captures the window image that goes into the package. bsubmitClick optionally confirms,
 * builds the request, sends the second target's address to the browser, then for the site target
 * builds a package file and either uploads it and judges the reply or copies it to a file the user
 * picks. SaveMode, the Package fields, SubmitReply and SubmitError carry state between these
 * steps, and the main window's submitted flag decides what may still be sent.
 */
#include "online/submit_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "qtsupport/busy_cursor.h"
#include "qtsupport/message_box.h"
#include "online/http_client.h"
#include "online/hwbot_request.h"
#include "online/result_package.h"
#include "online/submit_flow.h"
#include "qtsupport/qt_text.h"
#include "qtsupport/wait_ticks.h"

namespace lumbrix {
namespace {

// The bar runs from 0 to 20; each package or upload step adds one and StepIt stops at 20.
constexpr int kProgressMax = 20;

QLabel* MakeLabel(QWidget* parent, const char* name, const std::string& text, QRect geometry,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new QLabel(parent);
  // Package and report texts show as they stand: never markup, never images.
  label->setTextFormat(Qt::PlainText);
  label->setText(ToQString(text));
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(align);
  return label;
}

void SetText(QLabel* label, const std::string& text) { label->setText(ToQString(text)); }

QFrame* Line(QWidget* parent, QRect geometry) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(geometry);
  return line;
}

// The package's working file goes on every path, also when a step raises.
struct PackageRemover {
  // Holding a reference, the remover deletes whatever PackageFile names when its scope ends; an
  // empty path is skipped, and the error_code keeps a failed removal from throwing out of the
  // destructor.
  std::filesystem::path& path;
  ~PackageRemover() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
  }
};

}  // namespace

void CaptionProgressBar::SetCaption(const std::string& caption) {
  caption_ = caption;
  QString format = ToQString(caption);
  // Every % in the caption is doubled before it becomes the bar's format string; caption_ keeps
  // the caption as given.
  format.replace(QLatin1Char('%'), QStringLiteral("%%"));
  setFormat(format);
}

// At value 20 with maximum 20, the value stays 20.
void CaptionProgressBar::StepIt() { setValue(std::min(maximum(), value() + 1)); }

std::string Tfhwbot::Text(const QLabel* label) { return FromQString(label->text()); }

Tfhwbot::Tfhwbot(OnlineMainWindow& window, const OnlineServices& services, QWidget* parent)
    : QDialog(parent ? parent : window.OwnerWidget()), window_(window), services_(services) {
  setObjectName(QStringLiteral("fhwbot"));
  setWindowTitle(QStringLiteral("Korvath / HWbot Submit"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(257, 257);
  QFont font = this->font();
  font.setPointSize(8);
  setFont(font);
  const std::string site = services_.settings.siteName;
  const std::string hwbot = services_.settings.hwbotName;

  // The two pictures: the targets' names on white panels.
  for (auto [x, w, text] : {std::tuple{3, 118, site}, std::tuple{122, 132, hwbot}}) {
    auto* panel = MakeLabel(this, "", text, QRect(x, 3, w, 37), Qt::AlignCenter);
    panel->setStyleSheet(QStringLiteral("background: white; color: #000080; font: bold 14px Arial;"));
  }

  auto* targets = new QGroupBox(QStringLiteral("Submit to"), this);
  targets->setGeometry(3, 42, 251, 40);
  CheckBox1 = new QCheckBox(ToQString(site), targets);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(10, 16, 110, 18);
  CheckBox2 = new QCheckBox(ToQString(hwbot), targets);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2->setGeometry(130, 16, 110, 18);
  for (QCheckBox* box : {CheckBox1, CheckBox2}) {
    box->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    box->setChecked(true);
  }

  auto* results = new QGroupBox(QStringLiteral("Results"), this);
  results->setGeometry(3, 84, 251, 112);
  const QString valueStyle = QStringLiteral("color: grey; font: bold 10px;");
  struct Row { const char* caption; QLabel** value; const char* name; int x, y; };
  // Each row makes a right-aligned caption plus a value label, and writes the value label into its
  // member through the pointer.
  const Row rows[] = {{"Copy:", &rcopy, "rcopy", 4, 16},
                      {"Read:", &rread, "rread", 124, 16},
                      {"Write:", &rwrite, "rwrite", 4, 30},
                      {"Latency:", &rlat, "rlat", 124, 30}};
  for (const Row& r : rows) {
    MakeLabel(results, "", r.caption, QRect(r.x, r.y, 50, 14), Qt::AlignRight | Qt::AlignVCenter);
    *r.value = MakeLabel(results, r.name, "0", QRect(r.x + 54, r.y, 60, 14));
    (*r.value)->setStyleSheet(valueStyle);
  }
  Line(results, QRect(4, 46, 243, 2));
  Label9 = MakeLabel(results, "Label9", "", QRect(4, 50, 243, 16), Qt::AlignCenter);
  Line(results, QRect(4, 68, 243, 2));
  const QString lineStyle = QStringLiteral("color: blue; font: bold 11px Arial;");
  Label2 = MakeLabel(results, "Label2", "", QRect(4, 72, 243, 16), Qt::AlignCenter);
  Label8 = MakeLabel(results, "Label8", "", QRect(4, 90, 243, 16), Qt::AlignCenter);
  Label2->setStyleSheet(lineStyle);
  Label8->setStyleSheet(lineStyle);
  // hwpoint stays hidden; FormCreate writes the points text into it.
  hwpoint = MakeLabel(results, "hwpoint", "0", QRect(200, 16, 40, 14));
  hwpoint->hide();
  MakeLabel(results, "", "HWbot", QRect(0, 0, 40, 14))->hide();
  MakeLabel(results, "", "Tessmer\xB2 Marks", QRect(0, 0, 80, 14))->hide();

  Progressbar1 = new CaptionProgressBar(this);
  Progressbar1->setObjectName(QStringLiteral("Progressbar1"));
  Progressbar1->setGeometry(3, 199, 251, 20);
  Progressbar1->setRange(0, kProgressMax);
  Progressbar1->setTextVisible(true);
  Progressbar1->setAlignment(Qt::AlignCenter);
  Progressbar1->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid grey; background: white; text-align: center; font: 9px; }"
      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
      "stop:0 rgb(185,255,185), stop:1 rgb(0,151,0)); }"));

  bsubmit = new QPushButton(QStringLiteral("Submit"), this);
  bsubmit->setObjectName(QStringLiteral("bsubmit"));
  bsubmit->setGeometry(3, 225, 80, 27);
  bsave = new QPushButton(QStringLiteral("Save"), this);
  bsave->setObjectName(QStringLiteral("bsave"));
  bsave->setGeometry(88, 225, 80, 27);
  babort = new QPushButton(QStringLiteral("Cancel"), this);
  babort->setObjectName(QStringLiteral("babort"));
  babort->setGeometry(173, 225, 81, 27);
  // With autoDefault off, Enter presses none of the three buttons.
  for (QPushButton* b : {bsubmit, bsave, babort}) b->setAutoDefault(false);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->hide();

  connect(CheckBox1, &QCheckBox::clicked, this, &Tfhwbot::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::clicked, this, &Tfhwbot::CheckBox2Click);
  connect(bsubmit, &QPushButton::clicked, this, [this] { bsubmitClick(bsubmit); });
  connect(bsave, &QPushButton::clicked, this, &Tfhwbot::bsaveClick);
  connect(babort, &QPushButton::clicked, this, &Tfhwbot::babortClick);

  // FormCreate runs last, once every widget it touches exists.
  FormCreate(services_.points);
}

Tfhwbot::~Tfhwbot() = default;

void Tfhwbot::FormCreate(double points) {
  // Once the site has taken this result, its check box is locked and further down both Submit and
  // Save are turned off.
  const bool submitted = window_.SiteSubmittedFlag();
  CheckBox1->setEnabled(!submitted);
  if (window_.SavedMarkVisible()) bsave->setEnabled(false);
  Label2->setEnabled(CheckBox1->isChecked());
  Label8->setEnabled(CheckBox1->isChecked());
  Label9->setEnabled(CheckBox2->isChecked());
  bsubmit->setEnabled(CheckBox1->isChecked() || CheckBox2->isChecked());

  // The owner is repainted and 45 ticks pass before the capture, so the picture is taken after the
  // repaint.
  if (QWidget* owner = window_.OwnerWidget()) owner->repaint();
  WaitTicks(45);
  ScreenBitmap = window_.CaptureOnlineWindow();

  Progressbar1->setValue(0);
  Progressbar1->SetCaption("");
  if (submitted) {
    bsubmit->setEnabled(false);
    bsave->setEnabled(false);
  }
  SubmitError.clear();

  const MainWindowTexts texts = window_.OnlineTexts();
  std::string line2 = ReplaceAll(texts.result1, "Reached", services_.settings.siteName);
  line2 = ReplaceAll(line2, "score: ", "score:  ");
  line2 = ReplaceAll(line2, " ns", "  ns");
  // Label8 is created empty, so on the constructor's call line8 stays empty.
  std::string line8 = ReplaceAll(Text(Label8), "score: ", "score:  ");
  line8 = ReplaceAll(line8, " GB", "  GB");
  SetText(Label2, line2);
  SetText(Label8, line8);

  for (QLabel* l : {rcopy, rread, rwrite, rlat, hwpoint}) SetText(l, "0");

  const std::string pointsText = SubmitPointsText(points);
  SetText(hwpoint, pointsText);
  // Points that trim to "0.0" disable Submit and Save, and the points line then shows " (none) "
  // in place of " 0.0 ".
  if (Trim(pointsText) == "0.0") {
    bsubmit->setEnabled(false);
    bsave->setEnabled(false);
  }
  SetText(Label9, ReplaceAll(services_.settings.hwbotName + "  " + pointsText + "  Tessmer\xB2 Marks", " 0.0 ",
                             " (none) "));
}

void Tfhwbot::UpdateSubmitEnabled() {
  const bool site = CheckBox1->isChecked();
  const bool hwbot = CheckBox2->isChecked();
  bool enabled = site || hwbot;
  // With the site already submitted, site alone checked and the second target unchecked, nothing
  // is left to send, so Submit stays off; any zero score turns it off too.
  if (window_.SiteSubmittedFlag() && site && !hwbot) enabled = false;
  if (Trim(PointsText()) == "0.0") enabled = false;
  bsubmit->setEnabled(enabled);
}

void Tfhwbot::CheckBox1Click() {
  Label2->setEnabled(CheckBox1->isChecked());
  Label8->setEnabled(CheckBox1->isChecked());
  UpdateSubmitEnabled();
}

void Tfhwbot::CheckBox2Click() {
  Label9->setEnabled(CheckBox2->isChecked());
  UpdateSubmitEnabled();
}

void Tfhwbot::Step() { Progressbar1->StepIt(); }

void Tfhwbot::bsubmitClick(QObject* sender) {
  // Only a click from Submit asks for confirmation; Save comes through here without it.
  if (sender == bsubmit) {
    const std::string caption = Trim(window_.OnlineTexts().caption);
    const std::string text = " Welcome to \" " + caption + " \" on-line submit.\r\n"
                             " To submit your score to our server(s), please click [OK] button.\r\n"
                             "\r\n"
                             "  * Please note that by clicking [OK] button,\r\n"
                             "     information about your current System/OS-type and\r\n"
                             "     current CPU/motherboard/memory-configuration will\r\n"
                             "     be stored on Korvath and/or HWbot server(s).";
    if (ShowCentredMessage(this, text, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel) !=
        QMessageBox::Ok)
      return;
  }
  // Every caller except Save clears SaveMode; bsaveClick sets it before calling.
  if (sender != bsave) SaveMode = false;

  try {
    const LookupTexts lookups = window_.OnlineLookups();
    std::string request =
        BuildHwbotRequest(PointsText(), window_.OnlineTexts().statusPanel0, lookups, services_.settings);
    // The request is built before this check, so a zero score returns after building it and before
    // anything is sent or saved.
    if (NormaliseText(PointsText()) == "0.0") return;

    if (CheckBox2->isChecked() && !SaveMode) {
      const MainWindowTexts texts = window_.OnlineTexts();
      if (window_.SavedMarkVisible() && !texts.hwbotLink.empty()) request = texts.hwbotLink;
      // A loaded package's request comes from a file: only a HWBOT submission
      // address may reach the browser.
      auto failed = [owner = QPointer<QWidget>(this)] {
        ShowCentredMessage(owner, "\r Could not open HWbot website!, cannot submit ", QMessageBox::Information,
                           QMessageBox::Ok);
      };
      if (IsHwbotSubmissionUrl(request, services_.settings)) services_.openUrl.Open(request, failed);
      else failed();
    }
    // In save mode the request is kept as the main window's link text, and a later submit of the
    // saved result uses it instead of a new one; a submit clears it.
    window_.SetHwbotLinkText(SaveMode ? request : std::string());

    if (CheckBox1->isChecked() && !window_.SiteSubmittedFlag()) {
      // The wait cursor ends with this scope, also when a step throws.
      BusyCursor busy(Qt::WaitCursor);
      bsubmit->setEnabled(false);
      babort->setEnabled(false);

      ResultTexts figures;
      figures.points = PointsText();
      figures.read = Text(rread);
      figures.write = Text(rwrite);
      figures.copy = Text(rcopy);
      figures.latency = Text(rlat);
      const QImage rgb = ScreenBitmap.convertToFormat(QImage::Format_RGB888);
      // A null capture passes a null pixel pointer with width and height 0.
      const SubmitPicture picture{rgb.isNull() ? nullptr : rgb.constBits(), rgb.width(), rgb.height(),
                                  static_cast<int>(rgb.bytesPerLine())};
      PackageResult package =
          BuildResultPackage(SubmitPackageInputs(figures, window_.OnlineTexts(), lookups, request, picture,
                                                 services_.settings, services_.now, [this] { Step(); }));
      PackageMembers = package.members;
      PackageChecksum = package.checksum;
      PackageFile = package.file;
      // The remover deletes the working file even when a later step throws; the explicit removals
      // below cover the paths that return normally.
      PackageRemover remover{PackageFile};

      if (!SaveMode) {
        try {
          UploadPackage();
        } catch (...) {
          // Any exception from the upload becomes SubmitError, so EvaluateReply still judges a
          // failed upload.
          SubmitError = "Unknown error";
        }
      }
      Step();
      // Saving copies the package before it is removed just below.
      if (SaveMode) SaveStep();
      std::error_code ec;
      std::filesystem::remove(PackageFile, ec);
      if (!SaveMode) EvaluateReply();
    }
  } catch (...) {
    // Quietly; the busy cursor has already ended with its scope.
    babort->setEnabled(true);
  }

  // After a save: caption cleared, Save off, the bar shown full for 450 ticks and then reset to 0.
  if (SaveMode) {
    Progressbar1->SetCaption("");
    bsave->setEnabled(false);
    babort->setEnabled(true);
    bsubmit->setEnabled(true);
    Progressbar1->setValue(kProgressMax);
    WaitTicks(450);
    Progressbar1->setValue(0);
    SubmitError.clear();
  }
}

void Tfhwbot::UploadPackage() {
  SubmitError.clear();
  SubmitReply.clear();
  // The package goes as a file upload to /hwbot/upload.php on the site host, over plain HTTP.
  const QUrl url(QStringLiteral("http://") + ToQString(services_.settings.siteHost) +
                 QStringLiteral("/hwbot/upload.php"));
  HttpOptions options;
  options.timeoutMs = services_.settings.uploadTimeoutMs;
  options.replyLimit = static_cast<qsizetype>(services_.settings.replyLimit);
  options.onProgress = [this] { Step(); };
  HttpResult reply = HttpPostFile(url, QFile::decodeName(PackageFile.filename().c_str()),
                                  QFile::decodeName(PackageFile.c_str()), options);
  if (reply.ok) {
    // On success the trimmed body becomes SubmitReply for EvaluateReply and is added to the hidden
    // log.
    SubmitReply = Trim(std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size())));
    Memo1->appendPlainText(ToQString(SubmitReply));
  } else {
    // Line breaks become spaces and periods are removed, so "Host not found.\r\n" becomes "Host
    // not found".
    SubmitError = Trim(ReplaceAll(ReplaceAll(FromQString(reply.error), "\r\n", " "), ".", ""));
  }
  std::error_code ec;
  std::filesystem::remove(PackageFile, ec);
  // The error line is appended even when it is empty, after a successful upload.
  Memo1->appendPlainText(ToQString(SubmitError));
}

void Tfhwbot::EvaluateReply() {
  // The verdict is built from the reply or the error, the package's checksum and members, the site
  // name and the current time.
  const SubmitVerdict verdict =
      JudgeSubmitReply({SubmitReply, SubmitError, PackageChecksum, PackageMembers}, services_.settings.siteName, services_.now());
  Progressbar1->SetCaption(verdict.caption);
  if (verdict.success) {
    bsubmit->setEnabled(false);
    bsave->setEnabled(false);
    babort->setEnabled(true);
    babort->setText(QStringLiteral("Close"));
    Progressbar1->setValue(kProgressMax);
    // Success locks the site target for this result; a failure clears the flag and the error so
    // Submit can be tried again.
    window_.SetSiteSubmittedFlag(true);
    CheckBox1->setEnabled(false);
  } else {
    bsubmit->setEnabled(true);
    babort->setEnabled(true);
    Progressbar1->setValue(0);
    window_.SetSiteSubmittedFlag(false);
    SubmitError.clear();
  }
}

void Tfhwbot::SaveStep() {
  SavedFileName.clear();
  QFileDialog dialog(this, QStringLiteral("Save current result"),
                     QFile::decodeName(services_.programFolder.c_str()), QStringLiteral("Savefiles (*.save)"));
  dialog.setObjectName(QStringLiteral("JvSaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(QFile::decodeName(PackageFile.filename().c_str()));
  // Cancelling leaves SavedFileName empty, which bsaveClick reads as nothing saved.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SavedFileName = std::filesystem::path(QFile::encodeName(dialog.selectedFiles().first()).toStdString());
  // An existing file is overwritten; a failed copy throws, and bsubmitClick catches it.
  std::filesystem::copy_file(PackageFile, SavedFileName, std::filesystem::copy_options::overwrite_existing);
}

void Tfhwbot::bsaveClick() {
  // A zero score neither builds nor saves anything.
  if (NormaliseText(PointsText()) == "0.0") return;
  SaveMode = true;
  SavedFileName.clear();
  bsubmitClick(bsave);
  // The dialog hides before the message, so the message is centred on the owner.
  hide();
  // The message and the saved mark appear only when the chosen path has a folder part, so a
  // cancelled save shows neither.
  if (!Trim(SavedFileName.parent_path().string()).empty()) {
    const std::string path = FromQString(QFile::decodeName(SavedFileName.c_str()));
    ShowCentredMessage(window_.OwnerWidget(), "  Current result Saved to:\n\r\n\r  \" " + path + " \"",
                       QMessageBox::Information, QMessageBox::Ok);
    window_.ShowSavedMark();
  }
  close();
}

// Cancel and, after a successful submit, Close both just close the dialog.
void Tfhwbot::babortClick() { close(); }

}  // namespace lumbrix
