// Program entry of PDF Folivo: one instance per user, then the main window and the event loop.
#include <QApplication>

#include "app/platform/SingleInstance.h"
#include "app/ui/Main.h"
#include "engine/access/Engine.h"

int main(int argc, char** argv) {
  // Another instance running: end at once, silently, before any window exists.
  folivo::TSingleInstance instance;
  if (!instance.Acquire(folivo::TSingleInstance::LockFileName(folivo::TSingleInstance::LockDirectory()))) return 0;

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("PDFFolivo"));
  davuzi::StartEngine();
  int status = 0;
  {
    folivo::TMainForm mainForm;
    if (mainForm.FormCreate() == folivo::TMainForm::TCreateResult::EndProgram) return 0;
    mainForm.show();
    status = QApplication::exec();
  }
  davuzi::StopEngine();
  return status;
}
