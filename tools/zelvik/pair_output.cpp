/*
 * Turns rows already read from a channel into text, and touches no channel itself. The table form
 * escapes keys and values and cuts them to a fixed width, while the JSON form keeps them whole and
 * adds hexadecimal where text cannot carry the bytes.
 */
#include "pair_output.h"

#include "table.h"
#include "text_escape.h"

namespace zelvik_tool {
namespace {

// Wide enough for most values, narrow enough that a table of long values
// still fits a terminal; `dump --json` has them whole.
constexpr size_t kKeyColumns = 32;
constexpr size_t kValueColumns = 48;

// Starts with a comma, so the object must already have a field. `name` goes in unescaped and has
// to be plain text.
void appendJsonField(std::string& line, const char* name, const std::string& bytes) {
  const JsonText text = jsonString(bytes);
  line += std::string(",\"") + name + "\":" + text.quoted;
  // For the bytes 61 ff of a key this adds "key_hex":"61ff".
  if (!text.lossless) line += std::string(",\"") + name + "_hex\":\"" + hexBytes(bytes) + "\"";
}

}  // namespace

// `marks` is indexed alongside `rows`, so it needs an entry for every row.
std::string pairTable(const std::vector<PairRow>& rows, const std::vector<std::string>* marks) {
  std::vector<Table::Column> columns;
  if (marks) columns.push_back({""});
  columns.insert(columns.end(), {{"POS", true}, {"KEY"}, {"VALUE"}, {"AGE MS", true}});
  Table table(std::move(columns));
  for (size_t i = 0; i < rows.size(); ++i) {
    const PairRow& row = rows[i];
    std::vector<std::string> cells;
    if (marks) cells.push_back((*marks)[i]);
    // Escaped first, then cut, because the width counts escaped text: twelve bytes of value 01
    // become \x01 each and fill the 48 columns exactly.
    cells.insert(cells.end(), {std::to_string(row.position), fitToWidth(escapeForTerminal(row.key), kKeyColumns),
                               fitToWidth(escapeForTerminal(row.value), kValueColumns), std::to_string(row.ageMs)});
    table.addRow(std::move(cells));
  }
  return table.render();
}

std::string pairJsonLines(const std::vector<PairRow>& rows) {
  std::string out;
  for (const PairRow& row : rows) {
    std::string line = "{\"position\":" + std::to_string(row.position);
    appendJsonField(line, "key", row.key);
    appendJsonField(line, "value", row.value);
    line += ",\"age_ms\":" + std::to_string(row.ageMs) + "}\n";
    out += line;
  }
  return out;
}

}  // namespace zelvik_tool
