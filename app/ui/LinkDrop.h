// Files dropped from a file manager onto the link list. The main window installs a LinkDrop
// on the list view's viewport; it takes `text/uri-list` drops, keeps the local files whose
// extension is ".pdf" or ".PDF" (exactly), in the order given, and hands them over after the
// drop has finished, so the window may open one link dialog per file.
#pragma once

#include <QDate>
#include <QObject>
#include <QStringList>

#include "app/data/LinkRecord.h"

class QAbstractItemView;
class QMimeData;

namespace folivo {

// The text from the last "." after the last "/", dot included ("" when there is none).
QString FileExtension(const QString& path);
// Whether `path` names a PDF file by the program's rule: extension ".pdf" or ".PDF".
bool IsPdfFileName(const QString& path);
// The full local paths of the PDF files among the URLs of `mimeData`, in order; non-local
// URLs and other files are left out. Paths of any length are kept whole.
QStringList DroppedPdfFiles(const QMimeData& mimeData);
// The link dialog's values for dropped file `path`: title = its name, the path, `today` and
// the description "discription of " + name.
TPDFData DroppedLinkData(const QString& path, const QDate& today = QDate::currentDate());

class LinkDrop : public QObject {
  Q_OBJECT

 public:
  explicit LinkDrop(QObject* parent = nullptr);

  // Lets `view` take drops and filters the events of its viewport.
  void Install(QAbstractItemView& view);

 signals:
  // The PDF files of one drop (never empty), emitted from the event loop after the drop.
  void PdfFilesDropped(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace folivo
