#pragma once
// The document reader's answer: the text found in a file and what the reader
// learned about it. The bridge and the commands hand it on whole.

#include <cstdint>
#include <string>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::ingest {

// One entry held inside a read file (a sheet, an attachment, a member of an
// archive).
struct ReadingPart {
  std::string address;
  std::string name;
  std::uint64_t size = 0;
};

struct Reading {
  std::string status;  // "ok" when the file was read
  std::string text;
  std::string kind;
  std::string family;  // "image" marks a picture
  std::string label;
  std::string mime;
  core::json::Value meta = core::json::Value::object();
  std::vector<std::string> notices;
  core::json::Value stats;  // null when the reader sent none
  std::vector<ReadingPart> parts;
  std::vector<std::string> uses;
  std::string readers;
};

// The reading as a free JSON value (written, as every free value, with its
// keys in byte order).
core::json::Value reading_to_value(const Reading& reading);

}  // namespace quorvel::ingest
