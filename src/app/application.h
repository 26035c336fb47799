#pragma once
// The program's application object. An exception that leaves an event handler
// ends up in front of the user in a critical box, and the program goes on.
#include <QApplication>

namespace lumbrix {

class Application : public QApplication {
  Q_OBJECT
public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace lumbrix
