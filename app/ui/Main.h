// TMainForm, the main window: the connection and the two table cursors, the left pane (catalog
// tree and link list pages, detail panel), the right pane (welcome pane or viewer), the four
// toolbars, the command list, the main menu, the popup menus and the tray icon. Every command
// runs on the GUI thread and reaches the database only through the access layer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QMainWindow>
#include <QModelIndex>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QTimer;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeView;

namespace davuzi {
class TTinyDatabase;
class TTinyTable;
}  // namespace davuzi

namespace folivo {

class DetailPanel;
struct TPDFData;
class CatalogDrop;
class LinkDrop;
class LinkListModel;
class TCatalogTreeModel;
class TPdf;
class TTray;
class TWelcomePane;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The creation step: creates the database file when it is missing, opens it and builds
  // the tree. EndProgram after "Fail to create database." (shown here) and when the
  // connection is not usable; an error of opening is shown and the window still opens.
  enum class TCreateResult { Ready, EndProgram };
  TCreateResult FormCreate();

  // ---- Start-up and database bootstrap ----
  QString GetDatabaseFileName() const;
  bool CreateCatalogDatabase();
  bool OpenCatalogDatabase(const QString& path);

  // ---- Catalog tree ----
  void BuildCatalogTree();
  void TreeViewChange(const QModelIndex& node);
  void TreeViewEdited(const QModelIndex& node, const QString& text);
  void NewCatalogActionExecute();
  void DeleteCatalogActionExecute();
  void TreeViewPopupMenuPopup();
  void SpeedButton1Click();
  void PDFFileList1Click();
  void MyCatalogo1Click();
  // The node whose catalog the list shows; -1 before the first selection.
  int LastFolderID = -1;

  // ---- Link list ----
  void FillLinkList(int folderId);
  void ListViewClick(const QModelIndex& row);
  void ListViewPopupMenuPopup();
  // Enter on the list: opens the selected link as a click does.
  void OpenPdfActionExecute();
  // F2 on the tree: edits the selected catalog's caption in place (not the root's).
  void RenameCatalogActionExecute();
  void NewPdfActionExecute();
  void EditPdfActionExecute();
  void DeletePdfActionExecute();
  // Files dropped onto the link list: one link dialog per PDF file, in order.
  void HandleDroppedFiles(const QStringList& paths);

  // ---- Files of links ----
  // "Relink...": a new file for the selected link (meant for one whose file is missing),
  // with its fingerprint.
  void RelinkActionExecute();
  // The selected link's file in the desktop's PDF reader / its folder in the file manager;
  // only an existing regular file, as a local-file URL, else "File not found".
  void OpenInReaderActionExecute();
  void ShowInFolderActionExecute();
  // "Find Moved Files...": a folder, walked once; the missing links' files found there by
  // fingerprint (else by name) are offered in one dialog and the checked ones relinked.
  void FindMovedFilesActionExecute();
  // "Import Folder...": every PDF file under a folder into the selected catalog (optionally
  // sub-folders as sub-catalogs), with a progress dialog that can stop it between links.
  void ImportFolderActionExecute();
  // Asks for a PDF file (Relink...); empty when cancelled. Replaced by tests.
  std::function<QString()> ChoosePdfFile;
  // Asks for a folder (Find Moved Files..., Import Folder...); empty when cancelled.
  std::function<QString()> ChooseFolder;

  // ---- Moving links and catalogs ----
  // Files the links `linkIds` under catalog `catalogId`; the list follows.
  void MoveLinks(const std::vector<int>& linkIds, int catalogId);
  // Makes `catalogId` a sub-catalog of `newParentId` (0: the root); refused (false, nothing
  // written) onto itself, its own branch or a catalog that is not there.
  bool MoveCatalog(int catalogId, int newParentId);

  // ---- Find across the library ----
  // Ctrl+F: the find field takes the focus with its text selected.
  void FindActionExecute();
  // Shows the links of every catalog matching all words of `text` (title, path or
  // description, any case, parts of words), with their catalog, and "N found"; empty text
  // goes back to the catalog's list.
  void FindInLibrary(const QString& text);
  // Esc, an emptied find field or a click on a catalog: the list shows the catalog again.
  void ClearFind();

  // ---- Frame commands ----
  void MinimizetotrayActionExecute();
  void ShowPDFBarActionExecute();
  void HelpActionExecute();
  void HelpHomepageActionExecute();
  void ShareFriendActionExecute();
  void AboutActionExecute();
  void Exit1Click();
  void Close1Click();
  void Open1Click();
  // True while one of the window's modal dialogs or message boxes is open: tray and menu
  // commands do nothing then (they would move the cursors or close the window under it).
  bool ModalOpen() const { return modalDepth_ > 0; }

  // ---- Data components ----
  std::unique_ptr<davuzi::TTinyDatabase> TinyDatabase;
  std::unique_ptr<davuzi::TTinyTable> PDFTable;
  std::unique_ptr<davuzi::TTinyTable> CatalogTable;
  // Opened on the table "Fingerprint" once it exists.
  std::unique_ptr<davuzi::TTinyTable> FingerprintTable;

  // ---- Widgets ----
  QSplitter* WorkSplitter;
  QSplitter* LeftSplitter;
  QLabel* PdfFilesLabel;
  QToolButton* SpeedButton1;
  QStackedWidget* PageControl1;
  QTreeView* TreeView;
  TCatalogTreeModel* CatalogTree;
  QTreeView* ListView;
  LinkListModel* LinkList;
  LinkDrop* ListDrop;
  CatalogDrop* TreeDrop;
  QLabel* StatusText;
  folivo::DetailPanel* Details;
  QWidget* RightPane;
  TWelcomePane* Welcome;
  TPdf* Pdf1;
  QMenu* TreeViewPopupMenu;
  QMenu* ListViewPopupMenu;

  // ---- Toolbars, left to right, and their buttons ----
  QToolBar* frToolBar5;
  QToolBar* frToolBar2;
  QToolBar* frToolBar4;
  QToolBar* frToolBar3;
  QToolBar* frToolBar6;
  QLineEdit* FindEdit;
  QToolButton* CatalogButtonNew;
  QToolButton* CatalogButtonDelete;
  QToolButton* PDFButtonNew;
  QToolButton* PDFButtonEdit;
  QToolButton* PDFButtonDelete;
  QToolButton* PDFBarButton;
  QToolButton* AboutButton;
  QToolButton* HelpButton;

  // ---- Command list ----
  QAction* NewPdfAction;
  QAction* EditPdfAction;
  QAction* DeletePdfAction;
  QAction* NewCatalogAction;
  QAction* DeleteCatalogAction;
  QAction* MinimizetotrayAction;
  QAction* ShowPDFBarAction;
  QAction* HelpAction;
  QAction* HelpHomepageAction;
  QAction* ShareFriendAction;
  QAction* AboutAction;
  QAction* OpenPdfAction;
  QAction* RenameCatalogAction;
  QAction* FindAction;
  QAction* RelinkAction;
  QAction* OpenInReaderAction;
  QAction* ShowInFolderAction;
  QAction* FindMovedFilesAction;
  QAction* ImportFolderAction;
  QAction* ClearFindAction;

  // ---- Main menu items with names of their own ----
  QAction* PDFFileList1;
  QAction* MyCatalogo1;
  QAction* Exit1;
  QAction* CheckUpdate1;
  QAction* AboutPDFFolivo1;
  QMenu* Folivo1;

  // ---- Tree popup items ----
  QAction* TreePopupNewPdf;
  QAction* TreePopupNewCatalog;
  QAction* TreePopupDeleteCatalog;

  TTray* CoolTrayIcon1;

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Counts a modal dialog or message box for its lifetime and disables the menus meanwhile.
  class TModalScope;
  friend class TModalScope;

  void CreateActions();
  void CreateToolbars();
  void CreateMenus();
  void CreatePanes();
  void CreateTray();
  // Runs a command: an error is shown in the standard error box after any edit left open
  // by it was cancelled (a later command must never post a stale record).
  void RunCommand(const std::function<void()>& command);
  void CancelEdits();
  // Expands `node` and its ancestors and collapses every other branch.
  void ExpandOnly(const QModelIndex& node);
  void ShowTreePage();
  void ShowListPage();
  void DeleteLinksOfCatalog(int catalogId);
  // The catalog new links go to: the selected one, node 1 when none or the root is
  // selected; -1 when the tree is empty (a start-up error).
  int TargetCatalog();
  // The link list's selected row, or -1.
  int SelectedRow() const;
  void EnableLinkCommands(bool enabled);
  // The link dialog on `data` (the open file's Path size as its limit); true on OK.
  bool RunLinkDialog(TPDFData& data);
  void OpenUrl(const QUrl& url);
  // Keeps the fingerprint of `path` for link `linkId` (nothing when it cannot be read).
  void KeepFingerprint(int linkId, const QString& path);
  // The selected link's path, or empty (no selection, link gone).
  QString SelectedLinkPath();
  // Open in PDF Reader (`itsFolder` false) and Show in Folder.
  void OpenSelectedFile(bool itsFolder);
  // Shows the tree again after catalogs were added under it, `catalogId` selected, and
  // fills the list with that catalog.
  void ShowCatalogAfterChange(int catalogId);

  bool pdfBarShown_ = true;
  // Typing finds after a short pause, so a word is not searched letter by letter.
  QTimer* findDelay_ = nullptr;
  // The pane sizes before find results widened the list; empty while no find is shown.
  QList<int> sizesBeforeFind_;
  int modalDepth_ = 0;
};

}  // namespace folivo
