#include "quorvel/engine/fallback/merge.hpp"

#include <fmt/format.h>
#include <cmath>
#include <initializer_list>
#include <string>

#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/engine/fallback/document_import.hpp"
#include "quorvel/engine/fallback/reading.hpp"
#include "quorvel/engine/fallback/vocabulary.hpp"
#include "rule_clock.hpp"

namespace quorvel::engine {

namespace {

namespace json = core::json;

bool holds(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool holds_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (holds(text, word)) return true;
  return false;
}

// What an app without usable data starts from: the expense tracker's.
json::Value default_data() {
  json::Value data = json::Value::object();
  data["project_name"] = "Tracker";
  data["budget_total"] = 45000.0;
  data["tax_rate_pct"] = 10.0;
  data["show_tax"] = false;
  data["expenses"] = json::Value::array();
  return data;
}

// Eight random lower-case hexadecimal digits.
std::string random_hex8() {
  return core::new_uuid_v4_simple().substr(0, 8);
}

bool is_list(const json::Value& data, const char* key) {
  const auto found = data.find(key);
  return found != data.end() && found->is_array();
}

void stamp(json::Value& data) {
  data["last_ingested_at"] = core::now_rfc3339();
}

json::Value text_or(const json::Value& reading, const char* key, std::string_view fallback) {
  const auto found = reading.find(key);
  if (found != reading.end() && found->is_string()) return *found;
  return std::string(fallback);
}

json::Value entry_from(const json::Value& reading, std::string_view text) {
  const bool object = reading.is_object();
  const json::Value none = json::Value::object();
  const json::Value& fields = object ? reading : none;
  double amount = 0.0;
  if (const auto found = fields.find("amount"); found != fields.end() && found->is_number())
    amount = found->get<double>();
  const json::Value vendor = text_or(fields, "vendor", "Captured Entry");
  json::Value entry = json::Value::object();
  entry["id"] = "item-" + random_hex8();
  entry["vendor"] = vendor;
  entry["title"] = vendor;
  entry["category"] = text_or(fields, "category", "General");
  entry["amount"] = amount;
  entry["cost"] = amount;
  entry["date"] = text_or(fields, "date", detail::utc_date_today());
  entry["time"] = "12:00";
  entry["notes"] = text_or(fields, "notes", text);
  entry["status"] = "Added";
  return entry;
}

// The same entry as a stop of a day plan.
json::Value activity_from(const json::Value& entry) {
  json::Value activity = json::Value::object();
  activity["id"] = "act-" + random_hex8();
  activity["day"] = "Day 2";
  activity["time"] = "14:30";
  activity["title"] =
      fmt::format("{} ({})", entry.at("vendor").get<std::string>(), entry.at("category").get<std::string>());
  activity["location"] = entry.at("notes");
  activity["cost"] = entry.at("amount");
  activity["done"] = false;
  return activity;
}

void take_rows(json::Value& data, json::Value rows) {
  const bool day_plan = rows.front().is_object() && rows.front().contains("lat");
  if (day_plan || data.contains("activities")) data["activities"] = rows;
  if (is_list(data, "expenses")) {
    auto& expenses = data["expenses"].get_ref<json::Value::array_t&>();
    if (day_plan) {
      expenses = rows.get<json::Value::array_t>();
    } else {
      auto& incoming = rows.get_ref<json::Value::array_t&>();
      expenses.insert(expenses.begin(), incoming.begin(), incoming.end());
    }
  } else {
    data["expenses"] = std::move(rows);
  }
  stamp(data);
}

}  // namespace

json::Value merge_new_input(const json::Value& current, const json::Value& reading, std::string_view text,
                            core::FunctionRef<json::Value(std::string_view)> read_rows) {
  json::Value data = current.is_object() ? current : default_data();
  const std::string lower = core::unicode::to_lower(text);
  const bool dollar = holds(text, "$");

  if (holds_any(lower, {"gst", "tax", "vat"})) {
    data["show_tax"] = true;
    data["tax_rate_pct"] = 10.0;
    if (!dollar) {
      stamp(data);
      return data;
    }
  }

  if (holds(lower, "sort") && holds_any(lower, {"high", "amount"})) {
    if (is_list(data, "expenses") && data["expenses"].size() >= 2)
      builder::sort_rows_by_amount(data["expenses"].get_ref<json::Value::array_t&>());
    if (!dollar) return data;
  }

  if (const auto budget = budget_amount_in(lower)) {
    if (std::isfinite(*budget)) {
      data["budget_total"] = *budget;
    } else {
      data["budget_total"] = nullptr;
    }
    if (!holds_any(lower, {"paid", "invoice", "receipt"})) return data;
  }

  json::Value rows = read_rows(text);
  if (rows.is_array() && rows.size() >= 2) {
    take_rows(data, std::move(rows));
    return data;
  }

  const json::Value entry = entry_from(reading, text);
  if (is_list(data, "expenses")) {
    auto& list = data["expenses"].get_ref<json::Value::array_t&>();
    list.insert(list.begin(), entry);
  } else if (is_list(data, "activities")) {
    data["activities"].push_back(activity_from(entry));
  } else if (is_list(data, "items")) {
    auto& list = data["items"].get_ref<json::Value::array_t&>();
    list.insert(list.begin(), entry);
  } else {
    data["expenses"] = json::Value::array({entry});
  }
  stamp(data);
  data["last_extracted_record"] = entry;
  return data;
}

json::Value merge_new_input(const json::Value& current, const json::Value& reading, std::string_view text) {
  return merge_new_input(current, reading, text, import_document_by_rule);
}

core::Result<json::Value> fallback_update_app_state(std::string_view text, const json::Value& current) {
  return merge_new_input(current, parse_new_input(text), text);
}

}  // namespace quorvel::engine
