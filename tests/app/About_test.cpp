// The About box and the memory figures it shows.
#include "app/ui/About.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "ModalDriver.h"

using folivo::TDLG_ABOUT;
using folivo::TMemoryStatus;

// Qt Test runs each private slot as a test, feeding a slot from its "_data" twin one row at a
// time.
class AboutTest : public QObject {
  Q_OBJECT
 private slots:
  // Each row holds meminfo text, whether it parses, and the expected byte figures, which are the
  // kB values times 1024.
  void MemInfoParsing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<qulonglong>("available");
    QTest::newRow("usual") << "MemTotal:       16303428 kB\nMemFree:          512000 kB\nMemAvailable:   9000000 kB\n"
                           << true << 16303428ull * 1024 << 9000000ull * 1024;
    // Without MemAvailable, MemFree supplies the available figure.
    QTest::newRow("old kernel without MemAvailable") << "MemTotal: 2048 kB\nMemFree: 1024 kB" << true
                                                     << 2048ull * 1024 << 1024ull * 1024;
    // A trailing carriage return must not spoil a number: 10 kB gives 10240 and 5 kB gives 5120.
    QTest::newRow("carriage returns") << "MemTotal: 10 kB\r\nMemAvailable: 5 kB\r\n" << true << 10240ull << 5120ull;
    // "MemTotalX" must not be taken for MemTotal, so the later 4 kB line gives 4096.
    QTest::newRow("longer key is another key") << "MemTotalX: 1 kB\nMemTotal: 4 kB\nMemFree: 2 kB" << true
                                               << 4096ull << 2048ull;
    QTest::newRow("no total") << "MemFree: 1024 kB\nMemAvailable: 10 kB" << false << 0ull << 0ull;
    QTest::newRow("no available") << "MemTotal: 1024 kB\nSwapFree: 10 kB" << false << 0ull << 0ull;
    QTest::newRow("not a number") << "MemTotal: lots kB\nMemFree: 1 kB" << false << 0ull << 0ull;
    QTest::newRow("other unit") << "MemTotal: 1024 MB\nMemFree: 1 kB" << false << 0ull << 0ull;
    // Twenty digits exceed 64 bits, so the parse fails rather than wrapping.
    QTest::newRow("overflow") << "MemTotal: 99999999999999999999 kB\nMemFree: 1 kB" << false << 0ull << 0ull;
    QTest::newRow("empty") << "" << false << 0ull << 0ull;
  }
  void MemInfoParsing() {
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    QFETCH(qulonglong, total);
    QFETCH(qulonglong, available);
    // Starting from 7 shows that a failed parse leaves the status untouched.
    TMemoryStatus status{7, 7};
    QCOMPARE(folivo::ParseMemInfo(text.toStdString(), status), parsed);
    QCOMPARE(status.TotalPhys, parsed ? total : 7ull);
    QCOMPARE(status.AvailPhys, parsed ? available : 7ull);
  }

  // Reads the host's real figures, so only bounds are checked.
  void ThisMachineHasMemory() {
    TMemoryStatus status;
    QVERIFY(folivo::ReadMemoryStatus(status));
    QVERIFY(status.TotalPhys > 0);
    QVERIFY(status.AvailPhys <= status.TotalPhys);
  }

  void MemoryLineInKilobytes() {
    // 8 GiB is 8388608 KB, and (3 GiB + 1023 bytes) / 1024 rounds down to 3145728 KB.
    QCOMPARE(folivo::MemoryLineText({8ull << 30, (3ull << 30) + 1023}),
             QStringLiteral("Memory: 8388608 KB    Avalible: 3145728KB"));
    // Beyond 32 bits of kilobytes the figures stay whole.
    QCOMPARE(folivo::MemoryLineText({1ull << 53, 0}), QStringLiteral("Memory: 8796093022208 KB    Avalible: 0KB"));
  }

  void TheBoxShowsItsTextsAndCloses() {
    TDLG_ABOUT about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About PDF Folivo"));
    // Equal minimum and maximum sizes mean the box cannot be resized.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(about.width() >= TDLG_ABOUT::kClientWidth && about.height() >= TDLG_ABOUT::kClientHeight);
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("PDF Folivo")));
    QVERIFY(texts.contains(QStringLiteral("Version  1.05 ")));
    // The memory label must hold whole numbers in this exact layout.
    QVERIFY(QRegularExpression(QStringLiteral("^Memory: \\d+ KB    Avalible: \\d+KB$"))
                .match(about.Memory()->text())
                .hasMatch());
    QCOMPARE(about.CloseButton()->text(), QStringLiteral("Close"));
    QVERIFY(about.CloseButton()->isDefault());
  }

  void CloseEnterAndEscapeEndTheModalBox_data() {
    QTest::addColumn<int>("key");  // 0: click Close
    QTest::newRow("Close") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
  }
  void CloseEnterAndEscapeEndTheModalBox() {
    QFETCH(int, key);
    bool acted = false;
    // The handler is armed before the box opens, so it can act on the box while it is shown
    // modally.
    folivo::test::WhenModal<TDLG_ABOUT>([&](TDLG_ABOUT* about) {
      acted = true;
      if (key == 0)
        QTest::mouseClick(about->CloseButton(), Qt::LeftButton);
      else
        QTest::keyClick(about, Qt::Key(key));
    });
    folivo::ShowAboutBox();
    // This only passes if the handler ran and the box then closed, letting ShowAboutBox return.
    QVERIFY(acted);
  }
};

// The moc include is needed because AboutTest declares Q_OBJECT in this .cpp file.
QTEST_MAIN(AboutTest)
#include "About_test.moc"
