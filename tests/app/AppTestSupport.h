// What the GUI tests of the main window share: a program directory in a temporary folder
// behind the path seam, a fixture library built through the engine, the shell's check of a
// file and message boxes answered by a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include "app/data/Bootstrap.h"
#include "app/data/CatalogTreeModel.h"
#include "app/data/Schema.h"
#include "app/platform/DatabasePath.h"
#include "app/ui/Main.h"
#include "app/ui/Messages.h"
#include "engine/access/Engine.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinyTable.h"
#include "tests/app/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace folivo::testing {

using davuzi::testing::TempDir;

// A program directory and a data directory in a temporary folder, in force for its lifetime.
struct TProgramDirs {
  TempDir Root;
  QString ProgramDir = QString::fromStdString(Root.File("program"));
  QString DataDir = QString::fromStdString(Root.File("data"));
  QString DatabaseFile = ProgramDir + QStringLiteral("/PDFFolivo.plk");

  TProgramDirs() {
    QDir().mkpath(ProgramDir);
    SetDatabaseDirectories(ProgramDir, DataDir);
  }
  ~TProgramDirs() { SetDatabaseDirectories({}, {}); }
};

// Every message box shown, answered from a queue (Yes when it is empty).
struct TMessageLog {
  std::vector<TMessage> Shown;
  std::deque<QMessageBox::StandardButton> Answers;

  TMessageLog() {
    SetMessageBoxProc([this](const TMessage& message) {
      Shown.push_back(message);
      if (Answers.empty()) return message.Buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
      const QMessageBox::StandardButton answer = Answers.front();
      Answers.pop_front();
      return answer;
    });
  }
  ~TMessageLog() { SetMessageBoxProc(nullptr); }
};

// A small library: the program's own file plus catalogs (name, parent ID) and links (name,
// folder ID) appended in order, so IDs count from 2 and 1.
struct TLibrary {
  std::vector<std::pair<std::string, int>> Catalogs;
  std::vector<std::pair<std::string, int>> Links;
};

inline void BuildLibrary(const QString& file, const TLibrary& library) {
  davuzi::StartEngine();
  davuzi::TTinyDatabase database;
  davuzi::TTinyTable catalogs;
  QVERIFY(CreateCatalogDatabase(database, catalogs, file.toStdString()));
  davuzi::TTinyTable links;
  QVERIFY(OpenCatalogDatabase(database, links, catalogs, file.toStdString()));
  for (const auto& [name, parent] : library.Catalogs) {
    catalogs.Append();
    catalogs.FieldByName(schema::kCatalogParentId)->SetAsInteger(parent);
    catalogs.FieldByName(schema::kCatalogName)->SetAsString(name);
    catalogs.Post();
  }
  for (const auto& [name, folder] : library.Links) {
    links.Append();
    links.FieldByName(schema::kPdfFolderId)->SetAsInteger(folder);
    links.FieldByName(schema::kPdfName)->SetAsString(name);
    links.FieldByName(schema::kPdfPath)->SetAsString("/pdf/" + name + ".pdf");
    links.FieldByName(schema::kPdfNote)->SetAsString("note of " + name);
    links.FieldByName(schema::kPdfDate)->SetAsDateTime(45000);
    links.Post();
  }
  links.Close();
  catalogs.Close();
}

// One column of every record of `table`, read through a connection of its own.
inline std::vector<std::string> ColumnOf(const QString& file, const char* table, const char* field) {
  davuzi::TTinyTable cursor;
  cursor.SetDatabaseName(file.toStdString());
  cursor.SetTableName(table);
  cursor.Open();
  std::vector<std::string> values;
  for (cursor.First(); !cursor.Eof(); cursor.Next()) values.push_back(cursor.FieldByName(field)->AsString());
  cursor.Close();
  return values;
}

// The shell's integrity check of `file`: its exit status and output.
inline std::pair<int, QString> CheckFile(const QString& file) {
  QProcess shell;
  shell.setProcessChannelMode(QProcess::MergedChannels);
  shell.start(qEnvironmentVariable("FOLIVO_TEST_BIN_DIR") + QStringLiteral("/tools/folivo-db"),
              {QStringLiteral("check"), file});
  if (!shell.waitForFinished(60000)) return {-1, QStringLiteral("folivo-db did not finish")};
  return {shell.exitCode(), QString::fromUtf8(shell.readAll())};
}

// Writes `bytes` to `path`, making its folders.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(bytes);
}

// The captions of `node`'s branch as "name(child,child(...))".
inline QString Shape(const TCatalogTreeModel& model, const QModelIndex& node) {
  QString text = node.data().toString();
  if (model.rowCount(node) == 0) return text;
  QStringList children;
  for (int row = 0; row < model.rowCount(node); ++row) children << Shape(model, model.index(row, 0, node));
  return text + QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
}

inline QModelIndex FindNode(const TCatalogTreeModel& model, const QString& caption) {
  const QModelIndexList found =
      model.match(model.RootIndex(), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? QModelIndex() : found.first();
}

// A main window started on a fresh program directory, on `library` when one is given.
struct TStarted {
  explicit TStarted(const TLibrary* library = nullptr) {
    if (library != nullptr) BuildLibrary(Dirs.DatabaseFile, *library);
    Ready = Form.FormCreate() == TMainForm::TCreateResult::Ready;
  }
  TProgramDirs Dirs;
  TMessageLog Messages;
  TMainForm Form;
  bool Ready = false;
};

}  // namespace folivo::testing
