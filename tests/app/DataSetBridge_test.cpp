// The bridge from dataset notices to Qt signals, on a real table cursor.
#include <QSignalSpy>

#include "app/data/DataSetBridge.h"
#include "tests/app/AppTestSupport.h"

using namespace folivo;
using namespace folivo::testing;

class DataSetBridgeTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { davuzi::StartEngine(); }
  void cleanup() { davuzi::StopEngine(); }

  void CursorNoticesBecomeSignals() {
    TempDir dir;
    const QString file = QString::fromStdString(dir.File("PDFFolivo.plk"));
    BuildLibrary(file, {{{"Books", 0}, {"Papers", 0}}, {}});
    davuzi::TTinyTable catalogs;
    catalogs.SetDatabaseName(file.toStdString());
    catalogs.SetTableName(schema::kCatalogTable);
    TDataSetBridge bridge;
    // The bridge is attached before the spies and before Open, so the opening notice is the first
    // ActivityChanged it sends: exactly one, carrying true.
    bridge.SetDataSet(&catalogs);
    QSignalSpy activity(&bridge, &TDataSetBridge::ActivityChanged);
    QSignalSpy moved(&bridge, &TDataSetBridge::ActiveRecordMoved);
    QSignalSpy content(&bridge, &TDataSetBridge::ContentChanged);
    QSignalSpy editing(&bridge, &TDataSetBridge::EditStateChanged);
    QSignalSpy values(&bridge, &TDataSetBridge::RecordValuesChanged);

    catalogs.Open();
    QCOMPARE(activity.size(), 1);
    QCOMPARE(activity.takeFirst().at(0).toBool(), true);
    // Next moves the cursor off the first record; the test asks only for at least one
    // ActiveRecordMoved, not a count.
    catalogs.Next();
    QVERIFY(!moved.isEmpty());

    catalogs.Edit();
    QCOMPARE(editing.size(), 1);
    QCOMPARE(editing.takeFirst().at(0).toBool(), true);
    // Setting a field while in edit state raises RecordValuesChanged; Post then ends the edit with
    // a single EditStateChanged carrying false.
    catalogs.FieldByName(schema::kCatalogName)->SetAsString("Renamed");
    QVERIFY(!values.isEmpty());
    catalogs.Post();
    QCOMPARE(editing.size(), 1);
    QCOMPARE(editing.takeFirst().at(0).toBool(), false);

    // Earlier steps may already have raised ContentChanged, so the spy is emptied to prove that
    // the filter alone raises it.
    content.clear();
    catalogs.SetFilter("ParentID=0");
    catalogs.SetFiltered(true);
    QVERIFY(!content.isEmpty());

    catalogs.Close();
    QCOMPARE(activity.size(), 1);
    QCOMPARE(activity.takeFirst().at(0).toBool(), false);
    // A bridge that goes first leaves the cursor without a dangling link.
    {
      TDataSetBridge shortLived;
      shortLived.SetDataSet(&catalogs);
    }
    // Reopening after the short-lived bridge is destroyed is the step that exercises the cursor's
    // notice path once that bridge is gone.
    catalogs.Open();
    QVERIFY(catalogs.Active());
  }
};

QTEST_MAIN(DataSetBridgeTest)
#include "DataSetBridge_test.moc"
