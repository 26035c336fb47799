#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "app/bench_panel.h"
#include "app/help_links.h"
#include "app/main_settings.h"
#include "app/result_details.h"
#include "base/text.h"
#include "platform/settings_file.h"
#include "qtsupport/busy_cursor.h"
#include "base/time_text.h"
#include "qtsupport/message_box.h"
#include "platform/os_facts.h"
#include "sysinfo/tfsiv.h"
#include "bench/level_run.h"
#include "qtsupport/qt_text.h"
#include "results/result_history.h"

namespace lumbrix {

namespace {

constexpr int kOuterWidth = 395;
constexpr int kOuterHeight = 440;

// Tahoma is a Windows font; on Linux the next family that exists stands in.
// The condensed DejaVu keeps the timing lines within the narrow window.
QFont PixelFont(const QStringList& families, int pixels, bool bold) {
  QFont f;
  f.setFamilies(families);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

QFont TahomaFont(int pixels, bool bold) {
  return PixelFont({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")},
                   pixels, bold);
}

QFont ArialFont(int pixels, bool bold) {
  return PixelFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, pixels,
                   bold);
}

void SetColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

const QColor kNavy(0, 0, 128);

QLabel* MakeLabel(QWidget* parent, const char* name, std::string_view text, const QFont& font) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setText(ToQString(text));
  return label;
}

// A right-aligned caption keeps its right edge; a text wider than its design
// width grows to the left, as an auto-sized right-aligned label does.
void PlaceCaption(QLabel* label, int x, int y, int width) {
  const int w = std::max(width, label->sizeHint().width());
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(x + width - w, y, w, 14);
}

// A value label: from its place to well past the window's right edge.
void PlaceValue(QLabel* label, int x, int y) { label->setGeometry(x, y, 760 - x, 14); }

QAction* MakeAction(QWidget* owner, QMenu* menu, const char* name, std::string_view caption) {
  auto* action = new QAction(ToQString(caption), owner);
  action->setObjectName(QString::fromLatin1(name));
  menu->addAction(action);
  return action;
}

QAction* MakeSeparator(QMenu* menu, const char* name) {
  QAction* action = menu->addSeparator();
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

// Hourglass, Start, selector and menus off; undone on every way out.
class TMain::BusyState {
public:
  explicit BusyState(TMain& w) : w_(w) {
    w_.Button5->setEnabled(false);
    w_.GCSets->setEnabled(false);
    w_.SetMainMenuEnabled(false);
  }
  ~BusyState() {
    cursor_.End();
    w_.Button5->setEnabled(true);
    w_.GCSets->setEnabled(true);
    w_.SetMainMenuEnabled(true);
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

private:
  TMain& w_;
  BusyCursor cursor_;
};

TMain::TMain(std::filesystem::path settingsFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      settingsFolder_(std::move(settingsFolder)),
      benchClock_(&SystemTickClock()) {
  setObjectName(QStringLiteral("TMain"));
  setWindowTitle(ToQString(kAppTitle));
  // Button face behind everything, as the form's colour.
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);

  BuildMenu();
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("client"));
  // The form's font is also white, a colour no text here shows: labels draw
  // in their own colour or the window-text colour, and push buttons in the
  // style's colour (themed Windows buttons ignore a font colour too).
  central->setFont(TahomaFont(12, true));
  setCentralWidget(central);
  BuildResultArea(central);
  BuildStatusBar();
  setFixedSize(kOuterWidth, kOuterHeight);
}

TMain::~TMain() {
  // A window that never restored the file has nothing of the user's to keep.
  if (formCreated_ && !settingsSaved_) SaveSettings();
  levelRun_.reset();  // before the panel it draws into
}

void TMain::BuildMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1);

  auto topMenu = [this](const char* name, const char* caption) {
    QMenu* menu = MainMenu1->addMenu(QString::fromLatin1(caption));
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    // Separators show where they stand, the one closing "File" too.
    menu->setSeparatorsCollapsible(false);
    return menu;
  };

  File1 = topMenu("File1", "File");
  Reset1 = MakeAction(this, File1, "Reset1", "Reset");
  N3 = MakeSeparator(File1, "N3");
  Load1 = MakeAction(this, File1, "Load1", "Load");
  N5 = MakeSeparator(File1, "N5");
  ResultDetails1 = MakeAction(this, File1, "ResultDetails1", "Result details\x85");
  ResultDetails1->setEnabled(false);  // until a level has finished
  Exit1 = MakeAction(this, File1, "Exit1", "Exit");
  N2 = MakeSeparator(File1, "N2");

  Options1 = topMenu("Options1", "Options");
  PriorityLOW1 = MakeAction(this, Options1, "PriorityLOW1", "Priority LOW");
  PriorityNORMAL1 = MakeAction(this, Options1, "PriorityNORMAL1", "Priority NORMAL");
  PriorityHIGH1 = MakeAction(this, Options1, "PriorityHIGH1", "Priority HIGH");
  auto* group = new QActionGroup(this);
  for (QAction* a : {PriorityLOW1, PriorityNORMAL1, PriorityHIGH1}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  PriorityNORMAL1->setChecked(true);

  Submit1 = MainMenu1->addAction(QStringLiteral("Submit"));
  Submit1->setObjectName(QStringLiteral("Submit1"));

  Screenshot1 = topMenu("Screenshot1", "Screenshot");
  ScreentoClipboard1 = MakeAction(this, Screenshot1, "ScreentoClipboard1", "... save to Clipboard");
  File2 = MakeAction(this, Screenshot1, "File2", "... save to File");
  SubmitONLINEandgetlink1 = MakeAction(this, Screenshot1, "SubmitONLINEandgetlink1", "... submit ONLINE (and get link)");

  Comparison1 = topMenu("Comparison1", "Comparisons");
  Compareonlineresults1 = MakeAction(this, Comparison1, "Compareonlineresults1", "... with online \"Graphic\" results");
  latency = MakeAction(this, Comparison1, "latency", "... with online \"Latency\" results");
  N6 = MakeSeparator(Comparison1, "N6");
  qcompare1 = MakeAction(this, Comparison1, "qcompare1", "Quick compare");

  Help1 = topMenu("Help1", "Help");
  FAQ1 = MakeAction(this, Help1, "FAQ1", "FAQ");
  Feedback1 = MakeAction(this, Help1, "Feedback1", "Feedback");
  Forum1 = MakeAction(this, Help1, "Forum1", "Forum");
  N4 = MakeSeparator(Help1, "N4");
  VisitKorvathswebsite1 = MakeAction(this, Help1, "VisitKorvathswebsite1", "Visit Korvath\xB2`s website");
  N1 = MakeSeparator(Help1, "N1");
  About1 = MakeAction(this, Help1, "About1", "About");

  // Entries of the online services: present, never shown in this version.
  for (QAction* hidden : {Load1, N5, Submit1, SubmitONLINEandgetlink1, latency, N6, qcompare1}) hidden->setVisible(false);

  connect(Reset1, &QAction::triggered, this, &TMain::Reset1Click);
  connect(Load1, &QAction::triggered, this, &TMain::Load1Click);
  connect(Exit1, &QAction::triggered, this, &TMain::Exit1Click);
  connect(ResultDetails1, &QAction::triggered, this, &TMain::ResultDetails1Click);
  connect(PriorityLOW1, &QAction::triggered, this, &TMain::PriorityLOW1Click);
  connect(PriorityNORMAL1, &QAction::triggered, this, &TMain::PriorityNORMAL1Click);
  connect(PriorityHIGH1, &QAction::triggered, this, &TMain::PriorityHIGH1Click);
  connect(Submit1, &QAction::triggered, this, &TMain::Submit1Click);
  connect(ScreentoClipboard1, &QAction::triggered, this, &TMain::ScreentoClipboard1Click);
  connect(File2, &QAction::triggered, this, &TMain::File2Click);
  connect(SubmitONLINEandgetlink1, &QAction::triggered, this, &TMain::SubmitONLINEandgetlink1Click);
  connect(Compareonlineresults1, &QAction::triggered, this, &TMain::Compareonlineresults1Click);
  connect(latency, &QAction::triggered, this, &TMain::latencyClick);
  connect(qcompare1, &QAction::triggered, this, &TMain::qcompare1Click);
  connect(FAQ1, &QAction::triggered, this, &TMain::FAQ1Click);
  connect(Feedback1, &QAction::triggered, this, &TMain::Feedback1Click);
  connect(Forum1, &QAction::triggered, this, &TMain::Forum1Click);
  connect(VisitKorvathswebsite1, &QAction::triggered, this, &TMain::VisitKorvathswebsite1Click);
  connect(About1, &QAction::triggered, this, &TMain::About1Click);
}

void TMain::BuildSummaryBand(QWidget* parent) {
  Panel4 = parent;
  const QFont bold = TahomaFont(11, true);
  const QFont plain = TahomaFont(11, false);

  Bevel1 = new QFrame(Panel4);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(0, 0, 760, 2);

  saved = MakeLabel(Panel4, "saved", " [S]", ArialFont(15, true));
  saved->setGeometry(0, 0, 760, 31);
  saved->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  saved->setEnabled(false);  // the greyed look
  saved->setAttribute(Qt::WA_TransparentForMouseEvents);
  saved->setVisible(false);

  struct Row {
    QLabel** caption;
    const char* captionName;
    const char* captionText;
    int x, y, width;
    QLabel** value;
    const char* valueName;
    const std::string* placeholder;
  };
  const Row rows[] = {
      {&Label5, "Label5", "GPU : ", 23, 3, 33, &cpu, "cpu", &kSummaryPlaceholder},
      {&Label7, "Label7", "OS : ", 23, 17, 33, &os, "os", &kSummaryPlaceholder},
      {&Label3, "Label3", "DRIVER :", -6, 31, 59, &drv, "drv", &kSummaryPlaceholder},
      {&Label4, "Label4", "VRAM :", -6, 45, 59, &memory, "memory", &kMemoryPlaceholder},
  };
  for (const Row& r : rows) {
    *r.caption = MakeLabel(Panel4, r.captionName, r.captionText, bold);
    PlaceCaption(*r.caption, r.x, r.y, r.width);
    *r.value = MakeLabel(Panel4, r.valueName, *r.placeholder, plain);
    PlaceValue(*r.value, 57, r.y);
  }
  Label8 = MakeLabel(Panel4, "Label8", "Priority : ", bold);
  PlaceCaption(Label8, 293, 3, 51);
  pir = MakeLabel(Panel4, "pir", kSummaryPlaceholder, plain);
  PlaceValue(pir, 345, 3);
  Label6 = MakeLabel(Panel4, "Label6", "BOARD :", bold);
  Label6->setGeometry(463, 39, 60, 14);
  Label6->setVisible(false);
  mboard = MakeLabel(Panel4, "mboard", kSummaryPlaceholder, plain);
  PlaceValue(mboard, 526, 39);
  mboard->setVisible(false);
  for (QLabel* l : {Label5, cpu, Label7, os, Label3, drv, Label4, memory, Label8, pir, Label6, mboard})
    SetColour(l, kNavy);
  saved->raise();
}

void TMain::BuildSelectorBand(QWidget* parent) {
  JvPanel1 = parent;
  const QFont bold = TahomaFont(11, true);

  GCSets = new QComboBox(JvPanel1);
  GCSets->setObjectName(QStringLiteral("GCSets"));
  GCSets->setFont(bold);
  for (std::string_view item : kLevelItems) GCSets->addItem(ToQString(item));
  GCSets->setCurrentIndex(0);
  GCSets->setMaxVisibleItems(99);
  GCSets->setGeometry(3, 6, 67, 21);

  // Break first, so Start lies over it and Break shows through when Start hides.
  Button6 = new QPushButton(QStringLiteral("Break"), JvPanel1);
  Button6->setObjectName(QStringLiteral("Button6"));
  Button6->setFont(bold);
  Button6->setGeometry(74, 5, 68, 23);
  Button6->setEnabled(false);
  Button5 = new QPushButton(QStringLiteral("Start"), JvPanel1);
  Button5->setObjectName(QStringLiteral("Button5"));
  Button5->setFont(bold);
  Button5->setGeometry(74, 5, 68, 23);

  Label2 = MakeLabel(JvPanel1, "Label2", kTimingPlaceholder, bold);
  Label2->setGeometry(145, 4, 760 - 145, 14);
  Label1 = MakeLabel(JvPanel1, "Label1", kTimingPlaceholder, bold);
  Label1->setGeometry(145, 18, 760 - 145, 14);

  Button1 = new QPushButton(JvPanel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setVisible(false);

  connect(Button5, &QPushButton::clicked, this, &TMain::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TMain::Button6Click);
  connect(Button1, &QPushButton::clicked, this, &TMain::Button1Click);
  // The user's choice of another level only; code that sets the item does not reset.
  connect(GCSets, &QComboBox::activated, this, [this](int index) {
    if (index == chosenLevel_) return;
    chosenLevel_ = index;
    GCSetsChange();
  });
}

void TMain::BuildResultArea(QWidget* central) {
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* panel4 = new QWidget(central);
  panel4->setObjectName(QStringLiteral("Panel4"));
  panel4->setFixedHeight(61);
  BuildSummaryBand(panel4);
  column->addWidget(panel4);

  Bevel3 = new QFrame(central);
  Bevel3->setObjectName(QStringLiteral("Bevel3"));
  Bevel3->setFrameShape(QFrame::HLine);
  Bevel3->setFrameShadow(QFrame::Sunken);
  Bevel3->setFixedHeight(2);
  column->addWidget(Bevel3);

  auto* jvPanel1 = new QWidget(central);
  jvPanel1->setObjectName(QStringLiteral("JvPanel1"));
  jvPanel1->setFixedHeight(35);
  BuildSelectorBand(jvPanel1);
  column->addWidget(jvPanel1);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  Panel1 = new QWidget(central);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedWidth(3);
  Panel2 = new QWidget(central);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedWidth(3);
  Panel7 = new QFrame(central);
  Panel7->setObjectName(QStringLiteral("Panel7"));
  Panel7->setFrameShape(QFrame::Panel);
  Panel7->setFrameShadow(QFrame::Sunken);
  Panel7->setLineWidth(1);
  auto* inside = new QVBoxLayout(Panel7);
  inside->setContentsMargins(2, 2, 2, 2);  // the border inside the bevel
  inside->setSpacing(0);
  Panel5 = new BenchPanel(Panel7);
  Panel5->setObjectName(QStringLiteral("Panel5"));
  inside->addWidget(Panel5);
  auto* overlay = new QVBoxLayout(Panel5);
  overlay->setContentsMargins(0, 0, 0, 0);
  det_res = new DetailLabel(Panel5);
  det_res->setObjectName(QStringLiteral("det_res"));
  det_res->setFont(ArialFont(13, true));
  overlay->addWidget(det_res);
  middle->addWidget(Panel1);
  middle->addWidget(Panel7, 1);
  middle->addWidget(Panel2);
  column->addLayout(middle, 1);

  result1 = MakeLabel(central, "result1", kNoScoreLine, TahomaFont(11, true));
  result1->setFixedHeight(14);
  result1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  column->addWidget(result1);

  Panel3 = new QWidget(central);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setFixedHeight(21);
  auto* bar = new QVBoxLayout(Panel3);
  bar->setContentsMargins(3, 3, 3, 3);
  ProgressBar1 = new QProgressBar(Panel3);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #a0a0a0; background: white; }"
      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
      " stop:0 rgb(185, 255, 185), stop:1 rgb(0, 151, 0)); }"));
  bar->addWidget(ProgressBar1);
  column->addWidget(Panel3);
}

void TMain::BuildStatusBar() {
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setFixedHeight(19);
  StatusBar->setFont(TahomaFont(11, false));
  setStatusBar(StatusBar);
  const int widths[4] = {39, 118, 110, 50};
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(StatusBar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setTextFormat(Qt::PlainText);
    panel->setMinimumWidth(widths[i]);
    if (i < 3) panel->setFixedWidth(widths[i]);
    if (i < 2) panel->setAlignment(Qt::AlignCenter);
    StatusBar->addWidget(panel, i == 3 ? 1 : 0);
    StatusPanels[i] = panel;
  }
  const SiteSettings site = ReadSiteSettings(SettingsFile());
  acURLLabel1 = new UrlLabel(site.siteHost, HelpPageUrl(HelpPage::Website, site.siteHost), true, StatusPanels[2]);
  acURLLabel1->setObjectName(QStringLiteral("acURLLabel1"));
  acURLLabel1->setFont(TahomaFont(11, false));
  acURLLabel1->setAlignment(Qt::AlignCenter);
  auto* holder = new QHBoxLayout(StatusPanels[2]);
  holder->setContentsMargins(0, 0, 0, 0);
  holder->addWidget(acURLLabel1);
}

SettingsFileChoice TMain::SettingsFiles() const {
  if (settingsFolder_.empty()) return ChooseSettingsFile(CurrentSettingsPlaces());
  const std::filesystem::path file = settingsFolder_ / std::string(kSettingsFileName);
  return {file, file};
}

std::filesystem::path TMain::SettingsFile() const { return SettingsFiles().read; }

std::string TMain::StatusPanelText(int index) const {
  if (index < 0 || index > 3) return {};
  return Text(StatusPanels[index]);
}

std::string TMain::Text(const QLabel* label) { return FromQString(label->text()); }

void TMain::SetText(QLabel* label, std::string_view text) { label->setText(ToQString(text)); }

int TMain::GetWindowsVersionCode() { return LinuxOsFacts().WindowsVersionCode(); }

int TMain::ScreenPpi() const {
  // Qt works in device-independent pixels; the screen's own density is that
  // times the scale it applies.
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? qRound(s->logicalDotsPerInch() * s->devicePixelRatio()) : 96;
}

void TMain::FormCreate() {
  // 1, 2: the outer size is fixed and there is no maximise, size or restore
  // (the window flags leave those out).
  setFixedSize(kOuterWidth, kOuterHeight);
  // 3: sizes are in device-independent pixels; Qt scales the window and its
  // controls by the screen's density itself.
  // 4
  if (GetWindowsVersionCode() == 8) Bevel1->setVisible(false);
  // 5
  // The application title is kAppTitle itself (see main.cpp for why Qt's
  // display name stays unset).
  setWindowTitle(ToQString(kAppTitle));
  // 6, 7
  RestoreSettings();
  formCreated_ = true;
  ApplyCheckedPriority();
  // 8
  SetText(StatusPanels[0], kVersionText);
  SetText(StatusPanels[1], FormatDateTime(LocalNow(), SystemDateTimeSeparators()));
  SetText(StatusPanels[3], kStatusFixedText);
  // 9: Qt widgets paint double-buffered anyway.
  // 10
  if (!FSIV) {
    FSIV = std::make_unique<TFSIV>();
    FSIV->SetBusyHost(this);
  }
  // 11
  PlaceWindow();
  show();
  FitOuterSize();
  // 12
  Button1Click();
}

void TMain::SetMainMenuEnabled(bool enabled) {
  for (QAction* top : {File1->menuAction(), Options1->menuAction(), Submit1, Screenshot1->menuAction(),
                       Comparison1->menuAction(), Help1->menuAction()})
    top->setEnabled(enabled);
}

std::optional<PriorityChoice> TMain::CheckedPriority() const {
  // Tested in the order LOW, NORMAL, HIGH; the last match wins. A settings
  // file can leave none checked.
  std::optional<PriorityChoice> choice;
  if (PriorityLOW1->isChecked()) choice = PriorityChoice::Low;
  if (PriorityNORMAL1->isChecked()) choice = PriorityChoice::Normal;
  if (PriorityHIGH1->isChecked()) choice = PriorityChoice::High;
  return choice;
}

void TMain::SetCheckedPriority(PriorityChoice choice) {
  QAction* item = choice == PriorityChoice::Low ? PriorityLOW1 : choice == PriorityChoice::High ? PriorityHIGH1 : PriorityNORMAL1;
  item->setChecked(true);
}

void TMain::ApplyCheckedPriority() {
  if (const auto checked = CheckedPriority()) ApplyPriority(*checked);
}

void TMain::ApplyPriority(PriorityChoice choice) {
  const PriorityOutcome outcome = SetProcessPriority(choice);
  if (outcome.applied) return;
  // The menu and the label show what is really in effect, never a wish.
  SetCheckedPriority(ChoiceNearest(outcome.niceInEffect));
  ShowCentredMessage(this, PriorityRefusedText(choice, outcome.niceInEffect, LowestUnprivilegedNice()),
                     QMessageBox::Warning, QMessageBox::Ok);
}

void TMain::ChoosePriority(PriorityChoice choice) {
  SetCheckedPriority(choice);
  ApplyPriority(choice);
  Button1Click();
}

void TMain::PriorityLOW1Click() { ChoosePriority(PriorityChoice::Low); }
void TMain::PriorityNORMAL1Click() { ChoosePriority(PriorityChoice::Normal); }
void TMain::PriorityHIGH1Click() { ChoosePriority(PriorityChoice::High); }

void TMain::Reset1Click() { Button1Click(); }

void TMain::Exit1Click() {
  // Posted, so the window closes through the normal path once this handler is done.
  QTimer::singleShot(0, this, &QWidget::close);
}

void TMain::Button1Click() {
  {
    BusyState busy(*this);  // 1
    // 2
    SiteSubmitted = false;
    HwbotLink.clear();
    saved->setVisible(false);
    ProgressBar1->setValue(0);
    // 3
    SetText(Label1, "");
    SetText(Label2, "");
    det_res->SetText("");
    // The details belong to the result on screen.
    lastResult_.reset();
    ResultDetails1->setEnabled(false);
    if (details_) details_->hide();
    // 4
    SetText(os, kSummaryPlaceholder);
    SetText(mboard, kSummaryPlaceholder);
    SetText(cpu, kSummaryPlaceholder);
    SetText(memory, kMemoryPlaceholder);
    SetText(drv, kSummaryPlaceholder);
    // 5
    SetText(StatusPanels[1], FormatDateTime(LocalNow(), SystemDateTimeSeparators()));
    // 6
    SetText(result1, kNoScoreLine);
    // 7
    SetText(Label1, kTimingPlaceholder);
    SetText(Label2, kTimingPlaceholder);
    // 8: wipes the last picture of the benchmark
    Panel5->ClearPicture();
    Panel5->repaint();
    // 9
    if (const auto checked = CheckedPriority()) SetText(pir, PriorityText(*checked));
    // 10: the placeholders are seen while the summary is collected
    repaint();
    // 11
    RefreshSystemSummary();
  }  // 12
  // 13
  Panel4->repaint();
}

void TMain::RestoreSettings() {
  MainSettings s;
  if (auto ini = IniProfile::Load(SettingsFile())) s = ReadMainSettings(*ini, ScreenPpi());
  const std::pair<QAction*, bool> items[] = {
      {PriorityLOW1, s.priorityLow}, {PriorityNORMAL1, s.priorityNormal}, {PriorityHIGH1, s.priorityHigh}};
  // Unchecked first, so the exclusive group does not undo the checked one.
  for (auto [item, on] : items)
    if (!on) item->setChecked(false);
  for (auto [item, on] : items)
    if (on) item->setChecked(true);
  JvOpenDialog_InitialDir = s.openDialogFolder;
  restoredPosition_.reset();
  if (s.position) restoredPosition_ = QPoint(s.position->left, s.position->top);
}

void TMain::SaveSettings() {
  MainSettingsToWrite v;
  v.priorityLow = PriorityLOW1->isChecked();
  v.priorityNormal = PriorityNORMAL1->isChecked();
  v.priorityHigh = PriorityHIGH1->isChecked();
  v.openDialogFolder = JvOpenDialog_InitialDir;
  const QRect outer = frameGeometry();
  v.normalRect = {outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
  v.screenPpi = ScreenPpi();
  v.placementKnown = ClientPlacesWindows();
  // A folder that cannot be written keeps its old file, or none: no box, one line on stderr.
  const SettingsFileChoice file = SettingsFiles();
  std::string why;
  if (file.write.empty())
    why = "no home folder is known to keep the settings in (HOME is unset or not absolute); they are not saved";
  else if (PrepareSettingsWrite(file))
    SaveMainSettingsFile(file.write, v, &why);
  if (!why.empty()) std::fprintf(stderr, "lumbrix2: %s\n", EscapedForMessage(why).c_str());
  settingsSaved_ = true;
}

bool TMain::ClientPlacesWindows() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TMain::PlaceWindow() {
  // The compositor places the window; the stored position waits for a session that lets us.
  if (!ClientPlacesWindows()) return;
  if (restoredPosition_) {
    move(*restoredPosition_);
    return;
  }
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // The screen's middle, panels and docks included.
  const QRect area = s->geometry();
  move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
}

// 395 x 440 is the outer size. A window manager's frame is known only once the
// window is mapped; without one (bare X server) the frame is empty and the
// window itself is 395 x 440.
void TMain::FitOuterSize() {
  if (fitting_ || !isVisible()) return;
  fitting_ = true;
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize target(kOuterWidth - frame.width(), kOuterHeight - frame.height());
  if (size() != target && target.width() > 0 && target.height() > 0) setFixedSize(target);
  fitting_ = false;
}

bool TMain::event(QEvent* e) {
  const bool handled = QMainWindow::event(e);
  if (e->type() == QEvent::Move || e->type() == QEvent::Show || e->type() == QEvent::Resize) FitOuterSize();
  return handled;
}

void TMain::closeEvent(QCloseEvent* e) {
  // Closed before its settings were read (an early termination): nothing of the user's to write.
  if (formCreated_) SaveSettings();
  e->accept();
  // The program ends: a level's wait returns at once and the run driver
  // finishes its steps. Nothing more is drawn into a window that is going
  // away (frame steps already queued would present into an unexposed window).
  if (running_) {
    if (levelRun_) levelRun_->Break();
    QCoreApplication::exit(0);
  }
}

QWidget* TMain::RenderPanel() { return Panel5; }
void TMain::SetProgressMax(int max) { ProgressBar1->setMaximum(max); }
int TMain::ProgressPosition() const { return ProgressBar1->value(); }
void TMain::SetProgressPosition(int position) { ProgressBar1->setValue(position); }
void TMain::SetDetailText(const std::string& text) { det_res->SetText(text); }
void TMain::ProcessEvents() { QCoreApplication::processEvents(); }

}  // namespace lumbrix
