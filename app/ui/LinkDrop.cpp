// Taking PDF files dropped onto the link list.
#include "app/ui/LinkDrop.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/ui/Strings.h"

namespace folivo {

QString FileExtension(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QChar('.'));
  // A dot before the last slash belongs to a folder name: "/a.b/file" gives "", while "/a/x.pdf"
  // gives ".pdf".
  if (dot < 0 || dot < path.lastIndexOf(QChar('/'))) return {};
  return path.mid(dot);
}

bool IsPdfFileName(const QString& path) {
  const QString extension = FileExtension(path);
  // Only these two exact spellings count, so a file named "x.Pdf" is not taken.
  return extension == QStringLiteral(".pdf") || extension == QStringLiteral(".PDF");
}

QStringList DroppedPdfFiles(const QMimeData& mimeData) {
  QStringList paths;
  for (const QUrl& url : mimeData.urls()) {
    // URLs that are not local files, such as web links, are skipped.
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (IsPdfFileName(path)) paths << path;
  }
  return paths;
}

TPDFData DroppedLinkData(const QString& path, const QDate& today) {
  TPDFData data;
  data.Name = QFileInfo(path).fileName();
  data.Path = path;
  data.DateTime = today;
  // The description is the prefix text followed by the file name.
  data.Note = QString::fromUtf8(strings::kDescriptionOfPrefix) + data.Name;
  return data;
}

LinkDrop::LinkDrop(QObject* parent) : QObject(parent) {}

void LinkDrop::Install(QAbstractItemView& view) {
  view.viewport()->setAcceptDrops(true);
  // Drag and drop events reach the viewport, not the view itself, so both the drop flag and the
  // filter go there.
  view.viewport()->installEventFilter(this);
}

bool LinkDrop::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // A drag without URLs is not handled here, and the view treats it as usual.
      if (!drag->mimeData()->hasUrls()) return false;
      // The copy action tells the source to keep its file.
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData()->hasUrls()) return false;
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      const QStringList paths = DroppedPdfFiles(*drop->mimeData());
      // The dialogs run after the drop is over: a modal loop inside the drop event would
      // keep the file manager waiting for its end.
      if (!paths.isEmpty())
        QMetaObject::invokeMethod(this, [this, paths] { emit PdfFilesDropped(paths); }, Qt::QueuedConnection);
      // The drop is consumed even when none of its files is a PDF.
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace folivo
