// The command pictures the windows refer to by name: each is in the resources, is a valid
// SVG and is drawn on the common 24 x 24 grid.
#include <QSvgRenderer>
#include <QtTest>

class PicturesTest : public QObject {
  Q_OBJECT
 private slots:
  void EveryCommandPictureIsAValid24PixelSvg_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"NewPdf", "EditPdf", "DeletePdf", "NewCatalog", "DeleteCatalog", "ShowPdfBar", "Help",
                             "HomePage", "Share", "About", "Exit", "MinimizeToTray", "ShowWindow", "Tray",
                             "PdfDocument", "MissingPdf", "FindMoved", "ImportFolder"})
      QTest::newRow(name) << QString::fromUtf8(name);
  }
  void EveryCommandPictureIsAValid24PixelSvg() {
    QFETCH(QString, name);
    QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
  }

  void TheAboutBannerSpansTheBox() {
    QSvgRenderer renderer(QStringLiteral(":/pictures/AboutBanner.svg"));
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF().width(), 394.0);
  }
};

QTEST_MAIN(PicturesTest)
#include "Pictures_test.moc"
