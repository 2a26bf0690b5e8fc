#include "kelvaro_pro/ui/run.h"

#include <QApplication>
#include <QMainWindow>

namespace kelvaro_pro {

int run(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Vocalune Pro");
  window.resize(1100, 760);
  window.show();
  return app.exec();
}

}  // namespace kelvaro_pro
