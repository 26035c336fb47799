#pragma once
// Tfhwbot: the submit dialog. Sends the result package to the results site
// and opens the HWBOT request; its Save button keeps the package as a file.
#include <QDialog>
#include <QImage>
#include <QProgressBar>
#include <filesystem>
#include <string>

#include "online/online_window.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lumbrix {

// A progress bar whose messages are drawn as its caption.
class CaptionProgressBar : public QProgressBar {
public:
  using QProgressBar::QProgressBar;
  void SetCaption(const std::string& caption);
  std::string Caption() const { return caption_; }
  void StepIt();  // one step, stopping at the maximum

private:
  std::string caption_;
};

class Tfhwbot : public QDialog {
  Q_OBJECT
public:
  Tfhwbot(OnlineMainWindow& window, const OnlineServices& services, QWidget* parent = nullptr);
  ~Tfhwbot() override;

  QCheckBox* CheckBox1 = nullptr;  // results site
  QCheckBox* CheckBox2 = nullptr;  // HWBOT
  QLabel* rcopy = nullptr;
  QLabel* rread = nullptr;
  QLabel* rwrite = nullptr;
  QLabel* rlat = nullptr;
  QLabel* hwpoint = nullptr;  // hidden points text
  QLabel* Label9 = nullptr;   // HWBOT points line
  QLabel* Label2 = nullptr;   // score line
  QLabel* Label8 = nullptr;
  CaptionProgressBar* Progressbar1 = nullptr;
  QPushButton* bsubmit = nullptr;
  QPushButton* bsave = nullptr;
  QPushButton* babort = nullptr;
  QPlainTextEdit* Memo1 = nullptr;  // hidden log of the last upload

  std::filesystem::path PackageFile;
  std::string SubmitError;
  std::string SubmitReply;
  QImage ScreenBitmap;
  bool SaveMode = false;
  // The file the save dialog returned in the last save run; empty when cancelled.
  std::filesystem::path SavedFileName;
  // Members and checksum of the last package built.
  int PackageMembers = 0;
  std::string PackageChecksum;

  static std::string Text(const QLabel* label);
  std::string PointsText() const { return Text(hwpoint); }

public slots:
  void CheckBox1Click();
  void CheckBox2Click();
  void bsubmitClick(QObject* sender);
  void bsaveClick();
  void babortClick();

private:
  void FormCreate(double points);
  void UpdateSubmitEnabled();
  void UploadPackage();
  void EvaluateReply();
  void SaveStep();
  void Step();

  OnlineMainWindow& window_;
  OnlineServices services_;
};

}  // namespace lumbrix
