// The main window on real database files: start-up and bootstrap, the catalog tree commands,
// page switching, the frame commands, modal dialogs and the tray.
#include <QDateEdit>
#include <QDesktopServices>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QPainter>
#include <QPdfWriter>
#include <QTreeView>

#include "app/data/CatalogTreeModel.h"
#include "app/data/LinkListModel.h"
#include "app/ui/DetailPanel.h"
#include "app/ui/PdfAddFrm.h"
#include "app/ui/Main.h"
#include "app/ui/Pdf.h"
#include "app/ui/Tray.h"
#include "app/ui/WelcomePane.h"
#include "engine/storage/DavuZIFileIO.h"
#include "tests/app/AppTestSupport.h"

using namespace folivo;
using namespace folivo::testing;

namespace {

// Records the URLs the window asks the desktop to open.
class TUrlLog : public QObject {
  Q_OBJECT
 public:
  // Handlers for all three schemes send the help file, web and mail URLs to Open instead of the
  // desktop. The destructor removes them again.
  TUrlLog() {
    for (const char* scheme : {"file", "https", "mailto"}) QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
  }
  ~TUrlLog() override {
    for (const char* scheme : {"file", "https", "mailto"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  QList<QUrl> Opened;
 public slots:
  void Open(const QUrl& url) { Opened << url; }
};

// Books(Novels(Classic),Poems) beside the default catalog, links in several of them.
const TLibrary kBooks{{{"Books", 0}, {"Novels", 2}, {"Poems", 2}, {"Classic", 3}},
                      {{"a", 1}, {"b", 2}, {"c", 2}, {"d", 3}, {"e", 5}, {"f", 4}}};


// Answers the next link dialogs in turn: `answer` edits the dialog and says OK (true) or
// Cancel; each dialog's title and path on opening are kept in `seen`.
void AnswerLinkDialogs(int count, std::function<bool(TAddPdfForm*)> answer, QStringList* seen) {
  // The helper is recursive: each handler registers the handler for the next dialog before it
  // answers, so several dialogs opened one after another are each answered. When count reaches 0,
  // nothing more is registered. The lambda captures by value because it runs after this call has
  // returned.
  if (count == 0) return;
  folivo::test::WhenModal<TAddPdfForm>([=](TAddPdfForm* dialog) {
    if (seen != nullptr) *seen << dialog->TitleEdit()->text() + "|" + dialog->PathEdit()->text();
    // The next handler is registered before the accept or reject, because the next dialog may open
    // as soon as this one closes.
    AnswerLinkDialogs(count - 1, answer, seen);
    if (answer(dialog))
      dialog->accept();
    else
      dialog->reject();
  });
}

// Drops `urls` onto the link list as a file manager would.
void DropOnList(TMainForm& form, const QList<QUrl>& urls) {
  // A file manager's drop is a copy carrying file URLs. No events are processed here, so callers
  // process events themselves or use QTRY macros.
  QMimeData data;
  data.setUrls(urls);
  QWidget* target = form.ListView->viewport();
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

// The captions of the list's rows.
QStringList ListRows(const TMainForm& form) {
  QStringList rows;
  for (int row = 0; row < form.LinkList->rowCount(); ++row) rows << form.LinkList->index(row, 0).data().toString();
  return rows;
}

// setCurrentIndex alone does not run the window's click handler. ListViewClick opens the link in
// the viewer and updates the link commands.
void SelectRow(TMainForm& form, int row) {
  form.ListView->setCurrentIndex(form.LinkList->index(row, 0));
  form.ListViewClick(form.LinkList->index(row, 0));
}

}  // namespace

class MainTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { davuzi::StartEngine(); }
  // The tray override is reset after every test, so a forced availability never carries over into
  // later tests.
  void cleanup() {
    TTray::SetAvailableForTests(std::nullopt);
    davuzi::StopEngine();
  }

  // ---- Start-up and bootstrap ----

  void FirstStartCreatesTheFileAndSelectsTheDefaultCatalog() {
    TProgramDirs dirs;
    TMessageLog messages;
    {
      TMainForm form;
      // With no file present, FormCreate creates the file, shows no message and selects the
      // default catalog (ID 1). It starts on the tree page with the viewer hidden.
      QCOMPARE(form.FormCreate(), TMainForm::TCreateResult::Ready);
      QVERIFY(messages.Shown.empty());
      QCOMPARE(Shape(*form.CatalogTree, form.CatalogTree->RootIndex()), QStringLiteral("PDF Folivo Catalog([MyPDFCatalog])"));
      QCOMPARE(form.TreeView->currentIndex(), form.CatalogTree->NodeAt(1));
      QCOMPARE(form.LastFolderID, 1);
      QCOMPARE(form.PageControl1->currentWidget(), form.TreeView);
      QVERIFY(form.Pdf1->isHidden());

      // The header records the settings for new files: compressed blobs with ZIP at level 1, no
      // encryption even though an algorithm name is stored, and no CRC32.
      const davuzi::TDPHeader& header = form.TinyDatabase->FileIO()->DPHeader();
      QVERIFY(header.CompressBlob);
      QCOMPARE(int(header.CompressLevel), 1);
      QCOMPARE(header.CompressAlgoName, std::string("ZIP"));
      QVERIFY(!header.Encrypt);
      QCOMPARE(header.EncryptAlgoName, std::string("Twofish"));
      QVERIFY(!header.CRC32);
      std::vector<std::string> tables;
      form.TinyDatabase->GetTableNames(tables);
      QCOMPARE(tables, (std::vector<std::string>{"PDF", "Catalog"}));
      auto indexNames = [](davuzi::TTinyTable& table) {
        QStringList names;
        for (int i = 0; i < table.IndexDefs().Count(); ++i) names << QString::fromStdString(table.IndexDefs().Items(i).Name);
        return names;
      };
      // Each table has an "ID" index as well as its named ones. The Path field holds 1,024
      // characters, and the date column is a true date field.
      QCOMPARE(indexNames(*form.PDFTable), QStringList({"ID", "ByName", "ByFolderID"}));
      QCOMPARE(indexNames(*form.CatalogTable), QStringList({"ID", "ByID", "ByParentID"}));
      QCOMPARE(form.PDFTable->FieldByName("Path")->Size(), 1024);
      QCOMPARE(form.PDFTable->FieldByName("datetime")->DataType(), int(davuzi::ftDate));
    }
    // After the window is destroyed, the file holds exactly one catalog row (ID 1, ParentID 0) and
    // passes CheckFile.
    QVERIFY(QFileInfo(dirs.DatabaseFile).isFile());
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name"), std::vector<std::string>{"[MyPDFCatalog]"});
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "ID"), std::vector<std::string>{"1"});
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "ParentID"), std::vector<std::string>{"0"});
    QCOMPARE(CheckFile(dirs.DatabaseFile).first, 0);
  }

  void SecondStartOpensTheFileWithoutChange() {
    TProgramDirs dirs;
    TMessageLog messages;
    {
      TMainForm first;
      QCOMPARE(first.FormCreate(), TMainForm::TCreateResult::Ready);
    }
    // A byte-for-byte snapshot of the file: opening an existing library again must write nothing.
    const std::vector<uint8_t> before = davuzi::testing::ReadFileBytes(dirs.DatabaseFile.toStdString());
    {
      TMainForm second;
      QCOMPARE(second.FormCreate(), TMainForm::TCreateResult::Ready);
      QCOMPARE(second.CatalogTree->rowCount(second.CatalogTree->RootIndex()), 1);
    }
    QCOMPARE(davuzi::testing::ReadFileBytes(dirs.DatabaseFile.toStdString()), before);
    QVERIFY(messages.Shown.empty());
  }

  void FileGoesWhereItCanBeWritten_data() {
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<bool>("dataWritable");
    QTest::newRow("program directory") << true << true;
    QTest::newRow("data directory") << false << true;
    QTest::newRow("neither") << false << false;
  }
  void FileGoesWhereItCanBeWritten() {
    QFETCH(bool, programWritable);
    QFETCH(bool, dataWritable);
    // blocker is a regular file, so no directory can be created beneath it. This makes "not
    // writable" independent of the user's rights.
    TempDir root;
    // A path under a regular file can be written by nobody, root included.
    const QString blocker = QString::fromStdString(root.File("blocker"));
    davuzi::testing::WriteFileBytes(blocker.toStdString(), {'x'});
    // root.File("") names the temporary directory itself, used here as the program directory.
    const QString programDir = programWritable ? QString::fromStdString(root.File("")) : blocker + "/program";
    const QString dataDir = dataWritable ? QString::fromStdString(root.File("data")) : blocker + "/data";
    // The override is cleared as soon as the window is gone, so later tests use the normal
    // directories again.
    SetDatabaseDirectories(programDir, dataDir);
    TMessageLog messages;
    TMainForm::TCreateResult result;
    {
      TMainForm form;
      result = form.FormCreate();
    }
    SetDatabaseDirectories({}, {});
    const QString inProgram = QDir(programDir).filePath("PDFFolivo.plk");
    const QString inData = QDir(dataDir).filePath("PDFFolivo.plk");
    QCOMPARE(QFileInfo::exists(inProgram), programWritable);
    // The program directory is preferred. The data directory gets the file only when the program
    // directory cannot be written.
    QCOMPARE(QFileInfo::exists(inData), !programWritable && dataWritable);
    if (programWritable || dataWritable) {
      QCOMPARE(result, TMainForm::TCreateResult::Ready);
      QVERIFY(messages.Shown.empty());
    } else {
      // When neither directory can be written, one critical message with the application title is
      // shown and the program ends.
      QCOMPARE(result, TMainForm::TCreateResult::EndProgram);
      QCOMPARE(messages.Shown.size(), size_t(1));
      QCOMPARE(messages.Shown[0].Text, QStringLiteral("Fail to create database."));
      QCOMPARE(messages.Shown[0].Icon, QMessageBox::Critical);
      QCOMPARE(messages.Shown[0].Caption, ApplicationTitle());
    }
  }

  void DamagedFileIsReportedAndLeftAlone() {
    TProgramDirs dirs;
    // 4,096 bytes of 'x' are not a valid database. Start-up still returns Ready, after one
    // critical message and with an empty tree.
    davuzi::testing::WriteFileBytes(dirs.DatabaseFile.toStdString(), std::vector<uint8_t>(4096, 'x'));
    TMessageLog messages;
    {
      TMainForm form;
      QCOMPARE(form.FormCreate(), TMainForm::TCreateResult::Ready);
      QCOMPARE(messages.Shown.size(), size_t(1));
      QCOMPARE(messages.Shown[0].Icon, QMessageBox::Critical);
      QVERIFY(!messages.Shown[0].Text.isEmpty());
      QCOMPARE(form.CatalogTree->rowCount(), 0);
      QVERIFY(!form.CoolTrayIcon1->MouseEnabled());
      // With an empty tree there is nowhere to file anything.
      // A dialog opened by mistake is closed again, so the test fails instead of waiting.
      bool dialogOpened = false;
      // A one-second timer closes any modal dialog that opens. This turns a wrong dialog into a
      // failed check instead of a test that hangs.
      QTimer::singleShot(1000, &form, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
          dialogOpened = true;
          dialog->close();
        }
      });
      // With no catalog to work in, each command and the drop returns without a dialog or a
      // further message.
      form.NewCatalogActionExecute();
      form.DeleteCatalogActionExecute();
      form.NewPdfActionExecute();
      DropOnList(form, {QUrl::fromLocalFile("/docs/a.pdf")});
      QCoreApplication::processEvents();
      QCOMPARE(messages.Shown.size(), size_t(1));
      QVERIFY(!dialogOpened);
    }
    // The damaged file is left exactly as it was, byte for byte.
    QCOMPARE(davuzi::testing::ReadFileBytes(dirs.DatabaseFile.toStdString()), std::vector<uint8_t>(4096, 'x'));
  }

  void EncryptedFileEndsTheProgramSilently() {
    TProgramDirs dirs;
    {
      davuzi::TTinyDatabase creator;
      // The file is encrypted with a password. Start-up ends the program without showing any
      // message.
      QVERIFY(creator.CreateDatabase(dirs.DatabaseFile.toStdString(), true, 1, "ZIP", true, "Twofish", "secret", false));
    }
    TMessageLog messages;
    TMainForm form;
    QCOMPARE(form.FormCreate(), TMainForm::TCreateResult::EndProgram);
    QVERIFY(messages.Shown.empty());
  }

  // ---- Catalog tree ----

  void TreeShowsTheCatalogsUnderTheirParents() {
    TStarted started(&kBooks);
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    QCOMPARE(Shape(*form.CatalogTree, form.CatalogTree->RootIndex()),
             QStringLiteral("PDF Folivo Catalog([MyPDFCatalog],Books(Novels(Classic),Poems))"));
    // Absolute indexes count every node in display order.
    const QStringList order{"PDF Folivo Catalog", "[MyPDFCatalog]", "Books", "Novels", "Classic", "Poems"};
    // The absolute index counts nodes depth-first in display order, starting at 0 for the root.
    // NodeAt and AbsoluteIndex are inverse for every node.
    for (int i = 0; i < order.size(); ++i) {
      QCOMPARE(form.CatalogTree->NodeAt(i).data().toString(), order[i]);
      QCOMPARE(form.CatalogTree->AbsoluteIndex(form.CatalogTree->NodeAt(i)), i);
    }
    // An index one past the last node gives an invalid model index.
    QVERIFY(!form.CatalogTree->NodeAt(order.size()).isValid());

    form.TreeView->setCurrentIndex(FindNode(*form.CatalogTree, "Novels"));
    // Selecting a catalog sets LastFolderID to its ID and expands its parent Books.
    QCOMPARE(form.LastFolderID, 3);
    QVERIFY(form.TreeView->isExpanded(FindNode(*form.CatalogTree, "Books")));
    form.TreeView->setCurrentIndex(form.CatalogTree->RootIndex());
    // The root has ID 0. Because the tree expands only one branch, moving to the root collapses
    // Books.
    QCOMPARE(form.LastFolderID, 0);
    // Single-expand: the branch left behind collapses.
    QVERIFY(!form.TreeView->isExpanded(FindNode(*form.CatalogTree, "Books")));

    // A right click selects the node under the pointer before the popup menu opens.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QModelIndex mine = FindNode(*form.CatalogTree, "[MyPDFCatalog]");
    // A right button press selects the node under the pointer, so the popup menu acts on that
    // node. The release balances the press.
    QTest::mousePress(form.TreeView->viewport(), Qt::RightButton, {}, form.TreeView->visualRect(mine).center());
    QCOMPARE(form.TreeView->currentIndex(), mine);
    QCOMPARE(form.LastFolderID, 1);
    QTest::mouseRelease(form.TreeView->viewport(), Qt::RightButton, {}, form.TreeView->visualRect(mine).center());
  }

  void DamagedParentReferencesStillGiveAFiniteTree() {
    TProgramDirs dirs;
    // 2 and 3 name each other, 4 names itself, 5 a catalog that does not exist; 6 is under 3.
    BuildLibrary(dirs.DatabaseFile, {{{"Ping", 3}, {"Pong", 2}, {"Self", 4}, {"Lost", 99}, {"Under", 3}}, {}});
    TMessageLog messages;
    TMainForm form;
    QCOMPARE(form.FormCreate(), TMainForm::TCreateResult::Ready);
    QCOMPARE(Shape(*form.CatalogTree, form.CatalogTree->RootIndex()),
             QStringLiteral("PDF Folivo Catalog([MyPDFCatalog],Lost,Ping(Pong(Under)),Self)"));
  }

  void NewCatalogGoesUnderTheSelectedNode_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("parentId");
    // kBooks holds five catalogs, so the new one always gets ID 6. Its parent ID is the selected
    // node's ID: 2 for Books, 0 for the root, 1 for the default catalog.
    QTest::newRow("sub-catalog") << "Books" << "Essays" << 2;
    QTest::newRow("top level from the root") << "PDF Folivo Catalog" << "Top" << 0;
    // An empty name is accepted and stored as it is.
    QTest::newRow("empty name") << "[MyPDFCatalog]" << "" << 1;
  }
  void NewCatalogGoesUnderTheSelectedNode() {
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(int, parentId);
    TStarted started(&kBooks);
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    const QModelIndex parentNode =
        parent == "PDF Folivo Catalog" ? form.CatalogTree->RootIndex() : FindNode(*form.CatalogTree, parent);
    form.TreeView->setCurrentIndex(parentNode);
    QString caption;
    // The new-catalog prompt is a QDialog whose text field is named "ValueEdit". The handler fills
    // it in and accepts.
    folivo::test::WhenModal<QDialog>([&](QDialog* dialog) {
      caption = dialog->windowTitle();
      dialog->findChild<QLineEdit*>("ValueEdit")->setText(name);
      dialog->accept();
    });
    form.NewCatalogActionExecute();
    QCOMPARE(caption, QStringLiteral("New Catalog"));
    const QModelIndex node = form.TreeView->currentIndex();
    QCOMPARE(node.data().toString(), name);
    QCOMPARE(node.parent(), QModelIndex(parentNode));
    QCOMPARE(form.CatalogTree->CatalogId(node), 6);
    QCOMPARE(form.LastFolderID, 6);
    // The new catalog is the last row of the file's Catalog table.
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "ParentID").back(), std::to_string(parentId));
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name").back(), name.toStdString());
  }

  void CancelledNewCatalogChangesNothing() {
    TStarted started;
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    // Rejecting the prompt leaves one catalog in the file and one top-level node.
    folivo::test::WhenModal<QDialog>([](QDialog* dialog) { dialog->reject(); });
    form.NewCatalogActionExecute();
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name").size(), size_t(1));
    QCOMPARE(form.CatalogTree->rowCount(form.CatalogTree->RootIndex()), 1);
  }

  void RenameStoresTheNameCutToTheField() {
    TStarted started(&kBooks);
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    // 130 characters against a Name field of 100. The file keeps the first 100, while the tree
    // still finds the node by the full 130-character text.
    const QString longName(130, QLatin1Char('n'));
    QVERIFY(form.CatalogTree->setData(FindNode(*form.CatalogTree, "Poems"), longName));
    QVERIFY(form.CatalogTree->setData(FindNode(*form.CatalogTree, "[MyPDFCatalog]"), "Mine"));
    // The root's caption cannot be edited.
    QVERIFY(!(form.CatalogTree->flags(form.CatalogTree->RootIndex()) & Qt::ItemIsEditable));
    QVERIFY(!form.CatalogTree->setData(form.CatalogTree->RootIndex(), "Other"));
    QVERIFY(FindNode(*form.CatalogTree, longName).isValid());
    // The names are listed in ID order, with the default catalog renamed to "Mine".
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name"),
             (std::vector<std::string>{"Mine", "Books", "Novels", std::string(100, 'n'), "Classic"}));
  }

  void DeleteRemovesTheWholeBranchAndItsLinks() {
    TProgramDirs dirs;
    BuildLibrary(dirs.DatabaseFile, kBooks);
    TMessageLog messages;
    {
      TMainForm form;
      QCOMPARE(form.FormCreate(), TMainForm::TCreateResult::Ready);
      form.TreeView->setCurrentIndex(FindNode(*form.CatalogTree, "Books"));
      // The first question is answered No, so all five catalogs remain.
      messages.Answers = {QMessageBox::No};
      form.DeleteCatalogActionExecute();
      QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name").size(), size_t(5));

      // The second attempt goes ahead. Books, Novels, Poems and Classic go, along with links b to
      // f, and only link a in catalog 1 is left.
      form.DeleteCatalogActionExecute();
      QCOMPARE(messages.Shown.size(), size_t(2));
      QCOMPARE(messages.Shown[1].Caption, QStringLiteral("Delete Catalog"));
      QCOMPARE(messages.Shown[1].Text, QStringLiteral("Are you sure to delete the Catalog?"));
      QCOMPARE(messages.Shown[1].Icon, QMessageBox::Question);
      QCOMPARE(Shape(*form.CatalogTree, form.CatalogTree->RootIndex()), QStringLiteral("PDF Folivo Catalog([MyPDFCatalog])"));
      // After the delete, the selection moves to a valid node, and LastFolderID follows it.
      QVERIFY(form.TreeView->currentIndex().isValid());
      QCOMPARE(form.LastFolderID, form.CatalogTree->CatalogId(form.TreeView->currentIndex()));
    }
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name"), std::vector<std::string>{"[MyPDFCatalog]"});
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "PDF", "Name"), std::vector<std::string>{"a"});
    const auto [status, output] = CheckFile(dirs.DatabaseFile);
    QVERIFY2(status == 0, qPrintable(output));
  }

  void RootAndDefaultCatalogCannotBeDeleted() {
    TStarted started(&kBooks);
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    // Absolute index 0 is the root and 1 is the default catalog. Executing delete on either one
    // does nothing and shows no question. The popup still enables Delete for the default catalog,
    // and disables New PDF only on the root.
    for (int absoluteIndex : {0, 1}) {
      form.TreeView->setCurrentIndex(form.CatalogTree->NodeAt(absoluteIndex));
      form.DeleteCatalogActionExecute();
      form.TreeViewPopupMenuPopup();
      QCOMPARE(form.TreePopupDeleteCatalog->isEnabled(), absoluteIndex != 0);
      QCOMPARE(form.TreePopupNewPdf->isEnabled(), absoluteIndex != 0);
      QVERIFY(form.TreePopupNewCatalog->isEnabled());
    }
    QVERIFY(messages.Shown.empty());
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name").size(), size_t(5));
  }

  void FailedPostIsCancelledBeforeTheErrorShows() {
    TStarted started;
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    // A post that fails as a lock time-out would; the edit must be gone when the error shows,
    // or a later command could post the stale record.
    form.CatalogTable->BeforePost = [](davuzi::TDataSet*) { throw davuzi::EDatabaseError("Lock time-out"); };
    davuzi::TDataSetState stateWhenShown = davuzi::dsInactive;
    // The message box hook records the table's state at the moment the error is shown. dsBrowse
    // means the edit was cancelled before the message appeared.
    SetMessageBoxProc([&](const TMessage& message) {
      messages.Shown.push_back(message);
      stateWhenShown = form.CatalogTable->State();
      return QMessageBox::Ok;
    });
    QVERIFY(form.CatalogTree->setData(FindNode(*form.CatalogTree, "[MyPDFCatalog]"), "Renamed"));
    QCOMPARE(messages.Shown.size(), size_t(1));
    QCOMPARE(messages.Shown[0].Text, QStringLiteral("Lock time-out"));
    QCOMPARE(stateWhenShown, davuzi::dsBrowse);
    form.CatalogTable->BeforePost = nullptr;
    // The file still holds the old name.
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name"), std::vector<std::string>{"[MyPDFCatalog]"});
  }

  // ---- Link list, details, link commands, drop ----

  void CatalogSelectionFillsTheListAndTheDetails() {
    TStarted started(&kBooks);
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    struct Case {
      const char* Catalog;
      QStringList Rows;
      const char* Status;
      const char* Path;  // the last listed link's, shown without a selected row
    };
    // With no row selected, the details show the path of the last listed link. The root lists
    // nothing, so its path is empty. Each status is "<count> Items".
    const Case cases[] = {
        {"Books", {"b", "c"}, "2 Items", "/pdf/c.pdf"},
        {"Poems", {"f"}, "1 Items", "/pdf/f.pdf"},
        {"Novels", {"d"}, "1 Items", "/pdf/d.pdf"},
        {"PDF Folivo Catalog", {}, "0 Items", ""},
    };
    for (const Case& c : cases) {
      const QModelIndex node = QString(c.Catalog) == "PDF Folivo Catalog" ? form.CatalogTree->RootIndex()
                                                                          : FindNode(*form.CatalogTree, c.Catalog);
      form.TreeView->setCurrentIndex(node);
      QCOMPARE(ListRows(form), c.Rows);
      QCOMPARE(form.StatusText->text(), QString::fromLatin1(c.Status));
      QCOMPARE(form.Details->PathText(), QString::fromLatin1(c.Path));
      QCOMPARE(form.ListView->selectionModel()->selectedRows().size(), 0);
    }
    // The list's popup offers edit and delete exactly when a row is selected.
    form.TreeView->setCurrentIndex(FindNode(*form.CatalogTree, "Books"));
    // With no selected row, edit and delete are disabled. After SelectRow they are enabled.
    form.ListViewPopupMenuPopup();
    QVERIFY(!form.EditPdfAction->isEnabled() && !form.PDFButtonDelete->isEnabled());
    SelectRow(form, 0);
    form.ListViewPopupMenuPopup();
    QVERIFY(form.EditPdfAction->isEnabled() && form.DeletePdfAction->isEnabled() && form.PDFButtonEdit->isEnabled());
  }

  void ClickOpensTheLinkInTheViewer() {
    TProgramDirs dirs;
    TempDir pdfs;
    const QString document = QString::fromStdString(pdfs.File("doc.pdf"));
    {
      // QPdfWriter writes a real two-page document. It is finished when the writer and painter go
      // out of scope at the end of the block.
      QPdfWriter writer(document);
      QPainter painter(&writer);
      painter.drawText(QPointF(100, 100), "one");
      writer.newPage();
      painter.drawText(QPointF(100, 100), "two");
    }
    // Two links are added to catalog 1. The cursor is unfiltered and set to the primary key so
    // FindKey can find ID 1, whose path then points at the real document.
    BuildLibrary(dirs.DatabaseFile, {{}, {{"a", 1}, {"b", 1}}});
    TMessageLog messages;
    TMainForm form;
    QCOMPARE(form.FormCreate(), TMainForm::TCreateResult::Ready);
    form.PDFTable->SetFiltered(false);
    form.PDFTable->SetIndexName("");
    QVERIFY(form.PDFTable->FindKey({int64_t{1}}));
    form.PDFTable->Edit();
    form.PDFTable->FieldByName("Path")->SetAsString(document.toStdString());
    form.PDFTable->Post();
    form.FillLinkList(1);
    // Before any row is selected, the welcome pane shows and Edit is disabled.
    QVERIFY(!form.Welcome->isHidden());
    QVERIFY(!form.EditPdfAction->isEnabled());

    SelectRow(form, 0);
    QVERIFY(form.Welcome->isHidden());
    QVERIFY(!form.Pdf1->isHidden());
    QCOMPARE(form.Pdf1->PageCount(), 2);
    QCOMPARE(form.Details->PathText(), document);
    QVERIFY(form.EditPdfAction->isEnabled() && form.PDFButtonDelete->isEnabled());
    // A link whose file is gone shows the message in the pane; the welcome pane stays away.
    SelectRow(form, 1);
    QCOMPARE(form.Pdf1->PageCount(), 0);
    QVERIFY(form.Pdf1->Message().contains("/pdf/b.pdf"));
    QVERIFY(form.Welcome->isHidden());
    QVERIFY(messages.Shown.empty());
  }

  void NewEditAndDeleteGoThroughTheDialogs() {
    TStarted started(&kBooks);
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    form.TreeView->setCurrentIndex(FindNode(*form.CatalogTree, "Poems"));
    QStringList seen;

    QDate offered;
    // A new link's dialog offers today's date.
    AnswerLinkDialogs(1, [&](TAddPdfForm* dialog) {
      offered = dialog->DateTimePicker()->date();
      dialog->TitleEdit()->setText("New one");
      dialog->PathEdit()->setText("/pdf/new.pdf");
      dialog->DateTimePicker()->setDate(QDate(2023, 1, 2));
      return true;
    }, &seen);
    form.NewPdfActionExecute();
    QCOMPARE(offered, QDate::currentDate());
    QCOMPARE(ListRows(form), QStringList({"f", "New one"}));
    QCOMPARE(form.StatusText->text(), QStringLiteral("2 Items"));

    // Cancel changes nothing; OK rewrites the row with the date as yyyy-mm-dd.
    SelectRow(form, 0);
    AnswerLinkDialogs(1, [](TAddPdfForm* dialog) {
      dialog->TitleEdit()->setText("not kept");
      return false;
    }, &seen);
    form.EditPdfActionExecute();
    AnswerLinkDialogs(1, [](TAddPdfForm* dialog) {
      dialog->TitleEdit()->setText("f edited");
      dialog->DateTimePicker()->setDate(QDate(2022, 12, 31));
      return true;
    }, &seen);
    form.EditPdfActionExecute();
    // The new-link dialog opened empty ("|"). Both edit dialogs opened with f's title and path,
    // even after the first edit was cancelled.
    QCOMPARE(seen, QStringList({"|", "f|/pdf/f.pdf", "f|/pdf/f.pdf"}));
    // The edited date is shown as yyyy-mm-dd.
    QCOMPARE(form.LinkList->index(0, LinkListModel::DateColumn).data().toString(), QStringLiteral("2022-12-31"));
    QCOMPARE(ListRows(form), QStringList({"f edited", "New one"}));

    SelectRow(form, 1);
    // The first delete is refused by No. The second, answered Yes, removes "New one".
    messages.Answers = {QMessageBox::No, QMessageBox::Yes};
    form.DeletePdfActionExecute();
    QCOMPARE(ListRows(form).size(), 2);
    form.DeletePdfActionExecute();
    QCOMPARE(messages.Shown.back().Caption, QStringLiteral("Delete PDF Link"));
    QCOMPARE(messages.Shown.back().Text, QStringLiteral("Are you sure to delete the PDF Link?"));
    QCOMPARE(ListRows(form), QStringList({"f edited"}));
    // The count stays until the next fill.
    QCOMPARE(form.StatusText->text(), QStringLiteral("2 Items"));
    // The file lists links by ID. "New one" (ID 7) is gone, and f kept its edited name.
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "PDF", "Name"), (std::vector<std::string>{"a", "b", "c", "d", "e", "f edited"}));
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "PDF", "datetime").back(), std::string("2022-12-31"));
  }

  void EditAfterTheDialogLandsOnTheLinkThatWasOpened() {
    TStarted started(&kBooks);
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    form.show();
    form.TreeView->setCurrentIndex(FindNode(*form.CatalogTree, "Books"));
    // Books lists b (ID 2) and c (ID 3), so row 1 is link c.
    SelectRow(form, 1);  // link c (ID 3)
    QMenu* tray = form.CoolTrayIcon1->TrayPopupMenu;
    AnswerLinkDialogs(1, [&](TAddPdfForm* dialog) {
      // Tray commands inside the dialog would move the cursor or close the window.
      for (QAction* action : tray->actions())
        if (action->text() == "New PDF Link" || action->text() == "Close" || action->text() == "New Catalog")
          action->trigger();
      // These triggers are meant to do nothing while the dialog is open. First() then moves the
      // cursor to another record.
      form.NewPdfAction->trigger();
      form.PDFTable->SetFiltered(false);
      form.PDFTable->First();  // something else moved the cursor meanwhile
      dialog->TitleEdit()->setText("c changed");
      return true;
    }, nullptr);
    form.EditPdfActionExecute();
    QVERIFY(form.isVisible());
    // The edit lands on link c (ID 3) even though the cursor moved. The window is still visible
    // and no catalog was added.
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "PDF", "Name"), (std::vector<std::string>{"a", "b", "c changed", "d", "e", "f"}));
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name").size(), size_t(5));

    // A link deleted while its dialog was open: OK stops silently and adds nothing.
    SelectRow(form, 0);  // link b (ID 2)
    bool deletedMeanwhile = false;
    AnswerLinkDialogs(1, [&](TAddPdfForm* dialog) {
      // The link being edited is deleted while its dialog is open. DeleteLink returns true when it
      // removed the row.
      deletedMeanwhile = DeleteLink(*form.PDFTable, 2);
      dialog->TitleEdit()->setText("b changed");
      return true;
    }, nullptr);
    form.EditPdfActionExecute();
    QVERIFY(deletedMeanwhile);
    // b is gone and no "b changed" row was added. No message was shown.
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "PDF", "Name"), (std::vector<std::string>{"a", "c changed", "d", "e", "f"}));
    QVERIFY(messages.Shown.empty());
  }

  void DropFilesTheirPdfFilesInTheSelectedCatalog_data() {
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("folder");
    QTest::newRow("a catalog") << "Books" << 2;
    // With the root selected, dropped files go to the default catalog, 1.
    QTest::newRow("the root: the default catalog") << "PDF Folivo Catalog" << 1;
  }
  void DropFilesTheirPdfFilesInTheSelectedCatalog() {
    QFETCH(QString, selected);
    QFETCH(int, folder);
    TStarted started(&kBooks);
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    form.TreeView->setCurrentIndex(selected == "PDF Folivo Catalog" ? form.CatalogTree->RootIndex()
                                                                    : FindNode(*form.CatalogTree, selected));
    form.PDFFileList1Click();
    // The 300-character path is longer than 100 but within the Path field's 1,024.
    const QString longPath = "/data/" + QString(300, QLatin1Char('d')) + "/deep.pdf";
    QStringList seen;
    // The third PDF's dialog is cancelled: that file is skipped, the others are filed.
    int dialogs = 0;
    // Only four dropped items get a dialog: a.pdf, C.PDF, skipped.pdf and the long path. The third
    // dialog, for skipped.pdf, is cancelled.
    AnswerLinkDialogs(4, [&](TAddPdfForm*) { return ++dialogs != 3; }, &seen);
    DropOnList(form, {QUrl::fromLocalFile("/docs/a.pdf"), QUrl::fromLocalFile("/docs/b.txt"),
                      QUrl::fromLocalFile("/docs/C.PDF"), QUrl::fromLocalFile("/docs/x.Pdf"),
                      QUrl::fromLocalFile("/docs/noext"), QUrl::fromLocalFile("/docs/skipped.pdf"),
                      QUrl::fromLocalFile(longPath), QUrl("https://example.org/remote.pdf")});
    // The dialogs come one after another after the drop returns, so the checks wait with QTRY.
    QTRY_COMPARE(seen.size(), 4);
    QCOMPARE(seen, QStringList({"a.pdf|/docs/a.pdf", "C.PDF|/docs/C.PDF", "skipped.pdf|/docs/skipped.pdf",
                                "deep.pdf|" + longPath}));
    // Six links from kBooks plus three filed ones make nine rows. The three new ones are rows 6 to
    // 8, all in the expected catalog.
    QTRY_COMPARE(ColumnOf(dirs.DatabaseFile, "PDF", "Name").size(), size_t(9));
    const std::vector<std::string> names = ColumnOf(dirs.DatabaseFile, "PDF", "Name");
    const std::vector<std::string> folders = ColumnOf(dirs.DatabaseFile, "PDF", "FolderID");
    const std::vector<std::string> paths = ColumnOf(dirs.DatabaseFile, "PDF", "Path");
    QCOMPARE(std::vector<std::string>(names.begin() + 6, names.end()),
             (std::vector<std::string>{"a.pdf", "C.PDF", "deep.pdf"}));
    QCOMPARE(std::vector<std::string>(folders.begin() + 6, folders.end()), std::vector<std::string>(3, std::to_string(folder)));
    QCOMPARE(paths.back(), longPath.toStdString());
    // The selection stays on the same catalog, and the list shows the newly filed links.
    QCOMPARE(form.CatalogTree->CatalogId(form.TreeView->currentIndex()), folder);
    QVERIFY(ListRows(form).contains("deep.pdf"));
    QVERIFY(messages.Shown.empty());
  }

  void FailedPostOfANewLinkIsCancelledBeforeTheErrorShows() {
    TStarted started;
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    // The same time-out on a new link: the insert must be cancelled before the error shows, and
    // nothing is stored.
    form.PDFTable->BeforePost = [](davuzi::TDataSet*) { throw davuzi::EDatabaseError("Lock time-out"); };
    davuzi::TDataSetState stateWhenShown = davuzi::dsInactive;
    SetMessageBoxProc([&](const TMessage& message) {
      messages.Shown.push_back(message);
      stateWhenShown = form.PDFTable->State();
      return QMessageBox::Ok;
    });
    AnswerLinkDialogs(1, [](TAddPdfForm* dialog) {
      dialog->PathEdit()->setText("/pdf/x.pdf");
      return true;
    }, nullptr);
    form.NewPdfActionExecute();
    QCOMPARE(messages.Shown.size(), size_t(1));
    QCOMPARE(messages.Shown[0].Text, QStringLiteral("Lock time-out"));
    QCOMPARE(stateWhenShown, davuzi::dsBrowse);
    form.PDFTable->BeforePost = nullptr;
    QVERIFY(ColumnOf(dirs.DatabaseFile, "PDF", "Name").empty());
  }

  // ---- Pages, frame commands, modal dialogs, tray ----

  void PageSwitchingFollowsTheTriggers() {
    TStarted started;
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    QCOMPARE(form.SpeedButton1->text(), QStringLiteral("PDF"));
    QVERIFY(form.MyCatalogo1->isChecked());
    struct Case {
      std::function<void()> Trigger;
      bool ListShown;
      const char* Caption;
      bool ButtonsEnabled;
    };
    // Each SpeedButton1 click toggles the page. Its caption names the other page. Only
    // PDFFileList1Click enables the two edit buttons; the Edit and Delete actions follow the list
    // page.
    const Case cases[] = {
        {[&] { form.SpeedButton1Click(); }, true, "Catalog", false},  // buttons unchanged (disabled at start)
        {[&] { form.SpeedButton1Click(); }, false, "PDF", false},
        {[&] { form.PDFFileList1Click(); }, true, "Catalog", true},
        {[&] { form.MyCatalogo1Click(); }, false, "PDF", false},
    };
    for (const Case& c : cases) {
      c.Trigger();
      QCOMPARE(form.PageControl1->currentWidget() == form.ListView, c.ListShown);
      QCOMPARE(form.SpeedButton1->text(), QString::fromLatin1(c.Caption));
      QCOMPARE(form.PDFFileList1->isChecked(), c.ListShown);
      QCOMPARE(form.MyCatalogo1->isChecked(), !c.ListShown);
      QCOMPARE(form.PDFButtonEdit->isEnabled(), c.ButtonsEnabled);
      QCOMPARE(form.PDFButtonDelete->isEnabled(), c.ButtonsEnabled);
      QCOMPARE(form.EditPdfAction->isEnabled(), c.ListShown);
      QCOMPARE(form.DeletePdfAction->isEnabled(), c.ListShown);
    }
  }

  void ViewerToolbarSwitchTogglesBackAfterTwoUses() {
    TStarted started;
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    QVERIFY(form.ShowPDFBarAction->isChecked());
    QVERIFY(form.Pdf1->ToolbarShown());
    // Triggering the action turns the viewer toolbar off. The button then turns it back on, and
    // the action's check state follows.
    form.ShowPDFBarAction->trigger();
    QVERIFY(!form.ShowPDFBarAction->isChecked());
    QVERIFY(!form.Pdf1->ToolbarShown());
    form.PDFBarButton->click();
    QVERIFY(form.ShowPDFBarAction->isChecked());
    QVERIFY(form.Pdf1->ToolbarShown());
  }

  void HelpHomePageAndShareOpenTheirAddresses() {
    TProgramDirs dirs;
    TMessageLog messages;
    TUrlLog urls;
    TMainForm form;
    TempDir work;
    // The help file is looked up in the current directory, so the test switches to an empty
    // working directory.
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(work.File("")));
    form.HelpActionExecute();  // no help file: nothing
    QDir().mkdir("PDFFolivo.chm");
    // A directory named like the help file is not opened. Only a regular file is.
    form.HelpActionExecute();  // a directory of that name: nothing
    QDir().rmdir("PDFFolivo.chm");
    davuzi::testing::WriteFileBytes(work.File("PDFFolivo.chm"), {'h'});
    form.HelpActionExecute();
    // The working directory is restored before the other commands, so later tests are not
    // affected.
    QDir::setCurrent(oldDir);
    form.HelpHomepageActionExecute();
    form.ShareFriendActionExecute();
    form.CheckUpdate1->trigger();
    // Exactly three URLs arrive: the help file first, then an https and a mailto address.
    QCOMPARE(urls.Opened.size(), 3);
    QCOMPARE(urls.Opened[0], QUrl::fromLocalFile(QString::fromStdString(work.File("PDFFolivo.chm"))));
    QCOMPARE(urls.Opened[1].scheme(), QStringLiteral("https"));
    QCOMPARE(urls.Opened[2].scheme(), QStringLiteral("mailto"));
  }

  void TrayAndMenuCommandsWaitWhileADialogIsOpen() {
    TStarted started;
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    form.show();
    QMenu* tray = form.CoolTrayIcon1->TrayPopupMenu;
    auto trayItem = [tray](const QString& text) {
      for (QAction* action : tray->actions())
        if (action->text() == text) return action;
      return static_cast<QAction*>(nullptr);
    };
    bool menusDisabled = false;
    int dialogsWhileOpen = 0;
    // While the dialog is open, the menu bar and the tray menu are disabled. The triggered tray
    // items and Exit open no second dialog and do not close the window.
    folivo::test::WhenModal<QDialog>([&](QDialog* dialog) {
      menusDisabled = !form.menuBar()->isEnabled() && !tray->isEnabled();
      trayItem("New Catalog")->trigger();
      trayItem("Close")->trigger();
      form.Exit1->trigger();
      dialogsWhileOpen = QApplication::topLevelWidgets().count(dialog);
      dialog->findChild<QLineEdit*>("ValueEdit")->setText("Opened");
      dialog->accept();
    });
    // After the dialog closes, the menus are enabled again and only the dialog's own catalog was
    // added.
    form.NewCatalogActionExecute();
    QVERIFY(menusDisabled);
    QCOMPARE(dialogsWhileOpen, 1);
    QVERIFY(form.isVisible());
    QVERIFY(form.menuBar()->isEnabled() && tray->isEnabled());
    QCOMPARE(ColumnOf(dirs.DatabaseFile, "Catalog", "Name"), (std::vector<std::string>{"[MyPDFCatalog]", "Opened"}));
  }

  void MinimiseHidesToTheTrayOnlyWhereThereIsOne_data() {
    QTest::addColumn<bool>("trayAvailable");
    QTest::newRow("tray") << true;
    QTest::newRow("no tray") << false;
  }
  void MinimiseHidesToTheTrayOnlyWhereThereIsOne() {
    QFETCH(bool, trayAvailable);
    // The tray is forced present or absent for this test; cleanup resets it.
    TTray::SetAvailableForTests(trayAvailable);
    TStarted started;
    QVERIFY(started.Ready);
    auto& [dirs, messages, form, ready] = started;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.MinimizetotrayActionExecute();
    // Minimising is asynchronous, so QTRY waits for it. The window hides only when a tray exists
    // to bring it back.
    QTRY_VERIFY(form.isMinimized());
    QCoreApplication::processEvents();
    QCOMPARE(form.isVisible(), !trayAvailable);
    // Open1Click brings the window back, shown and not minimised, in both cases.
    form.Open1Click();
    QVERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
  }
};

QTEST_MAIN(MainTest)
#include "Main_test.moc"
