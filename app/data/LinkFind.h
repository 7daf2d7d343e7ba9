// Find across the library: the words of a search turned into one filter expression of the
// "PDF" cursor, so the engine's filter does the matching (no second query engine).
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace folivo {

// The words of `text`: split at white space, empty ones dropped.
QStringList FindWords(const QString& text);

// The filter text that accepts a link when every word occurs, in any case, as part of its
// Name, Path or Note: "([Name] LIKE '%w%' OR [Path] LIKE '%w%' OR [Note] LIKE '%w%') AND ...".
// Quotes in a word are doubled. "_" and "%" in a word keep their LIKE meaning (any one
// character, any run). Empty for no words. Use with the foCaseInsensitive option.
std::string FindFilterText(const QStringList& words);

}  // namespace folivo
