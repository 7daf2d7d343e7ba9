// The application's texts (messages, captions, labels), one table of constants. Texts are used
// exactly as they stand.
#pragma once

namespace folivo::strings {

// Start-up and database bootstrap.
inline constexpr const char* kFailToCreateDatabase = "Fail to create database.";
inline constexpr const char* kConfirmDeleteLink = "Are you sure to delete the PDF Link?";
inline constexpr const char* kConfirmDeleteCatalog = "Are you sure to delete the Catalog?";
inline constexpr const char* kNewCatalog = "New Catalog";
inline constexpr const char* kCatalogNamePrompt = "Catalog Name:";
inline constexpr const char* kMyPdfCatalog = "MyPDFCatalog";
inline constexpr const char* kCatalogRoot = "PDF Folivo Catalog";

// ---------------------------------------------------------------------------------------------
// Main window, catalog tree, viewer, menus, toolbars, tray.
inline constexpr const char* kMainCaption = "PDF Folivo";
inline constexpr const char* kPdfFilesHeader = "PDF Files";
// The page button names the page it leads to.
inline constexpr const char* kPageButtonToList = "PDF";
inline constexpr const char* kPageButtonToTree = "Catalog";
inline constexpr const char* kDeleteCatalogCaption = "Delete Catalog";
inline constexpr const char* kDeleteLinkCaption = "Delete PDF Link";

// Commands (action captions).
inline constexpr const char* kNewPdfAction = "New PDF Link";
inline constexpr const char* kEditPdfAction = "Edit PDF Link";
inline constexpr const char* kDeletePdfAction = "Delete PDF Link";
inline constexpr const char* kNewCatalogAction = "New Catalog";
inline constexpr const char* kDeleteCatalogAction = "Delete Catalog";
inline constexpr const char* kMinimizeToTrayAction = "Minimize to tray";
inline constexpr const char* kShowPdfBarAction = "Show PDF ToolBar";
inline constexpr const char* kHelpAction = "Help";
inline constexpr const char* kHomepageAction = "HomePage";
inline constexpr const char* kShareFriendAction = "Share with your friend";
inline constexpr const char* kAboutAction = "About";

// Main menu.
inline constexpr const char* kFileMenu = "&File";
inline constexpr const char* kExitItem = "E&xit";
inline constexpr const char* kViewMenu = "&View";
inline constexpr const char* kPdfFileListItem = "&PDF File List";
inline constexpr const char* kCatalogItem = "&Catalog";
inline constexpr const char* kFolivoMenu = "&Folivo";
inline constexpr const char* kCatalogMenu = "&Catalog";
inline constexpr const char* kHelpMenu = "&Help";
inline constexpr const char* kCheckUpdateItem = "Check New &Updata";

// Tray menu.
inline constexpr const char* kShowMainFormItem = "Show PDF Folivo";
inline constexpr const char* kCloseItem = "Close";

// Help file, home page and share link (the addresses are the project's placeholders).
inline constexpr const char* kHelpFileName = "PDFFolivo.chm";
inline constexpr const char* kHomePageAddress = "https://pdffolivo.example.org/";
inline constexpr const char* kShareAddress = "mailto:friend@example.org";

// Welcome pane: help panel lines and the hint under them.
inline constexpr const char* kWelcomeLines[] = {
    "  Support create new catalog and sub-catalog if you want ;   ",
    "  ",
    "  Can drag the *.pdf files you wanna add into PDF Folivo.",
    "  ",
    "  Handy and easy adjustable interface;   ",
    "  ",
    "  Organise the PDF's description note ,and more infomations.   ",
    "  ",
    "  PDF Folivo can be minimized to system tray ,and almost none memory ",
    "  need when sleep in the tray ",
};
inline constexpr const char* kWelcomeHint = "If you not install Adobe Acrobat Reader ,please click  ";

// Input dialog (its buttons are the link dialog's).
inline constexpr const char* kInputFormCaption = "Input";

// Viewer toolbar and its in-pane message.
inline constexpr const char* kViewerPreviousPage = "Previous page";
inline constexpr const char* kViewerNextPage = "Next page";
inline constexpr const char* kViewerPageOf = "%1 of %2";
inline constexpr const char* kViewerZoomIn = "Zoom in";
inline constexpr const char* kViewerZoomOut = "Zoom out";
inline constexpr const char* kViewerFitWidth = "Fit width";
inline constexpr const char* kViewerFitPage = "Fit page";
inline constexpr const char* kViewerCannotShow = "This file cannot be shown as a PDF document:\n%1";


// ---------------------------------------------------------------------------------------------
// Link list, detail panel, link dialogs, About box.
inline constexpr const char* kPdfColumn = "PDF";
inline constexpr const char* kDateColumn = "Date";
// The status bar count: the number, then this (no singular form).
inline constexpr const char* kItemsSuffix = " Items";
inline constexpr const char* kDescriptionHeader = "Description";
inline constexpr const char* kPathLabel = "Path:";
inline constexpr const char* kDescriptionLabel = "Description:";
inline constexpr const char* kAddPdfCaption = "Add PDF";
inline constexpr const char* kAddPdfHeading = "Input infomation about PDF ";
inline constexpr const char* kTitleLabel = "Title";
inline constexpr const char* kDateTimeLabel = "DateTime:";
inline constexpr const char* kBrowseButton = "&Browse...";
inline constexpr const char* kOkButton = "&OK";
inline constexpr const char* kCancelButton = "&Cancel";
inline constexpr const char* kPdfFileFilter = "Adobe PDF Files (*.pdf)";
// Put before a file's name in the description of a link made from a chosen or dropped file.
inline constexpr const char* kDescriptionOfPrefix = "discription of ";
// A path that does not fit the open file's Path field is refused, never stored cut.
// %1 = the field's size in bytes.
inline constexpr const char* kPathTooLong =
    "The path is too long: this database stores paths of at most %1 bytes. "
    "Move or rename the file so that its full path is shorter.";
inline constexpr const char* kAboutCaption = "About PDF Folivo";
inline constexpr const char* kAboutProgramName = "PDF Folivo";
inline constexpr const char* kAboutVersion = "Version  1.05 ";
// %1 = total, %2 = available physical memory in KB.
inline constexpr const char* kAboutMemory = "Memory: %1 KB    Avalible: %2KB";
inline constexpr const char* kAboutClose = "Close";


// ---------------------------------------------------------------------------------------------
// Find, missing files, import, move.
inline constexpr const char* kOpenPdfAction = "Open PDF Link";
inline constexpr const char* kRenameCatalogAction = "Rename Catalog";
inline constexpr const char* kFindPlaceholder = "Find in all catalogs";
inline constexpr const char* kFindAction = "Find";
inline constexpr const char* kClearFindAction = "Clear Find";
// The status bar count of a find: the number, then this.
inline constexpr const char* kFoundSuffix = " found";
inline constexpr const char* kCatalogColumn = "Catalog";
// Joins the names of a catalog's path in the "Catalog" column.
inline constexpr const char* kCatalogPathSeparator = " / ";
inline constexpr const char* kFileNotFound = "File not found";
// %1 = the link's path.
inline constexpr const char* kFileNotFoundAt = "File not found:\n%1";
inline constexpr const char* kRelinkAction = "Relink...";
inline constexpr const char* kOpenInReaderAction = "Open in PDF Reader";
inline constexpr const char* kShowInFolderAction = "Show in Folder";
inline constexpr const char* kFindMovedAction = "Find Moved Files...";
inline constexpr const char* kImportFolderAction = "Import Folder...";
inline constexpr const char* kFindMovedCaption = "Find Moved Files";
// %1 = the number of links found again.
inline constexpr const char* kFindMovedHeading = "Files found again for %1 missing links:";
inline constexpr const char* kOldPathColumn = "Old path";
inline constexpr const char* kNewPathColumn = "New path";
inline constexpr const char* kMatchedColumn = "Matched";
inline constexpr const char* kMatchedByContent = "by content";
inline constexpr const char* kMatchedByName = "by file name";
inline constexpr const char* kRelinkButton = "&Relink";
inline constexpr const char* kLookingForFiles = "Looking for moved files...";
inline constexpr const char* kNoMovedFiles = "No missing link's file was found in this folder.";
inline constexpr const char* kNoMissingLinks = "Every link's file is where it was.";
inline constexpr const char* kImportFolderCaption = "Import Folder";
// %1 = the catalog the files go into.
inline constexpr const char* kImportFolderHeading = "Every PDF file under a folder becomes a link in \"%1\".";
inline constexpr const char* kImportFolderLabel = "Folder:";
inline constexpr const char* kMirrorSubFolders = "Mirror sub-folders as sub-catalogs";
inline constexpr const char* kImportButton = "&Import";
inline constexpr const char* kImporting = "Importing PDF files...";
// %1 links added, %2 files already linked, %3 paths too long for this database.
inline constexpr const char* kImportDone = "%1 links added, %2 files already linked, %3 paths too long.";

}  // namespace folivo::strings
