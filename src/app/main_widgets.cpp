// TMain's controls: where each one sits, its font, colour and name, and the menu.
#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/bench_panel.h"
#include "app/help_links.h"
#include "bench/level_run.h"
#include "results/result_history.h"
#include "results/result_keeper.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

namespace {

// Tahoma is a Windows font; on Linux the next family that exists stands in.
// The condensed DejaVu keeps the timing lines within the narrow window.
QFont PixelFont(const QStringList& families, int pixels, bool bold) {
  // Sizes are set in pixels, not points, so text keeps fitting the fixed pixel geometry at any
  // screen density; the families are tried in list order.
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
  // Falls back the same way, first to Liberation Sans, then to DejaVu Sans.
  return PixelFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, pixels,
                   bold);
}

void SetColour(QWidget* w, const QColor& colour) {
  // Only WindowText changes, the role labels draw with; the other roles keep the widget's palette.
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

// The colour of the summary band's captions and values.
const QColor kNavy(0, 0, 128);

QLabel* MakeLabel(QWidget* parent, const char* name, std::string_view text, const QFont& font) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Plain text, so a value such as a driver name containing "<" is shown as it is and not read as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setText(ToQString(text));
  return label;
}

// A right-aligned caption keeps its right edge; a text wider than its design
// width grows to the left, as an auto-sized right-aligned label does.
void PlaceCaption(QLabel* label, int x, int y, int width) {
  // Example: caption x 23, design width 33, hint 40 gives w 40 and a left edge of 23 + 33 - 40 =
  // 16, so the right edge stays at 56.
  const int w = std::max(width, label->sizeHint().width());
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(x + width - w, y, w, 14);
}

// A value label: from its place to well past the window's right edge.
void PlaceValue(QLabel* label, int x, int y) { label->setGeometry(x, y, 760 - x, 14); }

QAction* MakeAction(QWidget* owner, QMenu* menu, const char* name, std::string_view caption) {
  // The window owns the action and the menu only lists it, so the order of calls gives the order
  // of entries.
  auto* action = new QAction(ToQString(caption), owner);
  action->setObjectName(QString::fromLatin1(name));
  menu->addAction(action);
  return action;
}

QAction* MakeSeparator(QMenu* menu, const char* name) {
  // The separator's action is named too, so it can be found or hidden like any entry.
  QAction* action = menu->addSeparator();
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

TMain::TMain(std::filesystem::path settingsFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      settingsFolder_(std::move(settingsFolder)),
      benchClock_(&LevelTickClock()) {
  setObjectName(QStringLiteral("TMain"));
  setWindowTitle(ToQString(kAppTitle));
  // Button face behind everything, as the form's colour.
  QPalette p = palette();
  // The form's background takes the button colour of the current palette.
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);

  // The menu comes first and the fixed size last, after every band and the status bar exist.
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

void TMain::BuildMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1);

  // Each top menu and its menu-bar action share one object name.
  auto topMenu = [this](const char* name, const char* caption) {
    QMenu* menu = MainMenu1->addMenu(QString::fromLatin1(caption));
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    // Separators show where they stand, the one closing "File" too.
    menu->setSeparatorsCollapsible(false);
    return menu;
  };

  // Entries appear in call order: Reset, a separator, Load, a separator, the two result entries,
  // Exit and the closing separator N2.
  File1 = topMenu("File1", "&File");
  Reset1 = MakeAction(this, File1, "Reset1", "&Reset");
  N3 = MakeSeparator(File1, "N3");
  Load1 = MakeAction(this, File1, "Load1", "Load");
  N5 = MakeSeparator(File1, "N5");
  ResultDetails1 = MakeAction(this, File1, "ResultDetails1", "Result &details\x85");
  ResultDetails1->setEnabled(false);  // until a level has finished
  ShareResult1 = MakeAction(this, File1, "ShareResult1", "S&hare result\x85");
  // Stays off like Result details until StoreLevelResult enables both.
  ShareResult1->setEnabled(false);
  Exit1 = MakeAction(this, File1, "Exit1", "E&xit");
  N2 = MakeSeparator(File1, "N2");

  Options1 = topMenu("Options1", "&Options");
  PriorityLOW1 = MakeAction(this, Options1, "PriorityLOW1", "Priority &LOW");
  PriorityNORMAL1 = MakeAction(this, Options1, "PriorityNORMAL1", "Priority &NORMAL");
  PriorityHIGH1 = MakeAction(this, Options1, "PriorityHIGH1", "Priority &HIGH");
  // A QActionGroup is exclusive by default, so checking one priority unchecks the other two;
  // NORMAL starts checked, as in the design values of MainSettings.
  auto* group = new QActionGroup(this);
  for (QAction* a : {PriorityLOW1, PriorityNORMAL1, PriorityHIGH1}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  PriorityNORMAL1->setChecked(true);

  // Submit1 is an action on the menu bar itself, not a menu; it is hidden below with the other
  // online entries.
  Submit1 = MainMenu1->addAction(QStringLiteral("Submit"));
  Submit1->setObjectName(QStringLiteral("Submit1"));

  Screenshot1 = topMenu("Screenshot1", "&Screenshot");
  ScreentoClipboard1 = MakeAction(this, Screenshot1, "ScreentoClipboard1", "... save to &Clipboard");
  File2 = MakeAction(this, Screenshot1, "File2", "... save to &File");
  SubmitONLINEandgetlink1 = MakeAction(this, Screenshot1, "SubmitONLINEandgetlink1", "... submit ONLINE (and get link)");

  Comparison1 = topMenu("Comparison1", "&Comparisons");
  Compareonlineresults1 = MakeAction(this, Comparison1, "Compareonlineresults1", "... with online \"&Graphic\" results");
  latency = MakeAction(this, Comparison1, "latency", "... with online \"Latency\" results");
  N6 = MakeSeparator(Comparison1, "N6");
  qcompare1 = MakeAction(this, Comparison1, "qcompare1", "Quick compare");

  Help1 = topMenu("Help1", "&Help");
  FAQ1 = MakeAction(this, Help1, "FAQ1", "&FAQ");
  Feedback1 = MakeAction(this, Help1, "Feedback1", "F&eedback");
  Forum1 = MakeAction(this, Help1, "Forum1", "Fo&rum");
  N4 = MakeSeparator(Help1, "N4");
  VisitKorvathswebsite1 = MakeAction(this, Help1, "VisitKorvathswebsite1", "&Visit Korvath\xB2`s website");
  N1 = MakeSeparator(Help1, "N1");
  About1 = MakeAction(this, Help1, "About1", "&About");

  // The usual keys of a desktop program; "&" in a caption only underlines its letter.
  Reset1->setShortcut(QKeySequence::Refresh);
  // Standard keys take whatever each platform binds to that role; a role the platform leaves
  // unbound gives no shortcut.
  Exit1->setShortcut(QKeySequence::Quit);
  ScreentoClipboard1->setShortcut(QKeySequence::Copy);
  File2->setShortcut(QKeySequence::Save);
  FAQ1->setShortcut(QKeySequence::HelpContents);

  // Entries of the online services: present, never shown in this version.
  for (QAction* hidden : {Load1, N5, Submit1, SubmitONLINEandgetlink1, latency, N6, qcompare1}) hidden->setVisible(false);

  // Each entry is wired through triggered, which fires for a click, its shortcut or its
  // accelerator alike.
  connect(Reset1, &QAction::triggered, this, &TMain::Reset1Click);
  connect(Load1, &QAction::triggered, this, &TMain::Load1Click);
  connect(Exit1, &QAction::triggered, this, &TMain::Exit1Click);
  connect(ResultDetails1, &QAction::triggered, this, &TMain::ResultDetails1Click);
  connect(ShareResult1, &QAction::triggered, this, &TMain::ShareResult1Click);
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
  // Every child of this band is placed by absolute geometry inside the given widget.
  Panel4 = parent;
  const QFont bold = TahomaFont(11, true);
  const QFont plain = TahomaFont(11, false);

  Bevel1 = new QFrame(Panel4);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(0, 0, 760, 2);

  // The mark spans the band, lets mouse clicks through to the labels below, and stays hidden until
  // ShowSavedMark.
  saved = MakeLabel(Panel4, "saved", " [S]", ArialFont(15, true));
  saved->setGeometry(0, 0, 760, 31);
  saved->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  saved->setEnabled(false);  // the greyed look
  saved->setAttribute(Qt::WA_TransparentForMouseEvents);
  saved->setVisible(false);

  // Each row pairs a right-aligned caption with a value label that starts at x 57 and first shows
  // its placeholder.
  struct Row {
    QLabel** caption;
    const char* captionName;
    const char* captionText;
    int x, y, width;
    QLabel** value;
    const char* valueName;
    const std::string* placeholder;
  };
  // Rows are 14 px apart (y 3, 17, 31, 45), matching each label's 14 px height.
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
  // The caption's right edge lands at 293 + 51 = 344, so the value starts next to it at 345.
  PlaceCaption(Label8, 293, 3, 51);
  pir = MakeLabel(Panel4, "pir", kSummaryPlaceholder, plain);
  PlaceValue(pir, 345, 3);
  Label6 = MakeLabel(Panel4, "Label6", "BOARD :", bold);
  Label6->setGeometry(463, 39, 60, 14);
  // The BOARD caption and its value exist but stay hidden; RefreshSystemSummary still writes into
  // mboard.
  Label6->setVisible(false);
  mboard = MakeLabel(Panel4, "mboard", kSummaryPlaceholder, plain);
  PlaceValue(mboard, 526, 39);
  mboard->setVisible(false);
  for (QLabel* l : {Label5, cpu, Label7, os, Label3, drv, Label4, memory, Label8, pir, Label6, mboard})
    SetColour(l, kNavy);
  // Raised last so it lies above every label built after it; later siblings otherwise stack on
  // top.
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
  // A limit above the three items lets the list show them all without scrolling.
  GCSets->setMaxVisibleItems(99);
  GCSets->setGeometry(3, 6, 67, 21);

  // Break first, so Start lies over it and Break shows through when Start hides.
  Button6 = new QPushButton(QStringLiteral("Break"), JvPanel1);
  Button6->setObjectName(QStringLiteral("Button6"));
  Button6->setFont(bold);
  Button6->setGeometry(74, 5, 68, 23);
  // Break stays off until a run starts.
  Button6->setEnabled(false);
  Button5 = new QPushButton(QStringLiteral("Start"), JvPanel1);
  Button5->setObjectName(QStringLiteral("Button5"));
  Button5->setFont(bold);
  // Start takes the same geometry as Break, covering it.
  Button5->setGeometry(74, 5, 68, 23);

  Label2 = MakeLabel(JvPanel1, "Label2", kTimingPlaceholder, bold);
  // Two timing lines, 14 px apart, each running from x 145 to the band's right edge.
  Label2->setGeometry(145, 4, 760 - 145, 14);
  Label1 = MakeLabel(JvPanel1, "Label1", kTimingPlaceholder, bold);
  Label1->setGeometry(145, 18, 760 - 145, 14);

  Button1 = new QPushButton(JvPanel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Never shown; RunReset clicks it so a reset takes the same path as a click.
  Button1->setVisible(false);

  connect(Button5, &QPushButton::clicked, this, &TMain::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TMain::Button6Click);
  connect(Button1, &QPushButton::clicked, this, &TMain::Button1Click);
  // The user's choice of another level only; code that sets the item does not reset.
  connect(GCSets, &QComboBox::activated, this, [this](int index) {
    // activated also fires when the current item is picked again; comparing with chosenLevel_ lets
    // GCSetsChange run only on a real change.
    if (index == chosenLevel_) return;
    chosenLevel_ = index;
    GCSetsChange();
  });
}

void TMain::BuildResultArea(QWidget* central) {
  // Heights from top to bottom: 61, 2 and 35 px, then the middle row, then 14 px for the score
  // line and 21 px for the progress strip.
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
  // Panel1 and Panel2 are 3 px margins at each side of the bench frame.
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
  // The layout on Panel5 itself makes det_res fill the bench panel, drawn over it.
  auto* overlay = new QVBoxLayout(Panel5);
  overlay->setContentsMargins(0, 0, 0, 0);
  det_res = new DetailLabel(Panel5);
  det_res->setObjectName(QStringLiteral("det_res"));
  det_res->setFont(ArialFont(13, true));
  overlay->addWidget(det_res);
  middle->addWidget(Panel1);
  middle->addWidget(Panel7, 1);
  middle->addWidget(Panel2);
  // Stretch 1 gives the middle row all height the fixed rows leave.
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
  // The bar reads 0 to 100 as a percentage, with its text hidden.
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  // A grey border, a white background and a chunk shaded from light to dark green, left to right.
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
  // No size grip, since the window has a fixed size.
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setFixedHeight(19);
  StatusBar->setFont(TahomaFont(11, false));
  setStatusBar(StatusBar);
  // The first three panels are fixed at 39, 118 and 110 px; the last starts at 50 px and, with
  // stretch 1, takes the rest. Only the first two are centred.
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
  // The settings file is read while the window is being built; the link shows the site host and
  // opens the website help page for that host.
  const SiteSettings site = ReadSiteSettings(SettingsFile());
  acURLLabel1 = new UrlLabel(site.siteHost, HelpPageUrl(HelpPage::Website, site.siteHost), true, StatusPanels[2]);
  acURLLabel1->setObjectName(QStringLiteral("acURLLabel1"));
  acURLLabel1->setFont(TahomaFont(11, false));
  acURLLabel1->setAlignment(Qt::AlignCenter);
  // The link sits in StatusPanels[2] through a margin-free layout, so it fills that panel.
  auto* holder = new QHBoxLayout(StatusPanels[2]);
  holder->setContentsMargins(0, 0, 0, 0);
  holder->addWidget(acURLLabel1);
}

}  // namespace lumbrix
