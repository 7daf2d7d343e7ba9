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
// (texts of these go here)


// ---------------------------------------------------------------------------------------------

}  // namespace folivo::strings
