// The link commands' data steps on a real "PDF" table: what is stored, what is refused, and
// that a failed step leaves the cursor browsing the record it had.
#include "app/data/LinkRecord.h"

#include <QtTest>

#include "LinkTestDatabase.h"

using folivo::TPDFData;
using folivo::test::LinkTestDatabase;

namespace {

// Builds link data with the four fields a dialog edits; ID and FolderID keep their defaults.
TPDFData Link(const QString& name, const QString& path, const QDate& date, const QString& note) {
  TPDFData data;
  data.Name = name;
  data.Path = path;
  data.DateTime = date;
  data.Note = note;
  return data;
}

// Gives default-constructed data when the ID is not found, so a missing link reads as an empty
// name and path.
TPDFData Stored(davuzi::TTinyTable& table, int id) {
  TPDFData data;
  if (folivo::FindLink(table, id)) folivo::ReadLinkRecord(table, data);
  return data;
}

// A path of exactly `bytes` UTF-8 bytes; `wide` makes it of two-byte characters after the slash.
QString PathOfBytes(int bytes, bool wide = false) {
  // For 100 bytes with wide set, 49 two-byte characters make 99 bytes and one 'p' fills it to 100;
  // for 101, 50 of them give exactly 101 bytes with no 'p', so 51 characters take 101 bytes.
  // Without wide, 'p' is added up to exactly the given size.
  QString path = QStringLiteral("/");
  while (path.toUtf8().size() + (wide ? 2 : 1) <= bytes) path += wide ? QChar(0x00E9) : QChar('p');
  while (path.toUtf8().size() < bytes) path += QChar('p');
  return path;
}

}  // namespace

class LinkRecordTest : public QObject {
  Q_OBJECT
 private slots:
  // IDs come from the engine in insertion order starting at 1; a leap day, non-ASCII text and a
  // note with blank lines all round-trip unchanged.
  void AppendStoresEveryFieldAndTheEngineGivesIds() {
    LinkTestDatabase db;
    const TPDFData first = Link(QStringLiteral("Ünïcode title"), QStringLiteral("/home/u/Docs/ü.pdf"), QDate(2024, 2, 29),
                                QStringLiteral("line one\nline two\n\nlast"));
    const int firstId = folivo::AppendLink(db.Table(), 7, first);
    const int secondId = db.Add(3, QStringLiteral("second"));
    QCOMPARE(firstId, 1);
    QCOMPARE(secondId, 2);

    const TPDFData stored = Stored(db.Table(), firstId);
    QCOMPARE(stored.ID, firstId);
    QCOMPARE(stored.FolderID, 7);
    QCOMPARE(stored.Name, first.Name);
    QCOMPARE(stored.Path, first.Path);
    QCOMPARE(stored.DateTime, first.DateTime);
    QCOMPARE(stored.Note, first.Note);
  }

  void ReadOnAnEmptyTableGivesEmptyValues() {
    LinkTestDatabase db;
    TPDFData data = Link(QStringLiteral("x"), QStringLiteral("/x.pdf"), QDate(2020, 1, 1), QStringLiteral("n"));
    // Reading with the cursor on no record overwrites every field, setting ID to 0, instead of
    // leaving the old values.
    folivo::ReadLinkRecord(db.Table(), data);
    QVERIFY(data.Name.isEmpty());
    QVERIFY(data.Path.isEmpty());
    QVERIFY(data.Note.isEmpty());
    QCOMPARE(data.ID, 0);
  }

  void PathsLongerThanTheFieldAreRefusedNeverCut_data() {
    QTest::addColumn<int>("fieldSize");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stored");
    // Each field size gets four rows: exactly full, one byte over, one byte over with fewer
    // characters than the limit, and full with two-byte characters; the limit counts UTF-8 bytes,
    // not characters.
    for (int size : {folivo::schema::kPdfPathSizeOfOldFiles, folivo::schema::kPdfPathSize}) {
      const QByteArray tag = QByteArray::number(size);
      QTest::newRow(tag + " exactly") << size << PathOfBytes(size) << true;
      QTest::newRow(tag + " one byte more") << size << PathOfBytes(size + 1) << false;
      QTest::newRow(tag + " fewer characters than bytes") << size << PathOfBytes(size + 1, true) << false;
      QTest::newRow(tag + " two-byte characters that fit") << size << PathOfBytes(size, true) << true;
    }
    QTest::newRow("very long") << folivo::schema::kPdfPathSize << PathOfBytes(5000) << false;
  }
  void PathsLongerThanTheFieldAreRefusedNeverCut() {
    QFETCH(int, fieldSize);
    QFETCH(QString, path);
    QFETCH(bool, stored);
    LinkTestDatabase db(fieldSize);
    QCOMPARE(folivo::LinkPathLimit(db.Table()), fieldSize);
    const int keptId = db.Add(1, QStringLiteral("kept"));
    const TPDFData link = Link(QStringLiteral("long"), path, QDate(2023, 1, 2), QString());

    // Appending.
    int refusedLimit = 0;
    // A path that fits is stored whole; one that does not throws ELinkPathTooLong, whose Limit is
    // nonzero and whose message names the field size, so a refusedLimit of zero means the path was
    // stored.
    try {
      const int id = folivo::AppendLink(db.Table(), 1, link);
      QCOMPARE(Stored(db.Table(), id).Path, path);
    } catch (const folivo::ELinkPathTooLong& error) {
      refusedLimit = error.Limit();
      QVERIFY(QString::fromStdString(error.what()).contains(QString::number(fieldSize)));
    }
    QCOMPARE(refusedLimit == 0, stored);
    // Whether stored or refused, the table ends in browse state, and a refused append adds no
    // record.
    QCOMPARE(db.Table().State(), davuzi::dsBrowse);
    QCOMPARE(db.Table().RecordCount(), stored ? 2 : 1);

    // Changing an existing link: refused before any field changes.
    const TPDFData before = Stored(db.Table(), keptId);
    bool refused = false;
    try {
      QVERIFY(folivo::ChangeLink(db.Table(), keptId, link));
    } catch (const folivo::ELinkPathTooLong&) {
      refused = true;
    }
    QCOMPARE(refused, !stored);
    QCOMPARE(db.Table().State(), davuzi::dsBrowse);
    const TPDFData after = Stored(db.Table(), keptId);
    // A refused change leaves both the path and the name as they were, so ChangeLink checks the
    // path before it writes any field.
    QCOMPARE(after.Path, stored ? path : before.Path);
    QCOMPARE(after.Name, stored ? link.Name : before.Name);
  }

  void NamesAreCutToTheFieldOnACharacterBoundary_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The name field holds 64 bytes: 70 ASCII characters become 64, 40 two-byte characters become
    // 32, and 63 'a' plus one é (65 bytes) lose the é whole.
    const QString seventy(70, QChar('t'));
    QTest::newRow("ascii 70") << seventy << seventy.left(64);
    QTest::newRow("ascii 64") << seventy.left(64) << seventy.left(64);
    QTest::newRow("two-byte 40") << QString(40, QChar(0x00E9)) << QString(32, QChar(0x00E9));
    QTest::newRow("split character dropped") << QString(63, QChar('a')) + QChar(0x00E9)
                                             << QString(63, QChar('a'));
  }
  void NamesAreCutToTheFieldOnACharacterBoundary() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    LinkTestDatabase db;
    const int id = db.Add(1, name);
    QCOMPARE(Stored(db.Table(), id).Name, expected);
  }

  void ChangeFindsTheLinkAgainAndKeepsItsCatalog() {
    LinkTestDatabase db;
    const int a = db.Add(4, QStringLiteral("a"));
    const int b = db.Add(4, QStringLiteral("b"));
    // The cursor was moved elsewhere (another command, a filter) while a dialog was open.
    QVERIFY(folivo::FindLink(db.Table(), b));
    // A filter that matches no link hides both a and b from the cursor.
    db.Table().SetFilter("FolderID=99");
    db.Table().SetFiltered(true);

    const TPDFData changed = Link(QStringLiteral("a2"), QStringLiteral("/new/a2.pdf"), QDate(2001, 12, 31),
                                  QStringLiteral("note"));
    // ChangeLink finds the link by ID despite that filter and keeps its FolderID of 4, while b
    // stays unchanged.
    QVERIFY(folivo::ChangeLink(db.Table(), a, changed));
    const TPDFData storedA = Stored(db.Table(), a);
    QCOMPARE(storedA.Name, changed.Name);
    QCOMPARE(storedA.Path, changed.Path);
    QCOMPARE(storedA.DateTime, changed.DateTime);
    QCOMPARE(storedA.Note, changed.Note);
    QCOMPARE(storedA.FolderID, 4);
    QCOMPARE(Stored(db.Table(), b).Name, QStringLiteral("b"));
  }

  void ChangeAndDeleteOfAGoneLinkDoNothing() {
    LinkTestDatabase db;
    const int a = db.Add(1, QStringLiteral("a"));
    const int b = db.Add(1, QStringLiteral("b"));
    // The first delete returns true and the second false, because the ID is gone; a change of that
    // ID also returns false and leaves the table browsing, with b as its only record.
    QVERIFY(folivo::DeleteLink(db.Table(), a));
    QVERIFY(!folivo::DeleteLink(db.Table(), a));
    QVERIFY(!folivo::ChangeLink(db.Table(), a, Link(QStringLiteral("x"), QStringLiteral("/x.pdf"), {}, {})));
    QCOMPARE(db.Table().State(), davuzi::dsBrowse);
    QCOMPARE(db.Table().RecordCount(), 1);
    QCOMPARE(Stored(db.Table(), b).Name, QStringLiteral("b"));
  }

  void DatesConvertToDayNumbersAndBack_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<double>("dayNumber");
    // Day numbers count from 30 December 1899 as day 0: 2024-02-29 is 45351, the day before the
    // epoch is -1, and 1 January of year 1 is -693593.
    QTest::newRow("epoch") << QDate(1899, 12, 30) << 0.0;
    QTest::newRow("leap day") << QDate(2024, 2, 29) << 45351.0;
    QTest::newRow("before the epoch") << QDate(1899, 12, 29) << -1.0;
    QTest::newRow("first year") << QDate(1, 1, 1) << -693593.0;
  }
  void DatesConvertToDayNumbersAndBack() {
    QFETCH(QDate, date);
    QFETCH(double, dayNumber);
    QCOMPARE(folivo::DateToDateTime(date), dayNumber);
    QCOMPARE(folivo::DateTimeToDate(dayNumber), date);
    // The time of day is dropped; before the epoch the fraction counts away from zero.
    QCOMPARE(folivo::DateTimeToDate(dayNumber + (dayNumber < 0 ? -0.75 : 0.75)), date);
  }
};

QTEST_MAIN(LinkRecordTest)
#include "LinkRecord_test.moc"
