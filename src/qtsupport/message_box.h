#pragma once
// The program's message boxes. Texts are 8-bit; each box is modal and
// returns when the user has closed it.
#include <QMessageBox>
#include <string>

namespace lumbrix {

// ShowCentredMessage: centred on its owner, captioned with the owner window's
// title. CR and LF line breaks are shown as line breaks.
QMessageBox::StandardButton ShowCentredMessage(QWidget* owner, const std::string& text, QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons);

// Information box with the program's title as caption and one button. (Qt's
// application display name is not used: Qt's X11 backend appends it to every
// window's title.)
void ShowInfoBox(QWidget* owner, const std::string& text, bool cancelButton = false);

// The standard error display: a critical box with the program's title.
void ShowErrorBox(QWidget* owner, const QString& text);

}  // namespace lumbrix
