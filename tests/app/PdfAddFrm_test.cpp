// The PDF link dialog driven as a user would: its fixed texts and focus order, the data it
// exchanges, the file chooser and the refusal of paths the database cannot hold.
#include "app/ui/PdfAddFrm.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "ModalDriver.h"

using folivo::TAddPdfForm;
using folivo::TPDFData;
using folivo::test::WhenModal;

namespace {

// The path length limit, passed both to the form and to ShowAddPdfDialog; the long-path test
// builds its path from it and expects its digits in the refusal text.
constexpr int kLimit = 100;

// Fills all four editable fields: a non-ASCII title and a two-line note, so an exchange that loses
// characters or line breaks shows up. ID and FolderID keep their defaults.
TPDFData Sample() {
  TPDFData data;
  data.Name = QStringLiteral("Title ü");
  data.Path = QStringLiteral("/docs/a.pdf");
  data.DateTime = QDate(2019, 6, 30);
  data.Note = QStringLiteral("first\nsecond");
  return data;
}

}  // namespace

class PdfAddFrmTest : public QObject {
  Q_OBJECT
 private slots:
  void LayoutTextsAndButtons() {
    TAddPdfForm form(kLimit);
    QCOMPARE(form.windowTitle(), QStringLiteral("Add PDF"));
    QVERIFY(form.width() >= TAddPdfForm::kClientWidth && form.height() >= TAddPdfForm::kClientHeight);
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QStringList bold;
    bool heading = false;
    // Gathers every bold caption and checks that the heading exists, matching its exact text
    // including the trailing space.
    for (QLabel* label : form.findChildren<QLabel*>()) {
      if (label->font().bold()) bold << label->text();
      heading = heading || label->text() == QStringLiteral("Input infomation about PDF ");
    }
    QVERIFY(heading);
    bold.sort();
    QCOMPARE(bold, (QStringList{"DateTime:", "Description:", "Path:", "Title"}));
    QCOMPARE(form.BrowseButton()->text(), QStringLiteral("&Browse..."));
    QCOMPARE(form.OkButton()->text(), QStringLiteral("&OK"));
    QCOMPARE(form.CancelButton()->text(), QStringLiteral("&Cancel"));
    QVERIFY(form.OkButton()->isDefault());
    QVERIFY(form.DateTimePicker()->calendarPopup());
  }

  void FocusStartsOnThePathAndTabFollowsTheDialogsOrder() {
    TAddPdfForm form(kLimit);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Eight entries, so seven Tab presses. The list ends with PathEdit again so that the last
    // press proves focus wraps back to the start.
    const QList<QWidget*> order{form.PathEdit(),  form.DescripMemo(),  form.DateTimePicker(), form.TitleEdit(),
                                form.OkButton(), form.CancelButton(), form.BrowseButton(),   form.PathEdit()};
    QCOMPARE(QApplication::focusWidget(), order.first());
    for (int i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focused = QApplication::focusWidget();
      // A focused child of the expected widget also counts, because a compound widget such as the
      // date picker may hand focus to an inner editor.
      QVERIFY2(focused == order[i] || focused->parentWidget() == order[i],
               qPrintable(QStringLiteral("step %1: %2").arg(i).arg(focused->objectName())));
    }
  }

  void SetDataAndGetDataExchangeEveryField() {
    TAddPdfForm form(kLimit);
    form.SetData(Sample());
    TPDFData read;
    // ID and FolderID are set before GetData and checked after it, which proves GetData writes
    // only the four edited fields and leaves these alone.
    read.ID = 12;
    read.FolderID = 3;
    form.GetData(read);
    QCOMPARE(read.Name, Sample().Name);
    QCOMPARE(read.Path, Sample().Path);
    QCOMPARE(read.DateTime, Sample().DateTime);
    QCOMPARE(read.Note, Sample().Note);
    QCOMPARE(read.ID, 12);
    QCOMPARE(read.FolderID, 3);
  }

  void BrowseSetsPathAndTitleAndAddsADescriptionLine_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("note");
    // The chosen file name becomes the title with its extension and case kept and its directories
    // dropped. A description line is appended after a newline, with no leading newline when the
    // memo is empty. An empty choice counts as a cancel and leaves all three fields as they were.
    QTest::newRow("after typed text") << "my words" << "/home/u/My Docs/report.final.PDF" << "report.final.PDF"
                                      << "my words\ndiscription of report.final.PDF";
    QTest::newRow("empty description") << "" << "/x/a.pdf" << "a.pdf" << "discription of a.pdf";
    QTest::newRow("cancelled") << "kept" << "" << "old title" << "kept";
  }
  void BrowseSetsPathAndTitleAndAddsADescriptionLine() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, title);
    QFETCH(QString, note);
    TAddPdfForm form(kLimit);
    form.TitleEdit()->setText(QStringLiteral("old title"));
    form.PathEdit()->setText(QStringLiteral("/old.pdf"));
    form.DescripMemo()->setPlainText(typed);
    // Replacing OpenDialog with a lambda that returns the row's path means no real file chooser
    // opens.
    form.OpenDialog = [chosen](QWidget*) { return chosen; };
    QTest::mouseClick(form.BrowseButton(), Qt::LeftButton);
    QCOMPARE(form.PathEdit()->text(), chosen.isEmpty() ? QStringLiteral("/old.pdf") : chosen);
    QCOMPARE(form.TitleEdit()->text(), title);
    QCOMPARE(form.DescripMemo()->toPlainText(), note);
  }

  void OkWritesTheDialogBackCancelAndEscapeLeaveTheRecord_data() {
    QTest::addColumn<int>("how");  // 0 OK, 1 Cancel, 2 Esc
    QTest::newRow("OK") << 0;
    QTest::newRow("Cancel") << 1;
    QTest::newRow("Esc") << 2;
  }
  void OkWritesTheDialogBackCancelAndEscapeLeaveTheRecord() {
    QFETCH(int, how);
    TPDFData data = Sample();
    // The callback is registered before the blocking ShowAddPdfDialog call, so the edits and the
    // closing action happen inside the dialog's modal run.
    WhenModal<TAddPdfForm>([how](TAddPdfForm* form) {
      form->TitleEdit()->setText(QStringLiteral("changed"));
      form->DateTimePicker()->setDate(QDate(2030, 1, 2));
      form->DescripMemo()->setPlainText(QString());
      if (how == 0) QTest::mouseClick(form->OkButton(), Qt::LeftButton);
      if (how == 1) QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
      if (how == 2) QTest::keyClick(form, Qt::Key_Escape);
    });
    const bool accepted = folivo::ShowAddPdfDialog(data, kLimit);
    QCOMPARE(accepted, how == 0);
    QCOMPARE(data.Name, how == 0 ? QStringLiteral("changed") : Sample().Name);
    QCOMPARE(data.DateTime, how == 0 ? QDate(2030, 1, 2) : Sample().DateTime);
    QCOMPARE(data.Note, how == 0 ? QString() : Sample().Note);
    // Path is never edited, so it keeps the sample value in every case.
    QCOMPARE(data.Path, Sample().Path);
  }

  void EnterAcceptsEmptyFields() {
    TPDFData data;
    // Return pressed in the path field accepts the dialog through the default OK button, even
    // though every field is empty.
    WhenModal<TAddPdfForm>([](TAddPdfForm* form) { QTest::keyClick(form->PathEdit(), Qt::Key_Return); });
    QVERIFY(folivo::ShowAddPdfDialog(data, kLimit));
    QVERIFY(data.Name.isEmpty() && data.Path.isEmpty() && data.Note.isEmpty());
  }

  void APathLongerThanTheFieldIsRefusedAtOkAndTheDialogStays() {
    TPDFData data = Sample();
    // A "/" followed by kLimit x's is 101 characters, exactly one over the limit.
    const QString tooLong = QStringLiteral("/") + QString(kLimit, QChar('x'));
    QString refusal;
    WhenModal<TAddPdfForm>([&](TAddPdfForm* form) {
      form->PathEdit()->setText(tooLong);
      // Handles the message box raised by the first OK click. It accepts the box, checks that the
      // form is still open with the path unchanged, then shortens the path to kLimit characters
      // and clicks OK again, and this time the dialog closes.
      WhenModal<QMessageBox>([&, form](QMessageBox* box) {
        refusal = box->text();
        box->accept();
        // Still open, the path kept for the user to change.
        QVERIFY(form->isVisible());
        QCOMPARE(form->PathEdit()->text(), tooLong);
        form->PathEdit()->setText(tooLong.left(kLimit));
        QTest::mouseClick(form->OkButton(), Qt::LeftButton);
      });
      QTest::mouseClick(form->OkButton(), Qt::LeftButton);
    });
    QVERIFY(folivo::ShowAddPdfDialog(data, kLimit));
    // The refusal text names the limit, 100.
    QVERIFY(refusal.contains(QStringLiteral("100")));
    QCOMPARE(data.Path, tooLong.left(kLimit));
  }
};

QTEST_MAIN(PdfAddFrmTest)
#include "PdfAddFrm_test.moc"
