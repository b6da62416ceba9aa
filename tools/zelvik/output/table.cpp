/*
 * Collects rows of cells and lays them out as aligned text. Widths are not stored: fitToScreen and
 * render each measure the titles and current cells anew, so cutting cells narrows the column. Call
 * fitToScreen after the last addRow, because it cuts only rows already there.
 */
#include "output/table.h"

#include <algorithm>
#include <utility>

#include "output/text_escape.h"

namespace zelvik_tool {

Table::Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

void Table::addRow(std::vector<std::string> cells) {
  // Each row gets exactly one cell per column, which the indexing elsewhere relies on; missing
  // cells become empty and extra ones are dropped.
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

std::vector<size_t> Table::widths() const {
  std::vector<size_t> widths;
  for (const Column& column : columns_) widths.push_back(displayWidth(column.title));
  for (const auto& row : rows_)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], displayWidth(row[i]));
  return widths;
}

void Table::fitToScreen(size_t screenColumns, size_t column, size_t narrowest) {
  const std::vector<size_t> all = widths();
  size_t others = 2 * (all.size() - 1);
  for (size_t i = 0; i < all.size(); ++i)
    if (i != column) others += all[i];
  // With widths 3, 10, 40 and 6 on 80 columns, the third column gets 80 - (6 + 3 + 10 + 6) = 55.
  // The comparison keeps the unsigned subtraction from wrapping.
  const size_t room = std::max(narrowest, screenColumns > others ? screenColumns - others : 0);
  for (auto& row : rows_) row[column] = fitToWidth(row[column], room);
}

std::string Table::render() const {
  const std::vector<size_t> widths = this->widths();

  std::string out;
  const auto appendRow = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      // This cannot wrap, since widths() took the maximum over these same cells and titles.
      const std::string padding(widths[i] - displayWidth(cells[i]), ' ');
      const bool last = i + 1 == cells.size();
      if (i > 0) line += "  ";
      if (columns_[i].alignRight) {
        line += padding + cells[i];
      } else {
        line += cells[i];
        if (!last) line += padding;
      }
    }
    out += line + "\n";
  };
  std::vector<std::string> titles;
  for (const Column& column : columns_) titles.push_back(column.title);
  appendRow(titles);
  for (const auto& row : rows_) appendRow(row);
  return out;
}

}  // namespace zelvik_tool
