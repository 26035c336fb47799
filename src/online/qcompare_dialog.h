#pragma once
// Tfqcompare: the quick-compare dialog. Fetches the results site's ranges for
// this machine's memory and shows them as three bars.
#include <QDialog>
#include <QWidget>
#include <memory>
#include <string>

#include "online/compare_reply.h"
#include "online/online_window.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lumbrix {

class BusyCursor;

class CompareBarWidget : public QWidget {
public:
  explicit CompareBarWidget(QWidget* parent);
  void SetBar(const CompareBar& bar);
  const CompareBar& Bar() const { return bar_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  CompareBar bar_;
};

class Tfqcompare : public QDialog {
  Q_OBJECT
public:
  Tfqcompare(OnlineMainWindow& window, const OnlineServices& services, QWidget* parent = nullptr);
  ~Tfqcompare() override;

  CompareBarWidget* gbyte = nullptr;
  CompareBarWidget* clock = nullptr;
  CompareBarWidget* lat = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;

  std::string CompareKey;
  // What the last request said went wrong (not shown); empty after success.
  std::string RequestError;

  // Fetches and fills; then the busy cursor of the creation ends.
  void FormShow();

public slots:
  void Button1Click();

private:
  OnlineMainWindow& window_;
  OnlineServices services_;
  std::unique_ptr<BusyCursor> busy_;
};

}  // namespace lumbrix
