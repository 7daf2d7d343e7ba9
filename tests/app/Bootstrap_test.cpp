// Creating the catalog database never harms a file it did not make: an existing file is left
// as it is, and a creation that fails half-way closes the file and removes it.
#include "app/data/Bootstrap.h"
#include "tests/app/AppTestSupport.h"

using namespace folivo;
using namespace folivo::testing;

class BootstrapTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { davuzi::StartEngine(); }
  void cleanup() { davuzi::StopEngine(); }

  void ExistingFileIsNeverTouched() {
    TempDir dir;
    const std::string path = dir.File("PDFFolivo.plk");
    const std::vector<uint8_t> content{'k', 'e', 'e', 'p'};
    davuzi::testing::WriteFileBytes(path, content);
    davuzi::TTinyDatabase database;
    davuzi::TTinyTable catalogs;
    QVERIFY(!CreateCatalogDatabase(database, catalogs, path));
    QCOMPARE(davuzi::testing::ReadFileBytes(path), content);
    QVERIFY(!database.Connected());
  }

  void FailureHalfWayClosesAndRemovesTheNewFile() {
    TempDir dir;
    const std::string path = dir.File("PDFFolivo.plk");
    davuzi::TTinyDatabase database;
    // The header is written, then connecting for the first table fails.
    database.SetSessionName("NoSuchSession");
    davuzi::TTinyTable catalogs;
    QVERIFY(!CreateCatalogDatabase(database, catalogs, path));
    QVERIFY(!database.Connected());
    QVERIFY(!catalogs.Active());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
  }

  void NewFileOpensWithTheDefaultCatalog() {
    TempDir dir;
    const std::string path = dir.File("PDFFolivo.plk");
    davuzi::TTinyDatabase database;
    davuzi::TTinyTable catalogs;
    QVERIFY(CreateCatalogDatabase(database, catalogs, path));
    QVERIFY(!catalogs.Active());
    davuzi::TTinyTable links;
    QVERIFY(OpenCatalogDatabase(database, links, catalogs, path));
    QVERIFY(links.Active() && catalogs.Active());
    // Every change is synced: what a user filed survives a power loss.
    QVERIFY(database.FlushOnWrite());
    QCOMPARE(catalogs.RecordCount(), 1);
    QCOMPARE(links.RecordCount(), 0);
  }
};

QTEST_MAIN(BootstrapTest)
#include "Bootstrap_test.moc"
