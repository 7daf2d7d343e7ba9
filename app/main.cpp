// Program entry of PDF Folivo.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel window(QStringLiteral("PDF Folivo"));
  window.show();
  return application.exec();
}
