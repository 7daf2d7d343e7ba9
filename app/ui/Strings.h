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
// (texts of these go here)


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

}  // namespace folivo::strings
