#pragma once
// The records of the parts library and their JSON forms: the library entries
// (parts, groups, ready-made tools), the settings parts offer, the documents
// that carry them and the report of one user library file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::library {

// [width, height] in grid cells.
using Span = std::array<std::uint8_t, 2>;

struct Piece {
  std::string kind;
  std::string title;
  std::string shows = "none";
  std::optional<Span> span;
  std::string of;
};

struct TemplatePage {
  std::string title;
  std::string show_as;
  std::vector<core::json::Value> columns;
  std::vector<Piece> parts;
};

struct PartOption {
  std::string prop;
  std::string name;
  std::string says;
  std::string takes;
  std::optional<double> min;
  std::optional<double> max;
  std::vector<std::string> choices;
  std::string holds;
  std::optional<std::uint64_t> max_items;
  std::vector<std::string> ask;
  std::string unit;
  std::string needs;
  std::vector<double> steps;
  std::string after;
  std::string kept;
};

struct Part {
  std::string id;
  std::string level;
  std::string name;
  std::string about;
  std::vector<std::string> keywords;
  Span span{6, 2};
  std::uint8_t rank = 6;
  std::string reads;
  std::string key;
  bool figure = false;
  bool core = false;
  bool everyday = false;
  std::vector<Piece> parts;
  std::vector<TemplatePage> pages;
  std::vector<PartOption> options;
  std::string frame;
  // The text of the page named by `frame`; never part of the JSON form.
  std::string page_text;
};

struct LibraryFile {
  std::vector<Part> parts;
  std::vector<core::json::Value> themes;
  std::vector<core::json::Value> connectors;
  std::map<std::string, std::string> pages;
};

// Settings by part id.
using OptionsMap = std::unordered_map<std::string, std::vector<PartOption>>;

struct OptionsFile {
  OptionsMap options;
};

struct LibraryFileReport {
  std::string file;
  std::vector<std::array<std::string, 3>> parts;  // id, level, name
  std::vector<std::string> themes;
  std::vector<std::array<std::string, 2>> connections;  // id, name
  std::vector<std::string> left_out;
  std::vector<std::string> replaces;
};

// The whole text must be the document followed only by white space; the
// error carries " at line L column C". A key given twice in one of the maps
// ("pages", "options") is refused like a repeated field.
core::Result<LibraryFile> read_library_file(std::string_view text);
core::Result<OptionsFile> read_options_file(std::string_view text);

// Compact JSON: {"<part id>":[{...all fifteen keys...}, ...], ...}.
std::string write_part_options(const OptionsMap& options);

// Columns of a page whose "holds" is exactly "money" or "number" / "date".
std::size_t count_number_columns(const std::vector<core::json::Value>& columns);
std::size_t count_date_columns(const std::vector<core::json::Value>& columns);

core::json::Value library_report_record(const LibraryFileReport& report);

}  // namespace quorvel::library
