/*
 * Shows the program's modal message boxes through QMessageBox. Each function builds a box on the
 * stack, runs exec and returns only after the user closes it. ShowCentredMessage normalises line
 * breaks and reports the clicked button; the other two take the program's title as caption.
 */
#include "qtsupport/message_box.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include "base/program_texts.h"
#include "base/text.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

QMessageBox::StandardButton ShowCentredMessage(QWidget* owner, const std::string& text, QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons) {
  // CR LF, LF CR and lone CR or LF each break the line once.
  std::string shown = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\n\r", "\n");
  // Runs after the pair replacements, so only a CR that was not part of a pair becomes its own
  // break.
  shown = ReplaceAll(shown, "\r", "\n");
  QString title = owner ? owner->window()->windowTitle() : QCoreApplication::applicationName();
  QMessageBox box(icon, title, ToQString(shown), buttons, owner);
  // Plain text keeps angle brackets in the message from being read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // NoButton when the box reports no clicked button.
  return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

void ShowInfoBox(QWidget* owner, const std::string& text, bool cancelButton) {
  QMessageBox box(QMessageBox::Information, ToQString(kAppTitle), ToQString(text),
                  cancelButton ? QMessageBox::Cancel : QMessageBox::Ok, owner);
  box.exec();
}

void ShowErrorBox(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Critical, ToQString(kAppTitle), text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace lumbrix
