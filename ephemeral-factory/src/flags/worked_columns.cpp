/*
 * Works out the computed columns of a table. The definitions are gathered first, from the table
 * itself and from those typed into the data, with entered figures put in and incomplete ones
 * dropped. They are then run in order on each row, and a result is stored in the row at once, so a
 * later column can build on an earlier one. Running totals and lookup tables are carried from row
 * to row, which makes the order of the rows matter. An input that can't be read mostly leaves an
 * empty text in the cell.
 */
#include "quorvel/factory/worked_columns.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/row_flags.hpp"

namespace quorvel::factory {

namespace json = core::json;
namespace unicode = core::unicode;
using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

namespace {

// Used for the operation of an entry and for its later steps, so both know the same four signs.
bool is_arithmetic(std::string_view op) {
  return op == "multiply" || op == "add" || op == "subtract" || op == "divide";
}

const json::Value& member(const json::Value& object, std::string_view key) {
  // A miss returns this lasting null, so lookups can be chained without checks. A reference to a
  // found member is good as long as the object it came from.
  static const json::Value none;
  if (!object.is_object()) return none;
  const auto it = object.find(key);
  return it == object.end() ? none : *it;
}

// The view points into the stored text and must not be used after that value changes or goes away.
// A missing or non-text member gives an empty view.
std::string_view text_of(const json::Value& object, std::string_view key) {
  const json::Value& value = member(object, key);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// A number written as one: digits with an optional "-" and fraction.
bool is_number_entry(const json::Value& entry) {
  if (entry.is_number()) return true;
  if (!entry.is_string()) return false;
  std::string_view text = unicode::trim(entry.get_ref<const std::string&>());
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // Without a point the fraction counts as "0", so "12" passes. "5." and ".5" fail because one
  // side is empty, and "1.2.3" fails because "2.3" is not all digits.
  const std::string_view part = point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(whole) && digits(part);
}

// x rounded to `places` decimals, halves away from zero, on the decimal
// form of the number, as the page rounds: 1.005 is 1.01, not 1.0.
double round_to(double x, int places) {
  // Infinity and NaN go back unchanged, for the callers to deal with.
  if (!std::isfinite(x)) return x;
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size() - 8, std::fabs(x));
  if (ec != std::errc()) return x;
  const int written = std::snprintf(end, 8, "e%d", places);
  double shifted = 0.0;
  std::from_chars(buffer.data(), end + written, shifted);
  const double whole = std::round(shifted);
  auto [back, ec2] = std::to_chars(buffer.data(), buffer.data() + buffer.size() - 8, whole);
  if (ec2 != std::errc()) return x;
  const int more = std::snprintf(back, 8, "e-%d", places);
  double out = 0.0;
  std::from_chars(buffer.data(), back + more, out);
  out = x < 0 ? -out : out;
  // Turns a negative zero into a plain one, so a tiny negative number doesn't leave a sign behind.
  return out == 0.0 ? 0.0 : out;
}

double cents(double x) { return round_to(x, 2); }

json::Value number_value(double x) {
  if (!std::isfinite(x)) return json::Value("");
  // A whole result is stored as an integer, so 12.0 becomes 12. The bound lies below 2^53, up to
  // which a double holds every integer exactly, so the conversion loses nothing.
  if (x == std::floor(x) && std::fabs(x) < 9.0e15) return json::Value(static_cast<std::int64_t>(x));
  return json::Value(x);
}

std::string day_text(year_month_day d) {
  // Even a negative five-digit year needs 12 characters and the terminator, so 16 are enough.
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return std::string(text.data());
}

// Tries the entry as a number, then as a column name, then as a number written in text. No value
// means none of these gave a finite number.
std::optional<double> input_number(const json::Value& entry, const json::Value& row) {
  if (entry.is_number()) {
    const double n = entry.get<double>();
    return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
  }
  if (!entry.is_string()) return std::nullopt;
  const std::string& name = entry.get_ref<const std::string&>();
  if (row.is_object()) {
    // A matching column settles it, even if its cell holds no number. A column named "2024"
    // therefore comes before the number 2024.
    if (const auto it = row.find(name); it != row.end()) return cell_number(*it);
  }
  // Stricter than the reading of cells, so that the name of a column the row lacks isn't taken for
  // a number.
  if (!is_number_entry(entry)) return std::nullopt;
  return cell_number(entry);
}

// A cell as a date: "today" is today's date, else its reading as a date.
std::optional<year_month_day> read_date(const json::Value& cell, year_month_day today) {
  // The word is checked first because the reading of dates knows digits alone.
  if (cell.is_string() && unicode::to_lower(unicode::trim(cell.get_ref<const std::string&>())) == "today") return today;
  return cell.is_null() ? std::nullopt : cell_date(cell);
}

// An input of a date sum: "today", a column of the row, or a date written out.
std::optional<year_month_day> input_date(const json::Value& entry, const json::Value& row, year_month_day today) {
  if (!entry.is_string()) return std::nullopt;
  const std::string& name = entry.get_ref<const std::string&>();
  if (unicode::to_lower(unicode::trim(name)) == "today") return today;
  if (row.is_object())
    if (const auto it = row.find(name); it != row.end()) return read_date(*it, today);
  return read_date(entry, today);
}

// No value for a division by zero or an unknown sign, which the caller turns into an empty cell.
std::optional<double> apply_sign(std::string_view op, double a, double b) {
  if (op == "multiply") return a * b;
  if (op == "add") return a + b;
  if (op == "subtract") return a - b;
  if (op == "divide") return b == 0 ? std::nullopt : std::optional<double>(a / b);
  return std::nullopt;
}

// Combines the operands from left to right, then applies the steps in their order. It reads the
// first two operands without checking that they exist, so the entry must have passed is_complete.
json::Value arithmetic(const json::Value& entry, std::string_view op, const json::Value& row) {
  const json::Value& of = member(entry, "of");
  const auto a = input_number(of[0], row);
  const auto b = input_number(of[1], row);
  // The first two operands are required. Further ones are optional, and an unreadable one is
  // replaced by the value that changes nothing: 3 times 4 times a blank stays 12.
  if (!a || !b) return json::Value("");
  auto result = apply_sign(op, *a, *b);
  if (!result) return json::Value("");
  // A division uses its first two operands and ignores the rest.
  if (op != "divide") {
    for (std::size_t i = 2; i < of.size(); ++i) {
      const auto n = input_number(of[i], row);
      if (op == "multiply")
        *result *= n.value_or(1.0);
      else if (op == "add")
        *result += n.value_or(0.0);
      else
        *result -= n.value_or(0.0);
    }
  }
  const json::Value& steps = member(entry, "steps");
  if (steps.is_array()) {
    for (const json::Value& step : steps) {
      if (!step.is_object()) continue;
      const std::string_view act = text_of(step, "do");
      // The small amount taken off keeps floating-point noise from adding a whole unit:
      // 3.0000000001 gives 3, while 3.01 gives 4. The plain "round" below moves halves upwards, so
      // 2.5 gives 3 and -2.5 gives -2.
      if (act == "round_up") {
        *result = std::ceil(*result - 1e-9);
      } else if (act == "round") {
        *result = std::floor(*result + 0.5);
      } else if (is_arithmetic(act)) {
        const auto by = input_number(member(step, "by"), row);
        // Unlike a further operand, an unreadable step empties the whole cell.
        if (!by) return json::Value("");
        result = apply_sign(act, *result, *by);
        if (!result) return json::Value("");
      }
    }
  }
  // A product or quotient too large for a double ends as infinity, which is shown as empty.
  return std::isfinite(*result) ? number_value(cents(*result)) : json::Value("");
}

// Used on both sides of a list lookup, so " Anna " meets "anna" and the number 12 meets the text
// "12".
std::string lowered_trimmed(const json::Value& cell) { return unicode::to_lower(cell_text(cell)); }

// The rows of another list by their "by" value, made once a pass.
using ListIndex = std::unordered_map<std::string, std::vector<const json::Value*>>;

// What one run over a table shares between its rows. The indexes hold pointers into `data`, so it
// must stay alive and unchanged while the run lasts.
struct Pass {
  const json::Value& data;
  year_month_day today;
  std::map<std::string, ListIndex> lists;
  // Kept by the entry's key, so two running entries with the same key would add to one total.
  std::map<std::string, double> running;
};

const ListIndex& list_index(const json::Value& entry, Pass& pass) {
  const std::string list(text_of(entry, "list"));
  const std::string by(text_of(entry, "by"));
  // The zero byte keeps the two names apart: "ab" with "c" and "a" with "bc" get different keys.
  const std::string key = list + '\0' + by;
  // Finds or creates the index in one step. A list that is missing leaves an empty index behind,
  // so it isn't looked for again. References into this map stay valid when more indexes are added.
  auto [it, made] = pass.lists.try_emplace(key);
  if (!made) return it->second;
  const json::Value& others = member(pass.data, list);
  if (others.is_array())
    for (const json::Value& other : others)
      if (other.is_object()) it->second[lowered_trimmed(member(other, by))].push_back(&other);
  return it->second;
}

// Finds the rows of another list that match this row by name, narrows them by an optional
// condition, then takes a count, a sum, an average, a date or a single value from them.
json::Value from_list(const json::Value& entry, const json::Value& row, Pass& pass) {
  const std::string name = lowered_trimmed(member(row, text_of(entry, "name")));
  if (name.empty()) return json::Value("");
  const ListIndex& index = list_index(entry, pass);
  std::vector<const json::Value*> rows;
  // Copied because the condition below removes rows, while the index has to stay whole for later
  // rows of the table.
  if (const auto it = index.find(name); it != index.end()) rows = it->second;
  const json::Value& when = member(entry, "when");
  if (when.is_object()) {
    // The condition is read like a flagging rule. The flag itself is not used, just whether there
    // is one.
    const std::array<json::Value, 1> test{when};
    std::erase_if(rows, [&](const json::Value* other) { return !evaluate_row_flags(*other, test, pass.today); });
  }
  const std::string_view take = text_of(entry, "take");
  const std::string column(text_of(entry, "column"));
  if (take == "count") return json::Value(static_cast<std::int64_t>(rows.size()));
  if (take == "sum" || take == "average") {
    double sum = 0.0;
    std::size_t count = 0;
    for (const json::Value* other : rows)
      if (const auto n = cell_number(member(*other, column))) sum += *n, ++count;
    if (take == "sum") return number_value(cents(sum));
    // With no readable number the average is empty, while the sum is 0.
    return count ? number_value(cents(sum / static_cast<double>(count))) : json::Value("");
  }
  // Without a date column of its own, the entry looks for dates in the column it takes.
  const std::string date_column(text_of(entry, "date").empty() ? column : std::string(text_of(entry, "date")));
  if (take == "latest" || take == "earliest") {
    std::optional<sys_days> pick;
    for (const json::Value* other : rows) {
      const auto d = read_date(member(*other, date_column), pass.today);
      if (!d) continue;
      const sys_days day{*d};
      if (!pick || (take == "latest" ? day > *pick : day < *pick)) pick = day;
    }
    return pick ? json::Value(day_text(year_month_day{*pick})) : json::Value("");
  }
  // From here on a single row supplies the value, for any other kind of `take`.
  if (rows.empty()) return json::Value("");
  const json::Value* chosen = nullptr;
  std::optional<sys_days> best;
  const std::string_view dated = text_of(entry, "date");
  for (const json::Value* other : rows) {
    const auto d = dated.empty() ? std::nullopt : read_date(member(*other, dated), pass.today);
    // Equal dates replace the earlier choice, so of two rows on the latest day the one further
    // down the list wins.
    if (d && (!best || sys_days{*d} >= *best)) {
      chosen = other;
      best = sys_days{*d};
    }
  }
  // With no date column, or no readable date in it, the last matching row is used. The list is
  // known not to be empty here.
  if (chosen == nullptr) chosen = rows.back();
  const json::Value& value = member(*chosen, column);
  if (value.is_null()) return json::Value("");
  // Numbers and texts keep their type, so they can be calculated with or read later; anything else
  // is turned into text.
  return value.is_number() || value.is_string() ? value : json::Value(cell_text(value));
}

const json::Value& per_row_values(const json::Value& data, std::string_view part, const json::Value& row) {
  // An empty object rather than null, because the callers loop over the members of the result.
  static const json::Value none = json::Value::object();
  const json::Value& per = member(data, "__per_" + std::string(part));
  const json::Value& id = member(row, "id");
  if (!per.is_object() || id.is_null()) return none;
  // Member names are text, so an id stored as the number 7 is looked up as "7".
  const json::Value& values = member(per, id.is_string() ? id.get<std::string>() : cell_text(id));
  return values.is_object() ? values : none;
}

std::size_t letter_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    const std::size_t before = pos;
    unicode::decode_at(text, pos);
    // Counts decoded characters rather than bytes, blanks and line breaks included. Should
    // decoding not move on, the position is pushed by one so that the loop ends.
    if (pos == before) ++pos;
  }
  return count;
}

std::size_t word_count(std::string_view text) {
  std::size_t count = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t before = pos;
    const char32_t c = unicode::decode_at(text, pos);
    if (pos == before) ++pos;
    const bool blank = unicode::is_white_space(c);
    // A word is counted where it begins, so several blanks in a row don't add to the number and a
    // dash standing alone counts as a word.
    if (!blank && !in_word) ++count;
    in_word = !blank;
  }
  return count;
}

// Keeps the blanks around a text, which cell_text would trim, so that they are counted as letters.
std::string row_text(const json::Value& cell) {
  if (cell.is_null()) return {};
  return cell.is_string() ? cell.get<std::string>() : cell_text(cell);
}

// One worked-out cell; none keeps the stored one.
std::optional<json::Value> work_one(const json::Value& entry, const json::Value& row, Pass& pass) {
  // Picks the calculation by its operation. The direct use of the first and second operand below
  // relies on entries that passed is_complete.
  const std::string op(text_of(entry, "op"));
  const json::Value& of = member(entry, "of");
  const std::string key(text_of(entry, "key"));
  if (is_arithmetic(op)) return arithmetic(entry, op, row);
  if (op == "date_plus_days") {
    const auto d = input_date(of[0], row, pass.today);
    const auto n = input_number(of[1], row);
    if (!d || !n) return json::Value("");
    // Part days are rounded with halves upwards, so 1.5 counts as 2 days, and 28 February 2024
    // plus 2 days is 1 March 2024.
    return json::Value(day_text(year_month_day{sys_days{*d} + days{static_cast<int>(std::floor(*n + 0.5))}}));
  }
  if (op == "days_between") {
    const auto a = input_date(of[0], row, pass.today);
    const auto b = input_date(of[1], row, pass.today);
    if (!a || !b) return json::Value("");
    // The first date minus the second, so the result is negative when the first is the earlier
    // one.
    return json::Value(static_cast<std::int64_t>((sys_days{*a} - sys_days{*b}).count()));
  }
  if (op == "years_between" || op == "next_yearly" || op == "days_until_yearly")
    return dated_worked_out_value(op, of, row, pass.today);
  if (op == "running_total" || op == "running_balance") {
    // An unreadable input counts as 0, so a blank row repeats the total so far instead of breaking
    // it.
    const double a = input_number(of[0], row).value_or(0.0);
    const double b = op == "running_balance" && of.size() > 1 ? input_number(of[1], row).value_or(0.0) : 0.0;
    double& running = pass.running[key];
    // The stored total stays unrounded, so rounding doesn't add up over the rows. With 10 in and 3
    // out, then 2 out, it goes from 7 to 5.
    running += a - b;
    return number_value(cents(running));
  }
  if (op == "letters" || op == "words") {
    std::string text;
    if (const std::string_view part = text_of(entry, "part"); !part.empty()) {
      for (const auto& [name, value] : per_row_values(pass.data, part, row).items()) {
        if (!value.is_string()) continue;
        // The line break keeps the last word of one text apart from the first of the next. It
        // counts as a letter: "ab" and "cd" make 5.
        if (!text.empty()) text.push_back('\n');
        text += value.get<std::string>();
      }
    } else if (of.is_array() && !of.empty() && of[0].is_string()) {
      text = row_text(member(row, of[0].get_ref<const std::string&>()));
    }
    if (op == "letters") return json::Value(static_cast<std::int64_t>(letter_count(text)));
    return json::Value(static_cast<std::int64_t>(word_count(text)));
  }
  if (op == "from_list") return from_list(entry, row, pass);
  if (op == "kept_count") {
    // The first list whose name has this prefix gives the count and ends the search; with none the
    // result is 0.
    for (const auto& [name, value] : per_row_values(pass.data, text_of(entry, "part"), row).items())
      if (std::string_view(name).starts_with("clips__") && value.is_array())
        return json::Value(static_cast<std::int64_t>(value.size()));
    return json::Value(std::int64_t{0});
  }
  // These two operations are not calculated here, so the row keeps the value it already has.
  if (op == "time_in" || op == "km_to_next") return std::nullopt;
  // Any other operation with two operands is worked out as a sum.
  if (of.is_array() && of.size() >= 2) return arithmetic(entry, "add", row);
  return json::Value("");
}

// Guards the calculations, which read operands by position. Two operands are enough for any
// operation; those named below can do with fewer, and the rest are dropped without two.
bool is_complete(const json::Value& entry) {
  if (!entry.is_object() || !member(entry, "key").is_string()) return false;
  const json::Value& of = member(entry, "of");
  const std::size_t operands = of.is_array() ? of.size() : 0;
  if (operands >= 2) return true;
  const std::string_view op = text_of(entry, "op");
  if (op == "from_list")
    return !text_of(entry, "list").empty() && !text_of(entry, "by").empty() && !text_of(entry, "name").empty();
  if (op == "kept_count") return !text_of(entry, "part").empty();
  if (op == "time_in") return operands == 1;
  if (op == "next_yearly" || op == "days_until_yearly") return operands >= 1;
  if (op == "letters" || op == "words") return operands >= 1 || !text_of(entry, "part").empty();
  return op == "km_to_next";
}

// A figure the person put in a slot, read with its blanks left out as the
// page reads it ("$1,250", "1,5").
std::optional<double> slot_figure(const json::Value& figures, const std::string& slot) {
  const json::Value& value = member(figures, slot);
  if (!value.is_string()) return cell_number(value);
  std::string text;
  // Blanks inside the figure go as well, so "1 250" is read as "1250".
  for (const char c : value.get_ref<const std::string&>())
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  return cell_number(json::Value(text));
}

// Works on its own copy of the entry and replaces numbers in the operands and steps of arithmetic
// and date sums. Other operations come back unchanged.
json::Value with_figures(json::Value entry, const json::Value& figures) {
  const std::string_view op = text_of(entry, "op");
  if (!is_arithmetic(op) && op != "date_plus_days") return entry;
  const std::string key(text_of(entry, "key"));
  if (auto it = entry.find("of"); it != entry.end() && it->is_array()) {
    for (std::size_t i = 0; i < it->size(); ++i) {
      // Slots are named by key and position, counted from 0: the second operand of "total" is
      // "total.of.1" and its first step is "total.step.0".
      const auto slot = slot_figure(figures, key + ".of." + std::to_string(i));
      // A figure replaces nothing but a written number. An operand that names a column stays
      // linked to it, whatever the slot holds.
      if (slot && is_number_entry((*it)[i])) (*it)[i] = *slot;
    }
  }
  if (auto it = entry.find("steps"); it != entry.end() && it->is_array()) {
    for (std::size_t i = 0; i < it->size(); ++i) {
      json::Value& step = (*it)[i];
      const auto slot = slot_figure(figures, key + ".step." + std::to_string(i));
      if (slot && step.is_object() && is_number_entry(member(step, "by"))) step["by"] = *slot;
    }
  }
  return entry;
}

}  // namespace

// The table's own entries come first and keep their order, with a typed definition of the same key
// taking the place of the original. Typed entries with new keys follow, so they can use the
// columns before them.
std::vector<json::Value> worked_out_entries(const core::WidgetNode& table, const json::Value& data) {
  const json::Value& typed_all = member(data, "__sums_" + table.id);
  const json::Value& figures_all = member(data, "__figures_" + table.id);
  // A missing or unusable store is treated as an empty object, so the loops and lookups below need
  // no special case.
  const json::Value& typed = typed_all.is_object() ? typed_all : json::Value::object();
  const json::Value& figures = figures_all.is_object() ? figures_all : json::Value::object();
  std::vector<json::Value> entries;
  const json::Value& built = member(table.props, "worked_out");
  if (built.is_array()) {
    for (const json::Value& entry : built) {
      if (!entry.is_object()) continue;
      const json::Value& own = member(typed, text_of(entry, "key"));
      if (own.is_object()) {
        json::Value replaced = own;
        // The original key is put back, so a replacement can't move its result to another column.
        replaced["key"] = member(entry, "key");
        entries.push_back(std::move(replaced));
      } else {
        entries.push_back(entry);
      }
    }
  }
  for (const auto& [key, entry] : typed.items()) {
    if (!entry.is_object()) continue;
    const bool built_here = built.is_array() && std::any_of(built.begin(), built.end(), [&](const json::Value& b) {
      return text_of(b, "key") == key;
    });
    // These were handled in the loop above and would otherwise appear twice.
    if (built_here) continue;
    json::Value added = entry;
    // The name the entry is stored under counts, whatever key it carries inside.
    added["key"] = key;
    entries.push_back(std::move(added));
  }
  std::vector<json::Value> kept;
  for (json::Value& entry : entries) {
    // Figures go in before the check for completeness, so the check sees the entry as it will be
    // calculated.
    json::Value figured = with_figures(std::move(entry), figures);
    if (is_complete(figured)) kept.push_back(std::move(figured));
  }
  return kept;
}

std::vector<json::Value> work_out_rows(std::span<const json::Value> rows, std::span<const json::Value> entries,
                                       const json::Value& data, year_month_day today) {
  // The calculation runs on a copy, so the caller's rows stay as they were.
  std::vector<json::Value> out(rows.begin(), rows.end());
  if (entries.empty()) return out;
  // One pass for the whole table: running totals start at 0 here and list indexes are built once,
  // when first needed.
  Pass pass{data, today, {}, {}};
  for (json::Value& row : out) {
    if (!row.is_object()) continue;
    for (const json::Value& entry : entries) {
      auto value = work_one(entry, row, pass);
      // Stored before the next entry runs, so an entry for tax can use the total worked out just
      // before it. Without a value the cell is left alone.
      if (value) row[std::string(text_of(entry, "key"))] = std::move(*value);
    }
  }
  return out;
}

}  // namespace quorvel::factory
