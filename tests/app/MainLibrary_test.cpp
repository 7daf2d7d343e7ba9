// The main window's library-wide commands on real database files: keyboard shortcuts, find
// across the library, missing files and relink, moving links and catalogs, opening elsewhere.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTreeView>

#include "app/data/CatalogTreeModel.h"
#include "app/data/LinkListModel.h"
#include "app/data/LinkRecord.h"
#include "app/ui/Main.h"
#include "app/ui/Pdf.h"
#include "tests/app/AppTestSupport.h"

using namespace folivo;
using namespace folivo::testing;

namespace {

QStringList ListRows(const TMainForm& form, int column = LinkListModel::PdfColumn) {
  QStringList rows;
  for (int row = 0; row < form.LinkList->rowCount(); ++row)
    rows << form.LinkList->index(row, column).data().toString();
  return rows;
}

QModelIndex FindNode(const TCatalogTreeModel& model, const QString& caption) {
  const QModelIndexList found =
      model.match(model.RootIndex(), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? QModelIndex() : found.first();
}

void AddLink(TMainForm& form, int folderId, const QString& name, const QString& path, const QString& note = {}) {
  TPDFData data;
  data.Name = name;
  data.Path = path;
  data.Note = note;
  data.DateTime = QDate(2024, 5, 17);
  AppendLink(*form.PDFTable, folderId, data);
}

// Books(2) with Novels(3) under it, beside the default catalog (1).
const TLibrary kShelves{{{"Books", 0}, {"Novels", 2}}, {}};

// Titles, paths and notes with case differences and text beyond ASCII, in three catalogs.
void AddFindFixture(TMainForm& form) {
  AddLink(form, 1, QStringLiteral("Crème Brûlée Recipes"), QStringLiteral("/home/u/Kochbuch.pdf"),
          QStringLiteral("dessert"));
  AddLink(form, 3, QStringLiteral("Moby Dick"), QStringLiteral("/lib/novels/whale.PDF"),
          QStringLiteral("A CLASSIC of the sea"));
  AddLink(form, 2, QStringLiteral("Classic Poems"), QStringLiteral("/lib/poems.pdf"), QStringLiteral("verse"));
  AddLink(form, 1, QStringLiteral("Tax 2024"), QStringLiteral("/docs/tax.pdf"), QStringLiteral("ÄRGER mit dem Amt"));
}

}  // namespace

class MainLibraryTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { davuzi::StartEngine(); }
  void cleanup() { davuzi::StopEngine(); }

  // ---- Keyboard ----

  void CommandsCarryTheirShortcutsIntoTheMenus() {
    TStarted started;
    TMainForm& form = started.Form;
    const struct {
      QAction* action;
      QKeySequence keys;
    } cases[] = {
        {form.NewPdfAction, QKeySequence(QStringLiteral("Ctrl+N"))},
        {form.NewCatalogAction, QKeySequence(QStringLiteral("Ctrl+Shift+N"))},
        {form.OpenPdfAction, QKeySequence(Qt::Key_Return)},
        {form.RenameCatalogAction, QKeySequence(Qt::Key_F2)},
        {form.DeletePdfAction, QKeySequence(Qt::Key_Delete)},
        {form.DeleteCatalogAction, QKeySequence(Qt::Key_Delete)},
        {form.FindAction, QKeySequence(QStringLiteral("Ctrl+F"))},
        {form.ClearFindAction, QKeySequence(Qt::Key_Escape)},
    };
    QList<QAction*> inMenus;
    for (QAction* menu : form.menuBar()->actions()) inMenus << menu->menu()->actions();
    for (const auto& entry : cases) {
      QCOMPARE(entry.action->shortcut(), entry.keys);
      if (entry.action != form.ClearFindAction && entry.action != form.FindAction)
        QVERIFY2(inMenus.contains(entry.action), qPrintable(entry.action->text()));
    }
  }

  void KeysActOnTheViewWithTheFocus() {
    TStarted started(&kShelves);
    TMainForm& form = started.Form;
    AddLink(form, 1, QStringLiteral("one"), QStringLiteral("/nowhere/one.pdf"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // F2 on the tree edits the selected catalog; Delete there asks about the catalog.
    form.TreeView->setCurrentIndex(FindNode(*form.CatalogTree, QStringLiteral("Novels")));
    form.TreeView->setFocus();
    QTest::keyClick(form.TreeView, Qt::Key_F2);
    // The in-place editor has the focus now.
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr);
    QVERIFY(QApplication::focusWidget() != form.FindEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    started.Messages.Answers = {QMessageBox::No};
    QTest::keyClick(form.TreeView, Qt::Key_Delete);
    QCOMPARE(started.Messages.Shown.size(), size_t{1});
    QCOMPARE(started.Messages.Shown.back().Text, QStringLiteral("Are you sure to delete the Catalog?"));

    // Enter on the list opens the link; Delete there deletes it after the same question.
    form.TreeView->setCurrentIndex(form.CatalogTree->NodeAt(1));
    form.PDFFileList1Click();
    form.ListView->setFocus();
    form.ListView->setCurrentIndex(form.LinkList->index(0, 0));
    QTest::keyClick(form.ListView, Qt::Key_Return);
    QVERIFY(!form.Pdf1->isHidden());
    QTest::keyClick(form.ListView, Qt::Key_Delete);
    QCOMPARE(started.Messages.Shown.back().Text, QStringLiteral("Are you sure to delete the PDF Link?"));
    QCOMPARE(form.LinkList->rowCount(), 0);

    // Ctrl+F reaches the find field from anywhere; Esc ends the find.
    QTest::keyClick(form.ListView, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), form.FindEdit);
    QTest::keyClicks(form.FindEdit, QStringLiteral("x"));
    QTest::keyClick(form.FindEdit, Qt::Key_Return);
    QVERIFY(form.LinkList->FindResults());
    QTest::keyClick(form.FindEdit, Qt::Key_Escape);
    QVERIFY(!form.LinkList->FindResults());
    QVERIFY(form.FindEdit->text().isEmpty());
  }

  // ---- Find across the library ----

  void FindRequiresEveryWordInAnyCaseAcrossCatalogs_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("part of a title") << "mob" << QStringList{"Moby Dick"};
    QTest::newRow("title or note") << "classic" << QStringList{"Classic Poems", "Moby Dick"};
    QTest::newRow("two words, one per field") << "CLASSIC sea" << QStringList{"Moby Dick"};
    QTest::newRow("path, other case") << "whale.pdf" << QStringList{"Moby Dick"};
    QTest::newRow("accented, upper case") << "BRÛLÉE" << QStringList{"Crème Brûlée Recipes"};
    QTest::newRow("umlaut, lower case") << "ärger" << QStringList{"Tax 2024"};
    QTest::newRow("words in any order") << "  verse   lib " << QStringList{"Classic Poems"};
    QTest::newRow("one word missing") << "classic opera" << QStringList{};
    QTest::newRow("quote in a word") << "it's" << QStringList{};
  }
  void FindRequiresEveryWordInAnyCaseAcrossCatalogs() {
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    TStarted started(&kShelves);
    TMainForm& form = started.Form;
    AddFindFixture(form);
    form.FindInLibrary(query);
    QVERIFY(started.Messages.Shown.empty());
    QVERIFY(form.LinkList->FindResults());
    QStringList rows = ListRows(form);
    rows.sort();
    QCOMPARE(rows, found);
    QCOMPARE(form.StatusText->text(), QString::number(found.size()) + QStringLiteral(" found"));
    QCOMPARE(form.PageControl1->currentWidget(), form.ListView);
  }

  void FindShowsEachLinksCatalogAndClearingReturnsToTheCatalog() {
    TStarted started(&kShelves);
    TMainForm& form = started.Form;
    AddFindFixture(form);
    form.TreeView->setCurrentIndex(form.CatalogTree->NodeAt(1));
    form.FindInLibrary(QStringLiteral("classic"));
    QCOMPARE(form.LinkList->columnCount(), 3);
    QCOMPARE(form.LinkList->headerData(LinkListModel::CatalogColumn, Qt::Horizontal).toString(), QStringLiteral("Catalog"));
    const int moby = ListRows(form).indexOf(QStringLiteral("Moby Dick"));
    QCOMPARE(form.LinkList->index(moby, LinkListModel::CatalogColumn).data().toString(), QStringLiteral("Books / Novels"));

    form.ClearFind();
    QVERIFY(!form.LinkList->FindResults());
    QCOMPARE(form.LinkList->columnCount(), 2);
    QStringList rows = ListRows(form);
    rows.sort();
    QCOMPARE(rows, (QStringList{"Crème Brûlée Recipes", "Tax 2024"}));
    QCOMPARE(form.StatusText->text(), QStringLiteral("2 Items"));

    // A click on a catalog, even the one already selected, ends a find too.
    form.FindInLibrary(QStringLiteral("classic"));
    const QModelIndex selected = form.TreeView->currentIndex();
    emit form.TreeView->clicked(selected);
    QVERIFY(!form.LinkList->FindResults());
    QCOMPARE(form.StatusText->text(), QStringLiteral("2 Items"));
    // Clearing the field by hand does the same.
    form.FindInLibrary(QStringLiteral("classic"));
    form.FindInLibrary(QStringLiteral("   "));
    QVERIFY(!form.LinkList->FindResults());
  }
};

QTEST_MAIN(MainLibraryTest)
#include "MainLibrary_test.moc"
