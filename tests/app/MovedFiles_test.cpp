// Missing links and finding their files again: which paths count as missing, fingerprints of
// files of several sizes, and matches over a temporary folder tree by content and by name.
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "app/data/Fingerprint.h"
#include "app/data/LinkRecord.h"
#include "app/data/MovedFiles.h"
#include "engine/access/Engine.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/LinkTestDatabase.h"
#include "tests/support/TempDir.h"

using namespace folivo;

namespace {

// Progress step for matching that always returns true, so a search is never stopped; its arguments
// (done and total) are ignored.
const TProgressStep kGoOn = [](int, int) { return true; };

}  // namespace

// Qt Test runs each private slot as a test and calls init before and cleanup after every one, so
// each test gets its own StartEngine/StopEngine pair.
class MovedFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { davuzi::StartEngine(); }
  void cleanup() { davuzi::StopEngine(); }

  // LinkFileExists must answer true only for a readable regular file: a missing path, a directory,
  // an empty path and (for non-root) an unreadable file all count as missing.
  void OnlyReadableRegularFilesArePresent() {
    davuzi::testing::TempDir dir;
    const QString root = QString::fromStdString(dir.Path().string());
    folivo::testing::WriteFile(root + "/present.pdf", "%PDF");
    folivo::testing::WriteFile(root + "/locked.pdf", "%PDF");
    // An empty permission set clears every read bit, so the file exists but cannot be opened
    // unless the process runs as root.
    QFile::setPermissions(root + "/locked.pdf", QFileDevice::Permissions());
    // A directory given a file-like name, so a check that only tests whether the path exists would
    // wrongly report it present.
    QDir().mkpath(root + "/folder.pdf");
    const struct {
      QString path;
      bool present;
    } cases[] = {
        {root + "/present.pdf", true},
        {root + "/missing.pdf", false},
        {root + "/folder.pdf", false},
        {QString(), false},
        // Root reads every file whatever its permissions.
        {root + "/locked.pdf", geteuid() == 0},
    };
    // The path is the failure message, so a failing run names the case that broke.
    for (const auto& entry : cases) QVERIFY2(LinkFileExists(entry.path) == entry.present, qPrintable(entry.path));
  }

  void FingerprintCoversSizeHeadAndTail() {
    davuzi::testing::TempDir dir;
    const QString root = QString::fromStdString(dir.Path().string());
    // 3 MiB of 'x': byte 1536 KiB (1572864 of 3145728) is the exact middle, and the last byte is
    // index 3145727.
    const QByteArray big(3 * 1024 * 1024, 'x');
    QByteArray middleChanged = big;
    middleChanged[1536 * 1024] = 'y';
    QByteArray tailChanged = big;
    tailChanged[big.size() - 1] = 'y';
    folivo::testing::WriteFile(root + "/big", big);
    folivo::testing::WriteFile(root + "/middle", middleChanged);
    folivo::testing::WriteFile(root + "/tail", tailChanged);
    folivo::testing::WriteFile(root + "/small", "abc");
    folivo::testing::WriteFile(root + "/empty", "");
    const TFileFingerprint bigPrint = FileFingerprint(root + "/big");
    QCOMPARE(bigPrint.Size, qint64{big.size()});
    // The hash is kept as a 64-character string; the size is stored apart from it.
    QCOMPARE(bigPrint.Hash.size(), 64);
    // The middle of a large file is not read; its tail is.
    QCOMPARE(FileFingerprint(root + "/middle"), bigPrint);
    QVERIFY(FileFingerprint(root + "/tail") != bigPrint);
    QVERIFY(FileFingerprint(root + "/small").Valid());
    // An empty file still yields a fingerprint with size 0; this check does not assert that it is
    // valid.
    QCOMPARE(FileFingerprint(root + "/empty").Size, qint64{0});
    // A missing path and a directory both give an invalid fingerprint.
    QVERIFY(!FileFingerprint(root + "/none").Valid());
    QVERIFY(!FileFingerprint(root).Valid());
  }

  void MatchesByFingerprintFirstAndByNameOnlyWithoutOne() {
    folivo::test::LinkTestDatabase db;
    davuzi::testing::TempDir dir;
    const QString root = QString::fromStdString(dir.Path().string());
    // Three links whose files were moved away:
    //   moved.pdf        -> new/moved.pdf (by content)
    //   renamed.pdf      -> new/deep/other name.pdf (by content; a decoy new/renamed.pdf has
    //                       other content and must not be taken)
    //   unknown.pdf      -> new/unknown.pdf (no fingerprint kept: by name)
    //   lost.pdf         -> nowhere
    folivo::testing::WriteFile(root + "/old/moved.pdf", "content of moved");
    folivo::testing::WriteFile(root + "/old/renamed.pdf", "content of renamed");
    // Add returns the link id, which keys the fingerprint map and the expected results below.
    const int moved = db.Add(1, "moved", {}, {}, root + "/old/moved.pdf");
    const int renamed = db.Add(1, "renamed", {}, {}, root + "/old/renamed.pdf");
    const int unknown = db.Add(1, "unknown", {}, {}, root + "/old/unknown.pdf");
    db.Add(1, "lost", {}, {}, root + "/old/lost.pdf");
    // This file still exists, so MissingLinks leaves it out: four of the five links are missing.
    db.Add(1, "here", {}, {}, root + "/here.pdf");
    folivo::testing::WriteFile(root + "/here.pdf", "still here");
    // Fingerprints are taken before the files move; unknown has none, which forces the by-name
    // fallback for it.
    std::unordered_map<int, TFileFingerprint> prints{{moved, FileFingerprint(root + "/old/moved.pdf")},
                                                     {renamed, FileFingerprint(root + "/old/renamed.pdf")}};
    // The first rename fails while new/ does not exist yet; the folder is then made and the rename
    // retried.
    QVERIFY(QFile::rename(root + "/old/moved.pdf", root + "/new/moved.pdf") || (QDir().mkpath(root + "/new") &&
            QFile::rename(root + "/old/moved.pdf", root + "/new/moved.pdf")));
    QDir().mkpath(root + "/new/deep");
    QVERIFY(QFile::rename(root + "/old/renamed.pdf", root + "/new/deep/other name.pdf"));
    // Same name as the renamed link's old file but other content; since that link has a
    // fingerprint, a name match must not win over the content match.
    folivo::testing::WriteFile(root + "/new/renamed.pdf", "a decoy with the same name");
    folivo::testing::WriteFile(root + "/new/unknown.pdf", "whatever");
    // Same content as moved.pdf under another name; the expected list has exactly one match per
    // link and does not include this file.
    folivo::testing::WriteFile(root + "/new/moved.txt", "content of moved");

    const std::vector<TMissingLink> missing = MissingLinks(db.Table(), prints);
    QCOMPARE(missing.size(), size_t{4});
    // Set to true first, so the check below proves that MatchMovedFiles clears it.
    bool cancelled = true;
    const std::vector<TMovedMatch> matches = MatchMovedFiles(missing, root + "/new", kGoOn, cancelled);
    QVERIFY(!cancelled);
    QStringList found;
    for (const TMovedMatch& match : matches)
      found << QStringLiteral("%1 %2 %3")
                   .arg(match.LinkId)
                   .arg(QDir(root).relativeFilePath(match.NewPath))
                   .arg(match.ByContent ? "content" : "name");
    // QStringList comparison is order-sensitive: matches come back in link order, and lost has no
    // entry at all.
    QCOMPARE(found, (QStringList{QStringLiteral("%1 new/moved.pdf content").arg(moved),
                                 QStringLiteral("%1 new/deep/other name.pdf content").arg(renamed),
                                 QStringLiteral("%1 new/unknown.pdf name").arg(unknown)}));

    // Stopped: nothing comes back.
    const std::vector<TMovedMatch> none =
        MatchMovedFiles(missing, root + "/new", [](int done, int total) { return total == 0 || done < 1; }, cancelled);
    // The callback returns false once one step is done (total > 0), so matching stops early, sets
    // cancelled and discards any partial results.
    QVERIFY(cancelled);
    QVERIFY(none.empty());
  }

  void TheTableIsMadeOnlyWhenAFingerprintIsKept() {
    davuzi::testing::TempDir dir;
    davuzi::TTinyDatabase database;
    davuzi::TTinyTable catalogs, links, cursor;
    QVERIFY(CreateCatalogDatabase(database, catalogs, dir.File("library")));
    // While disconnected, find returns false and remove and list do nothing, without making the
    // Fingerprint table.
    database.SetConnected(false);
    database.SetDatabaseName(dir.File("library"));
    TFileFingerprint found;
    QVERIFY(!FindFingerprint(database, cursor, 1, found));
    RemoveFingerprint(database, cursor, 1);
    QVERIFY(AllFingerprints(database, cursor).empty());
    database.SetConnected(true);
    // Reconnecting alone must not create the table; only a store does.
    QVERIFY(database.FindTableIO("Fingerprint") == nullptr);
    StoreFingerprint(database, cursor, 7, {10, QString(64, QLatin1Char('a'))});
    // A second store for link 7 replaces the first: the lookup returns size 11 and hash 'b'.
    StoreFingerprint(database, cursor, 7, {11, QString(64, QLatin1Char('b'))});
    StoreFingerprint(database, cursor, 8, {12, QString(64, QLatin1Char('c'))});
    QVERIFY(FindFingerprint(database, cursor, 7, found));
    QCOMPARE(found, (TFileFingerprint{11, QString(64, QLatin1Char('b'))}));
    RemoveFingerprint(database, cursor, 8);
    QCOMPARE(AllFingerprints(database, cursor).size(), size_t{1});
    // The cursor is closed and the database disconnected before CheckFile, so the check runs on a
    // closed file; its output is shown if it fails.
    cursor.Close();
    database.SetConnected(false);
    const auto [status, output] = folivo::testing::CheckFile(QString::fromStdString(dir.File("library")));
    QVERIFY2(status == 0, qPrintable(output));
  }
};

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(MovedFilesTest)
#include "MovedFiles_test.moc"
