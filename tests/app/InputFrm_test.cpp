// The one-line input dialog: its layout facts, OK with the focus at open, masking, Cancel.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/InputFrm.h"
#include "tests/app/AppTestSupport.h"

using namespace folivo;

class InputFrmTest : public QObject {
  Q_OBJECT
 private slots:
  // The handler reads the title and prompt, then presses Return at once; because OK holds the
  // focus, Return accepts, so the call returns true with the value unchanged.
  void EnterAtOnceAcceptsTheInitialValue() {
    QString seen;
    bool okHadFocus = false;
    folivo::test::WhenModal<QDialog>([&](QDialog* dialog) {
      seen = dialog->windowTitle() + "|" + dialog->findChild<QLabel*>("PromptLabel")->text();
      okHadFocus = dialog->focusWidget() == dialog->findChild<QPushButton*>("OkButton");
      QTest::keyClick(dialog, Qt::Key_Return);
    });
    QString value = QStringLiteral("start");
    QVERIFY(ShowInputDialog(nullptr, value, "New Catalog", "Catalog Name:", false));
    QCOMPARE(value, QStringLiteral("start"));
    QCOMPARE(seen, QStringLiteral("New Catalog|Catalog Name:"));
    QVERIFY(okHadFocus);
  }

  void CancelKeepsTheValue_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    // A key of 0 stands for clicking the Cancel button instead of pressing a key.
    QTest::newRow("Cancel button") << 0;
  }
  void CancelKeepsTheValue() {
    QFETCH(int, key);
    folivo::test::WhenModal<QDialog>([key](QDialog* dialog) {
      // Text is typed before cancelling, so an unchanged value proves the edit is dropped rather
      // than copied back, and the call returns false.
      dialog->findChild<QLineEdit*>("ValueEdit")->setText("typed");
      if (key != 0)
        QTest::keyClick(dialog, Qt::Key(key));
      else
        dialog->findChild<QPushButton*>("CancelButton")->click();
    });
    QString value = QStringLiteral("kept");
    QVERIFY(!ShowInputDialog(nullptr, value, "C", "P", false));
    QCOMPARE(value, QStringLiteral("kept"));
  }

  void MaskShowsStars() {
    // The form is used directly, without being shown: masking switches the edit's echo mode both
    // ways, and GetValue returns the plain text while masked.
    TInputForm form;
    form.SetMasked(true);
    QCOMPARE(form.ValueEdit->echoMode(), QLineEdit::Password);
    form.SetValue("secret");
    QCOMPARE(form.GetValue(), QStringLiteral("secret"));
    form.SetMasked(false);
    QCOMPARE(form.ValueEdit->echoMode(), QLineEdit::Normal);
    // The default title is "Input", and OK is the default button that Return triggers.
    QCOMPARE(form.windowTitle(), QStringLiteral("Input"));
    QVERIFY(form.OkButton->isDefault());
  }
};

QTEST_MAIN(InputFrmTest)
#include "InputFrm_test.moc"
