// How the link list looks: a report-style list of the rows of a LinkListModel, read-only,
// without sorting by column header, one picture per row.
#pragma once

class QTreeView;

namespace folivo {

class LinkListModel;

// Width of the "PDF" column in pixels; "Date" keeps its default width.
inline constexpr int kPdfColumnWidth = 150;

// Shows `model` in `view` as the link list. Rows are of one height, so a list of many
// thousand rows lays out without measuring each one.
void SetUpLinkListView(QTreeView& view, LinkListModel& model);

}  // namespace folivo
