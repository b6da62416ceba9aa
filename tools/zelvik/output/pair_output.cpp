/*
 * Renders the same rows in two ways. pairTable escapes keys and values before they become cells,
 * then lets Table measure and cut them; pairJsonLines passes the raw bytes to putText, which keeps
 * them recoverable.
 */
#include "output/pair_output.h"

#include "output/json_text.h"
#include "output/table.h"
#include "output/text_escape.h"

namespace zelvik_tool {
namespace {

// On a terminal a key takes at most this much of a row; the value gets
// what the other columns leave, and at least its narrowest.
constexpr size_t kKeyColumns = 32;
constexpr size_t kNarrowestValue = 16;

}  // namespace

std::string pairTable(const std::vector<PairRow>& rows, size_t screenColumns, const std::vector<std::string>* marks) {
  std::vector<Table::Column> columns;
  if (marks) columns.push_back({""});
  // VALUE comes third, so its index is 2, or 3 when the marks column stands before it.
  const size_t valueColumn = columns.size() + 2;
  columns.insert(columns.end(), {{"POS", true}, {"KEY"}, {"VALUE"}, {"AGE MS", true}});
  Table table(std::move(columns));
  for (size_t i = 0; i < rows.size(); ++i) {
    const PairRow& row = rows[i];
    std::string key = escapeForTerminal(row.key);
    // Keys are cut before the table is measured, so that one long key cannot take the room left
    // for values.
    if (screenColumns > 0) key = fitToWidth(key, kKeyColumns);
    std::vector<std::string> cells;
    // `marks` must hold at least one entry for each row, since it is indexed without a check.
    if (marks) cells.push_back((*marks)[i]);
    cells.insert(cells.end(),
                 {std::to_string(row.position), key, escapeForTerminal(row.value), std::to_string(row.ageMs)});
    table.addRow(std::move(cells));
  }
  if (screenColumns > 0) table.fitToScreen(screenColumns, valueColumn, kNarrowestValue);
  return table.render();
}

std::string pairJsonLines(const std::vector<PairRow>& rows) {
  std::string out;
  for (const PairRow& row : rows) {
    Json line;
    line["position"] = row.position;
    putText(line, "key", row.key);
    putText(line, "value", row.value);
    line["age_ms"] = row.ageMs;
    out += jsonLine(line);
  }
  return out;
}

}  // namespace zelvik_tool
