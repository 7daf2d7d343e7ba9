// The viewer host: a PDF written by the test, files that are no readable PDF, the empty name
// and the viewer's own toolbar.
#include <QPainter>
#include <QPdfWriter>
#include <QToolBar>
#include <QtTest>

#include "app/ui/Pdf.h"
#include "tests/support/TempDir.h"

using davuzi::testing::TempDir;
using folivo::TPdf;

namespace {

// The painter is destroyed when the function returns, which finishes the file. newPage is called
// only before each page after the first, so the page count equals pages.
void WritePdf(const QString& fileName, int pages) {
  QPdfWriter writer(fileName);
  QPainter painter(&writer);
  for (int page = 0; page < pages; ++page) {
    if (page > 0) writer.newPage();
    painter.drawText(QPointF(200, 200), QStringLiteral("Page %1").arg(page + 1));
  }
}

}  // namespace

class PdfTest : public QObject {
  Q_OBJECT
 private slots:
  void DocumentShowsItsPages() {
    TempDir dir;
    const QString file = QString::fromStdString(dir.File("three pages.pdf"));
    WritePdf(file, 3);
    TPdf viewer;
    // The viewer is sized and shown before loading, so the document is loaded into a visible pane.
    viewer.resize(400, 500);
    viewer.show();
    QVERIFY(viewer.LoadFile(file));
    QCOMPARE(viewer.PageCount(), 3);
    // Pages are counted from zero, so 0 is the first page.
    QCOMPARE(viewer.CurrentPage(), 0);
    QVERIFY(viewer.Message().isEmpty());
    // A reset clears the document and shows no message.
    QVERIFY(!viewer.LoadFile(QString()));
    QCOMPARE(viewer.PageCount(), 0);
    QVERIFY(viewer.Message().isEmpty());
  }

  void UnreadableFilesShowAMessageInThePane_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << "missing.pdf" << QByteArray();
    QTest::newRow("not a PDF") << "text.pdf" << QByteArray("just some text\n");
    // The content "dir" means a directory is created at the path. Empty content means nothing is
    // written, so the file is missing.
    QTest::newRow("a directory") << "folder.pdf" << QByteArray("dir");
  }
  void UnreadableFilesShowAMessageInThePane() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    TempDir dir;
    const QString file = QString::fromStdString(dir.File(name.toStdString()));
    if (content == "dir")
      QDir().mkpath(file);
    else if (!content.isEmpty())
      davuzi::testing::WriteFileBytes(file.toStdString(), std::vector<uint8_t>(content.begin(), content.end()));
    TPdf viewer;
    QVERIFY(!viewer.LoadFile(file));
    QCOMPARE(viewer.PageCount(), 0);
    // The message shown in the pane names the full path of the file that failed.
    QVERIFY(viewer.Message().contains(file));
    // A good document afterwards takes the message away.
    const QString good = QString::fromStdString(dir.File("good.pdf"));
    WritePdf(good, 1);
    // Loading a good file after a failure clears the earlier message.
    QVERIFY(viewer.LoadFile(good));
    QVERIFY(viewer.Message().isEmpty());
  }

  void ToolbarShowsAndHides() {
    TPdf viewer;
    QVERIFY(viewer.ToolbarShown());
    viewer.SetShowToolbar(false);
    QVERIFY(!viewer.ToolbarShown());
    viewer.SetShowToolbar(true);
    QVERIFY(viewer.ToolbarShown());
  }
};

QTEST_MAIN(PdfTest)
#include "Pdf_test.moc"
