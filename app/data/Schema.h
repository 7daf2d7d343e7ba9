// The application's tables, fields, indexes and default catalog, spelled once. Everything in
// app/ names a table, field or index through these constants.
#pragma once

namespace folivo::schema {

inline constexpr const char* kDatabaseFileName = "PDFFolivo.plk";

// Table "PDF": one record per PDF link.
inline constexpr const char* kPdfTable = "PDF";
inline constexpr const char* kPdfId = "ID";              // ftAutoInc
inline constexpr const char* kPdfFolderId = "FolderID";  // ftInteger, ID of the catalog
inline constexpr const char* kPdfName = "Name";          // ftString
inline constexpr const char* kPdfPath = "Path";          // ftString
inline constexpr const char* kPdfDate = "datetime";      // ftDate
inline constexpr const char* kPdfNote = "Note";          // ftMemo
inline constexpr int kPdfNameSize = 64;
// New files hold paths of up to 1,024 bytes; files made with 100 keep their field.
inline constexpr int kPdfPathSize = 1024;
inline constexpr int kPdfPathSizeOfOldFiles = 100;

// Table "Catalog": one record per catalog.
inline constexpr const char* kCatalogTable = "Catalog";
inline constexpr const char* kCatalogId = "ID";              // ftAutoInc
inline constexpr const char* kCatalogParentId = "ParentID";  // ftInteger, 0 under the root
inline constexpr const char* kCatalogName = "Name";          // ftString
inline constexpr int kCatalogNameSize = 100;

// Table "Fingerprint": the content fingerprint of a link's file, one record per link that
// has one; made the first time one is kept.
inline constexpr const char* kFingerprintTable = "Fingerprint";
inline constexpr const char* kFingerprintLinkId = "LinkID";  // ftInteger, ID of the link
inline constexpr const char* kFingerprintSize = "Size";      // ftLargeint, file size in bytes
inline constexpr const char* kFingerprintHash = "Hash";      // ftString, SHA-256 in hex
inline constexpr int kFingerprintHashSize = 64;
inline constexpr const char* kFingerprintByLinkId = "ByLinkID";

// Indexes the application creates, in this order, each on one field with no options.
inline constexpr const char* kPdfByName = "ByName";
inline constexpr const char* kPdfByFolderId = "ByFolderID";
inline constexpr const char* kCatalogById = "ByID";
inline constexpr const char* kCatalogByParentId = "ByParentID";

// The catalog every new file receives; it takes new links when no proper catalog is selected.
inline constexpr int kDefaultCatalogId = 1;

}  // namespace folivo::schema
