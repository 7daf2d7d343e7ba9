// The link list filled from a real "PDF" table: which rows, in which order, with which
// texts, and what the fill leaves the cursor and the status bar.
#include "app/data/LinkListModel.h"

#include <QSignalSpy>
#include <QtTest>

#include "LinkTestDatabase.h"

using folivo::LinkListModel;
using folivo::test::LinkTestDatabase;

namespace {

// Collects the texts of one column for every row, under the given role.
QStringList Column(const LinkListModel& model, int column, int role = Qt::DisplayRole) {
  QStringList texts;
  for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, column).data(role).toString();
  return texts;
}

// The date column uses the system locale's short format, so expected texts are built the same way
// instead of being fixed strings.
QString ShortDate(const QDate& date) { return QLocale::system().toString(date, QLocale::ShortFormat); }

}  // namespace

class LinkListModelTest : public QObject {
  Q_OBJECT
 private slots:
  // The only link is in catalog 2, so filling catalog 1 gives no rows; the status text is still
  // emitted exactly once, for zero.
  void EmptyCatalogGivesNoRowsAndZeroItems() {
    LinkTestDatabase db;
    db.Add(2, QStringLiteral("elsewhere"));
    LinkListModel model;
    QSignalSpy status(&model, &LinkListModel::StatusTextChanged);
    model.FillLinkList(db.Table(), 1);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.StatusText(), QStringLiteral("0 Items"));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("0 Items"));
    // The cursor stands on no record: the detail panel shows nothing.
    folivo::TPDFData data;
    folivo::ReadLinkRecord(db.Table(), data);
    QVERIFY(data.Path.isEmpty());
  }

  // IDs are given in insertion order (c is 1, other 2, a 3, b 4), and rows follow ID order, not
  // name or date, so catalog 5 lists c, a, b.
  void FillListsTheCatalogsLinksInIdOrderAndEndsOnTheLast() {
    LinkTestDatabase db;
    const int c = db.Add(5, QStringLiteral("c"), QDate(2020, 3, 1));
    db.Add(6, QStringLiteral("other"));
    const int a = db.Add(5, QStringLiteral("a"), QDate(2021, 12, 24));
    const int b = db.Add(5, QStringLiteral("b"), QDate(1999, 1, 9));
    LinkListModel model;
    model.FillLinkList(db.Table(), 5);

    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("PDF"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Date"));
    QCOMPARE(Column(model, 0), (QStringList{"c", "a", "b"}));
    QCOMPARE(Column(model, 1),
             (QStringList{ShortDate(QDate(2020, 3, 1)), ShortDate(QDate(2021, 12, 24)), ShortDate(QDate(1999, 1, 9))}));
    // The first column's UserRole holds each link's ID; LinkId and RowOfLink map between rows and
    // IDs, giving -1 for an ID that is not listed.
    QCOMPARE(Column(model, 0, Qt::UserRole), (QStringList{QString::number(c), QString::number(a), QString::number(b)}));
    QCOMPARE(model.LinkId(1), a);
    QCOMPARE(model.RowOfLink(b), 2);
    QCOMPARE(model.RowOfLink(999), -1);
    // Only the title column has an icon, and no cell is editable.
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!model.index(0, 1).data(Qt::DecorationRole).isValid());
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(model.StatusText(), QStringLiteral("3 Items"));

    folivo::TPDFData current;
    // After the fill the cursor stands on the last listed link, b.
    folivo::ReadLinkRecord(db.Table(), current);
    QCOMPARE(current.ID, b);

    // Another catalog replaces every row; one link is "1 Items".
    model.FillLinkList(db.Table(), 6);
    QCOMPARE(Column(model, 0), QStringList{"other"});
    QCOMPARE(model.StatusText(), QStringLiteral("1 Items"));
  }

  void AnEditedRowShowsIsoDateUntilTheNextFill() {
    LinkTestDatabase db;
    const QDate date(2022, 7, 4);
    const int id = db.Add(1, QStringLiteral("old"), date);
    LinkListModel model;
    model.FillLinkList(db.Table(), 1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    folivo::TPDFData data;
    // A 70-character title is longer than the 64-character name field.
    data.Name = QString(70, QChar('n'));
    data.DateTime = QDate(2023, 1, 9);
    // UpdateLinkItem changes only the shown row, with the date in ISO form, and emits one
    // dataChanged; the row keeps its link ID.
    model.UpdateLinkItem(0, data);
    QCOMPARE(changed.count(), 1);
    // The row shows the whole title; the field keeps 64 characters.
    QCOMPARE(model.index(0, 0).data().toString(), data.Name);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("2023-01-09"));
    QCOMPARE(model.LinkId(0), id);
    model.UpdateLinkItem(5, data);  // out of range: ignored
    QCOMPARE(changed.count(), 1);

    // Once the link is stored and the list refilled, the title is cut to 64 characters and the
    // date is back in the locale's short format.
    QVERIFY(folivo::ChangeLink(db.Table(), id, data));
    model.FillLinkList(db.Table(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), data.Name.left(64));
    QCOMPARE(model.index(0, 1).data().toString(), ShortDate(data.DateTime));
  }

  void RemovingARowKeepsTheCountUntilTheNextFill() {
    LinkTestDatabase db;
    db.Add(1, QStringLiteral("a"));
    const int b = db.Add(1, QStringLiteral("b"));
    LinkListModel model;
    model.FillLinkList(db.Table(), 1);
    // Removing a row leaves the status text alone, since it is counted only at fill time: still "2
    // Items" with one row left.
    model.RemoveLinkItem(0);
    QCOMPARE(Column(model, 0), QStringList{"b"});
    QCOMPARE(model.LinkId(0), b);
    QCOMPARE(model.StatusText(), QStringLiteral("2 Items"));
  }

  void RefillingTheSameCatalogShowsLinksAddedMeanwhile() {
    LinkTestDatabase db;
    db.Add(5, QStringLiteral("a"));
    LinkListModel model;
    model.FillLinkList(db.Table(), 5);
    // Another cursor on the same file adds a link while this one keeps its filter on.
    davuzi::TTinyTable other;
    other.SetDatabaseName(db.FileName());
    other.SetTableName(folivo::schema::kPdfTable);
    other.Open();
    folivo::TPDFData data;
    data.Name = QStringLiteral("b");
    folivo::AppendLink(other, 5, data);
    // The refill of the same catalog reads the table again instead of reusing the earlier rows, so
    // it lists a then b.
    model.FillLinkList(db.Table(), 5);
    QCOMPARE(Column(model, 0), (QStringList{"a", "b"}));
    QCOMPARE(model.StatusText(), QStringLiteral("2 Items"));
  }

  void ALargeCatalogFillsInOneReset() {
    LinkTestDatabase db;
    // Every third link (i = 0, 3, ..., 2997) goes to catalog 9 and the rest to catalog 8: 1000 and
    // 2000 links.
    for (int i = 0; i < 3000; ++i) db.Add(i % 3 == 0 ? 9 : 8, QStringLiteral("link %1").arg(i));
    LinkListModel model;
    model.FillLinkList(db.Table(), 8);
    // The spies are set after a first fill so that they see only the refill, which must replace
    // all rows with one modelReset and no row insertions.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    model.FillLinkList(db.Table(), 9);
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    // Row 999, the last of catalog 9 in ID order, is link 2997.
    QCOMPARE(model.index(999, 0).data().toString(), QStringLiteral("link 2997"));
    QCOMPARE(model.StatusText(), QStringLiteral("1000 Items"));
  }
};

QTEST_MAIN(LinkListModelTest)
#include "LinkListModel_test.moc"
