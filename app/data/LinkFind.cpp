// The filter expression of a library-wide find.
#include "app/data/LinkFind.h"

#include <QRegularExpression>

#include "app/data/Schema.h"

namespace folivo {
namespace {

// The filter language keeps 256 characters of a string constant; two go to the '%'s.
constexpr int kMaxWordLength = 254;

}  // namespace

QStringList FindWords(const QString& text) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  return text.split(space, Qt::SkipEmptyParts);
}

std::string FindFilterText(const QStringList& words) {
  std::string filter;
  for (const QString& word : words) {
    std::string quoted = word.left(kMaxWordLength).toStdString();
    for (size_t at = quoted.find('\''); at != std::string::npos; at = quoted.find('\'', at + 2))
      quoted.insert(at, 1, '\'');
    const std::string pattern = " LIKE '%" + quoted + "%'";
    if (!filter.empty()) filter += " AND ";
    filter += std::string("([") + schema::kPdfName + "]" + pattern + " OR [" + schema::kPdfPath + "]" + pattern +
              " OR [" + schema::kPdfNote + "]" + pattern + ")";
  }
  return filter;
}

}  // namespace folivo
