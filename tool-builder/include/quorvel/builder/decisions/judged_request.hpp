#pragma once
// What the file purpose step settles about a request's attached files: the
// two copies of the request the build reads, one note per file, and the
// first table found among them (a FileTable).

#include <optional>
#include <string>
#include <vector>

#include "quorvel/builder/phrases/file_table.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::builder {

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
