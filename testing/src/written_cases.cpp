/*
 * Loads the written test cases and the tools they speak of from one JSON file, and checks the rows
 * a caller got against the rows a case wants. The file is parsed on the first call of
 * written_table(), and later calls share that table. A tool's "lists" entry is turned by place_of
 * into a RowPlace, while rows_differ answers an empty text for a match and otherwise a text of the
 * differences.
 */
#include "quorvel/testing/written_cases.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "quorvel/testing/support.hpp"

namespace quorvel::testing {

namespace {

using nlohmann::json;

// A missing key gives an empty vector, so the file may leave such lists out; an entry that is not
// a text throws.
std::vector<std::string> texts(const json& list, const char* key) {
  std::vector<std::string> out;
  if (!list.contains(key)) return out;
  for (const json& text : list.at(key)) out.push_back(text.get<std::string>());
  return out;
}

WrittenTable load() {
  std::ifstream in(source_path("testing/data/written-values.json"));
  if (!in) throw std::runtime_error("testing/data/written-values.json cannot be read");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const json file = json::parse(buffer.str());
  WrittenTable table;
  table.today = file.at("today").get<std::string>();
  table.tools = file.at("tools");
  for (const json& item : file.at("cases")) {
    WrittenCase c;
    c.text = item.at("text").get<std::string>();
    c.tool = item.value("tool", std::string("costs"));
    c.list = item.value("list", std::string());
    // Absent rows stay null, which rows_differ takes as nothing to check; an empty array instead
    // demands that no rows come back.
    c.rows = item.contains("rows") ? item.at("rows") : json();
    if (item.contains("said")) c.said = item.at("said").get<std::string>();
    if (item.contains("budget")) c.budget = item.at("budget").get<double>();
    if (item.contains("cell")) c.cell = item.at("cell");
    c.ways = texts(item, "ways");
    c.kept = item.value("kept", false);
    table.cases.push_back(std::move(c));
  }
  return table;
}

bool same_value(const json& want, const json& got) {
  // The tolerance absorbs floating-point error: 0.1 + 0.2 matches 0.3. A number never matches a
  // text such as "12".
  if (want.is_number() && got.is_number()) return std::fabs(want.get<double>() - got.get<double>()) < 1e-9;
  return want == got;
}

}  // namespace

bool WrittenCase::on(std::string_view way) const {
  // A case that names no ways runs on all of them but "cell", which has to be listed.
  if (ways.empty()) return way != "cell";
  for (const std::string& w : ways)
    if (w == way) return true;
  return false;
}

std::string WrittenCase::name() const { return "\"" + text + "\" (" + tool + ")"; }

const json& WrittenTable::lists_of(std::string_view tool) const { return tools.at(std::string(tool)).at("lists"); }

core::RowPlace WrittenTable::place_of(std::string_view tool) const {
  const json& lists = lists_of(tool);
  core::RowPlace place;
  place.currency = tools.at(std::string(tool)).value("currency", std::string());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const json& list = lists[i];
    core::ListColumns columns{list.at("list").get<std::string>(), texts(list, "columns"), texts(list, "number_columns"),
                              texts(list, "money_columns"), texts(list, "date_columns")};
    // Money columns hold numbers too.
    columns.number_columns.insert(columns.number_columns.begin(), columns.money_columns.begin(),
                                  columns.money_columns.end());
    // The first list fills the place's own fields and later ones go to other_lists, so the order
    // in the file matters.
    if (i == 0) {
      place.list = columns.list;
      place.table = list.value("part", std::string()) == "data.grid";
      place.columns = columns.columns;
      place.number_columns = columns.number_columns;
      place.money_columns = columns.money_columns;
      place.date_columns = columns.date_columns;
    } else {
      place.other_lists.push_back(std::move(columns));
    }
  }
  return place;
}

const WrittenTable& written_table() {
  // Initialised once, even with several threads calling; if load() throws, the next call tries
  // again.
  static const WrittenTable table = load();
  return table;
}

std::string rows_differ(const WrittenCase& c, const json& rows, std::string_view today) {
  if (c.rows.is_null()) return {};
  std::ostringstream out;
  // Rows are paired by index below, so a different count ends the check here, and the same rows in
  // another order differ.
  if (!rows.is_array() || rows.size() != c.rows.size()) {
    out << "wants " << c.rows.size() << " rows " << c.rows.dump() << ", got " << rows.dump();
    return out.str();
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json& want = c.rows[i];
    const json& got = rows[i];
    for (const auto& [column, value] : want.items()) {
      // An empty text counts as missing: a wanted null is met by "" or by no such key. Columns the
      // case does not name are not compared here.
      const bool has = got.contains(column) && !(got.at(column).is_string() && got.at(column).get<std::string>().empty());
      if (value.is_null()) {
        if (has) out << "row " << i << ": " << column << " should be empty, is " << got.at(column).dump() << "; ";
      } else if (!has || !same_value(value, got.at(column))) {
        out << "row " << i << ": " << column << " should be " << value.dump() << ", is "
            << (has ? got.at(column).dump() : std::string("missing")) << "; ";
      }
    }
    // A row the case dates nothing is dated today, where its list keeps a date.
    if (!want.contains("date") && got.contains("date") && got.at("date") != today)
      out << "row " << i << ": date should be " << today << ", is " << got.at("date").dump() << "; ";
    // Where the case names no currency, the key's mere presence on the row is a difference,
    // whatever it holds.
    if (!want.contains("currency") && got.contains("currency"))
      out << "row " << i << ": currency should be the tool's, is " << got.at("currency").dump() << "; ";
  }
  // Added only after a difference, since an empty text means a match.
  if (!out.str().empty()) out << "(rows " << rows.dump() << ")";
  return out.str();
}

}  // namespace quorvel::testing
