#include "quorvel/fallback/document_import.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file_rows.hpp"
#include "money_text.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/fallback/reading.hpp"
#include "quorvel/fallback/vocabulary.hpp"
#include "quorvel/fallback/written_amount.hpp"
#include "rule_clock.hpp"

#include <openssl/rand.h>

namespace quorvel::fallback {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;

constexpr std::string_view kDot = " \xC2\xB7 ";  // " · "

const core::Regex& day_pattern() {
  static const core::Regex re(R"((?i)^day\s+(\d+)\b)");
  return re;
}
const core::Regex& temperature_pattern() {
  static const core::Regex re("(?i)temp\\s*([0-9]+\\s*[-\xE2\x80\x93]\\s*[0-9]+)");
  return re;
}

// The first dollar amount of the line, as the one reader of written values
// reads it ("$12,50" is 12.50, "$1.5k" 1500); none when there is none.
std::optional<double> first_dollar_amount(std::string_view line) {
  for (const detail::MoneyAmount& amount : detail::money_amounts(line))
    if (line.substr(amount.begin, amount.end - amount.begin).find('$') != std::string_view::npos) return amount.value;
  return std::nullopt;
}

json::Value number_or_null(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

// Row suffixes: 16 hex digits each (64 bits) from the cryptographic
// generator. Four digits, as some row ids once had, repeat across imports
// often enough that rows counted by id went missing. The bits are drawn in
// blocks, as one draw per row cost more than the rest of the row.
class RowSuffixes {
 public:
  std::string next() {
    if (used_ + 8 > block_.size()) refill();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (std::size_t i = 0; i < 8; ++i) {
      const unsigned char b = block_[used_ + i];
      out[2 * i] = kDigits[b >> 4];
      out[2 * i + 1] = kDigits[b & 0x0F];
    }
    used_ += 8;
    return out;
  }

 private:
  void refill() {
    if (RAND_bytes(block_.data(), static_cast<int>(block_.size())) != 1) {
      // The UUID source falls back to the kernel; take its fully random bytes
      // (not the version and variant bits).
      static constexpr std::array<std::size_t, 8> kRandomBytes = {0, 1, 2, 3, 4, 5, 10, 11};
      for (std::size_t at = 0; at < block_.size(); at += 8) {
        const core::Uuid id = core::Uuid::random_v4();
        for (std::size_t i = 0; i < 8; ++i) block_[at + i] = id.bytes[kRandomBytes[i]];
      }
    }
    used_ = 0;
  }

  std::array<unsigned char, 1024> block_{};
  std::size_t used_ = block_.size();
};

std::string join(std::span<const std::string_view> texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

bool is_separator_line(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '|' || c == '-' || c == ':') {
      ++pos;
      continue;
    }
    if (!unicode::is_white_space(unicode::decode_at(line, pos))) return false;
  }
  return true;
}

bool is_header_line(std::string_view line);

// Whether a comma of the line is a number's decimal one: a digit before it
// and exactly two after it ("Milk 3,20", "grout 12,95"), as a note writes
// cents; a comma before three digits (1,250) groups thousands.
bool has_decimal_comma(std::string_view line) {
  const auto digit = [&](std::size_t at) { return at < line.size() && line[at] >= '0' && line[at] <= '9'; };
  for (std::size_t at = line.find(','); at != std::string_view::npos; at = line.find(',', at + 1))
    if (at > 0 && digit(at - 1) && digit(at + 1) && digit(at + 2) && !digit(at + 3)) return true;
  return false;
}

// Cells unquoted out of a line, kept while the rows are read.
using CellStore = std::deque<std::string>;

// The cells of a line of a separated file (CSV and its kin): cut at
// `separator` where it stands outside quotes, each trimmed; a cell in
// quotes is what stands between them ("Smith, J."), a doubled quote in it
// one quote. A quote that is never closed is a character like any other.
std::vector<std::string_view> quoted_cells(std::string_view line, char separator, CellStore& store) {
  std::vector<std::string_view> cells;
  std::size_t at = 0;
  while (true) {
    std::size_t begin = at;
    while (begin < line.size() && line[begin] == ' ') ++begin;
    if (begin < line.size() && line[begin] == '"') {
      std::string value;
      std::size_t i = begin + 1;
      bool closed = false;
      bool doubled = false;
      for (; i < line.size(); ++i) {
        if (line[i] != '"') {
          value.push_back(line[i]);
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          value.push_back('"');
          doubled = true;
          ++i;
        } else {
          closed = true;
          ++i;
          break;
        }
      }
      if (closed) {
        // What follows the closing quote up to the separator stays with
        // the cell.
        const std::size_t next = line.find(separator, i);
        const std::string_view tail = unicode::trim(line.substr(i, next == std::string_view::npos ? next : next - i));
        if (doubled || !tail.empty()) {
          store.push_back(std::string(unicode::trim(value + std::string(tail))));
          cells.push_back(store.back());
        } else {
          cells.push_back(unicode::trim(line.substr(begin + 1, value.size())));
        }
        if (next == std::string_view::npos) break;
        at = next + 1;
        continue;
      }
    }
    const std::size_t next = line.find(separator, at);
    cells.push_back(unicode::trim(line.substr(at, next == std::string_view::npos ? next : next - at)));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return cells;
}

// A separated file's cell in quotes may hold a line break ("Corner\nshop"):
// it is one cell, its break read as a blank. A quote opens a cell only at
// the start of a line or after a separator, and one that is never closed
// leaves the text as it is.
std::string quoted_breaks_joined(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  bool joined = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        out += "\"\"";
        ++i;
        continue;
      }
      if (c == '"') quoted = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (c == '\n' || c == '\r') {
        out.push_back(' ');
        joined = true;
        continue;
      }
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      const std::size_t before = out.find_last_not_of(' ');
      quoted = before == std::string::npos || std::string_view(",;\t|\n").find(out[before]) != std::string_view::npos;
    }
    out.push_back(c);
  }
  if (quoted || !joined) return std::string(text);
  return out;
}

// The text of a file to cut into lines: valid UTF-8 (a damaged byte becomes
// U+FFFD rather than a row that cannot be written), its quoted line breaks
// joined.
std::string file_text(std::string_view input) {
  if (!json::is_valid_utf8(input)) return quoted_breaks_joined(unicode::lossy_utf8(input));
  return quoted_breaks_joined(input);
}

// Whether a cell is the start of an amount whose thousands a comma cut off
// in a file that writes no quotes ("$1" of "$1,200.00"), and one is the rest
// of it ("200.00", "000").
bool thousands_start(std::string_view cell) {
  std::string_view digits = cell;
  while (!digits.empty() && (digits.front() == '-' || digits.front() == '(' || digits.front() == '$')) digits.remove_prefix(1);
  for (std::string_view sign : {"\u20ac", "\u00a3"})
    if (digits.starts_with(sign)) digits.remove_prefix(sign.size());
  return !digits.empty() && digits.size() <= 3 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) && digits != cell;
}
bool thousands_rest(std::string_view cell) {
  std::string_view digits = cell;
  if (digits.ends_with(')')) digits.remove_suffix(1);
  if (digits.size() < 3 || !std::all_of(digits.begin(), digits.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const std::string_view tail = digits.substr(3);
  if (tail.empty()) return true;
  return (tail.front() == '.' && tail.size() <= 3 && tail.size() >= 2 &&
          std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// The cells of a line of a separated file cut at `separator`, with the
// pieces of an amount its thousands commas cut apart joined again ("$1",
// "200.00" is "$1,200.00") while the line has more cells than `expected`.
std::vector<std::string_view> fitted_cells(std::string_view line, char separator, CellStore& store,
                                           std::size_t expected) {
  std::vector<std::string_view> cells = quoted_cells(line, separator, store);
  if (separator != ',' || expected == 0) return cells;
  for (std::size_t i = 0; cells.size() > expected && i + 1 < cells.size();) {
    if (!thousands_start(cells[i]) || !thousands_rest(cells[i + 1])) {
      ++i;
      continue;
    }
    std::string joined(cells[i]);
    std::size_t last = i + 1;
    joined += "," + std::string(cells[last]);
    while (cells.size() - (last - i) > expected && last + 1 < cells.size() && cells[last].size() == 3 &&
           thousands_rest(cells[last + 1])) {
      ++last;
      joined += "," + std::string(cells[last]);
    }
    store.push_back(std::move(joined));
    cells[i] = store.back();
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(i) + 1, cells.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  }
  return cells;
}

// The separator of a file whose lines are a table: ',' or ';' when every
// line (rule lines aside) holds as many of it outside quotes as the first,
// one at least (an amount its thousands cut apart counted whole), and no tab
// or bar; a comma only when either the first line names the columns or no
// comma is a number's decimal one (lines of notes such as "Milk 3,20" are no
// table), a semicolon only under a line of names or with two or more a line.
// 0 when the lines are no such table. Its lines are cut at every separator,
// even where there is only one.
char table_separator(std::span<const std::string_view> lines) {
  for (const char separator : {',', ';'}) {
    CellStore store;
    std::optional<std::size_t> cells;
    bool decimal_commas = false;
    bool table = true;
    for (std::string_view line : lines) {
      if (core::written::readings_stopped()) return 0;
      if (is_separator_line(line)) continue;
      if (line.find_first_of("\t|") != std::string_view::npos) {
        table = false;
        break;
      }
      const std::size_t here = fitted_cells(line, separator, store, cells.value_or(0)).size();
      store.clear();
      if (here == 1 || (cells && *cells != here)) {
        table = false;
        break;
      }
      cells = here;
      decimal_commas = decimal_commas || has_decimal_comma(line);
    }
    if (!table || !cells) continue;
    const bool named = is_header_line(lines.front());
    if (separator == ',' && (!decimal_commas || named)) return separator;
    if (separator == ';' && (named || *cells >= 3)) return separator;
  }
  return 0;
}

std::vector<std::string_view> cells_of(std::string_view line, char separator, CellStore& store,
                                       std::size_t expected = 0) {
  if (line.find('\t') != std::string_view::npos) return quoted_cells(line, '\t', store);
  if (line.find('|') != std::string_view::npos) {
    std::string_view inner = line;
    while (!inner.empty() && inner.front() == '|') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == '|') inner.remove_suffix(1);
    return quoted_cells(inner, '|', store);
  }
  if (separator != 0) return fitted_cells(line, separator, store, expected);
  // Outside a table a comma cuts cells only in a line of several, and
  // never in one whose commas write cents.
  if (line.size() < 220 && !has_decimal_comma(line)) {
    std::vector<std::string_view> cells = quoted_cells(line, ',', store);
    if (cells.size() >= 3) return cells;
  }
  return {line};
}

bool is_header_line(std::string_view line);

// Where a table's lines begin: at the first line, or at the second when the
// first is a title over them (one cell, as a sheet's merged title row
// writes it) and the second names the columns. Its separator is that of the
// lines from there on.
struct TableShape {
  std::size_t head = 0;
  char separator = 0;
};

TableShape table_shape(const std::vector<std::string_view>& lines) {
  const std::span<const std::string_view> all(lines);
  TableShape shape{0, table_separator(all)};
  if (lines.size() < 3 || is_separator_line(lines[0]) || !is_header_line(lines[1])) return shape;
  const char separator = table_separator(all.subspan(1));
  CellStore store;
  const std::vector<std::string_view> head = cells_of(lines[1], separator, store);
  if (head.size() < 2 || cells_of(lines[0], separator, store).size() != 1) return shape;
  if (lines[1].find_first_of("0123456789") != std::string_view::npos ||
      !names_columns(builder::non_empty_texts_copied(head)))
    return shape;
  return TableShape{1, separator};
}

bool is_header_line(std::string_view line) {
  if (line.find_first_of("0123456789") == std::string_view::npos) return true;
  const std::string lower = unicode::to_lower(line);
  for (std::string_view word : {"amount", "price", "cost", "vendor", "category"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return lower.starts_with("day") && lower.find("date") != std::string::npos;
}

// Whether the cell, lower-cased, starts with "day ". No character outside
// ASCII lower-cases to "d", "a" or "y", so comparing the first four bytes
// with ASCII case folding gives the same answer without lower-casing the
// whole cell.
bool starts_with_day_word(std::string_view cell) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return cell.size() >= 4 && fold(cell[0]) == 'd' && fold(cell[1]) == 'a' && fold(cell[2]) == 'y' && cell[3] == ' ';
}

bool is_day_line(const std::vector<std::string_view>& cells) {
  if (cells.size() < 3) return false;
  if (starts_with_day_word(cells[0]) || starts_with_day_word(cells[1])) return true;
  for (std::string_view month : {"Sep", "Oct", "Nov", "Dec", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug"}) {
    if (cells[1].find(month) != std::string_view::npos) return true;
  }
  return false;
}

// A cell read as an amount: a number in dollars or none, as the one reader
// of written values reads a cell ("1,200.00", "3,20", "2,5", "1.250,50",
// "-$5", "1e3"), else, for a cell with no "$", as an amount written another
// way ("€1.234,56" 1234.56 in euros, "1'250.50", "CHF 45.-"). The
// currency is the one it was written with ("$" for a dollar sign).
std::optional<WrittenAmount> cell_amount(std::string_view cell) {
  if (cell.empty()) return std::nullopt;
  const bool dollar = cell.find('$') != std::string_view::npos;
  if (const auto value = core::written::number_cell(cell)) return WrittenAmount{*value, dollar ? "$" : ""};
  if (dollar || cell.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  return read_written_amount(cell);
}

// A cell that is a day: a date with its year, or one with none or named by
// words ("28 Dec", "3/4", "yesterday"); never numbers with a point alone
// (3.12 is money).
std::optional<std::string> day_cell(std::string_view cell, DateOrder dates) {
  if (auto written = detail::date_cell(cell, dates)) return written;
  const bool slash = cell.find('/') != std::string_view::npos;
  const auto letters = std::count_if(cell.begin(), cell.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  // "the day before yesterday" is the most words a day is named by.
  if ((!slash && letters == 0) || letters > 21 || cell.size() > 24) return std::nullopt;
  return core::written::typed_day(cell, dates, core::written::today());
}

json::Value item_row(std::size_t line_number, std::string_view line, const std::vector<std::string_view>& cells,
                     const std::vector<std::string>& header_names, const std::string& today, DateOrder dates,
                     bool have_rows, RowSuffixes& suffixes, bool& dropped) {
  std::vector<std::string_view> remainder;
  bool looking = true;
  double dollar = 0;
  std::optional<double> first;
  std::string dollar_currency;
  std::string first_currency;
  // The row's date: the first cell that is a date, else the date its line
  // writes, kept as an ISO date; else today.
  std::optional<std::string> date;
  for (std::string_view cell : cells) {
    if (auto written = day_cell(cell, dates)) {
      if (!date) date = std::move(written);
      continue;
    }
    const auto value = cell_amount(cell);
    if (!value) {
      remainder.push_back(cell);
      continue;
    }
    if (!first) {
      first = value->value;
      first_currency = value->currency;
    }
    // A cell written with a currency is money as a "$" cell is.
    if (looking && !value->currency.empty()) {
      dollar = value->value;
      dollar_currency = value->currency;
      looking = value->value == 0;
    } else {
      remainder.push_back(cell);
    }
  }
  if (looking) {
    dollar = first_dollar_amount(line).value_or(0.0);
    if (dollar != 0) dollar_currency = "$";
  }
  // A NaN dollar amount is "not 0" and stands.
  const double amount = dollar != 0 ? dollar : first.value_or(0.0);
  const std::string currency = dollar != 0 ? dollar_currency : first ? first_currency : std::string();

  dropped = cells.size() == 1 && have_rows && amount == 0;
  if (dropped) return nullptr;

  std::string vendor = !remainder.empty() && !remainder[0].empty() ? std::string(remainder[0]) : "Line Item";
  // A line that is one cell ("Paint $45.00") names its thing with the words
  // around its amount, as a note does: the amount, its currency and a total
  // word are no part of the name.
  if (cells.size() == 1 && !remainder.empty() && amount != 0) {
    const json::Value read = parse_new_input(remainder[0], dates);
    const std::string named = read.value("vendor", std::string());
    // "Note" is the reading's name for a line with no words of its own.
    if (named != "Note" && std::any_of(named.begin(), named.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
        }))
      vendor = named;
  }
  const std::string category = remainder.size() > 1 && !remainder[1].empty() ? std::string(remainder[1]) : "General";
  const std::string notes = remainder.size() >= 3 ? join(std::span(remainder).subspan(2), kDot)
                                                  : std::string("Imported from document");

  json::Value row = json::Value::object();
  row["id"] = "row-" + std::to_string(line_number) + "-" + suffixes.next();
  row["vendor"] = vendor;
  row["title"] = vendor;
  row["category"] = category;
  row["amount"] = number_or_null(amount);
  row["cost"] = number_or_null(amount);
  if (!date) date = detail::written_date(line, dates);
  if (!date)
    if (auto spoken = detail::short_date(line, dates, core::written::today())) date = std::move(spoken->iso);
  row["date"] = date.value_or(today);
  row["notes"] = notes;
  row["status"] = "Imported";
  // The currency of an amount written in one that names a country.
  if (!currency.empty() && currency != "$") row["currency"] = currency;
  for (std::size_t k = 0; k < header_names.size() && k < cells.size(); ++k) {
    if (auto written = day_cell(cells[k], dates)) {
      row[header_names[k]] = std::move(*written);
    } else if (const auto value = cell_amount(cells[k])) {
      row[header_names[k]] = number_or_null(value->value);
    } else {
      row[header_names[k]] = std::string(cells[k]);
    }
  }
  return row;
}

std::optional<std::uint64_t> ascii_u64(std::string_view digits) {
  std::uint64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string without_plain_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// The cell with every temperature taken out and double spaces halved once,
// left to right, then trimmed.
std::string place_text_of(std::string_view cell) {
  std::string removed;
  std::size_t from = 0;
  for (const auto& m : temperature_pattern().search_all(cell)) {
    removed.append(cell.substr(from, m[0].begin - from));
    from = m[0].end;
  }
  removed.append(cell.substr(from));
  std::string halved;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    halved.push_back(removed[i]);
    if (removed[i] == ' ' && i + 1 < removed.size() && removed[i + 1] == ' ') ++i;
  }
  return std::string(unicode::trim(halved));
}

json::Value day_row(std::string_view line, const std::vector<std::string_view>& cells, std::size_t rows_so_far,
                    RowSuffixes& suffixes) {
  const std::string_view details = cells.size() > 3 ? cells[3] : std::string_view();
  const std::string_view sights = cells.size() > 4 ? cells[4] : std::string_view();
  const std::string accommodation = cells.size() > 5 ? join(std::span(cells).subspan(5), kDot) : std::string();

  std::optional<std::uint64_t> day_num;
  auto match = day_pattern().search(cells[0]);
  if (!match) match = day_pattern().search(cells[1]);
  if (match) day_num = ascii_u64((*match)[1].text);
  const std::uint64_t day = day_num.value_or(static_cast<std::uint64_t>(rows_so_far) + 1);

  const double amount = first_dollar_amount(line).value_or(0.0);

  auto temp = temperature_pattern().search(cells[2]);
  if (!temp) temp = temperature_pattern().search(details);
  const std::string temperature =
      temp ? without_plain_spaces((*temp)[1].text) + "\xC2\xB0" "C" : std::string("16\xE2\x80\x93" "24\xC2\xB0" "C");

  const std::string place_text = place_text_of(cells[2]);
  const KnownPlace place = place_for_words(place_text, details, accommodation);

  std::optional<std::string> flight = flight_number_in(details);
  if (!flight) flight = flight_number_in(accommodation);
  if (!flight) flight = flight_number_in(cells[2]);

  const std::array<std::string_view, 3> parts = {details, sights, accommodation};
  const std::vector<std::string_view> kept = builder::trimmed_nonempty_texts(parts);

  const std::string vendor = place_text.empty() ? std::string(cells[0]) : place_text;
  json::Value row = json::Value::object();
  row["id"] = "day-" + std::to_string(day) + "-" + suffixes.next();
  row["day_num"] = day;
  row["day"] = cells[0].empty() ? "Day " + std::to_string(day) : std::string(cells[0]);
  row["date"] = std::string(cells[1]);
  row["category"] = std::string(cells[1]);
  row["vendor"] = vendor;
  row["title"] = vendor;
  row["location"] = place_text;
  row["temp"] = temperature;
  row["flight"] = flight ? json::Value(*flight) : json::Value(nullptr);
  row["details"] = std::string(details);
  row["sights"] = std::string(sights);
  row["accommodation"] = accommodation;
  row["notes"] = join(kept, kDot);
  row["amount"] = number_or_null(amount);
  row["cost"] = number_or_null(amount);
  row["lat"] = place.lat;
  row["lng"] = place.lng;
  row["tz"] = std::string(place.tz);
  row["country"] = std::string(place.country);
  row["done"] = false;
  row["status"] = "Scheduled";
  return row;
}

}  // namespace

DocumentHead document_head(std::string_view input) {
  DocumentHead head;
  const std::string text = file_text(input);
  const std::vector<std::string_view> lines = builder::document_content_lines(text);
  const TableShape shape = table_shape(lines);
  if (lines.size() < shape.head + 2 || is_separator_line(lines[shape.head]) || !is_header_line(lines[shape.head]))
    return head;
  CellStore store;
  const std::vector<std::string_view> cells = cells_of(lines[shape.head], shape.separator, store);
  const std::size_t columns = cells.size();
  if (columns < 2) return head;
  head.names = builder::non_empty_texts_copied(cells);
  head.whole_table = true;
  for (std::size_t i = shape.head + 1; i < lines.size() && head.whole_table && !core::written::readings_stopped(); ++i) {
    store.clear();
    head.whole_table = is_separator_line(lines[i]) || cells_of(lines[i], shape.separator, store, columns).size() == columns;
  }
  return head;
}

bool is_table_with_header(std::string_view input) { return document_head(input).whole_table; }

std::vector<std::string> document_header_names(std::string_view input) { return document_head(input).names; }

std::vector<std::string> column_names_line(std::string_view line) {
  const std::string_view trimmed = unicode::trim(line);
  if (!is_header_line(trimmed) || trimmed.find_first_of("0123456789") != std::string_view::npos) return {};
  // Cut at the first of the separators a file's lines are cut at.
  CellStore store;
  std::vector<std::string_view> cells;
  if (trimmed.find_first_of("\t|") != std::string_view::npos) {
    cells = cells_of(trimmed, 0, store);
  } else {
    for (const char separator : {';', ','}) {
      cells = quoted_cells(trimmed, separator, store);
      if (cells.size() >= 2) break;
    }
  }
  if (cells.size() < 2) return {};
  return builder::non_empty_texts_copied(cells);
}

json::Value import_document_by_rule(std::string_view input) {
  return import_document_by_rule(input, DateOrder::DayFirst);
}

json::Value import_document_by_rule(std::string_view input, DateOrder region) {
  json::Value rows = json::Value::array();
  const std::string text = file_text(input);
  const std::vector<std::string_view> lines = builder::document_content_lines(text);
  if (lines.size() < 2) return rows;

  const std::string today = detail::date_today();
  const DateOrder dates = detail::date_reading_of(text, region).order;
  const TableShape shape = table_shape(lines);
  CellStore store;
  RowSuffixes suffixes;
  std::vector<std::string> header_names;
  std::size_t columns = 0;
  for (std::size_t i = shape.head; i < lines.size(); ++i) {
    // A reading asked to stop (the program is ending) reads no more lines:
    // its rows are kept by no one.
    if (core::written::readings_stopped()) break;
    const std::size_t n = i + 1;
    const std::string_view line = lines[i];
    if (is_separator_line(line)) continue;
    store.clear();
    const std::vector<std::string_view> cells = cells_of(line, shape.separator, store, columns);
    if (i == shape.head && is_header_line(line)) {
      if (cells.size() >= 2) {
        header_names = builder::non_empty_texts_copied(cells);
        columns = cells.size();
      }
      continue;
    }
    if (is_day_line(cells)) {
      rows.push_back(day_row(line, cells, rows.size(), suffixes));
      continue;
    }
    // A total or a tax line is no row: its amount is in the rows above it.
    if (detail::states_a_total(line)) continue;
    bool dropped = false;
    json::Value row = item_row(n, line, cells, header_names, today, dates, !rows.empty(), suffixes, dropped);
    if (!dropped) rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<json::Value> line_of_cells_by_rule(std::string_view input, DateOrder region) {
  const std::string_view line = unicode::trim(input);
  if (line.empty() || line.find('\n') != std::string_view::npos) return std::nullopt;
  if (line.find_first_of("\t|") == std::string_view::npos) return std::nullopt;
  CellStore store;
  const std::vector<std::string_view> cells = cells_of(line, 0, store);
  if (cells.size() < 2) return std::nullopt;
  RowSuffixes suffixes;
  bool dropped = false;
  const DateOrder dates = detail::date_reading_of(line, region).order;
  json::Value row = item_row(1, line, cells, {}, detail::date_today(), dates, false, suffixes, dropped);
  if (dropped || !row.is_object()) return std::nullopt;
  return row;
}

std::optional<std::string> unsure_dates_note(std::string_view text, DateOrder region) {
  const detail::DateReading reading = detail::date_reading_of(text, region);
  std::optional<std::string> written = reading.unsure;
  std::optional<std::string> taken = written ? detail::written_date(*written, reading.order) : std::nullopt;
  // A day and month with no year ("due 1/2") in a text that has no other
  // date.
  if (!written && !detail::written_date(text, reading.order)) {
    if (auto dated = detail::short_date(text, reading.order, core::written::today()); dated && dated->unsure) {
      written = dated->written;
      taken = dated->iso;
    }
  }
  if (!written || !taken) return std::nullopt;
  const bool day_first = reading.order == DateOrder::DayFirst;
  return "Its dates were read " + std::string(day_first ? "day first" : "month first") + " (" + *written + " as " +
         detail::spoken_date(*taken) + "): nothing in it tells the day from the month.";
}

}  // namespace quorvel::fallback
