#pragma once
// ShowCentredMessage: a modal message box centred on its owner. Texts are
// 8-bit; CR and LF line breaks are shown as line breaks.
#include <QMessageBox>
#include <string>

namespace lumbrix {

QMessageBox::StandardButton ShowCentredMessage(QWidget* owner, const std::string& text, QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons);

}  // namespace lumbrix
