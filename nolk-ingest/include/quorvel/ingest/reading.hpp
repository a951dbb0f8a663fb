#pragma once
// The document reader's answer: the text found in a file and what the reader
// learned about it. Only `status`, `text` and `family` are looked at here
// ("ok" means the file was read, "image" marks a picture); everything else is
// the reader's and is carried unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::ingest {

// One entry held inside a read file (a member of an archive, say); the
// reader reads that one part again by its address.
struct ReadingPart {
  std::string address;
  std::string name;
  std::uint64_t size = 0;
};

struct Reading {
  std::string status;
  std::string text;
  std::string kind;
  std::string family;
  std::string label;
  std::string mime;
  core::json::Value meta = core::json::Value::object();  // always an object
  std::vector<std::string> notices;
  core::json::Value stats;  // any value; null when the reader sent none
  std::vector<ReadingPart> parts;
  std::vector<std::string> uses;
  std::string readers;
};

// Whether the reader kept only a part of the document: its text past the
// most characters, or a sheet's rows past the most table rows. The reader
// says so in a notice ("Only the first 250000 of 300000 characters are
// kept.", "Sheet1: only the first 250 of 300 rows are kept.").
bool reading_was_cut(const Reading& reading);

// What stands between a file of an archive that is not in the reading's text
// and why: "scan.png was left out: a picture inside an archive is not read."
inline constexpr std::string_view kLeftOutMark = " was left out: ";

// The notices that say a file inside the document was left out of its text:
// one that could not be read, a picture or a recording, an archive, a file
// that holds no text that is read. Empty when every file in it was read.
std::vector<std::string> left_out_notices(const Reading& reading);

// Reads a reading from a JSON value: an object by key (other keys skipped,
// absent ones at their defaults) or an array of the fields in order (missing
// trailing ones at their defaults, more than twelve refused). Null stands for
// the default of every field; a value of another wrong type refuses the whole
// reading with the reader's error text.
core::Result<Reading> reading_from_value(const core::json::Value& value);

// Compact JSON text with all twelve keys in declaration order, `meta`'s keys
// in byte order and each part as {address, name, size}: the command answer.
core::Result<std::string> reading_to_json(const Reading& reading);

// The same contents as a free value (written, as every free value, with its
// keys in byte order): the bridge's answer.
core::json::Value reading_to_value(const Reading& reading);

}  // namespace quorvel::ingest
