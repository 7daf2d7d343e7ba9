// The detail panel: what it shows for the cursor's record and how the arrow buttons scroll
// the description.
#include "app/ui/DetailPanel.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "LinkTestDatabase.h"
#include "app/data/LinkListModel.h"

using folivo::DetailPanel;
using folivo::test::LinkTestDatabase;

namespace {

QString ManyLines(int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines.join(QChar('\n'));
}

}  // namespace

class DetailPanelTest : public QObject {
  Q_OBJECT
 private slots:
  // Two links are in catalog 3 and one is in catalog 4; the fill of catalog 3 leaves the cursor on
  // its last listed link, so the panel shows "last" and not "first".
  void AfterAFillItShowsTheLastListedLink() {
    LinkTestDatabase db;
    db.Add(3, QStringLiteral("first"), QDate(2020, 1, 1), QStringLiteral("not me"), QStringLiteral("/a/first.pdf"));
    db.Add(3, QStringLiteral("last"), QDate(2020, 1, 2), QStringLiteral("para one\npara two"),
           QStringLiteral("/a/last.pdf"));
    db.Add(4, QStringLiteral("other catalog"));
    folivo::LinkListModel model;
    DetailPanel panel;
    model.FillLinkList(db.Table(), 3);
    panel.ShowLinkDetails(db.Table());
    QCOMPARE(panel.PathText(), QStringLiteral("/a/last.pdf"));
    // A line break, the note, a final line break; the caret on the note's first line.
    QCOMPARE(panel.NoteText(), QStringLiteral("\npara one\npara two\n"));
    QCOMPARE(panel.NoteBox()->textCursor().position(), 1);
    QCOMPARE(panel.NoteBox()->verticalScrollBar()->value(), 0);

    // An empty catalog leaves the cursor on no record: both empty.
    model.FillLinkList(db.Table(), 77);
    panel.ShowLinkDetails(db.Table());
    QVERIFY(panel.PathText().isEmpty());
    QVERIFY(panel.NoteText().trimmed().isEmpty());
  }

  // The note box takes focus and key presses, yet its text stays as set: typed letters and a
  // Backspace still leave "\nkept\n".
  void TypingIntoTheNoteChangesNothing() {
    DetailPanel panel;
    panel.ShowLinkDetails(QStringLiteral("/p.pdf"), QStringLiteral("kept"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.NoteBox()->setFocus();
    QTest::keyClicks(panel.NoteBox(), QStringLiteral("typed"));
    QTest::keyClick(panel.NoteBox(), Qt::Key_Backspace);
    QCOMPARE(panel.NoteText(), QStringLiteral("\nkept\n"));
  }

  void HeldArrowsScrollOneLinePerTickUntilReleased() {
    DetailPanel panel;
    panel.resize(220, 160);
    panel.ShowLinkDetails(QStringLiteral("/p.pdf"), ManyLines(300));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QScrollBar* bar = panel.NoteBox()->verticalScrollBar();
    QVERIFY(bar->maximum() > 20);
    // Both timers tick every 50 ms and stay stopped until a button is pressed.
    QCOMPARE(panel.TimerUp().interval(), 50);
    QCOMPARE(panel.TimerDown().interval(), 50);
    QVERIFY(!panel.TimerUp().isActive());
    QVERIFY(!panel.TimerDown().isActive());

    // A click shorter than one tick scrolls nothing.
    QTest::mousePress(panel.DownButton(), Qt::LeftButton);
    // Pressing starts the down timer at once and releasing stops it; scrolling happens only on
    // timeouts, so a release before the first 50 ms tick leaves the bar at 0.
    QVERIFY(panel.TimerDown().isActive());
    QTest::mouseRelease(panel.DownButton(), Qt::LeftButton);
    QVERIFY(!panel.TimerDown().isActive());
    QCOMPARE(bar->value(), 0);

    // Held: one line per tick; released: it stops.
    QSignalSpy downTicks(&panel.TimerDown(), &QTimer::timeout);
    QTest::mousePress(panel.DownButton(), Qt::LeftButton);
    QTRY_VERIFY(downTicks.count() >= 3);
    QTest::mouseRelease(panel.DownButton(), Qt::LeftButton);
    QVERIFY(!panel.TimerDown().isActive());
    const int scrolled = bar->value();
    // Each timeout scrolls by one line, so the bar's value equals the number of ticks counted
    // while the button was held: 3 ticks give value 3.
    QCOMPARE(scrolled, downTicks.count());
    // Waiting three intervals after the release proves that no tick arrives late.
    QTest::qWait(3 * DetailPanel::kScrollInterval);
    QCOMPARE(bar->value(), scrolled);

    QSignalSpy upTicks(&panel.TimerUp(), &QTimer::timeout);
    QTest::mousePress(panel.UpButton(), Qt::LeftButton);
    QTRY_VERIFY(upTicks.count() >= 1);
    QTest::mouseRelease(panel.UpButton(), Qt::LeftButton);
    // Up ticks scroll back one line each, clamped at the top: from 4 with 2 up ticks the value is
    // 2, and it never goes below 0.
    QCOMPARE(bar->value(), qMax(0, scrolled - upTicks.count()));
  }
};

QTEST_MAIN(DetailPanelTest)
#include "DetailPanel_test.moc"
