#pragma once
// A table read from an attached file: the first table the file purpose step
// finds among a request's files, and what the rows pass puts into the tool.

#include <cstddef>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// One JSON object per column ({name, holds}) and one per data row;
// `load_rows` when it came from a rows file (its rows go into the tool), not
// from an example file. A file is read to at most so many columns; those
// beyond them are counted, so the person can be told.
struct FileTable {
  std::vector<core::json::Value> columns;
  std::vector<core::json::Value> rows;
  bool load_rows = false;
  std::size_t columns_left_out = 0;
};

}  // namespace quorvel::builder
