// The main window's side of a benchmark run.
#include "app/main_window.h"

#include <QPushButton>

namespace lumbrix {

void TMain::Button5Click() {}

void TMain::Button6Click() { BreakRequested = true; }

void TMain::GCSetsChange() { Button1->click(); }

}  // namespace lumbrix
