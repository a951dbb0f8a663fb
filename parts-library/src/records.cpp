/*
 * Turns library JSON into records and writes part options and file reports back out as JSON.
 * Reading starts in from_text, which runs one top-level reader over an Rd and turns a failure into
 * a validation error. The nested readers share that Rd: each returns false on failure and leaves
 * the error in it, so callers must stop at once and pass the false up. Field numbers tie the key
 * tables to the switch statements, so the two have to change together.
 */
#include "quorvel/library/records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "quorvel/core/json_read.hpp"

namespace quorvel::library {
namespace {

using core::json::StructShape;
using core::json::TextSource;
using core::json::Value;

// Sets one bit per required field: {0, 3} gives 1 + 8 = 9. A field number must stay below 64, or
// the shift is undefined.
constexpr std::uint64_t required(std::initializer_list<int> fields) {
  std::uint64_t mask = 0;
  for (int f : fields) mask |= std::uint64_t{1} << f;
  return mask;
}

// A key's place in this array is the field number that read_part switches on, and the number used
// in the required mask. Inserting a key in the middle shifts the later cases.
constexpr std::string_view kPartKeys[] = {"id",   "level",  "name",     "about", "keywords", "span",
                                          "rank", "reads",  "key",      "figure", "core",    "everyday",
                                          "parts", "pages", "options", "frame"};
constexpr StructShape kPart{"Part", kPartKeys, required({0, 1, 2, 3})};

constexpr std::string_view kPieceKeys[] = {"kind", "title", "shows", "span", "of"};
constexpr StructShape kPiece{"Piece", kPieceKeys, required({0})};

constexpr std::string_view kPageKeys[] = {"title", "show_as", "columns", "parts"};
constexpr StructShape kPage{"TemplatePage", kPageKeys, required({0})};

constexpr std::string_view kOptionKeys[] = {"prop",      "name", "says", "takes", "min",   "max",   "choices", "holds",
                                            "max_items", "ask",  "unit", "needs", "steps", "after", "kept"};
constexpr StructShape kOption{"PartOption", kOptionKeys, required({0, 3})};

constexpr std::string_view kFileKeys[] = {"parts", "themes", "connectors", "pages"};
// No field is required, so an object without keys reads as a file with empty lists.
constexpr StructShape kFile{"LibraryFile", kFileKeys, 0};

constexpr std::string_view kOptionsFileKeys[] = {"options"};
constexpr StructShape kOptionsFile{"OptionsFile", kOptionsFileKeys, 0};

// Stands for the two places of an array, so that read_span can use the record reader for [width,
// height]; both places are required.
constexpr std::string_view kPairKeys[] = {"0", "1"};
constexpr StructShape kPair{"pair", kPairKeys, required({0, 1})};

constexpr std::string_view kPair2 = "a tuple of size 2";

// The text reader, plus a message that stands in for its own when the kit's
// wording is not the one this form needs (the position stays the reader's).
struct Rd {
  TextSource src;
  std::string replaced;

  // Keeps the reader's " at line " ending and swaps only the words before it. The last occurrence
  // is taken, since the message itself may quote text containing the same words.
  std::string error_text() const {
    std::string text = src.error_text();
    if (replaced.empty()) return text;
    const std::size_t at = text.rfind(" at line ");
    return replaced + (at == std::string::npos ? std::string() : text.substr(at));
  }
};

// Makes the reader fail with "invalid type: <what stands there>, expected
// <expected>" at the value that stands next (which is `seen`).
bool fail_type(Rd& r, const Value& seen, std::string_view expected) {
  // The error is provoked by asking for a type the value cannot have: a number where a string
  // stands, a string where anything else stands. The reader must still be in front of the value,
  // and `seen` must not be something the caller could have accepted.
  if (seen.is_string()) {
    std::uint64_t unused = 0;
    r.src.read_unsigned(unused, std::numeric_limits<std::uint64_t>::max(), expected);
  } else {
    std::string unused;
    r.src.read_string(unused, expected);
  }
  return false;
}

// Looks at the next value without moving on; false (and the reader failed)
// when it is not JSON.
bool peek_value(Rd& r, Value& out, TextSource& after) {
  // The work is done on a copy of the reader. On success r stays before the value and `after`
  // stands behind it, so a caller can either reread the value or jump ahead. On failure r takes
  // over the copy, because the copy holds the error.
  after = r.src;
  if (after.read_value(out)) return true;
  r.src = after;
  return false;
}

bool read_text(Rd& r, std::string& out) { return r.src.read_string(out); }

bool read_f64(Rd& r, double& out) {
  Value v;
  TextSource after = r.src;
  if (!peek_value(r, v, after)) return false;
  // Any JSON number passes, so 3 is accepted and becomes 3.0; a string such as "3" is refused.
  if (!v.is_number()) return fail_type(r, v, "f64");
  out = v.get<double>();
  // peek_value did not move r, so it has to be moved past the number here, or the next read would
  // meet the same value again.
  r.src = after;
  return true;
}

bool read_optional_f64(Rd& r, std::optional<double>& out) {
  bool is_null = false;
  // A null empties the field and ends the read; any other value is left in place for read_f64
  // below.
  if (!r.src.read_null(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  double v = 0;
  if (!read_f64(r, v)) return false;
  out = v;
  return true;
}

bool read_optional_u64(Rd& r, std::optional<std::uint64_t>& out) {
  bool is_null = false;
  if (!r.src.read_null(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  std::uint64_t v = 0;
  if (!r.src.read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), core::json::kU64)) return false;
  out = v;
  return true;
}

bool read_u8(Rd& r, std::uint8_t& out) { return core::json::read_uint(r.src, out, core::json::kU8); }

// [width, height]: an array of exactly two 8-bit numbers.
bool read_span(Rd& r, Span& out) {
  Value v;
  TextSource after = r.src;
  if (!peek_value(r, v, after)) return false;
  // Checked before read_struct so that a wrong type is reported as a missing pair rather than in
  // the record reader's own words.
  if (!v.is_array()) return fail_type(r, v, kPair2);
  const bool ok = r.src.read_struct(kPair, [&](std::size_t i) -> bool { return read_u8(r, out[i]); });
  // Only a too short array gets new wording: [3] becomes "invalid length 1, expected a tuple of
  // size 2". The prefix test leaves other errors alone, such as a first number that does not fit
  // in 8 bits.
  if (!ok && v.size() < 2 && r.src.error_text().starts_with("invalid length ")) {
    r.replaced = "invalid length " + std::to_string(v.size()) + ", expected " + std::string(kPair2);
  }
  return ok;
}

template <class T, class ReadElement>
bool read_vector(Rd& r, std::vector<T>& out, ReadElement read_element) {
  out.clear();
  return r.src.read_list([&]() -> bool {
    // The element is added first and then filled in place, so after a failure the list ends in a
    // partly read element. The false result tells callers not to use the list.
    out.emplace_back();
    return read_element(r, out.back());
  });
}

bool read_any(Rd& r, Value& out) { return r.src.read_value(out); }

// A JSON object with free keys; `read_entry(reader, key)` reads the value of
// each key. The keys are read through the record reader in groups of up to 64
// (its bookkeeping width), each group on its own pass over the object, so
// that every error keeps its place in the text.
template <class ReadEntry>
bool read_map(Rd& r, ReadEntry read_entry) {
  Value v;
  TextSource after = r.src;
  if (!peek_value(r, v, after)) return false;
  if (!v.is_object()) return fail_type(r, v, "a map");
  // With no keys the loop below would not run and r would stay in front of the object, so it is
  // moved past it here.
  if (v.empty()) {
    r.src = after;
    return true;
  }
  std::vector<std::string> keys;
  keys.reserve(v.size());
  for (const auto& item : v.items()) keys.push_back(item.key());
  // Later passes must begin at the object's opening again, so its position is saved before r
  // changes. With 130 keys the groups are 0 to 63, 64 to 127 and 128 to 129, which makes three
  // passes.
  const TextSource start = r.src;
  for (std::size_t first = 0; first < keys.size(); first += 64) {
    const std::size_t last = std::min(keys.size(), first + 64);
    // The views point into `keys`, which must not change while a group is in use.
    std::vector<std::string_view> group(keys.begin() + static_cast<std::ptrdiff_t>(first),
                                        keys.begin() + static_cast<std::ptrdiff_t>(last));
    const StructShape shape{"map", group, 0};
    Rd pass{start, {}};
    // Entries have to be read through `pass`, not r, which still stands where the previous pass
    // left it.
    const bool ok = pass.src.read_struct(shape, [&](std::size_t i) -> bool { return read_entry(pass, group[i]); });
    // Taken over before the result is checked: after a failure r then carries the error, and after
    // the last group it stands behind the object.
    r = std::move(pass);
    if (!ok) return false;
  }
  return true;
}

bool read_piece(Rd& r, Piece& out) {
  // Starting from a fresh record means that keys absent from the JSON keep their defaults,
  // whatever the caller's object held before.
  out = Piece{};
  return r.src.read_struct(kPiece, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return read_text(r, out.kind);
      case 1: return read_text(r, out.title);
      case 2: return read_text(r, out.shows);
      case 3: {
        // Unlike a part's own span, a piece's span may be null, which leaves it unset.
        bool is_null = false;
        if (!r.src.read_null(is_null)) return false;
        if (is_null) {
          out.span.reset();
          return true;
        }
        // Read into a local first, so a span that fails halfway never reaches the record.
        Span s{};
        if (!read_span(r, s)) return false;
        out.span = s;
        return true;
      }
      case 4: return read_text(r, out.of);
      default: return true;
    }
  });
}

bool read_page(Rd& r, TemplatePage& out) {
  out = TemplatePage{};
  return r.src.read_struct(kPage, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return read_text(r, out.title);
      case 1: return read_text(r, out.show_as);
      // Columns stay raw JSON values of any type; count_holding therefore checks their shape
      // before using them.
      case 2: return read_vector(r, out.columns, read_any);
      case 3: return read_vector(r, out.parts, read_piece);
      default: return true;
    }
  });
}

// The case numbers follow kOptionKeys. min, max and max_items accept null as "not set", while the
// numbers inside steps must be real numbers.
bool read_option(Rd& r, PartOption& out) {
  out = PartOption{};
  return r.src.read_struct(kOption, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return read_text(r, out.prop);
      case 1: return read_text(r, out.name);
      case 2: return read_text(r, out.says);
      case 3: return read_text(r, out.takes);
      case 4: return read_optional_f64(r, out.min);
      case 5: return read_optional_f64(r, out.max);
      case 6: return read_vector(r, out.choices, read_text);
      case 7: return read_text(r, out.holds);
      case 8: return read_optional_u64(r, out.max_items);
      case 9: return read_vector(r, out.ask, read_text);
      case 10: return read_text(r, out.unit);
      case 11: return read_text(r, out.needs);
      case 12: return read_vector(r, out.steps, read_f64);
      case 13: return read_text(r, out.after);
      case 14: return read_text(r, out.kept);
      default: return true;
    }
  });
}

bool read_bool(Rd& r, bool& out) { return r.src.read_bool(out); }

bool read_part(Rd& r, Part& out) {
  out = Part{};
  return r.src.read_struct(kPart, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return read_text(r, out.id);
      case 1: return read_text(r, out.level);
      case 2: return read_text(r, out.name);
      case 3: return read_text(r, out.about);
      case 4: return read_vector(r, out.keywords, read_text);
      case 5: return read_span(r, out.span);
      case 6: return read_u8(r, out.rank);
      case 7: return read_text(r, out.reads);
      case 8: return read_text(r, out.key);
      case 9: return read_bool(r, out.figure);
      case 10: return read_bool(r, out.core);
      case 11: return read_bool(r, out.everyday);
      case 12: return read_vector(r, out.parts, read_piece);
      case 13: return read_vector(r, out.pages, read_page);
      case 14: return read_vector(r, out.options, read_option);
      case 15: return read_text(r, out.frame);
      default: return true;
    }
  });
}

bool read_file(Rd& r, LibraryFile& out) {
  out = LibraryFile{};
  return r.src.read_struct(kFile, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return read_vector(r, out.parts, read_part);
      case 1: return read_vector(r, out.themes, read_any);
      case 2: return read_vector(r, out.connectors, read_any);
      case 3:
        out.pages.clear();
        // The map's reader is the parameter `pass`; using r inside this lambda would read from the
        // wrong place.
        return read_map(r, [&](Rd& pass, std::string_view key) -> bool {
          std::string text;
          if (!read_text(pass, text)) return false;
          out.pages[std::string(key)] = std::move(text);
          return true;
        });
      default: return true;
    }
  });
}

// Same pattern as the pages of a library file, except that the value under a key is a whole list
// of options, stored only once it has been read to its end.
bool read_options(Rd& r, OptionsFile& out) {
  out = OptionsFile{};
  return r.src.read_struct(kOptionsFile, [&](std::size_t field) -> bool {
    if (field != 0) return true;
    out.options.clear();
    return read_map(r, [&](Rd& pass, std::string_view key) -> bool {
      std::vector<PartOption> list;
      if (!read_vector(pass, list, read_option)) return false;
      out.options[std::string(key)] = std::move(list);
      return true;
    });
  });
}

template <class T, class Read>
core::Result<T> from_text(std::string_view text, Read read) {
  Rd r{TextSource(text), {}};
  T out{};
  // finish runs only after a successful read, so an earlier error is not covered by a later one.
  // Both failures are reported through error_text, which applies the replaced wording.
  if (!read(r, out) || !r.src.finish()) return std::unexpected(core::CoreError::validation(r.error_text()));
  return out;
}

void write_optional_number(core::json::Writer& w, const std::optional<double>& v) {
  // JSON has no form for NaN or infinity, so those become null, just like an unset value.
  if (v && std::isfinite(*v)) {
    w.number(*v);
  } else {
    w.null();
  }
}

void write_texts(core::json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
}

// Writes the same keys as kOptionKeys, in the same order, including empty texts and lists. A field
// added to the reader has to be added here too, or it is lost on writing.
void write_option(core::json::Writer& w, const PartOption& o) {
  w.begin_object();
  w.key("prop");
  w.string(o.prop);
  w.key("name");
  w.string(o.name);
  w.key("says");
  w.string(o.says);
  w.key("takes");
  w.string(o.takes);
  w.key("min");
  write_optional_number(w, o.min);
  w.key("max");
  write_optional_number(w, o.max);
  w.key("choices");
  write_texts(w, o.choices);
  w.key("holds");
  w.string(o.holds);
  w.key("max_items");
  if (o.max_items) {
    w.number(*o.max_items);
  } else {
    w.null();
  }
  w.key("ask");
  write_texts(w, o.ask);
  w.key("unit");
  w.string(o.unit);
  w.key("needs");
  w.string(o.needs);
  w.key("steps");
  w.begin_array();
  // Each plain double turns into a filled optional for this call, which gives steps the same
  // finite check as min and max.
  for (double s : o.steps) write_optional_number(w, s);
  w.end_array();
  w.key("after");
  w.string(o.after);
  w.key("kept");
  w.string(o.kept);
  w.end_object();
}

std::size_t count_holding(const std::vector<Value>& columns, std::initializer_list<std::string_view> holds) {
  std::size_t n = 0;
  for (const auto& c : columns) {
    // Columns that are not objects, or whose "holds" is missing or not a string, are passed over
    // rather than treated as errors. The string test must come before get_ref, which requires that
    // type. For [{"holds":"money"}, {"holds":"date"}, "x"] the count for money and number is 1.
    if (!c.is_object()) continue;
    const auto it = c.find("holds");
    if (it == c.end() || !it->is_string()) continue;
    const auto& text = it->get_ref<const std::string&>();
    if (std::find(holds.begin(), holds.end(), text) != holds.end()) ++n;
  }
  return n;
}

}  // namespace

core::Result<LibraryFile> read_library_file(std::string_view text) {
  return from_text<LibraryFile>(text, read_file);
}

core::Result<OptionsFile> read_options_file(std::string_view text) {
  return from_text<OptionsFile>(text, read_options);
}

std::string write_part_options(const OptionsMap& options) {
  std::string out;
  core::json::Writer w(out);
  w.begin_object();
  // Ids come out in the map's own iteration order; the options under an id keep their list order.
  for (const auto& [id, list] : options) {
    w.key(id);
    w.begin_array();
    for (const auto& o : list) write_option(w, o);
    w.end_array();
  }
  w.end_object();
  // Library texts were read as UTF-8 JSON, so the writer has nothing to
  // refuse; should it ever, an empty object is the safe answer.
  if (w.failed()) return "{}";
  return out;
}

// Money and plain numbers count together, and the match is exact, so "Money" would not count.
std::size_t count_number_columns(const std::vector<Value>& columns) {
  return count_holding(columns, {"money", "number"});
}

std::size_t count_date_columns(const std::vector<Value>& columns) { return count_holding(columns, {"date"}); }

Value library_report_record(const LibraryFileReport& report) {
  Value out = Value::object();
  out["file"] = report.file;
  Value parts = Value::array();
  // Parts become arrays of three values and connections arrays of two, without keys, so whoever
  // reads the report depends on their order.
  for (const auto& p : report.parts) parts.push_back(Value::array({p[0], p[1], p[2]}));
  out["parts"] = std::move(parts);
  out["themes"] = report.themes;
  Value connections = Value::array();
  for (const auto& c : report.connections) connections.push_back(Value::array({c[0], c[1]}));
  out["connections"] = std::move(connections);
  out["left_out"] = report.left_out;
  out["replaces"] = report.replaces;
  return out;
}

}  // namespace quorvel::library
