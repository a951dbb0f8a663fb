#pragma once
// What the file purpose step settles about a request's attached files: the
// two copies of the request the build reads, one note per file, and the
// first table found among them.

#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::builder {

// A table read from an attached file: one JSON object per column ({name,
// holds}) and one per data row; `load_rows` when it came from a rows file
// (its rows go into the tool), not from an example file.
struct FileTable {
  std::vector<core::json::Value> columns;
  std::vector<core::json::Value> rows;
  bool load_rows = false;
};

// Fields in order.
struct JudgedRequest {
  // The request with only its rows files attached.
  core::CompilePatchRequest rule_request;
  // The request with its prompt extended by the description files, and its
  // rows files and (shortened, marked) example files attached.
  core::CompilePatchRequest build_request;
  // One note per attached file, in attachment order.
  std::vector<std::string> file_notes;
  // The first rows or example file that reads as a table.
  std::optional<FileTable> file_table;
};

}  // namespace quorvel::builder
