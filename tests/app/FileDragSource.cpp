// A drag source for end-to-end runs under X: a small window at the screen's top-left corner
// that starts a real drag of the files (and URLs) given on its command line when a mouse
// button is pressed on it, as a file manager would. Usage: folivo-drag-source URL...
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

class TDragSource : public QLabel {
 public:
  explicit TDragSource(QList<QUrl> urls) : QLabel(QStringLiteral("drag me")), urls_(std::move(urls)) {
    setWindowTitle(QStringLiteral("folivo-drag-source"));
    setAlignment(Qt::AlignCenter);
    setFixedSize(120, 60);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(urls_);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    // The target asks for the data after the drop: the source must still be there to answer.
    QTimer::singleShot(5000, qApp, &QApplication::quit);
  }

 private:
  QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QList<QUrl> urls;
  for (const QString& argument : application.arguments().mid(1))
    urls << (argument.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(argument) : QUrl(argument));
  TDragSource source(urls);
  source.move(0, 0);
  source.show();
  return application.exec();
}
