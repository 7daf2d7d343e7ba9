// The main window's library-wide commands on real database files: keyboard shortcuts, find
// across the library, missing files and relink, moving links and catalogs, opening elsewhere.
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QMimeData>
#include <QTreeWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTreeView>

#include "app/data/CatalogTreeModel.h"
#include "app/data/LinkListModel.h"
#include "app/data/LinkRecord.h"
#include "app/data/Fingerprint.h"
#include "app/ui/FindMovedFrm.h"
#include "app/ui/ImportFolderFrm.h"
#include "app/ui/Main.h"
#include "app/ui/Pdf.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ModalDriver.h"

using namespace folivo;
using namespace folivo::testing;

namespace {

// Collects the display text of one column for every row of the window's list model, in model
// order. Callers sort the result when the order is not what the test checks.
QStringList ListRows(const TMainForm& form, int column = LinkListModel::PdfColumn) {
  QStringList rows;
  for (int row = 0; row < form.LinkList->rowCount(); ++row)
    rows << form.LinkList->index(row, column).data().toString();
  return rows;
}

// Adds a link through AppendLink, the step the commands use, with a fixed date and no dialog. The
// window's list only shows it after the next FillLinkList or catalog selection.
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
  // The find cases depend on these four links. "classic" is in the Moby Dick note and the Classic
  // Poems title. "lib" is only in the two /lib paths. The accented, upper-case and umlaut texts
  // test case folding beyond ASCII.
  AddLink(form, 1, QStringLiteral("Crème Brûlée Recipes"), QStringLiteral("/home/u/Kochbuch.pdf"),
          QStringLiteral("dessert"));
  AddLink(form, 3, QStringLiteral("Moby Dick"), QStringLiteral("/lib/novels/whale.PDF"),
          QStringLiteral("A CLASSIC of the sea"));
  AddLink(form, 2, QStringLiteral("Classic Poems"), QStringLiteral("/lib/poems.pdf"), QStringLiteral("verse"));
  AddLink(form, 1, QStringLiteral("Tax 2024"), QStringLiteral("/docs/tax.pdf"), QStringLiteral("ÄRGER mit dem Amt"));
}

// Drops `mimeData` on the tree node `node` as a drag from the list or the tree would.
void DropOnTree(TMainForm& form, const QModelIndex& node, QMimeData& mimeData) {
  // scrollTo comes first so that visualRect gives a point inside the viewport. The enter event is
  // sent before the drop, in the order a real drag delivers them. processEvents then runs any
  // queued work from the drop before the caller checks the result.
  form.TreeView->scrollTo(node);
  const QPoint at = form.TreeView->visualRect(node).center();
  QWidget* target = form.TreeView->viewport();
  QDragEnterEvent enter(at, Qt::MoveAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::MoveAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QCoreApplication::processEvents();
}

// Records the URLs the window asks the desktop to open.
class TUrlLog : public QObject {
  Q_OBJECT
 public:
  // With a handler set for the "file" scheme, QDesktopServices::openUrl calls Open instead of
  // starting a program. The destructor removes the handler, so later tests reach the desktop
  // again.
  TUrlLog() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~TUrlLog() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QList<QUrl> Opened;
 public slots:
  void Open(const QUrl& url) { Opened << url; }
};

}  // namespace

// Each test function runs between its own StartEngine and StopEngine. Each test also builds its
// own window on its own directories through the support types.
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
    // Gathers the actions of every top-level menu, so the test can check that each command with a
    // shortcut can also be found in a menu.
    QList<QAction*> inMenus;
    for (QAction* menu : form.menuBar()->actions()) inMenus << menu->menu()->actions();
    for (const auto& entry : cases) {
      QCOMPARE(entry.action->shortcut(), entry.keys);
      // Find and ClearFind are only checked for their keys; they are not required to have a menu
      // entry.
      if (entry.action != form.ClearFindAction && entry.action != form.FindAction)
        QVERIFY2(inMenus.contains(entry.action), qPrintable(entry.action->text()));
    }
  }

  // The window must be exposed and active, otherwise key clicks routed through the focus widget
  // would not reach the actions' shortcuts.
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
    // F2 on the tree starts the in-place editor for the selected catalog. Escape in that editor
    // then leaves editing without renaming anything.
    QTest::keyClick(form.TreeView, Qt::Key_F2);
    // The in-place editor has the focus now.
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr);
    QVERIFY(QApplication::focusWidget() != form.FindEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The queued No refuses the catalog delete, so only the question's count and text are checked
    // here.
    started.Messages.Answers = {QMessageBox::No};
    QTest::keyClick(form.TreeView, Qt::Key_Delete);
    QCOMPARE(started.Messages.Shown.size(), size_t{1});
    QCOMPARE(started.Messages.Shown.back().Text, QStringLiteral("Are you sure to delete the Catalog?"));

    // Enter on the list opens the link; Delete there deletes it after the same question.
    form.TreeView->setCurrentIndex(form.CatalogTree->NodeAt(1));
    // PDFFileList1Click switches to the list page, so that Return and Delete go to the link list
    // instead of the tree.
    form.PDFFileList1Click();
    form.ListView->setFocus();
    form.ListView->setCurrentIndex(form.LinkList->index(0, 0));
    // Return on the list's current row opens the link in the viewer pane, which then stops being
    // hidden.
    QTest::keyClick(form.ListView, Qt::Key_Return);
    QVERIFY(!form.Pdf1->isHidden());
    // Delete on the list asks "delete the PDF Link?", a different question from the catalog one.
    // The row count of 0 shows that the link was removed.
    QTest::keyClick(form.ListView, Qt::Key_Delete);
    QCOMPARE(started.Messages.Shown.back().Text, QStringLiteral("Are you sure to delete the PDF Link?"));
    QCOMPARE(form.LinkList->rowCount(), 0);

    // Ctrl+F reaches the find field from anywhere; Esc ends the find.
    QTest::keyClick(form.ListView, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), form.FindEdit);
    QTest::keyClicks(form.FindEdit, QStringLiteral("x"));
    // Return runs the find and puts the list into find mode. Escape then leaves find mode and also
    // empties the field.
    QTest::keyClick(form.FindEdit, Qt::Key_Return);
    QVERIFY(form.LinkList->FindResults());
    QTest::keyClick(form.FindEdit, Qt::Key_Escape);
    QVERIFY(!form.LinkList->FindResults());
    QVERIFY(form.FindEdit->text().isEmpty());
  }

  // ---- Find across the library ----

  void FindRequiresEveryWordInAnyCaseAcrossCatalogs_data() {
    // Each row gives a query and the titles it must find, sorted, because the test sorts the rows
    // before comparing them.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("part of a title") << "mob" << QStringList{"Moby Dick"};
    QTest::newRow("title or note") << "classic" << QStringList{"Classic Poems", "Moby Dick"};
    // Each word may match a different field: "CLASSIC" matches the note and "sea" the same note.
    // Both words must match the same link.
    QTest::newRow("two words, one per field") << "CLASSIC sea" << QStringList{"Moby Dick"};
    QTest::newRow("path, other case") << "whale.pdf" << QStringList{"Moby Dick"};
    QTest::newRow("accented, upper case") << "BRÛLÉE" << QStringList{"Crème Brûlée Recipes"};
    QTest::newRow("umlaut, lower case") << "ärger" << QStringList{"Tax 2024"};
    // Spaces before, between and after the words are ignored. "lib" matches only through the path
    // of the poems.
    QTest::newRow("words in any order") << "  verse   lib " << QStringList{"Classic Poems"};
    // One word with no match anywhere removes every hit, even though "classic" alone finds two
    // links.
    QTest::newRow("one word missing") << "classic opera" << QStringList{};
    QTest::newRow("quote in a word") << "it's" << QStringList{};
  }
  void FindRequiresEveryWordInAnyCaseAcrossCatalogs() {
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    TStarted started(&kShelves);
    TMainForm& form = started.Form;
    AddFindFixture(form);
    // No catalog is selected, yet Moby Dick (catalog 3) and Tax 2024 (catalog 1) can both be
    // found: the find searches every catalog.
    form.FindInLibrary(query);
    QVERIFY(started.Messages.Shown.empty());
    QVERIFY(form.LinkList->FindResults());
    QStringList rows = ListRows(form);
    rows.sort();
    QCOMPARE(rows, found);
    // The status reads "<count> found", for example "2 found" for "classic". A find always shows
    // the list page.
    QCOMPARE(form.StatusText->text(), QString::number(found.size()) + QStringLiteral(" found"));
    QCOMPARE(form.PageControl1->currentWidget(), form.ListView);
  }

  void FindShowsEachLinksCatalogAndClearingReturnsToTheCatalog() {
    TStarted started(&kShelves);
    TMainForm& form = started.Form;
    AddFindFixture(form);
    form.TreeView->setCurrentIndex(form.CatalogTree->NodeAt(1));
    form.FindInLibrary(QStringLiteral("classic"));
    // Find mode adds a third column, Catalog, which holds the link's full catalog path. Moby Dick
    // is in Novels (3), under Books (2), so it reads "Books / Novels".
    QCOMPARE(form.LinkList->columnCount(), 3);
    QCOMPARE(form.LinkList->headerData(LinkListModel::CatalogColumn, Qt::Horizontal).toString(), QStringLiteral("Catalog"));
    const int moby = ListRows(form).indexOf(QStringLiteral("Moby Dick"));
    QCOMPARE(form.LinkList->index(moby, LinkListModel::CatalogColumn).data().toString(), QStringLiteral("Books / Novels"));

    // Clearing returns to the selected catalog 1 with two columns. Only its two links are listed,
    // and the status changes back to "N Items".
    form.ClearFind();
    QVERIFY(!form.LinkList->FindResults());
    QCOMPARE(form.LinkList->columnCount(), 2);
    QStringList rows = ListRows(form);
    rows.sort();
    QCOMPARE(rows, (QStringList{"Crème Brûlée Recipes", "Tax 2024"}));
    QCOMPARE(form.StatusText->text(), QStringLiteral("2 Items"));

    // A click on a catalog, even the one already selected, ends a find too.
    form.FindInLibrary(QStringLiteral("classic"));
    // Setting the current index to the node that is already current would not change anything, so
    // the clicked signal is emitted directly to check that a click alone ends the find.
    const QModelIndex selected = form.TreeView->currentIndex();
    emit form.TreeView->clicked(selected);
    QVERIFY(!form.LinkList->FindResults());
    QCOMPARE(form.StatusText->text(), QStringLiteral("2 Items"));
    // Clearing the field by hand does the same.
    form.FindInLibrary(QStringLiteral("classic"));
    // A query of only spaces counts as clearing the find; it is not a search that matches
    // everything.
    form.FindInLibrary(QStringLiteral("   "));
    QVERIFY(!form.LinkList->FindResults());
  }

  // ---- Missing files ----

  void MissingFilesAreMarkedAndRelinkedWithTheirFingerprint() {
    TStarted started;
    TMainForm& form = started.Form;
    const QString root = started.Dirs.DataDir;
    WriteFile(root + "/here.pdf", "here");
    WriteFile(root + "/new place.pdf", "moved here");
    // A directory named like a PDF is treated like a missing file: both it and the absent gone.pdf
    // get the "File not found" tooltip.
    QDir().mkpath(root + "/folder.pdf");
    AddLink(form, 1, QStringLiteral("here"), root + "/here.pdf");
    AddLink(form, 1, QStringLiteral("gone"), root + "/gone.pdf");
    AddLink(form, 1, QStringLiteral("folder"), root + "/folder.pdf");
    form.FillLinkList(1);
    // The rows are in the order the links were added, so row 0 is "here", row 1 "gone" and row 2
    // "folder".
    const QStringList tips = [&] {
      QStringList list;
      for (int row = 0; row < 3; ++row) list << form.LinkList->index(row, 0).data(Qt::ToolTipRole).toString();
      return list;
    }();
    QCOMPARE(tips, (QStringList{"", "File not found", "File not found"}));
    // Icons are compared by cacheKey: an existing file's row and a missing file's row must show
    // different icons.
    QVERIFY(form.LinkList->index(0, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey() !=
            form.LinkList->index(1, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey());

    // Relink... is offered on the missing row only.
    form.ListView->setCurrentIndex(form.LinkList->index(0, 0));
    // Preparing the popup sets each action's enabled state from the current row. Relink is offered
    // only for a missing file, and Open in reader only for an existing one.
    form.ListViewPopupMenuPopup();
    QVERIFY(!form.RelinkAction->isEnabled());
    QVERIFY(form.OpenInReaderAction->isEnabled());
    form.ListView->setCurrentIndex(form.LinkList->index(1, 0));
    form.ListViewPopupMenuPopup();
    QVERIFY(form.RelinkAction->isEnabled());
    QVERIFY(!form.OpenInReaderAction->isEnabled());
    // ChoosePdfFile is replaced so that no file dialog opens; the relink takes this path as the
    // user's choice.
    form.ChoosePdfFile = [&] { return root + "/new place.pdf"; };
    form.RelinkActionExecute();
    QVERIFY(started.Messages.Shown.empty());
    QCOMPARE(form.LinkList->index(1, 0).data(Qt::ToolTipRole).toString(), QString());
    // The Path column is read from the file on disk. Index 1 is link ID 2, "gone", which now
    // stores the new path.
    QCOMPARE(ColumnOf(started.Dirs.DatabaseFile, "PDF", "Path")[1], (root + "/new place.pdf").toStdString());
    TFileFingerprint kept;
    // A fingerprint is stored under link ID 2, and it equals one computed from the new file, so
    // the stored value follows the file's content.
    QVERIFY(FindFingerprint(*form.TinyDatabase, *form.FingerprintTable, 2, kept));
    QCOMPARE(kept, FileFingerprint(root + "/new place.pdf"));
  }

  void OpenElsewhereGivesTheDesktopOnlyAnExistingRegularFile() {
    TStarted started;
    TMainForm& form = started.Form;
    TUrlLog urls;
    const QString root = started.Dirs.DataDir;
    // A name with a space and a semicolon must reach the desktop unchanged, as a local-file URL.
    WriteFile(root + "/a b;rm -rf.pdf", "x");
    AddLink(form, 1, QStringLiteral("odd name"), root + "/a b;rm -rf.pdf");
    AddLink(form, 1, QStringLiteral("gone"), root + "/gone.pdf");
    form.FillLinkList(1);
    form.ListView->setCurrentIndex(form.LinkList->index(0, 0));
    form.OpenInReaderActionExecute();
    // Show in folder opens the containing directory, here the data directory itself, as the second
    // URL.
    form.ShowInFolderActionExecute();
    QCOMPARE(urls.Opened, (QList<QUrl>{QUrl::fromLocalFile(root + "/a b;rm -rf.pdf"), QUrl::fromLocalFile(root)}));
    form.ListView->setCurrentIndex(form.LinkList->index(1, 0));
    // For the missing file neither command reaches the desktop, so the URL count stays 2. Each
    // command shows a message instead, and the first one names the missing path.
    form.OpenInReaderActionExecute();
    form.ShowInFolderActionExecute();
    QCOMPARE(urls.Opened.size(), 2);
    QCOMPARE(started.Messages.Shown.size(), size_t{2});
    QCOMPARE(started.Messages.Shown[0].Text, QStringLiteral("File not found:\n") + root + "/gone.pdf");
  }

  void FindMovedFilesRelinksTheCheckedMatches() {
    TStarted started;
    TMainForm& form = started.Form;
    const QString root = started.Dirs.DataDir;
    WriteFile(root + "/old/report.pdf", "the report");
    WriteFile(root + "/old/paper.pdf", "the paper");
    // Links made before fingerprints were kept: they get theirs when first opened.
    form.ChooseFolder = [&] { return root + "/new"; };
    for (const char* name : {"report", "paper"}) AddLink(form, 1, QLatin1String(name), root + "/old/" + name + ".pdf");
    form.FillLinkList(1);
    for (int row = 0; row < 2; ++row) {
      form.ListView->setCurrentIndex(form.LinkList->index(row, 0));
      // Opening each link once stores its fingerprint from the current content. Without that step
      // there would be nothing to match the moved files against.
      form.ListViewClick(form.LinkList->index(row, 0));  // first sight keeps the fingerprint
    }
    QDir().mkpath(root + "/new/sub");
    // The report is renamed into a subfolder, so only its content can identify it. The decoy takes
    // its old name but has different content and must not be offered.
    QVERIFY(QFile::rename(root + "/old/report.pdf", root + "/new/sub/2024 report.pdf"));
    QVERIFY(QFile::rename(root + "/old/paper.pdf", root + "/new/paper.pdf"));
    WriteFile(root + "/new/report.pdf", "a decoy");
    QStringList shown;
    // The handler runs when the next TFindMovedForm opens modally. It records each match as a
    // relative path plus the text of column 2, unchecks the paper's match and accepts the dialog.
    folivo::test::WhenModal<TFindMovedForm>([&](TFindMovedForm* dialog) {
      for (int row = 0; row < dialog->MatchList()->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = dialog->MatchList()->topLevelItem(row);
        shown << QDir(root).relativeFilePath(item->text(1)) + " " + item->text(2);
      }
      // The paper stays where the link says.
      dialog->MatchList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
      dialog->accept();
    });
    form.FindMovedFilesActionExecute();
    // The matches are listed in link order, and both are found by content. The decoy report.pdf is
    // not listed.
    QCOMPARE(shown, (QStringList{"new/sub/2024 report.pdf by content", "new/paper.pdf by content"}));
    // Only the checked match is relinked: the paper keeps its old path even though its file has
    // moved.
    QCOMPARE(ColumnOf(started.Dirs.DatabaseFile, "PDF", "Path"),
             (std::vector<std::string>{(root + "/new/sub/2024 report.pdf").toStdString(),
                                       (root + "/old/paper.pdf").toStdString()}));
    // The relinked report's row no longer carries the "File not found" tooltip.
    QCOMPARE(form.LinkList->index(0, 0).data(Qt::ToolTipRole).toString(), QString());
  }

  // ---- Import ----

  void ImportFolderThroughItsDialogFillsTheSelectedCatalog() {
    TStarted started(&kShelves);
    TMainForm& form = started.Form;
    const QString root = started.Dirs.DataDir + "/import";
    // The import folder holds two .pdf files, one of them in a subfolder, and a .txt file that
    // must be skipped.
    WriteFile(root + "/one.pdf", "%PDF-1.4 not really");
    WriteFile(root + "/deep/two.pdf", "%PDF-1.4 not really");
    WriteFile(root + "/skip.txt", "text");
    form.TreeView->setCurrentIndex(FindNode(*form.CatalogTree, QStringLiteral("Novels")));
    form.ChooseFolder = [&] { return root; };
    // OK stays disabled until a folder is chosen. The first push button found is Browse, which
    // calls the ChooseFolder stub. Checking MirrorBox turns subfolders into sub-catalogs.
    folivo::test::WhenModal<TImportFolderForm>([](TImportFolderForm* dialog) {
      QVERIFY(!dialog->OkButton()->isEnabled());
      QMetaObject::invokeMethod(dialog->findChild<QPushButton*>(), "click");  // Browse...
      QVERIFY(dialog->OkButton()->isEnabled());
      dialog->MirrorBox()->setChecked(true);
      dialog->accept();
    });
    form.ImportFolderActionExecute();
    QCOMPARE(started.Messages.Shown.size(), size_t{1});
    // The summary counts two added links: one.pdf and deep/two.pdf. Nothing was already linked and
    // no path was too long.
    QCOMPARE(started.Messages.Shown[0].Text, QStringLiteral("2 links added, 0 files already linked, 0 paths too long."));
    // The subfolder "deep" becomes a catalog under Novels. The selection stays on Novels (3),
    // whose list shows only its own file, not the one in deep.
    QCOMPARE(Shape(*form.CatalogTree, form.CatalogTree->RootIndex()),
             QStringLiteral("PDF Folivo Catalog([MyPDFCatalog],Books(Novels(deep)))"));
    QCOMPARE(form.CatalogTree->CatalogId(form.TreeView->currentIndex()), 3);
    QCOMPARE(ListRows(form), QStringList{"one.pdf"});
    QCOMPARE(form.StatusText->text(), QStringLiteral("1 Items"));
  }

  // ---- Moving links and catalogs ----

  void DroppedRowsAndCatalogsMoveAndABranchIsRefused() {
    TStarted started(&kShelves);
    TMainForm& form = started.Form;
    AddLink(form, 1, QStringLiteral("first"), QStringLiteral("/x/first.pdf"));
    AddLink(form, 1, QStringLiteral("second"), QStringLiteral("/x/second.pdf"));
    form.FillLinkList(1);
    // Two indexes of the same row make up one dragged link. Dropping them on Novels moves "second"
    // to catalog 3 once.
    std::unique_ptr<QMimeData> rows(form.LinkList->mimeData({form.LinkList->index(1, 0), form.LinkList->index(1, 1)}));
    DropOnTree(form, FindNode(*form.CatalogTree, QStringLiteral("Novels")), *rows);
    // The FolderID column is read from the file in ID order: "first" stays in 1 and "second" is
    // now in 3.
    QCOMPARE(ColumnOf(started.Dirs.DatabaseFile, "PDF", "FolderID"), (std::vector<std::string>{"1", "3"}));
    QCOMPARE(ListRows(form), QStringList{"first"});
    // The root is no catalog: links dropped there stay.
    std::unique_ptr<QMimeData> first(form.LinkList->mimeData({form.LinkList->index(0, 0)}));
    // A drop of links on the root is ignored, because the root has no catalog ID.
    DropOnTree(form, form.CatalogTree->RootIndex(), *first);
    QCOMPARE(ColumnOf(started.Dirs.DatabaseFile, "PDF", "FolderID"), (std::vector<std::string>{"1", "3"}));

    auto dragCatalog = [&](const QString& name) {
      return std::unique_ptr<QMimeData>(form.CatalogTree->mimeData({FindNode(*form.CatalogTree, name)}));
    };
    const QString before = Shape(*form.CatalogTree, form.CatalogTree->RootIndex());
    const struct {
      const char* moved;
      const char* onto;
    } refused[] = {{"Books", "Books"}, {"Books", "Novels"}, {"Novels", "Books"}};
    for (const auto& entry : refused) {
      auto drag = dragCatalog(QLatin1String(entry.moved));
      DropOnTree(form, FindNode(*form.CatalogTree, QLatin1String(entry.onto)), *drag);
      QCOMPARE(Shape(*form.CatalogTree, form.CatalogTree->RootIndex()), before);
    }
    // The root node cannot be dragged at all: it yields no mime data.
    QVERIFY(form.CatalogTree->mimeData({form.CatalogTree->RootIndex()}) == nullptr);
    auto novels = dragCatalog(QStringLiteral("Novels"));
    // Moving Novels under [MyPDFCatalog] stores ParentID 1 for catalog 3. The ParentID column is
    // listed by ID as 1, 2, 3.
    DropOnTree(form, FindNode(*form.CatalogTree, QStringLiteral("[MyPDFCatalog]")), *novels);
    QCOMPARE(Shape(*form.CatalogTree, form.CatalogTree->RootIndex()),
             QStringLiteral("PDF Folivo Catalog([MyPDFCatalog](Novels),Books)"));
    QCOMPARE(ColumnOf(started.Dirs.DatabaseFile, "Catalog", "ParentID"), (std::vector<std::string>{"0", "0", "1"}));
    // The selection follows the moved catalog, so the list still shows its link "second".
    QCOMPARE(form.CatalogTree->CatalogId(form.TreeView->currentIndex()), 3);
    QCOMPARE(ListRows(form), QStringList{"second"});
    auto toRoot = dragCatalog(QStringLiteral("Novels"));
    // Dropping a catalog on the root makes it top level, stored as ParentID 0.
    DropOnTree(form, form.CatalogTree->RootIndex(), *toRoot);
    QCOMPARE(ColumnOf(started.Dirs.DatabaseFile, "Catalog", "ParentID"), (std::vector<std::string>{"0", "0", "0"}));
    QVERIFY(started.Messages.Shown.empty());
    // The tables and the connection are closed first, so CheckFile examines the file as the
    // program leaves it. A status of 0 is the passing result.
    form.PDFTable->Close();
    form.CatalogTable->Close();
    form.TinyDatabase->SetConnected(false);
    QCOMPARE(CheckFile(started.Dirs.DatabaseFile).first, 0);
  }
};

QTEST_MAIN(MainLibraryTest)
#include "MainLibrary_test.moc"
