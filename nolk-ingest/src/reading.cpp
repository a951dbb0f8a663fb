/*
 * Converts a Reading between its C++ form and JSON. reading_from_value walks a parsed JSON object,
 * filling the fields through small helpers, and gives a validation error if one of them fails.
 * reading_to_json writes text in a fixed field order and can fail, while reading_to_value builds a
 * JSON tree with the same field names; a field added to Reading needs a place in all three. Two
 * further functions search the notices for wording that tells of cut or left-out content.
 */
#include "quorvel/ingest/reading.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "quorvel/core/json_read.hpp"

namespace quorvel::ingest {

namespace json = core::json;

namespace {

// The position of a name here is the field number that reading_from_value switches on, so the two
// must change together: "meta" is the seventh name and arrives as case 6.
constexpr std::string_view kReadingKeys[] = {"status", "text",    "kind",  "family", "label", "mime",
                                             "meta",   "notices", "stats", "parts",  "uses",  "readers"};
constexpr json::StructShape kReadingShape{"Reading", kReadingKeys, 0};
// Positions matter here too: read_part takes "size", number 2, in its default branch.
constexpr std::string_view kPartKeys[] = {"address", "name", "size"};
constexpr json::StructShape kPartShape{"ReadingPart", kPartKeys, 0};

// A text field: a string as it stands, null for the empty text.
bool read_text(json::ValueSource& src, std::string& out) {
  std::optional<std::string> text;
  if (!src.read_optional_string(text)) return false;
  // Null and "" both end as the empty string and cannot be told apart later.
  out = text.value_or(std::string());
  return true;
}

// A list of texts; null for an empty list, never a null element.
bool read_texts(json::ValueSource& src, std::vector<std::string>& out) {
  out.clear();
  bool is_null = false;
  if (!src.read_null(is_null)) return false;
  if (is_null) return true;
  return src.read_list([&]() -> bool {
    std::string text;
    if (!src.read_string(text)) return false;
    out.push_back(std::move(text));
    return true;
  });
}

bool read_meta(json::ValueSource& src, json::Value& out) {
  const json::Value& v = src.current();
  if (v.is_null()) {
    out = json::Value::object();
    return true;
  }
  // Null has become an empty object above, so meta is an object whenever this function succeeds.
  if (!v.is_object()) return src.fail("invalid type: " + json::describe_value(v) + ", expected a map");
  return src.read_value(out);
}

bool read_part(json::ValueSource& src, ReadingPart& part) {
  return src.read_struct(kPartShape, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return read_text(src, part.address);
      case 1: return read_text(src, part.name);
      default: {
        bool is_null = false;
        if (!src.read_null(is_null)) return false;
        if (is_null) {
          // A null size and a size of 0 give the same part.
          part.size = 0;
          return true;
        }
        return src.read_unsigned(part.size, UINT64_MAX, json::kU64);
      }
    }
  });
}

bool read_parts(json::ValueSource& src, std::vector<ReadingPart>& out) {
  out.clear();
  bool is_null = false;
  if (!src.read_null(is_null)) return false;
  if (is_null) return true;
  return src.read_list([&]() -> bool {
    ReadingPart part;
    if (!read_part(src, part)) return false;
    out.push_back(std::move(part));
    return true;
  });
}

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& text : texts) w.string(text);
  w.end_array();
}

json::Value texts_value(const std::vector<std::string>& texts) {
  json::Value out = json::Value::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

}  // namespace

bool reading_was_cut(const Reading& reading) {
  for (const std::string& notice : reading.notices) {
    // Depends on the exact wording of the notice. "Only the first 200 rows are kept." counts, and
    // so does "Sheet2: only the first 200 rows are kept."; without the colon after the sheet name,
    // or with more text after "are kept.", the second does not.
    const bool opens = notice.starts_with("Only the first ") || notice.find(": only the first ") != std::string::npos;
    if (opens && notice.ends_with(" are kept.")) return true;
  }
  return false;
}

std::vector<std::string> left_out_notices(const Reading& reading) {
  std::vector<std::string> out;
  for (const std::string& notice : reading.notices)
    if (notice.find(kLeftOutMark) != std::string::npos) out.push_back(notice);
  return out;
}

core::Result<Reading> reading_from_value(const json::Value& value) {
  Reading reading;
  json::ValueSource src(value);
  // When a field cannot be read, ok is false: the half-filled reading is dropped and src supplies
  // the error text.
  const bool ok = src.read_struct(kReadingShape, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return read_text(src, reading.status);
      case 1: return read_text(src, reading.text);
      case 2: return read_text(src, reading.kind);
      case 3: return read_text(src, reading.family);
      case 4: return read_text(src, reading.label);
      case 5: return read_text(src, reading.mime);
      case 6: return read_meta(src, reading.meta);
      case 7: return read_texts(src, reading.notices);
      // Taken as it comes, with no type check here, unlike meta.
      case 8: return src.read_value(reading.stats);
      case 9: return read_parts(src, reading.parts);
      case 10: return read_texts(src, reading.uses);
      default: return read_text(src, reading.readers);
    }
  });
  if (!ok) return std::unexpected(core::CoreError::validation(src.error_text()));
  return reading;
}

core::Result<std::string> reading_to_json(const Reading& reading) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string(reading.status);
  w.key("text");
  w.string(reading.text);
  w.key("kind");
  w.string(reading.kind);
  w.key("family");
  w.string(reading.family);
  w.key("label");
  w.string(reading.label);
  w.key("mime");
  w.string(reading.mime);
  w.key("meta");
  // A free value: its keys come out in byte order.
  w.value(reading.meta.is_object() ? reading.meta : json::Value::object());
  w.key("notices");
  write_texts(w, reading.notices);
  w.key("stats");
  w.value(reading.stats);
  w.key("parts");
  w.begin_array();
  for (const ReadingPart& part : reading.parts) {
    w.begin_object();
    w.key("address");
    w.string(part.address);
    w.key("name");
    w.string(part.name);
    w.key("size");
    w.number(part.size);
    w.end_object();
  }
  w.end_array();
  w.key("uses");
  write_texts(w, reading.uses);
  w.key("readers");
  w.string(reading.readers);
  w.end_object();
  // Errors are looked for once, after the whole object, so a failure in one field voids the entire
  // text and no partial JSON is returned.
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}

// Has no error result, unlike reading_to_json. Both replace a meta that is not an object with an
// empty one, which read_meta accepts when the value is read back.
json::Value reading_to_value(const Reading& reading) {
  json::Value value = json::Value::object();
  value["status"] = reading.status;
  value["text"] = reading.text;
  value["kind"] = reading.kind;
  value["family"] = reading.family;
  value["label"] = reading.label;
  value["mime"] = reading.mime;
  value["meta"] = reading.meta.is_object() ? reading.meta : json::Value::object();
  value["notices"] = texts_value(reading.notices);
  value["stats"] = reading.stats;
  // Set before the loop so that a reading without parts gives an empty array and not a missing
  // key.
  value["parts"] = json::Value::array();
  for (const ReadingPart& part : reading.parts) {
    json::Value entry = json::Value::object();
    entry["address"] = part.address;
    entry["name"] = part.name;
    entry["size"] = part.size;
    value["parts"].push_back(std::move(entry));
  }
  value["uses"] = texts_value(reading.uses);
  value["readers"] = reading.readers;
  return value;
}

}  // namespace quorvel::ingest
