#include "qtsupport/message_box.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>

#include "base/text.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {
namespace {

QString& ApplicationTitle() {
  static QString title;
  return title;
}

QString Caption() {
  return ApplicationTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : ApplicationTitle();
}

}  // namespace

void SetApplicationTitle(const QString& title) { ApplicationTitle() = title; }

QMessageBox::StandardButton ShowCentredMessage(QWidget* owner, const std::string& text, QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons) {
  // CR LF, LF CR and lone CR or LF each break the line once.
  std::string shown = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\n\r", "\n");
  shown = ReplaceAll(shown, "\r", "\n");
  QString title = owner ? owner->window()->windowTitle() : QCoreApplication::applicationName();
  QMessageBox box(icon, title, ToQString(shown), buttons, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

void ShowInfoBox(QWidget* owner, const std::string& text, bool cancelButton) {
  QMessageBox box(QMessageBox::Information, Caption(), ToQString(text),
                  cancelButton ? QMessageBox::Cancel : QMessageBox::Ok, owner);
  box.exec();
}

void ShowErrorBox(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Critical, Caption(), text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace lumbrix
