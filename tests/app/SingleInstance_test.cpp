// The single-instance guard: one holder per lock file, released with its holder, and a second
// start of the real program ending at once while the first runs.
#include <QProcess>
#include <QtTest>

#include "app/platform/SingleInstance.h"
#include "tests/support/TempDir.h"

using folivo::TSingleInstance;
using davuzi::testing::TempDir;

class SingleInstanceTest : public QObject {
  Q_OBJECT
 private slots:
  void OneHolderAtATime() {
    TempDir dir;
    const QString lock = TSingleInstance::LockFileName(QString::fromStdString(dir.File("")));
    QVERIFY(lock.endsWith(QStringLiteral(".lock")));
    auto first = std::make_unique<TSingleInstance>();
    QVERIFY(first->Acquire(lock));
    QVERIFY(first->Held());
    TSingleInstance second;
    QVERIFY(!second.Acquire(lock));
    first.reset();
    QVERIFY(second.Acquire(lock));
  }

  void LockFileThatCannotBeOpenedDoesNotKeepTheProgramOut() {
    TempDir dir;
    TSingleInstance guard;
    QVERIFY(guard.Acquire(QString::fromStdString(dir.File("missing/dir/x.lock"))));
    QVERIFY(!guard.Held());
  }

  void SecondProgramEndsAtOnceWhileTheFirstRuns() {
    TempDir dir;
    const QString program = qEnvironmentVariable("FOLIVO_TEST_BIN_DIR") + QStringLiteral("/app/PDFFolivo");
    QVERIFY(QFileInfo(program).isExecutable());
    // Its own program directory (for the database) and runtime directory (for the lock).
    const QString programDir = QString::fromStdString(dir.File("program"));
    QDir().mkpath(programDir);
    QVERIFY(QFile::copy(program, programDir + QStringLiteral("/PDFFolivo")));
    const QString runtimeDir = QString::fromStdString(dir.File("runtime"));
    QDir().mkpath(runtimeDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(programDir + QStringLiteral("/PDFFolivo"));
    QVERIFY(first.waitForStarted());
    const QString lock = TSingleInstance::LockFileName(runtimeDir);
    // The first instance holds the lock once it runs.
    QTRY_VERIFY_WITH_TIMEOUT(!TSingleInstance().Acquire(lock), 30000);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(programDir + QStringLiteral("/PDFFolivo"));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAll().isEmpty());
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();
    QVERIFY(first.waitForFinished(30000));
    // A killed holder leaves nothing behind that keeps the next start out.
    QVERIFY(TSingleInstance().Acquire(lock));
  }
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstance_test.moc"
