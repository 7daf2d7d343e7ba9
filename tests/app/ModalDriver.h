// Drives a modal dialog from inside its own event loop: `act` runs once the active modal
// widget is a T (polled from the event loop), so tests never block on exec().
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace folivo::test {

template <typename T>
void WhenModal(std::function<void(T*)> act) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    if (T* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(dialog);
    }
  });
  poll->start();
}

}  // namespace folivo::test
