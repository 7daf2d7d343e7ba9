// A real database in a temporary directory for the table-cursor tests: the application's
// "PDF" table (ID auto-increment with its primary index, an index "ByName"), a table whose
// only index is the automatic one, a table without indexes, one connection named "PDFDB"
// and helpers that open cursors on them and read their records back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/Engine.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinySession.h"
#include "engine/access/TinyTable.h"
#include "engine/storage/IntegrityCheck.h"
#include "tests/support/AccessTestSupport.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"

namespace davuzi::testing {

class CursorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateTestDatabase(path_));
    db_ = std::make_unique<TTinyDatabase>();
    db_->SetDatabaseName("PDFDB");
    db_->SetFileName(path_);
    ASSERT_TRUE(db_->CreateTable("PDF", {TTinyDatabase::FieldItem("ID", ftAutoInc, 0, 0),
                                         TTinyDatabase::FieldItem("FolderID", ftInteger, 0, 0),
                                         TTinyDatabase::FieldItem("Name", ftString, 20, 0),
                                         TTinyDatabase::FieldItem("Path", ftString, 60, 0),
                                         TTinyDatabase::FieldItem("datetime", ftDateTime, 0, 0),
                                         TTinyDatabase::FieldItem("Note", ftMemo, 0, 0)}));
    ASSERT_TRUE(db_->CreateIndex("PDF", "ByName", {}, {"Name"}));
    ASSERT_TRUE(db_->CreateTable("Catalog", {TTinyDatabase::FieldItem("ID", ftAutoInc, 0, 0),
                                             TTinyDatabase::FieldItem("Name", ftString, 20, 0)}));
    ASSERT_TRUE(db_->CreateTable("Plain", {TTinyDatabase::FieldItem("Name", ftString, 20, 0),
                                           TTinyDatabase::FieldItem("Size", ftInteger, 0, 0)}));
  }
  void TearDown() override {
    cursors_.clear();
    db_.reset();
    SetLoginDialogProc(nullptr);
    StopEngine();
  }

  // A cursor on `table` of "PDFDB", opened unless told otherwise; the fixture keeps it.
  TTinyTable& Cursor(const std::string& table, const std::string& index = "", bool open = true) {
    cursors_.push_back(std::make_unique<TTinyTable>());
    TTinyTable& cursor = *cursors_.back();
    cursor.SetDatabaseName("PDFDB");
    cursor.SetTableName(table);
    cursor.SetIndexName(index);
    if (open) cursor.Open();
    return cursor;
  }
  // Appends a PDF record through `cursor` and returns its ID.
  static int32_t AddPdf(TTinyTable& cursor, const std::string& name, int32_t folder = 1, const std::string& note = "") {
    cursor.Append();
    cursor.FieldByName("FolderID")->SetAsInteger(folder);
    cursor.FieldByName("Name")->SetAsString(name);
    cursor.FieldByName("Path")->SetAsString("/pdf/" + name + ".pdf");
    if (!note.empty()) cursor.FieldByName("Note")->SetAsString(note);
    cursor.Post();
    return cursor.FieldByName("ID")->AsInteger();
  }
  static void AddNamed(TTinyTable& cursor, const std::string& name) {
    cursor.Append();
    cursor.FieldByName("Name")->SetAsString(name);
    cursor.Post();
  }
  // Values of `field` from the first record to the last; the cursor ends after the last.
  static std::vector<std::string> Column(TTinyTable& cursor, const std::string& field) {
    std::vector<std::string> values;
    for (cursor.First(); !cursor.Eof(); cursor.Next()) values.push_back(cursor.FieldByName(field)->AsString());
    return values;
  }
  std::string IntegrityProblems() {
    std::string text;
    for (const TIntegrityProblem& problem : CheckIntegrity(*db_->FileIO()).Problems) text += problem.Message + "\n";
    return text;
  }

  TempDir dir_;
  std::string path_ = dir_.File("pdf.plk");
  std::unique_ptr<TTinyDatabase> db_;
  std::vector<std::unique_ptr<TTinyTable>> cursors_;
};

}  // namespace davuzi::testing
