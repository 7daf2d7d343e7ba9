// The main window.
#include "app/ui/Main.h"

#include <algorithm>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/data/Bootstrap.h"
#include "app/data/CatalogTreeModel.h"
#include "app/data/Fingerprint.h"
#include "app/data/FolderImport.h"
#include "app/data/MovedFiles.h"
#include "app/data/LinkFind.h"
#include "app/data/LinkListModel.h"
#include "app/data/LinkRecord.h"
#include "app/data/Schema.h"
#include "app/platform/DatabasePath.h"
#include "app/ui/About.h"
#include "app/ui/CatalogDrop.h"
#include "app/ui/DetailPanel.h"
#include "app/ui/FindMovedFrm.h"
#include "app/ui/ImportFolderFrm.h"
#include "app/ui/InputFrm.h"
#include "app/ui/LinkDrop.h"
#include "app/ui/LinkListView.h"
#include "app/ui/Messages.h"
#include "app/ui/Pdf.h"
#include "app/ui/PdfAddFrm.h"
#include "app/ui/Strings.h"
#include "app/ui/Tray.h"
#include "app/ui/WelcomePane.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinyTable.h"

namespace folivo {
namespace {

// At 185 pixels, with the title column at 150, the date column would be cut off in every row.
constexpr int kLeftPaneWidth = 260;
// The Date column keeps this width both in a catalog's list and in find results.
constexpr int kDateColumnWidth = 90;
constexpr int kPageControlHeight = 300;
constexpr int kSplitterWidth = 4;
constexpr int kFindEditWidth = 220;
// Each key restarts a single-shot timer of this length, so a find runs once typing pauses for 250
// ms, not on every key.
constexpr int kFindDelayMs = 250;
// Find results carry a third column, "Catalog": the list pane grows to show it, and shrinks
// back after.
constexpr int kFindPdfColumnWidth = 170;
// During a find the left pane widens to this width or to two thirds of both panes, whichever is
// less.
constexpr int kFindLeftPaneWidth = 460;

// The program's text constants are UTF-8.
QString Text(const char* text) { return QString::fromUtf8(text); }

// The project's picture when it is there, else the desktop theme's.
QIcon ToolIcon(const char* themeName, const char* pictureName) {
  // A picture is looked up under ":/pictures/"; when it is missing, the theme icon named by
  // `themeName` is used, and that can itself be null.
  const QString picture = QStringLiteral(":/pictures/%1").arg(QLatin1String(pictureName));
  if (QFileInfo::exists(picture)) return QIcon(picture);
  return QIcon::fromTheme(QLatin1String(themeName));
}

QToolButton* ToolButton(QToolBar* bar, const char* name, const QString& tip, const QIcon& icon,
                        const std::function<void()>& handler) {
  auto* button = new QToolButton(bar);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(tip);
  button->setIcon(icon);
  button->setAutoRaise(true);
  // With no icon at all, the button shows its tip as text, so it is never blank.
  if (icon.isNull()) button->setText(tip);
  // The toolbar is the connection's context, so the handler is cut off when the toolbar goes.
  QObject::connect(button, &QToolButton::clicked, bar, handler);
  bar->addWidget(button);
  return button;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Modal dialogs

class TMainForm::TModalScope {
 public:
  // Nested scopes are counted in modalDepth_. Only the first one disables the menu bar and the
  // tray menu, and only the destructor of the last re-enables them, so a dialog opened from
  // another dialog keeps both disabled until every scope has ended. Copying is deleted because a
  // copy would count down twice.
  explicit TModalScope(TMainForm& form) : form_(form) {
    if (form_.modalDepth_++ == 0) {
      form_.menuBar()->setEnabled(false);
      form_.CoolTrayIcon1->TrayPopupMenu->setEnabled(false);
    }
  }
  ~TModalScope() {
    if (--form_.modalDepth_ == 0) {
      form_.menuBar()->setEnabled(true);
      form_.CoolTrayIcon1->TrayPopupMenu->setEnabled(true);
    }
  }
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;

 private:
  TMainForm& form_;
};

// ---------------------------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent),
      TinyDatabase(std::make_unique<davuzi::TTinyDatabase>()),
      PDFTable(std::make_unique<davuzi::TTinyTable>()),
      CatalogTable(std::make_unique<davuzi::TTinyTable>()),
      FingerprintTable(std::make_unique<davuzi::TTinyTable>()) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(Text(strings::kMainCaption));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/PDFFolivo.svg")));
  // The database and all three tables work on disk.
  TinyDatabase->SetMediumType(davuzi::mtDisk);
  TinyDatabase->SetSessionName("Default");
  PDFTable->SetMediumType(davuzi::mtDisk);
  CatalogTable->SetMediumType(davuzi::mtDisk);
  FingerprintTable->SetMediumType(davuzi::mtDisk);
  // The choosers are held in members, so the commands that ask for a path call through them;
  // ImportFolderActionExecute hands ChooseFolder on to its dialog.
  ChoosePdfFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(), Text(strings::kPdfFileFilter));
  };
  ChooseFolder = [this] { return QFileDialog::getExistingDirectory(this); };

  // The tray comes first because CreateMenus fills its popup menu. The actions come before the
  // panes, toolbars and menus because all three use the action pointers.
  CreateTray();
  CreateActions();
  CreatePanes();
  CreateToolbars();
  CreateMenus();

  resize(742, 533);
  // The window is centred on the primary screen's free area; with no screen it stays where it was
  // placed.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The explicit resets fix the order of destruction, whatever the order in which the members are
// declared.
TMainForm::~TMainForm() {
  // Cursors before the connection they work through.
  PDFTable.reset();
  CatalogTable.reset();
  FingerprintTable.reset();
  TinyDatabase.reset();
}

void TMainForm::CreateTray() {
  CoolTrayIcon1 = new TTray(this);
  CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
  // A double click on the tray icon does what the tray's Open entry does.
  connect(CoolTrayIcon1, &TTray::DoubleClicked, this, &TMainForm::Open1Click);
}

void TMainForm::CreateActions() {
  auto make = [this](const char* name, const char* caption, const char* themeName, const char* picture,
                     void (TMainForm::*handler)()) {
    auto* action = new QAction(ToolIcon(themeName, picture), Text(caption), this);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  NewPdfAction = make("NewPdfAction", strings::kNewPdfAction, "document-new", "NewPdf.svg",
                      &TMainForm::NewPdfActionExecute);
  EditPdfAction = make("EditPdfAction", strings::kEditPdfAction, "document-properties", "EditPdf.svg",
                       &TMainForm::EditPdfActionExecute);
  DeletePdfAction = make("DeletePdfAction", strings::kDeletePdfAction, "edit-delete", "DeletePdf.svg",
                         &TMainForm::DeletePdfActionExecute);
  NewCatalogAction = make("NewCatalogAction", strings::kNewCatalogAction, "folder-new", "NewCatalog.svg",
                          &TMainForm::NewCatalogActionExecute);
  DeleteCatalogAction = make("DeleteCatalogAction", strings::kDeleteCatalogAction, "edit-delete",
                             "DeleteCatalog.svg", &TMainForm::DeleteCatalogActionExecute);
  MinimizetotrayAction = make("MinimizetotrayAction", strings::kMinimizeToTrayAction, "go-down", "MinimizeToTray.svg",
                              &TMainForm::MinimizetotrayActionExecute);
  ShowPDFBarAction = make("ShowPDFBarAction", strings::kShowPdfBarAction, "view-list-icons", "ShowPdfBar.svg",
                          &TMainForm::ShowPDFBarActionExecute);
  HelpAction = make("HelpAction", strings::kHelpAction, "help-contents", "Help.svg", &TMainForm::HelpActionExecute);
  HelpHomepageAction = make("HelpHomepageAction", strings::kHomepageAction, "go-home", "HomePage.svg",
                            &TMainForm::HelpHomepageActionExecute);
  ShareFriendAction = make("ShareFriendAction", strings::kShareFriendAction, "mail-send", "Share.svg",
                           &TMainForm::ShareFriendActionExecute);
  AboutAction = make("AboutAction", strings::kAboutAction, "help-about", "About.svg",
                     &TMainForm::AboutActionExecute);
  // Edit and Delete stay off until the list page is shown or a link row is clicked
  // (EnableLinkCommands).
  EditPdfAction->setEnabled(false);
  // The menu's "Delete PDF Link" starts disabled, and menu entries follow their action.
  DeletePdfAction->setEnabled(false);
  // The PDF toolbar entry starts checked, for a toolbar that is shown.
  ShowPDFBarAction->setCheckable(true);
  ShowPDFBarAction->setChecked(true);

  OpenPdfAction = make("OpenPdfAction", strings::kOpenPdfAction, "document-open", "OpenPdf.svg",
                       &TMainForm::OpenPdfActionExecute);
  RenameCatalogAction = make("RenameCatalogAction", strings::kRenameCatalogAction, "edit-rename",
                             "RenameCatalog.svg", &TMainForm::RenameCatalogActionExecute);
  NewPdfAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  NewCatalogAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
  // Both the main Return key and the keypad Enter open the selected link.
  OpenPdfAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  RenameCatalogAction->setShortcut(QKeySequence(Qt::Key_F2));
  DeletePdfAction->setShortcut(QKeySequence(Qt::Key_Delete));
  // Delete is the shortcut of two actions. Without the widget context set below, Qt would treat it
  // as ambiguous and fire neither.
  DeleteCatalogAction->setShortcut(QKeySequence(Qt::Key_Delete));
  // Enter and Delete mean the link in the list and the catalog in the tree: each acts only
  // while its view has the focus (the views take these actions in CreatePanes).
  for (QAction* action : {OpenPdfAction, DeletePdfAction, RenameCatalogAction, DeleteCatalogAction})
    action->setShortcutContext(Qt::WidgetShortcut);

  FindAction = make("FindAction", strings::kFindAction, "edit-find", "Find.svg", &TMainForm::FindActionExecute);
  FindAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  ClearFindAction = make("ClearFindAction", strings::kClearFindAction, "edit-clear", "ClearFind.svg",
                         &TMainForm::ClearFind);
  ClearFindAction->setShortcut(QKeySequence(Qt::Key_Escape));
  // Esc belongs to whatever else has it (an open editor) unless a find is shown.
  ClearFindAction->setEnabled(false);
  // These two actions are in no menu, so they are added to the window for Ctrl+F and Esc to work
  // anywhere in it.
  addActions({FindAction, ClearFindAction});

  RelinkAction = make("RelinkAction", strings::kRelinkAction, "document-revert", "Relink.svg",
                      &TMainForm::RelinkActionExecute);
  OpenInReaderAction = make("OpenInReaderAction", strings::kOpenInReaderAction, "document-open",
                            "OpenInReader.svg", &TMainForm::OpenInReaderActionExecute);
  ShowInFolderAction = make("ShowInFolderAction", strings::kShowInFolderAction, "folder-open", "ShowInFolder.svg",
                            &TMainForm::ShowInFolderActionExecute);
  FindMovedFilesAction = make("FindMovedFilesAction", strings::kFindMovedAction, "edit-find", "FindMoved.svg",
                              &TMainForm::FindMovedFilesActionExecute);
  ImportFolderAction = make("ImportFolderAction", strings::kImportFolderAction, "folder-open", "ImportFolder.svg",
                            &TMainForm::ImportFolderActionExecute);
  ImportFolderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
}

void TMainForm::CreateToolbars() {
  // Every toolbar is movable and floatable, uses 20-pixel icons and goes to the top area in the
  // order made.
  auto bar = [this](const char* name) {
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QLatin1String(name));
    toolbar->setWindowTitle(QLatin1String(name));
    toolbar->setMovable(true);
    toolbar->setFloatable(true);
    toolbar->setIconSize(QSize(20, 20));
    addToolBar(Qt::TopToolBarArea, toolbar);
    return toolbar;
  };
  frToolBar5 = bar("frToolBar5");
  // A toolbar button copies its action's text and icon and calls the handler itself; it does not
  // follow the action's enabled state, so EnableLinkCommands switches PDFButtonEdit and
  // PDFButtonDelete separately.
  CatalogButtonNew = ToolButton(frToolBar5, "CatalogButtonNew", NewCatalogAction->text(), NewCatalogAction->icon(),
                                [this] { NewCatalogActionExecute(); });
  CatalogButtonDelete = ToolButton(frToolBar5, "CatalogButtonDelete", DeleteCatalogAction->text(),
                                   DeleteCatalogAction->icon(), [this] { DeleteCatalogActionExecute(); });
  frToolBar2 = bar("frToolBar2");
  PDFButtonNew = ToolButton(frToolBar2, "PDFButtonNew", NewPdfAction->text(), NewPdfAction->icon(),
                            [this] { NewPdfActionExecute(); });
  PDFButtonEdit = ToolButton(frToolBar2, "PDFButtonEdit", EditPdfAction->text(), EditPdfAction->icon(),
                             [this] { EditPdfActionExecute(); });
  PDFButtonDelete = ToolButton(frToolBar2, "PDFButtonDelete", DeletePdfAction->text(), DeletePdfAction->icon(),
                               [this] { DeletePdfActionExecute(); });
  // The link buttons start disabled, like their actions.
  PDFButtonEdit->setEnabled(false);
  PDFButtonDelete->setEnabled(false);
  frToolBar4 = bar("frToolBar4");
  PDFBarButton = ToolButton(frToolBar4, "PDFBarButton", ShowPDFBarAction->text(), ShowPDFBarAction->icon(),
                            [this] { ShowPDFBarActionExecute(); });
  frToolBar3 = bar("frToolBar3");
  AboutButton = ToolButton(frToolBar3, "AboutButton", AboutAction->text(), AboutAction->icon(),
                           [this] { AboutActionExecute(); });
  HelpButton = ToolButton(frToolBar3, "HelpButton", HelpAction->text(), HelpAction->icon(),
                          [this] { HelpActionExecute(); });
  frToolBar6 = bar("frToolBar6");
  FindEdit = new QLineEdit(frToolBar6);
  FindEdit->setObjectName(QStringLiteral("FindEdit"));
  FindEdit->setPlaceholderText(Text(strings::kFindPlaceholder));
  FindEdit->setClearButtonEnabled(true);
  FindEdit->setFixedWidth(kFindEditWidth);
  frToolBar6->addWidget(FindEdit);
  // Every text change restarts this timer, and its timeout finds with the field's text at that
  // moment. Return stops the timer and finds at once, so a search never runs twice for one text.
  findDelay_ = new QTimer(this);
  findDelay_->setSingleShot(true);
  findDelay_->setInterval(kFindDelayMs);
  connect(findDelay_, &QTimer::timeout, this, [this] { FindInLibrary(FindEdit->text()); });
  connect(FindEdit, &QLineEdit::textChanged, this, [this] { findDelay_->start(); });
  connect(FindEdit, &QLineEdit::returnPressed, this, [this] {
    findDelay_->stop();
    FindInLibrary(FindEdit->text());
  });
}

void TMainForm::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));

  QMenu* file = bar->addMenu(Text(strings::kFileMenu));
  file->addAction(MinimizetotrayAction);
  file->addSeparator();
  Exit1 = file->addAction(Text(strings::kExitItem), this, &TMainForm::Exit1Click);
  Exit1->setObjectName(QStringLiteral("Exit1"));

  QMenu* view = bar->addMenu(Text(strings::kViewMenu));
  // A new QActionGroup is exclusive, so checking one page entry unchecks the other; ShowTreePage
  // and ShowListPage check the right one.
  auto* pages = new QActionGroup(this);
  PDFFileList1 = view->addAction(Text(strings::kPdfFileListItem), this, &TMainForm::PDFFileList1Click);
  PDFFileList1->setObjectName(QStringLiteral("PDFFileList1"));
  MyCatalogo1 = view->addAction(Text(strings::kCatalogItem), this, &TMainForm::MyCatalogo1Click);
  MyCatalogo1->setObjectName(QStringLiteral("MyCatalogo1"));
  for (QAction* item : {PDFFileList1, MyCatalogo1}) {
    item->setCheckable(true);
    pages->addAction(item);
  }
  // The tree page is the one shown first.
  MyCatalogo1->setChecked(true);
  view->addSeparator();
  view->addAction(ShowPDFBarAction);

  Folivo1 = bar->addMenu(Text(strings::kFolivoMenu));
  Folivo1->setObjectName(QStringLiteral("Folivo1"));
  Folivo1->addAction(NewPdfAction);
  Folivo1->addAction(OpenPdfAction);
  Folivo1->addAction(EditPdfAction);
  Folivo1->addAction(DeletePdfAction);
  Folivo1->addSeparator();
  Folivo1->addAction(ImportFolderAction);
  Folivo1->addAction(FindMovedFilesAction);

  QMenu* catalog = bar->addMenu(Text(strings::kCatalogMenu));
  catalog->addAction(NewCatalogAction);
  catalog->addAction(RenameCatalogAction);
  catalog->addAction(DeleteCatalogAction);

  QMenu* help = bar->addMenu(Text(strings::kHelpMenu));
  help->addAction(HelpAction);
  help->addAction(HelpHomepageAction);
  CheckUpdate1 = help->addAction(Text(strings::kCheckUpdateItem));
  CheckUpdate1->setObjectName(QStringLiteral("CheckUpdate1"));
  help->addAction(ShareFriendAction);
  help->addSeparator();
  // This is an action of its own, with the About action's icon and text, and it calls the same
  // handler.
  AboutPDFFolivo1 = help->addAction(AboutAction->icon(), AboutAction->text(), this, &TMainForm::AboutActionExecute);
  AboutPDFFolivo1->setObjectName(QStringLiteral("AboutPDFFolivo1"));

  // The tray menu mixes the shared actions with its own Open and Close entries.
  QMenu* tray = CoolTrayIcon1->TrayPopupMenu;
  QAction* open = tray->addAction(ToolIcon("window-new", "ShowWindow.svg"), Text(strings::kShowMainFormItem), this,
                                  &TMainForm::Open1Click);
  open->setObjectName(QStringLiteral("Open1"));
  tray->addAction(MinimizetotrayAction);
  tray->addSeparator();
  tray->addAction(NewCatalogAction);
  tray->addAction(NewPdfAction);
  tray->addSeparator();
  tray->addAction(AboutAction);
  tray->addAction(HelpAction);
  tray->addAction(HelpHomepageAction);
  tray->addSeparator();
  QAction* close = tray->addAction(ToolIcon("application-exit", "Exit.svg"), Text(strings::kCloseItem), this,
                                   &TMainForm::Close1Click);
  close->setObjectName(QStringLiteral("Close1"));

  // New link, New catalog and Delete are separate actions in this menu, so TreeViewPopupMenuPopup
  // can enable them for the tree alone without touching the main menu or the toolbars.
  TreeViewPopupMenu = new QMenu(this);
  TreeViewPopupMenu->setObjectName(QStringLiteral("TreeViewPopupMenu"));
  TreePopupNewPdf = TreeViewPopupMenu->addAction(NewPdfAction->icon(), NewPdfAction->text(), this,
                                                 &TMainForm::NewPdfActionExecute);
  TreePopupNewCatalog = TreeViewPopupMenu->addAction(NewCatalogAction->icon(), NewCatalogAction->text(), this,
                                                     &TMainForm::NewCatalogActionExecute);
  TreeViewPopupMenu->addAction(RenameCatalogAction);
  TreeViewPopupMenu->addSeparator();
  TreePopupDeleteCatalog = TreeViewPopupMenu->addAction(DeleteCatalogAction->icon(), DeleteCatalogAction->text(),
                                                        this, &TMainForm::DeleteCatalogActionExecute);

  // The list popup uses the shared actions, so what ListViewPopupMenuPopup enables also shows in
  // the main menu.
  ListViewPopupMenu = new QMenu(this);
  ListViewPopupMenu->setObjectName(QStringLiteral("ListViewPopupMenu"));
  ListViewPopupMenu->addAction(NewPdfAction);
  ListViewPopupMenu->addAction(OpenPdfAction);
  ListViewPopupMenu->addAction(EditPdfAction);
  ListViewPopupMenu->addAction(DeletePdfAction);
  ListViewPopupMenu->addSeparator();
  ListViewPopupMenu->addAction(OpenInReaderAction);
  ListViewPopupMenu->addAction(ShowInFolderAction);
  ListViewPopupMenu->addAction(RelinkAction);
}

void TMainForm::CreatePanes() {
  // Left pane: header with the page button, the page control, the detail panel below.
  auto* leftTop = new QWidget(this);
  leftTop->setObjectName(QStringLiteral("LeftPane"));
  PdfFilesLabel = new QLabel(Text(strings::kPdfFilesHeader), leftTop);
  SpeedButton1 = new QToolButton(leftTop);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setText(Text(strings::kPageButtonToList));
  connect(SpeedButton1, &QToolButton::clicked, this, &TMainForm::SpeedButton1Click);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(4, 2, 2, 2);
  header->addWidget(PdfFilesLabel, 1);
  header->addWidget(SpeedButton1);

  // The stack holds the tree and the list; only one shows at a time, switched by ShowTreePage and
  // ShowListPage.
  PageControl1 = new QStackedWidget(leftTop);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  TreeView = new QTreeView(PageControl1);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  CatalogTree = new TCatalogTreeModel(this);
  TreeView->setModel(CatalogTree);
  TreeView->setHeaderHidden(true);
  // A catalog's name is edited in place by a click on the selected node or by the edit key; the
  // model's Renamed signal reaches TreeViewEdited, which writes the name.
  TreeView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The window filters mouse presses on the tree's viewport (see eventFilter).
  TreeView->viewport()->installEventFilter(this);
  // The selection stays visible when the tree loses the focus.
  QPalette treePalette = TreeView->palette();
  treePalette.setColor(QPalette::Inactive, QPalette::Highlight, treePalette.color(QPalette::Active, QPalette::Highlight));
  treePalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                       treePalette.color(QPalette::Active, QPalette::HighlightedText));
  TreeView->setPalette(treePalette);
  // Each change of the current node goes to TreeViewChange, which fills the list for the catalog.
  connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { TreeViewChange(current); });
  connect(CatalogTree, &TCatalogTreeModel::Renamed, this, &TMainForm::TreeViewEdited);
  // A click on a catalog ends a find, also on the catalog already selected.
  connect(TreeView, &QAbstractItemView::clicked, this, [this] {
    // A find ends only when results are shown, so a click otherwise leaves the find field alone.
    if (LinkList->FindResults()) ClearFind();
  });
  connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    TreeViewPopupMenuPopup();
    TreeViewPopupMenu->popup(TreeView->viewport()->mapToGlobal(position));
  });

  ListView = new QTreeView(PageControl1);
  LinkList = new LinkListModel(this);
  SetUpLinkListView(*ListView, *LinkList);
  // SetUpLinkListView sizes only the PDF column; the Date column is sized here.
  ListView->setColumnWidth(LinkListModel::DateColumn, kDateColumnWidth);
  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView, &QAbstractItemView::clicked, this, &TMainForm::ListViewClick);
  // Each view takes its own Enter, Delete and F2 actions, so those widget shortcuts fire only
  // while that view has the focus.
  ListView->addActions({OpenPdfAction, DeletePdfAction});
  TreeView->addActions({RenameCatalogAction, DeleteCatalogAction});
  connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    ListViewPopupMenuPopup();
    ListViewPopupMenu->popup(ListView->viewport()->mapToGlobal(position));
  });
  // Link rows can be dragged from the list. The tree's CatalogDrop takes both links and catalogs,
  // and hands them to MoveLinks and MoveCatalog.
  ListView->setDragEnabled(true);
  TreeDrop = new CatalogDrop(this);
  TreeDrop->Install(*TreeView, *CatalogTree);
  connect(TreeDrop, &CatalogDrop::LinksDropped, this, &TMainForm::MoveLinks);
  connect(TreeDrop, &CatalogDrop::CatalogDropped, this, &TMainForm::MoveCatalog);
  // The file drop is made here but installed on the list only in FormCreate, once the database has
  // opened.
  ListDrop = new LinkDrop(this);
  connect(ListDrop, &LinkDrop::PdfFilesDropped, this, &TMainForm::HandleDroppedFiles);
  // The tree is added first, so it is the page the stack shows at start.
  PageControl1->addWidget(TreeView);
  PageControl1->addWidget(ListView);
  PageControl1->setMinimumSize(120, 100);

  auto* leftLayout = new QVBoxLayout(leftTop);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  leftLayout->addLayout(header);
  leftLayout->addWidget(PageControl1, 1);

  Details = new DetailPanel(this);
  Details->setObjectName(QStringLiteral("DetailPanel"));

  LeftSplitter = new QSplitter(Qt::Vertical, this);
  LeftSplitter->setObjectName(QStringLiteral("LeftSplitter"));
  LeftSplitter->setHandleWidth(kSplitterWidth);
  LeftSplitter->setOpaqueResize(true);
  LeftSplitter->setChildrenCollapsible(false);
  LeftSplitter->addWidget(leftTop);
  LeftSplitter->addWidget(Details);
  // The page control starts at 300 pixels and the detail panel at 200; with stretch on the top
  // pane, extra height goes to the page control.
  LeftSplitter->setSizes({kPageControlHeight, 200});
  LeftSplitter->setStretchFactor(0, 1);

  // Right pane: the welcome pane until a link is opened, then the viewer.
  RightPane = new QFrame(this);
  RightPane->setObjectName(QStringLiteral("RightPane"));
  static_cast<QFrame*>(RightPane)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  RightPane->setAutoFillBackground(true);
  QPalette white = RightPane->palette();
  white.setColor(QPalette::Window, Qt::white);
  RightPane->setPalette(white);
  RightPane->setMinimumSize(200, 200);
  Welcome = new TWelcomePane(RightPane);
  Pdf1 = new TPdf(RightPane);
  // The viewer stays hidden behind the welcome pane until ListViewClick opens a link.
  Pdf1->hide();
  auto* rightLayout = new QVBoxLayout(RightPane);
  rightLayout->setContentsMargins(1, 1, 1, 1);
  rightLayout->setSpacing(0);
  rightLayout->addWidget(Welcome);
  rightLayout->addWidget(Pdf1);

  WorkSplitter = new QSplitter(Qt::Horizontal, this);
  WorkSplitter->setObjectName(QStringLiteral("WorkSplitter"));
  WorkSplitter->setHandleWidth(kSplitterWidth);
  WorkSplitter->setOpaqueResize(true);
  WorkSplitter->setChildrenCollapsible(false);
  WorkSplitter->addWidget(LeftSplitter);
  WorkSplitter->addWidget(RightPane);
  // 742 is the window width the constructor sets, so the right pane starts at 742 - 260 = 482
  // pixels and takes any extra width.
  WorkSplitter->setSizes({kLeftPaneWidth, 742 - kLeftPaneWidth});
  WorkSplitter->setStretchFactor(1, 1);
  setCentralWidget(WorkSplitter);

  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  StatusText = new QLabel(statusBar());
  StatusText->setObjectName(QStringLiteral("StatusText"));
  // With stretch 1, the status text fills the bar.
  statusBar()->addWidget(StatusText, 1);
}

// ---------------------------------------------------------------------------------------------
// Start-up and database bootstrap

TMainForm::TCreateResult TMainForm::FormCreate() {
  // The icon is there from the start; it reacts to the mouse only once start-up succeeded.
  CoolTrayIcon1->ShowIcon();
  // A database file is created only when none is at the path; a file already there is opened as it
  // is.
  const QString path = GetDatabaseFileName();
  if (!QFileInfo::exists(path) && !CreateCatalogDatabase()) {
    TModalScope modal(*this);
    ShowMessageBox({this, QMessageBox::Critical, ApplicationTitle(), Text(strings::kFailToCreateDatabase),
                    QMessageBox::Ok});
    return TCreateResult::EndProgram;
  }
  try {
    // When opening returns false, the program ends with no message from here.
    if (!OpenCatalogDatabase(path)) return TCreateResult::EndProgram;
  } catch (const std::exception& error) {
    // The window still opens, with an empty tree and without the later steps.
    TModalScope modal(*this);
    ShowErrorBox(this, QString::fromStdString(error.what()));
    return TCreateResult::Ready;
  }
  // The list takes dropped files and the tray icon takes the mouse only after the database has
  // opened without error.
  ListDrop->Install(*ListView);
  CoolTrayIcon1->SetMouseEnabled(true);
  return TCreateResult::Ready;
}

QString TMainForm::GetDatabaseFileName() const { return folivo::GetDatabaseFileName(); }

bool TMainForm::CreateCatalogDatabase() {
  // The file is created at the same path that FormCreate checked.
  return folivo::CreateCatalogDatabase(*TinyDatabase, *CatalogTable, GetDatabaseFileName().toStdString());
}

bool TMainForm::OpenCatalogDatabase(const QString& path) {
  if (!folivo::OpenCatalogDatabase(*TinyDatabase, *PDFTable, *CatalogTable, path.toStdString())) return false;
  // Building the tree selects a first node, and through currentChanged that fills the list. The
  // viewer then loads an empty path.
  ShowTreePage();
  BuildCatalogTree();
  Pdf1->LoadFile(QString());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Catalog tree

void TMainForm::BuildCatalogTree() {
  // The tree is painted once, after the build; on failure updates are turned back on before the
  // rethrow, so the tree does not stay frozen.
  TreeView->setUpdatesEnabled(false);
  try {
    CatalogTree->Build(*CatalogTable);
  } catch (...) {
    TreeView->setUpdatesEnabled(true);
    throw;
  }
  TreeView->setUpdatesEnabled(true);
  // The node at absolute index 1 is the one TargetCatalog also falls back to; setting it current
  // fires TreeViewChange.
  const QModelIndex first = CatalogTree->NodeAt(1);
  if (first.isValid()) TreeView->setCurrentIndex(first);
}

void TMainForm::TreeViewChange(const QModelIndex& node) {
  if (!node.isValid()) return;
  ExpandOnly(node);
  const int catalogId = CatalogTree->CatalogId(node);
  // LastFolderID is the catalog whose list is shown, so selecting it again does not fill the list
  // a second time.
  if (catalogId == LastFolderID) return;
  LastFolderID = catalogId;
  // The lambda captures by reference; RunCommand calls it before returning, so catalogId is still
  // alive.
  RunCommand([&] { FillLinkList(catalogId); });
}

void TMainForm::ExpandOnly(const QModelIndex& node) {
  std::vector<QModelIndex> keep;
  // The node and its ancestors are collected, the tree is collapsed, and they are expanded from
  // the root down, leaving only the path to the node open.
  for (QModelIndex current = node; current.isValid(); current = current.parent()) keep.push_back(current);
  TreeView->collapseAll();
  for (auto it = keep.rbegin(); it != keep.rend(); ++it) TreeView->expand(*it);
}

void TMainForm::TreeViewEdited(const QModelIndex& node, const QString& text) {
  const int catalogId = CatalogTree->CatalogId(node);
  RunCommand([&] {
    // With the filter off and the primary index chosen, FindKey looks for the catalog ID among all
    // records; a catalog already gone is skipped without an error.
    CatalogTable->SetFiltered(false);
    CatalogTable->SetIndexName("");
    if (!CatalogTable->FindKey({int64_t{catalogId}})) return;
    CatalogTable->Edit();
    CatalogTable->FieldByName(schema::kCatalogName)->SetAsString(text.toStdString());
    CatalogTable->Post();
  });
}

void TMainForm::NewCatalogActionExecute() {
  // Commands begin with ModalOpen, so a shortcut or signal that arrives while a dialog of the
  // window is open does nothing.
  if (ModalOpen()) return;
  // Persistent: the dialog runs an event loop before the node is used again.
  const QPersistentModelIndex selected(TreeView->currentIndex());
  // An empty tree (a start-up error) has no parent to offer.
  if (!selected.isValid() || !CatalogTree->NodeAt(1).isValid()) return;
  // The parent ID is read before the dialog, so the new catalog goes under the node that was
  // selected when the command began.
  const int parentId = CatalogTree->CatalogId(selected);
  QString name;
  {
    TModalScope modal(*this);
    if (!ShowInputDialog(this, name, Text(strings::kNewCatalog), Text(strings::kCatalogNamePrompt), false)) return;
  }
  // When the node went away while the dialog was open, nothing is added.
  if (!selected.isValid()) return;
  RunCommand([&] {
    CatalogTable->SetFiltered(false);
    CatalogTable->Append();
    CatalogTable->FieldByName(schema::kCatalogParentId)->SetAsInteger(parentId);
    CatalogTable->FieldByName(schema::kCatalogName)->SetAsString(name.toStdString());
    CatalogTable->Post();
    // The ID was not set before Post, so it is read back from the posted record.
    const int catalogId = CatalogTable->FieldByName(schema::kCatalogId)->AsInteger();
    // The node is added under the parent and made current, which makes TreeViewChange fill the
    // list for the new catalog.
    const QModelIndex node = CatalogTree->AddCatalog(selected, catalogId, name);
    TreeView->scrollTo(node);
    TreeView->setCurrentIndex(node);
  });
}

void TMainForm::DeleteCatalogActionExecute() {
  if (ModalOpen()) return;
  const QModelIndex selected = TreeView->currentIndex();
  // The root and the node at absolute index 1 are never deleted.
  if (!selected.isValid() || CatalogTree->AbsoluteIndex(selected) <= 1) return;
  {
    TModalScope modal(*this);
    if (!AskYesNo(this, Text(strings::kDeleteCatalogCaption), Text(strings::kConfirmDeleteCatalog))) return;
  }
  const int catalogId = CatalogTree->CatalogId(selected);
  // The index is made persistent because the records are deleted before the tree is changed.
  const QPersistentModelIndex node(selected);
  RunCommand([&] {
    CatalogTable->SetFiltered(false);
    CatalogTable->SetIndexName("");
    if (!CatalogTable->FindKey({int64_t{catalogId}})) return;
    // The whole branch goes, every sub-catalog before its parent and each catalog's links
    // before its record, so nothing is left unreachable in the file.
    for (int branchId : CatalogTree->BranchIds(node)) {
      // DeleteLinksOfCatalog moves PDFTable to its folder index, and CatalogTable is reset before
      // each FindKey so the lookup is by catalog ID over all records.
      DeleteLinksOfCatalog(branchId);
      CatalogTable->SetFiltered(false);
      CatalogTable->SetIndexName("");
      if (CatalogTable->FindKey({int64_t{branchId}})) CatalogTable->Delete();
    }
    // The branch leaves the tree only after every record delete has run; an exception skips this
    // step.
    CatalogTree->RemoveBranch(node);
  });
}

void TMainForm::DeleteLinksOfCatalog(int catalogId) {
  PDFTable->SetFiltered(false);
  PDFTable->SetIndexName(schema::kPdfByFolderId);
  // On the folder index, each FindKey finds a link of the catalog that is still left, so the loop
  // ends once none remains; each link's fingerprint goes right after it.
  while (PDFTable->FindKey({int64_t{catalogId}})) {
    const int linkId = PDFTable->FieldByName(schema::kPdfId)->AsInteger();
    PDFTable->Delete();
    RemoveFingerprint(*TinyDatabase, *FingerprintTable, linkId);
  }
}

void TMainForm::TreeViewPopupMenuPopup() {
  const QModelIndex selected = TreeView->currentIndex();
  // `proper` means a node with a parent, that is, not the root. New catalog stays on because the
  // root may be a parent.
  const bool proper = selected.isValid() && selected.parent().isValid();
  TreePopupDeleteCatalog->setEnabled(proper);
  TreePopupNewPdf->setEnabled(proper);
  TreePopupNewCatalog->setEnabled(true);
}

void TMainForm::ShowTreePage() {
  PageControl1->setCurrentWidget(TreeView);
  SpeedButton1->setText(Text(strings::kPageButtonToList));
  MyCatalogo1->setChecked(true);
}

void TMainForm::ShowListPage() {
  PageControl1->setCurrentWidget(ListView);
  SpeedButton1->setText(Text(strings::kPageButtonToTree));
  PDFFileList1->setChecked(true);
}

void TMainForm::SpeedButton1Click() {
  // From the list, the button does what the tree menu entry does; from the tree, it shows the list
  // and enables the two actions.
  if (PageControl1->currentWidget() == ListView) {
    MyCatalogo1Click();
    return;
  }
  ShowListPage();
  EditPdfAction->setEnabled(true);
  DeletePdfAction->setEnabled(true);
}

void TMainForm::PDFFileList1Click() {
  ShowListPage();
  EnableLinkCommands(true);
}

void TMainForm::MyCatalogo1Click() {
  ShowTreePage();
  EnableLinkCommands(false);
}

// ---------------------------------------------------------------------------------------------
// Link list

void TMainForm::FillLinkList(int folderId) {
  // A catalog's list ends any find. The field's own signals run (its clear button follows
  // them); the find its edit would start is stopped.
  FindEdit->clear();
  // Clearing the field fires textChanged, which restarts the find timer; stopping the timer here
  // drops that find.
  findDelay_->stop();
  ClearFindAction->setEnabled(false);
  // Painted once, after the whole pass, also when the pass fails.
  ListView->setUpdatesEnabled(false);
  try {
    LinkList->FillLinkList(*PDFTable, folderId);
  } catch (...) {
    ListView->setUpdatesEnabled(true);
    throw;
  }
  // A find widens the PDF column to 170, so both widths are set back to the catalog layout.
  ListView->setColumnWidth(LinkListModel::PdfColumn, kPdfColumnWidth);
  ListView->setColumnWidth(LinkListModel::DateColumn, kDateColumnWidth);
  // sizesBeforeFind_ holds the splitter sizes that FindInLibrary saved before widening the left
  // pane. They are restored once and cleared, so the next find saves them again.
  if (!sizesBeforeFind_.isEmpty()) {
    WorkSplitter->setSizes(sizesBeforeFind_);
    sizesBeforeFind_.clear();
  }
  ListView->setUpdatesEnabled(true);
  StatusText->setText(LinkList->StatusText());
  // The detail panel shows the table's current record after the fill.
  Details->ShowLinkDetails(*PDFTable);
}

int TMainForm::SelectedRow() const {
  const QModelIndexList rows = ListView->selectionModel()->selectedRows();
  // The list allows one selected row, so the first is the only one; -1 means none.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TMainForm::EnableLinkCommands(bool enabled) {
  for (QAction* action : {EditPdfAction, DeletePdfAction}) action->setEnabled(enabled);
  for (QToolButton* button : {PDFButtonEdit, PDFButtonDelete}) button->setEnabled(enabled);
}

void TMainForm::ListViewClick(const QModelIndex&) {
  const int row = SelectedRow();
  if (row < 0) return;
  EnableLinkCommands(true);
  // The ID is read from the list before the command, and the record is then found by that ID.
  const int linkId = LinkList->LinkId(row);
  RunCommand([&] {
    if (!FindLink(*PDFTable, linkId)) return;
    const QString path = QString::fromStdString(PDFTable->FieldByName(schema::kPdfPath)->AsString());
    Welcome->hide();
    Pdf1->show();
    Pdf1->LoadFile(path);
    Details->ShowLinkDetails(*PDFTable);
    // A link made before fingerprints were kept gets its own the first time its file is seen.
    TFileFingerprint known;
    // A fingerprint is made only for a file that exists.
    if (!FindFingerprint(*TinyDatabase, *FingerprintTable, linkId, known) && LinkFileExists(path))
      KeepFingerprint(linkId, path);
  });
}

void TMainForm::OpenPdfActionExecute() {
  if (ModalOpen()) return;
  // ListViewClick ignores its argument and acts on the selected row.
  ListViewClick(ListView->currentIndex());
}

void TMainForm::RenameCatalogActionExecute() {
  if (ModalOpen()) return;
  const QModelIndex selected = TreeView->currentIndex();
  // The root is no catalog and keeps its caption.
  if (selected.isValid() && selected.parent().isValid()) TreeView->edit(selected);
}

void TMainForm::ListViewPopupMenuPopup() {
  const int row = SelectedRow();
  EnableLinkCommands(row >= 0);
  // kMissingRole marks a row whose file is missing. Only such rows can be relinked, and only the
  // others can be opened or shown in their folder.
  const bool missing = row >= 0 && LinkList->index(row, 0).data(LinkListModel::kMissingRole).toBool();
  RelinkAction->setEnabled(missing);
  OpenInReaderAction->setEnabled(row >= 0 && !missing);
  ShowInFolderAction->setEnabled(row >= 0 && !missing);
}

void TMainForm::KeepFingerprint(int linkId, const QString& path) {
  StoreFingerprint(*TinyDatabase, *FingerprintTable, linkId, FileFingerprint(path));
}

QString TMainForm::SelectedLinkPath() {
  const int row = SelectedRow();
  if (row < 0) return {};
  // An empty path means no row is selected, and callers stop there.
  return LinkList->index(row, 0).data(LinkListModel::kPathRole).toString();
}

void TMainForm::RelinkActionExecute() {
  if (ModalOpen()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  const int linkId = LinkList->LinkId(row);
  QString path;
  {
    TModalScope modal(*this);
    path = ChoosePdfFile();
  }
  // An empty path means the chooser was cancelled.
  if (path.isEmpty()) return;
  RunCommand([&] {
    if (!FindLink(*PDFTable, linkId)) return;
    TPDFData data;
    ReadLinkRecord(*PDFTable, data);
    data.Path = path;
    if (!ChangeLink(*PDFTable, linkId, data)) return;
    KeepFingerprint(linkId, path);
    // The row is looked up again by ID, since the list may have changed while the chooser was
    // open.
    LinkList->UpdateLinkPath(LinkList->RowOfLink(linkId), path);
    // The link is found again so that it is the current record when the detail panel reads it.
    FindLink(*PDFTable, linkId);
    Details->ShowLinkDetails(*PDFTable);
  });
}

void TMainForm::OpenInReaderActionExecute() { OpenSelectedFile(false); }

void TMainForm::ShowInFolderActionExecute() { OpenSelectedFile(true); }

void TMainForm::OpenSelectedFile(bool itsFolder) {
  if (ModalOpen()) return;
  const QString path = SelectedLinkPath();
  if (path.isEmpty()) return;
  // Never a command line: the desktop gets a local-file URL of an existing regular file.
  if (!LinkFileExists(path)) {
    TModalScope modal(*this);
    ShowErrorBox(this, Text(strings::kFileNotFoundAt).arg(path));
    return;
  }
  const QFileInfo file(path);
  // For the folder command, the URL is the file's absolute folder.
  OpenUrl(QUrl::fromLocalFile(itsFolder ? file.absolutePath() : file.absoluteFilePath()));
}

int TMainForm::TargetCatalog() {
  const QModelIndex first = CatalogTree->NodeAt(1);
  if (!first.isValid()) return -1;
  const QModelIndex selected = TreeView->currentIndex();
  // When no node or only the root is selected, the first node is selected, which fires
  // TreeViewChange and fills the list for that catalog.
  if (!selected.isValid() || !selected.parent().isValid()) TreeView->setCurrentIndex(first);
  const int folderId = CatalogTree->CatalogId(TreeView->currentIndex());
  // An ID below 1 becomes the default catalog; -1 means the tree is empty and the caller stops.
  return folderId < 1 ? schema::kDefaultCatalogId : folderId;
}

bool TMainForm::RunLinkDialog(TPDFData& data) {
  // The limit is read from the table before the modal scope begins and is handed to the dialog.
  const int pathLimit = LinkPathLimit(*PDFTable);
  TModalScope modal(*this);
  return ShowAddPdfDialog(data, pathLimit, this);
}

void TMainForm::NewPdfActionExecute() {
  if (ModalOpen()) return;
  const int folderId = TargetCatalog();
  if (folderId < 0) return;
  TPDFData data;
  // A new link starts with today's date.
  data.DateTime = QDate::currentDate();
  RunCommand([&] {
    if (!RunLinkDialog(data)) return;
    // AppendLink's returned ID keys the fingerprint, and the list is then filled again for the
    // catalog.
    KeepFingerprint(AppendLink(*PDFTable, folderId, data), data.Path);
    FillLinkList(folderId);
  });
}

void TMainForm::EditPdfActionExecute() {
  if (ModalOpen()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  const int linkId = LinkList->LinkId(row);
  RunCommand([&] {
    if (!FindLink(*PDFTable, linkId)) return;
    TPDFData data;
    ReadLinkRecord(*PDFTable, data);
    // The old path is kept to tell whether the edit chose another file.
    const QString oldPath = data.Path;
    if (!RunLinkDialog(data)) return;
    // Found again by its ID: the edit lands on the link the user opened, or nowhere.
    if (!ChangeLink(*PDFTable, linkId, data)) return;
    // Another file is a relink: its fingerprint replaces the old one.
    if (data.Path != oldPath) KeepFingerprint(linkId, data.Path);
    // The row is found by ID for each update; the link is found again between them so it is
    // current for the detail panel.
    LinkList->UpdateLinkPath(LinkList->RowOfLink(linkId), data.Path);
    FindLink(*PDFTable, linkId);
    LinkList->UpdateLinkItem(LinkList->RowOfLink(linkId), data);
    Details->ShowLinkDetails(*PDFTable);
  });
}

void TMainForm::DeletePdfActionExecute() {
  if (ModalOpen()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  const int linkId = LinkList->LinkId(row);
  {
    TModalScope modal(*this);
    if (!AskYesNo(this, Text(strings::kDeleteLinkCaption), Text(strings::kConfirmDeleteLink))) return;
  }
  RunCommand([&] {
    if (!DeleteLink(*PDFTable, linkId)) return;
    RemoveFingerprint(*TinyDatabase, *FingerprintTable, linkId);
    // The row is looked up by ID after the record has gone.
    LinkList->RemoveLinkItem(LinkList->RowOfLink(linkId));
  });
}

void TMainForm::HandleDroppedFiles(const QStringList& paths) {
  if (ModalOpen()) return;
  // An error ends the drop: the files after it are not filed.
  RunCommand([&] {
    // One dialog runs per file, in drop order. Cancelling a dialog skips only that file, and an
    // empty tree ends the loop.
    for (const QString& path : paths) {
      const int folderId = TargetCatalog();
      if (folderId < 0) return;
      TPDFData data = DroppedLinkData(path);
      if (!RunLinkDialog(data)) continue;
      KeepFingerprint(AppendLink(*PDFTable, folderId, data), data.Path);
      FillLinkList(folderId);
    }
  });
}

namespace {

// A progress dialog run from the GUI thread: each step shows itself and answers whether to
// go on.
class TProgress {
 public:
  // The '&' mnemonic marker is removed from the Cancel text. A range of 0 to 0 shows a busy bar
  // until the first step sets the maximum.
  TProgress(QWidget* owner, const QString& text)
      : dialog_(text, QString::fromUtf8(strings::kCancelButton).remove(QLatin1Char('&')), 0, 0, owner) {
    // Shown at once: the steps let events through, and the window must take none meanwhile.
    dialog_.setWindowModality(Qt::WindowModal);
    dialog_.setMinimumDuration(0);
    // With auto reset and auto close off, reaching the maximum neither resets nor hides the
    // dialog, so wasCanceled stays readable; the dialog goes when TProgress is destroyed.
    dialog_.setAutoReset(false);
    dialog_.setAutoClose(false);
  }
  TProgressStep Step() {
    return [this](int done, int total) {
      if (dialog_.maximum() != total) dialog_.setMaximum(total);
      dialog_.setValue(done);
      // Processing events paints the bar and lets a click on Cancel register before the step
      // answers.
      QCoreApplication::processEvents();
      return !dialog_.wasCanceled();
    };
  }

 private:
  QProgressDialog dialog_;
};

}  // namespace

void TMainForm::FindMovedFilesActionExecute() {
  if (ModalOpen()) return;
  // One modal scope covers the folder chooser, the search, any message and the match dialog.
  TModalScope modal(*this);
  const QString folder = ChooseFolder();
  if (folder.isEmpty()) return;
  RunCommand([&] {
    const std::vector<TMissingLink> missing =
        MissingLinks(*PDFTable, AllFingerprints(*TinyDatabase, *FingerprintTable));
    if (missing.empty()) {
      ShowMessageBox({this, QMessageBox::Information, ApplicationTitle(), Text(strings::kNoMissingLinks), QMessageBox::Ok});
      return;
    }
    bool cancelled = false;
    std::vector<TMovedMatch> matches;
    {
      TProgress progress(this, Text(strings::kLookingForFiles));
      // The block closes the progress dialog before any message or the match dialog appears.
      matches = MatchMovedFiles(missing, folder, progress.Step(), cancelled);
    }
    if (cancelled) return;
    if (matches.empty()) {
      ShowMessageBox({this, QMessageBox::Information, ApplicationTitle(), Text(strings::kNoMovedFiles), QMessageBox::Ok});
      return;
    }
    TFindMovedForm dialog(matches, this);
    if (dialog.exec() != QDialog::Accepted) return;
    for (const TMovedMatch& match : dialog.Checked()) {
      // Each checked match is found again by ID; a link that is gone is skipped.
      if (!FindLink(*PDFTable, match.LinkId)) continue;
      TPDFData data;
      ReadLinkRecord(*PDFTable, data);
      data.Path = match.NewPath;
      // A new path longer than the table's limit is skipped without a message.
      if (!LinkPathFits(data.Path, LinkPathLimit(*PDFTable))) continue;
      if (!ChangeLink(*PDFTable, match.LinkId, data)) continue;
      KeepFingerprint(match.LinkId, match.NewPath);
      LinkList->UpdateLinkPath(LinkList->RowOfLink(match.LinkId), match.NewPath);
    }
  });
}

void TMainForm::ImportFolderActionExecute() {
  if (ModalOpen()) return;
  const int folderId = TargetCatalog();
  if (folderId < 0) return;
  TModalScope modal(*this);
  // The dialog is shown the caption of the node TargetCatalog left selected.
  TImportFolderForm dialog(TreeView->currentIndex().data().toString(), this);
  dialog.ChooseFolder = ChooseFolder;
  if (dialog.exec() != QDialog::Accepted) return;
  TImportResult result;
  RunCommand([&] {
    // Whatever happens, the tree and list show what was added.
    struct TShowAfter {
      TMainForm& form;
      int folderId;
      TImportResult& result;
      // The destructor runs when the lambda ends, by return or by exception, so the tree and the
      // list are rebuilt before RunCommand shows any error. If ImportFolder throws, `result` keeps
      // the values it had before the call.
      ~TShowAfter() {
        if (result.CatalogsAdded > 0 || result.Added > 0) form.ShowCatalogAfterChange(folderId);
      }
    } showAfter{*this, folderId, result};
    TProgress progress(this, Text(strings::kImporting));
    result = ImportFolder(*TinyDatabase, *PDFTable, *CatalogTable, *FingerprintTable, dialog.Folder(), folderId,
                          dialog.Mirror(), progress.Step());
  });
  // The summary fills %1, %2 and %3 with the added, skipped and too-long counts; a cancelled
  // import shows none.
  if (!result.Cancelled)
    ShowMessageBox({this, QMessageBox::Information, ApplicationTitle(),
                    Text(strings::kImportDone).arg(result.Added).arg(result.Skipped).arg(result.TooLong),
                    QMessageBox::Ok});
}

void TMainForm::MoveLinks(const std::vector<int>& linkIds, int catalogId) {
  // Catalog IDs of 0 or less are ignored.
  if (ModalOpen() || catalogId <= 0) return;
  RunCommand([&] {
    for (int linkId : linkIds) {
      if (!FindLink(*PDFTable, linkId)) continue;
      PDFTable->Edit();
      // On a failed post the edit is cancelled before the rethrow, so the table does not stay in
      // edit state.
      try {
        PDFTable->FieldByName(schema::kPdfFolderId)->SetAsInteger(catalogId);
        PDFTable->Post();
      } catch (...) {
        PDFTable->Cancel();
        throw;
      }
      // A catalog's list loses the row; a find keeps it with its new catalog.
      if (!LinkList->FindResults() && catalogId != LastFolderID) LinkList->RemoveLinkItem(LinkList->RowOfLink(linkId));
    }
    // The find runs again, so each row's catalog column shows where the link now is.
    if (LinkList->FindResults()) FindInLibrary(FindEdit->text());
  });
}

bool TMainForm::MoveCatalog(int catalogId, int newParentId) {
  // A move the tree's CanMoveCatalog refuses writes nothing and returns false.
  if (ModalOpen() || !CatalogTree->CanMoveCatalog(catalogId, newParentId)) return false;
  bool moved = false;
  RunCommand([&] {
    CatalogTable->SetFiltered(false);
    CatalogTable->SetIndexName("");
    if (!CatalogTable->FindKey({int64_t{catalogId}})) return;
    CatalogTable->Edit();
    try {
      CatalogTable->FieldByName(schema::kCatalogParentId)->SetAsInteger(newParentId);
      CatalogTable->Post();
    } catch (...) {
      CatalogTable->Cancel();
      throw;
    }
    moved = true;
  });
  // The tree is rebuilt only after the new parent has been posted.
  if (moved) ShowCatalogAfterChange(catalogId);
  return moved;
}

void TMainForm::ShowCatalogAfterChange(int catalogId) {
  RunCommand([&] {
    // Rebuilding and selecting the node may already fill the list through TreeViewChange.
    // LastFolderID is still set and the list filled here, because TreeViewChange skips a catalog
    // that is already shown, and the node may not be found at all.
    BuildCatalogTree();
    const QModelIndex node = CatalogTree->NodeOfCatalog(catalogId);
    if (node.isValid()) TreeView->setCurrentIndex(node);
    LastFolderID = catalogId;
    FillLinkList(catalogId);
  });
}

// ---------------------------------------------------------------------------------------------
// Find across the library

void TMainForm::FindActionExecute() {
  if (ModalOpen()) return;
  FindEdit->setFocus(Qt::ShortcutFocusReason);
  // Selecting all lets the next typed text replace the old search.
  FindEdit->selectAll();
}

void TMainForm::FindInLibrary(const QString& text) {
  if (ModalOpen()) return;
  findDelay_->stop();
  const QStringList words = FindWords(text);
  // Text with no words ends a find that is shown, and otherwise does nothing.
  if (words.isEmpty()) {
    if (LinkList->FindResults()) ClearFind();
    return;
  }
  if (FindEdit->text() != text) {
    // When the text is not in the field, as when MoveLinks runs the find again, it is put there;
    // that fires textChanged, so the timer is stopped again.
    FindEdit->setText(text);
    findDelay_->stop();
  }
  RunCommand([&] {
    ListView->setUpdatesEnabled(false);
    try {
      LinkList->FillFindResults(*PDFTable, FindFilterText(words),
                                CatalogTree->CatalogPaths(Text(strings::kCatalogPathSeparator)));
    } catch (...) {
      ListView->setUpdatesEnabled(true);
      throw;
    }
    ListView->setColumnWidth(LinkListModel::PdfColumn, kFindPdfColumnWidth);
    ListView->setColumnWidth(LinkListModel::DateColumn, kDateColumnWidth);
    const QList<int> sizes = WorkSplitter->sizes();
    // The sizes are saved once per find, only for two panes and a left pane narrower than 460.
    // Example: 260 + 482 = 742, 742 * 2 / 3 = 494, so the left pane becomes min(460, 494) = 460
    // and the right 282.
    if (sizesBeforeFind_.isEmpty() && sizes.size() == 2 && sizes[0] < kFindLeftPaneWidth) {
      sizesBeforeFind_ = sizes;
      const int total = sizes[0] + sizes[1];
      const int left = std::min(kFindLeftPaneWidth, total * 2 / 3);
      WorkSplitter->setSizes({left, total - left});
    }
    ListView->setUpdatesEnabled(true);
    ClearFindAction->setEnabled(true);
    // Results always show on the list page, with Edit and Delete enabled.
    ShowListPage();
    EnableLinkCommands(true);
    StatusText->setText(LinkList->StatusText());
    Details->ShowLinkDetails(*PDFTable);
  });
}

void TMainForm::ClearFind() {
  if (ModalOpen()) return;
  const bool shown = LinkList->FindResults();
  // FillLinkList empties the field and switches Esc off again.
  if (LastFolderID >= 0 && shown) {
    RunCommand([&] { FillLinkList(LastFolderID); });
    return;
  }
  FindEdit->clear();
  findDelay_->stop();
  ClearFindAction->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Frame commands

void TMainForm::MinimizetotrayActionExecute() {
  if (ModalOpen()) return;
  // Minimizing reaches changeEvent, which tells the tray.
  showMinimized();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Every minimize, from this command or from the window frame, goes to the tray.
  if (event->type() == QEvent::WindowStateChange && isMinimized()) CoolTrayIcon1->MainFormMinimized();
}

void TMainForm::ShowPDFBarActionExecute() {
  if (ModalOpen()) return;
  // The flag is toggled here and the check is set from it, since the toolbar button calls this
  // handler as well as the checkable action.
  pdfBarShown_ = !pdfBarShown_;
  ShowPDFBarAction->setChecked(pdfBarShown_);
  Pdf1->SetShowToolbar(pdfBarShown_);
}

void TMainForm::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void TMainForm::HelpActionExecute() {
  if (ModalOpen()) return;
  // Looked for in the working directory, as a bare name would be; nothing when it is missing.
  const QFileInfo help(QDir::current().filePath(Text(strings::kHelpFileName)));
  // A folder or a missing name opens nothing.
  if (help.isFile()) OpenUrl(QUrl::fromLocalFile(help.absoluteFilePath()));
}

void TMainForm::HelpHomepageActionExecute() {
  if (ModalOpen()) return;
  OpenUrl(QUrl(Text(strings::kHomePageAddress)));
}

void TMainForm::ShareFriendActionExecute() {
  if (ModalOpen()) return;
  OpenUrl(QUrl(Text(strings::kShareAddress)));
}

void TMainForm::AboutActionExecute() {
  if (ModalOpen()) return;
  TModalScope modal(*this);
  ShowAboutBox(this);
}

void TMainForm::Exit1Click() {
  if (ModalOpen()) return;
  close();
  // quit ends the event loop even when another top-level object, such as the tray, would keep the
  // program running.
  QCoreApplication::quit();
}

void TMainForm::Close1Click() { Exit1Click(); }

void TMainForm::Open1Click() { CoolTrayIcon1->ShowMainForm(); }

// ---------------------------------------------------------------------------------------------
// Helpers

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TreeView->viewport() && event->type() == QEvent::MouseButtonPress) {
    // Any button selects the node under the pointer, so a right click acts on that node.
    const QModelIndex node = TreeView->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    // Selecting the node fires TreeViewChange before the press reaches the view.
    if (node.isValid() && node != TreeView->currentIndex()) TreeView->setCurrentIndex(node);
  }
  // The event always goes on, so the view still handles the press.
  return QMainWindow::eventFilter(watched, event);
}

// The command runs before RunCommand returns. EAbort is caught first, so it only cancels the edits
// and never reaches the error box; any other std::exception cancels the edits and then shows its
// message inside a modal scope. Other exceptions pass through.
void TMainForm::RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const davuzi::EAbort&) {
    CancelEdits();
  } catch (const std::exception& error) {
    CancelEdits();
    TModalScope modal(*this);
    ShowErrorBox(this, QString::fromStdString(error.what()));
  }
}

void TMainForm::CancelEdits() {
  // Only the link and catalog tables are checked, and each one is cancelled only while it is
  // editing or inserting.
  for (davuzi::TTinyTable* table : {PDFTable.get(), CatalogTable.get()}) {
    try {
      if (table->State() == davuzi::dsEdit || table->State() == davuzi::dsInsert) table->Cancel();
    } catch (...) {
      // Cancel only reads the record again; a failure there leaves nothing to post.
    }
  }
}

}  // namespace folivo
