#pragma once
// The one table of what people write and what every way in must read of it
// (testing/data/written-values.json): the reader's own tests, the note box,
// the phone, pasted rows, a dropped file's lines and cells, and the typed
// cell of the page all run its cases.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/core/row_place.hpp"

namespace quorvel::testing {

struct WrittenCase {
  std::string text;
  std::string tool;  // "costs" when the case names none
  std::string list;  // the list its rows land in ("" for the tool's first)
  nlohmann::json rows;  // null when the case adds no rows it tells of
  std::optional<std::string> said;
  std::optional<double> budget;
  std::optional<nlohmann::json> cell;
  std::vector<std::string> ways;  // empty: every way but the cell
  // The answer says the row was kept, never that it was added: it holds no
  // amount in a tool that counts money.
  bool kept = false;

  // Whether the case is read through this way in ("note", "paste", "file",
  // "cell").
  bool on(std::string_view way) const;
  // The case as a trace names it.
  std::string name() const;
};

struct WrittenTable {
  std::string today;  // yyyy-mm-dd
  nlohmann::json tools;
  std::vector<WrittenCase> cases;

  // The lists of a tool, as the table describes them.
  const nlohmann::json& lists_of(std::string_view tool) const;
  // Where the rows of a note to the tool go, as the program works it out
  // from the tool's parts: its first list, the columns of its table, its
  // other lists.
  core::RowPlace place_of(std::string_view tool) const;
};

const WrittenTable& written_table();

// What the rows a case added differ in from what it should add; empty when
// they are the same. `rows` are the added rows, first row first.
std::string rows_differ(const WrittenCase& c, const nlohmann::json& rows, std::string_view today);

}  // namespace quorvel::testing
