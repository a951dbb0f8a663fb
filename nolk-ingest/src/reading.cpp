#include "quorvel/ingest/reading.hpp"

namespace quorvel::ingest {

namespace json = core::json;

core::json::Value reading_to_value(const Reading& reading) {
  json::Value value = json::Value::object();
  value["status"] = reading.status;
  value["text"] = reading.text;
  value["kind"] = reading.kind;
  value["family"] = reading.family;
  value["label"] = reading.label;
  value["mime"] = reading.mime;
  value["meta"] = reading.meta.is_object() ? reading.meta : json::Value::object();
  value["notices"] = json::Value::array();
  for (const std::string& notice : reading.notices) value["notices"].push_back(notice);
  value["stats"] = reading.stats;
  value["parts"] = json::Value::array();
  for (const ReadingPart& part : reading.parts) {
    json::Value entry = json::Value::object();
    entry["address"] = part.address;
    entry["name"] = part.name;
    entry["size"] = part.size;
    value["parts"].push_back(std::move(entry));
  }
  value["uses"] = json::Value::array();
  for (const std::string& use : reading.uses) value["uses"].push_back(use);
  value["readers"] = reading.readers;
  return value;
}

}  // namespace quorvel::ingest
