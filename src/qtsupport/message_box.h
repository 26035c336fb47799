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

// The caption of the boxes below: the program's title. Qt's application
// display name is not used for it, since Qt's X11 backend appends that name to
// every window's title.
void SetApplicationTitle(const QString& title);

// Information box with the application's title as caption and one button.
void ShowInfoBox(QWidget* owner, const std::string& text, bool cancelButton = false);

// The standard error display: a critical box with the application's title.
void ShowErrorBox(QWidget* owner, const QString& text);

}  // namespace lumbrix
