// Importing a folder on a real library file: which files become links, in which catalogs,
// with which titles; duplicates skipped; a stop half-way keeps whole links only; the file
// passes the shell's check afterwards.
#include <QDir>
#include <QPainter>
#include <QPdfWriter>

#include "app/data/Fingerprint.h"
#include "app/data/FolderImport.h"
#include "app/data/LinkRecord.h"
#include "tests/app/AppTestSupport.h"

using namespace folivo;
using namespace folivo::testing;

namespace {

// A one-page PDF at `path`, with `title` in its metadata when one is given.
void WritePdf(const QString& path, const QString& title = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QPdfWriter writer(path);
  if (!title.isEmpty()) writer.setTitle(title);
  QPainter painter(&writer);
  painter.drawText(QPointF(100, 100), QFileInfo(path).fileName());
}

// The library file with its cursors open, and a folder tree beside it:
//   top/a.pdf (title "Alpha Title"), top/b.PDF, top/notes.txt, top/c.pdf.txt, top/old.pdf
//   (already linked), top/sub/d.pdf, top/sub/deeper/e.pdf, top/empty/
struct TImportFixture {
  TProgramDirs Dirs;
  QString Top = Dirs.DataDir + QStringLiteral("/top");
  davuzi::TTinyDatabase Database;
  davuzi::TTinyTable Links, Catalogs, Fingerprints;

  TImportFixture() {
    BuildLibrary(Dirs.DatabaseFile, {{{"Books", 0}}, {}});
    WritePdf(Top + "/a.pdf", "Alpha Title");
    WritePdf(Top + "/b.PDF");
    WriteFile(Top + "/notes.txt", "not a pdf");
    WriteFile(Top + "/c.pdf.txt", "not a pdf either");
    WritePdf(Top + "/old.pdf");
    WritePdf(Top + "/sub/d.pdf");
    WritePdf(Top + "/sub/deeper/e.pdf");
    QDir().mkpath(Top + "/empty");
    Open();
    TPDFData old;
    old.Name = QStringLiteral("old");
    old.Path = Top + "/old.pdf";
    AppendLink(Links, 1, old);
  }
  ~TImportFixture() { Close(); }
  void Open() {
    if (!OpenCatalogDatabase(Database, Links, Catalogs, Dirs.DatabaseFile.toStdString())) qFatal("open");
  }
  void Close() {
    Fingerprints.Close();
    Links.Close();
    Catalogs.Close();
    Database.SetConnected(false);
  }
  TImportResult Import(bool mirror, const TProgressStep& progress = [](int, int) { return true; }) {
    return ImportFolder(Database, Links, Catalogs, Fingerprints, Top, 2, mirror, progress);
  }
  // "name|catalog name|path below the top" of every link, in ID order.
  QStringList LinkRows() {
    QHash<int, QString> catalogNames;
    Catalogs.SetFiltered(false);
    for (Catalogs.First(); !Catalogs.Eof(); Catalogs.Next())
      catalogNames[Catalogs.FieldByName("ID")->AsInteger()] = QString::fromStdString(Catalogs.FieldByName("Name")->AsString());
    QStringList rows;
    Links.SetFiltered(false);
    Links.SetIndexName("");
    for (Links.First(); !Links.Eof(); Links.Next())
      rows << QString::fromStdString(Links.FieldByName("Name")->AsString()) + "|" +
                  catalogNames.value(Links.FieldByName("FolderID")->AsInteger()) + "|" +
                  QDir(Top).relativeFilePath(QString::fromStdString(Links.FieldByName("Path")->AsString()));
    return rows;
  }
};

}  // namespace

class FolderImportTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { davuzi::StartEngine(); }
  void cleanup() { davuzi::StopEngine(); }

  void ImportsEveryPdfOnceIntoOneCatalogOrMirroredSubCatalogs_data() {
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("catalogsAdded");
    QTest::newRow("one catalog") << false
                                 << QStringList{"old|[MyPDFCatalog]|old.pdf", "Alpha Title|Books|a.pdf", "b.PDF|Books|b.PDF",
                                                "d.pdf|Books|sub/d.pdf", "e.pdf|Books|sub/deeper/e.pdf"}
                                 << 0;
    QTest::newRow("mirrored") << true
                              << QStringList{"old|[MyPDFCatalog]|old.pdf", "Alpha Title|Books|a.pdf", "b.PDF|Books|b.PDF",
                                             "d.pdf|sub|sub/d.pdf", "e.pdf|deeper|sub/deeper/e.pdf"}
                              << 2;
  }
  void ImportsEveryPdfOnceIntoOneCatalogOrMirroredSubCatalogs() {
    QFETCH(bool, mirror);
    QFETCH(QStringList, links);
    QFETCH(int, catalogsAdded);
    TImportFixture fixture;
    const TImportResult result = fixture.Import(mirror);
    QCOMPARE(result.Added, 4);
    QCOMPARE(result.Skipped, 1);
    QCOMPARE(result.CatalogsAdded, catalogsAdded);
    QVERIFY(!result.Cancelled);
    QCOMPARE(fixture.LinkRows(), links);
    // Every new link has the fingerprint of its file.
    for (int id = 2; id <= 5; ++id) {
      TFileFingerprint kept;
      QVERIFY(FindFingerprint(fixture.Database, fixture.Fingerprints, id, kept));
      QVERIFY(kept.Valid());
    }
    // A second import finds everything linked.
    const TImportResult again = fixture.Import(mirror);
    QCOMPARE(again.Added, 0);
    QCOMPARE(again.Skipped, 5);
    QCOMPARE(again.CatalogsAdded, 0);
    fixture.Close();
    const auto [status, output] = CheckFile(fixture.Dirs.DatabaseFile);
    QVERIFY2(status == 0, qPrintable(output));
  }

  void AStopHalfWayKeepsWholeLinksOnly() {
    TImportFixture fixture;
    // Stops before the third file: two links were added, each with its catalog and fingerprint.
    const TImportResult result = fixture.Import(true, [](int done, int) { return done < 2; });
    QVERIFY(result.Cancelled);
    QCOMPARE(result.Added, 2);
    QCOMPARE(fixture.LinkRows(),
             (QStringList{"old|[MyPDFCatalog]|old.pdf", "Alpha Title|Books|a.pdf", "b.PDF|Books|b.PDF"}));
    QCOMPARE(result.CatalogsAdded, 0);
    fixture.Close();
    QCOMPARE(CheckFile(fixture.Dirs.DatabaseFile).first, 0);
  }
};

QTEST_MAIN(FolderImportTest)
#include "FolderImport_test.moc"
