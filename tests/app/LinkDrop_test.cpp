// Files dropped onto the link list: which are taken, in which order, and the dialog values
// each one starts with. Drops are synthetic events sent to a real list view's viewport.
#include "app/ui/LinkDrop.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include "LinkTestDatabase.h"
#include "ModalDriver.h"
#include "app/data/LinkListModel.h"
#include "app/ui/PdfAddFrm.h"

using folivo::LinkDrop;

namespace {

// Appends the 26-character folder name to "/tmp" until the path reaches at least 600 characters
// (23 times, 602), then adds "/deep.pdf": a 611-byte ASCII path, longer than a 100-byte path
// field.
QString LongPath() {
  QString path = QStringLiteral("/tmp");
  while (path.size() < 600) path += QStringLiteral("/a rather long folder name");
  return path + QStringLiteral("/deep.pdf");
}

// Nine URLs: local files ending .pdf, .txt, .PDF, .Pdf, one with no extension, a file "pdf" inside
// dotted.dir, the long path, a remote https URL and a non-ASCII name; the caller owns the returned
// object.
QMimeData* MixedDrop() {
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/d/a.pdf")), QUrl::fromLocalFile(QStringLiteral("/d/b.txt")),
                 QUrl::fromLocalFile(QStringLiteral("/d/C.PDF")), QUrl::fromLocalFile(QStringLiteral("/d/x.Pdf")),
                 QUrl::fromLocalFile(QStringLiteral("/d/noextension")),
                 QUrl::fromLocalFile(QStringLiteral("/d/dotted.dir/pdf")), QUrl::fromLocalFile(LongPath()),
                 QUrl(QStringLiteral("https://example.org/remote.pdf")),
                 QUrl::fromLocalFile(QStringLiteral("/d/ünï cödé.pdf"))});
  return mime;
}

// The four local files that pass the extension rule, in drop order, with the long path and the
// non-ASCII path kept whole.
const QStringList kKept{"/d/a.pdf", "/d/C.PDF", LongPath(), QStringLiteral("/d/ünï cödé.pdf")};

}  // namespace

class LinkDropTest : public QObject {
  Q_OBJECT
 private slots:
  // Only ".pdf" or ".PDF" exactly counts as PDF; the extension is taken from the last dot of the
  // last path part, so dots in folder names are ignored and a name that is only ".pdf" still
  // counts.
  void ExtensionRule_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("pdf");
    QTest::newRow("lower") << "/a/b.pdf" << ".pdf" << true;
    QTest::newRow("upper") << "/a/B.PDF" << ".PDF" << true;
    QTest::newRow("mixed case") << "/a/b.Pdf" << ".Pdf" << false;
    QTest::newRow("none") << "/a/b" << "" << false;
    QTest::newRow("dot only in a folder") << "/a.pdf/b" << "" << false;
    QTest::newRow("last dot counts") << "/a/b.pdf.txt" << ".txt" << false;
    QTest::newRow("hidden pdf") << "/a/.pdf" << ".pdf" << true;
    QTest::newRow("trailing dot") << "/a/b." << "." << false;
  }
  void ExtensionRule() {
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(bool, pdf);
    QCOMPARE(folivo::FileExtension(path), extension);
    QCOMPARE(folivo::IsPdfFileName(path), pdf);
  }

  void AMixedDropKeepsLocalPdfFilesWholeAndInOrder() {
    std::unique_ptr<QMimeData> mime(MixedDrop());
    // Remote URLs and local files whose extension fails the rule are dropped, without changing the
    // order of the rest.
    QCOMPARE(folivo::DroppedPdfFiles(*mime), kKept);
  }

  void DroppedFileDialogValues() {
    // The name is the file name with its extension, the path is kept as given, and the note is a
    // fixed prefix followed by the name; without a date argument the date is today's.
    const folivo::TPDFData data = folivo::DroppedLinkData(QStringLiteral("/home/u/Docs/Report 2024.pdf"), QDate(2024, 3, 5));
    QCOMPARE(data.Name, QStringLiteral("Report 2024.pdf"));
    QCOMPARE(data.Path, QStringLiteral("/home/u/Docs/Report 2024.pdf"));
    QCOMPARE(data.DateTime, QDate(2024, 3, 5));
    QCOMPARE(data.Note, QStringLiteral("discription of Report 2024.pdf"));
    QCOMPARE(folivo::DroppedLinkData(QStringLiteral("/x.PDF")).DateTime, QDate::currentDate());
  }

  void TheListTakesTheDropAndReportsItAfterwards() {
    QTreeView view;
    LinkDrop drop;
    drop.Install(view);
    QVERIFY(view.viewport()->acceptDrops());
    QSignalSpy dropped(&drop, &LinkDrop::PdfFilesDropped);
    std::unique_ptr<QMimeData> mime(MixedDrop());
    const QPointF where(5, 5);

    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    // The enter event must be accepted, or the viewport would never receive the drop.
    QVERIFY(enter.isAccepted());
    QDropEvent event(where, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &event);
    QVERIFY(event.isAccepted());
    // The drop is taken as a copy even though a move is offered too.
    QCOMPARE(event.dropAction(), Qt::CopyAction);
    // Not inside the drop event: the window's dialogs must not run in it.
    QCOMPARE(dropped.count(), 0);
    // The signal is queued behind the drop, so running the event loop delivers it once, carrying
    // the kept paths in order.
    QVERIFY(dropped.wait());
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toStringList(), kKept);
  }

  // The window's loop over a drop: one dialog per file, OK on each, the link appended to the
  // catalog and the list refilled. A path the file cannot hold is refused at OK; the user
  // then cancels that one and the others are still added.
  void EachDroppedFileBecomesALinkThroughItsDialog_data() {
    // pathSize sets the path field of the test table; stored lists the paths expected to end up in
    // catalog 4.
    QTest::addColumn<int>("pathSize");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("new file") << folivo::schema::kPdfPathSize << kKept;
    QTest::newRow("file with 100-byte paths")
        << folivo::schema::kPdfPathSizeOfOldFiles << QStringList{"/d/a.pdf", "/d/C.PDF", QStringLiteral("/d/ünï cödé.pdf")};
  }
  void EachDroppedFileBecomesALinkThroughItsDialog() {
    QFETCH(int, pathSize);
    QFETCH(QStringList, stored);
    folivo::test::LinkTestDatabase db(pathSize);
    folivo::LinkListModel model;
    std::unique_ptr<QMimeData> mime(MixedDrop());
    int refusals = 0;
    for (const QString& path : folivo::DroppedPdfFiles(*mime)) {
      folivo::TPDFData data = folivo::DroppedLinkData(path);
      // When the add form opens, a second handler is armed for a message box and OK is clicked; a
      // refused path raises the box, which is accepted and the form rejected, so ShowAddPdfDialog
      // returns false and the loop moves on to the next file.
      folivo::test::WhenModal<folivo::TAddPdfForm>([&refusals](folivo::TAddPdfForm* form) {
        folivo::test::WhenModal<QMessageBox>([&refusals, form](QMessageBox* box) {
          ++refusals;
          box->accept();
          form->reject();
        });
        QTest::mouseClick(form->OkButton(), Qt::LeftButton);
      });
      // LinkPathLimit passes the table's field size to the dialog, which checks the path when OK
      // is clicked.
      if (!folivo::ShowAddPdfDialog(data, folivo::LinkPathLimit(db.Table()))) continue;
      folivo::AppendLink(db.Table(), 4, data);
      model.FillLinkList(db.Table(), 4);
    }
    // Each refused file costs one message box: none for the new file, and one, for the 611-byte
    // path, for the file with 100-byte paths.
    QCOMPARE(refusals, kKept.size() - stored.size());
    QStringList paths;
    // Every row read back must be a link of catalog 4 built from DroppedLinkData values, and the
    // paths, in list order, must match stored.
    for (int row = 0; row < model.rowCount(); ++row) {
      folivo::TPDFData link;
      QVERIFY(folivo::FindLink(db.Table(), model.LinkId(row)));
      folivo::ReadLinkRecord(db.Table(), link);
      QCOMPARE(link.FolderID, 4);
      QCOMPARE(link.Name, QFileInfo(link.Path).fileName());
      QCOMPARE(link.Note, QStringLiteral("discription of ") + link.Name);
      paths << link.Path;
    }
    QCOMPARE(paths, stored);
    QCOMPARE(db.Table().RecordCount(), stored.size());
  }

  void DropsWithoutPdfFilesOrUrlsReportNothing() {
    QTreeView view;
    LinkDrop drop;
    drop.Install(view);
    QSignalSpy dropped(&drop, &LinkDrop::PdfFilesDropped);

    // Plain text that looks like a path is not a URL drop, so the enter event is refused.
    QMimeData text;
    text.setText(QStringLiteral("/d/a.pdf"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    QVERIFY(!enter.isAccepted());

    QMimeData others;
    // URLs are present but none passes: the mixed-case extension fails the rule and the ftp URL is
    // not a local file; processing events gives any queued signal its chance before the count is
    // checked.
    others.setUrls({QUrl::fromLocalFile(QStringLiteral("/d/x.Pdf")), QUrl(QStringLiteral("ftp://h/y.pdf"))});
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &others, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &event);
    QCoreApplication::processEvents();
    QCOMPARE(dropped.count(), 0);
  }
};

QTEST_MAIN(LinkDropTest)
#include "LinkDrop_test.moc"
