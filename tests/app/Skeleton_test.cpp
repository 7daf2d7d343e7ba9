// The program's pictures are compiled into the library the program and its tests share.
#include <QIcon>
#include <QtTest>

class SkeletonTest : public QObject {
  Q_OBJECT
 private slots:
  void ProgramIconIsInTheResources() {
    QVERIFY(QFile::exists(QStringLiteral(":/pictures/PDFFolivo.svg")));
    QVERIFY(!QIcon(QStringLiteral(":/pictures/PDFFolivo.svg")).pixmap(32, 32).isNull());
  }
};

QTEST_MAIN(SkeletonTest)
#include "Skeleton_test.moc"
