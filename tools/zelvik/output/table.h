// A table for people: a header row and columns aligned by display width.
#pragma once

#include <string>
#include <vector>

namespace zelvik_tool {

class Table {
 public:
  struct Column {
    std::string title;
    bool alignRight = false;  // for numbers
  };

  explicit Table(std::vector<Column> columns);

  // Cells are shown as given: escape bytes before adding them.
  void addRow(std::vector<std::string> cells);

  // Cuts the cells of `column` (with "...") so that every line fits in
  // `screenColumns`, leaving that column at least `narrowest` columns.
  void fitToScreen(size_t screenColumns, size_t column, size_t narrowest);

  // Two spaces between columns; the last column is not padded.
  std::string render() const;

 private:
  std::vector<size_t> widths() const;

  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace zelvik_tool
