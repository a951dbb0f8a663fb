#include "quorvel/engine/fallback/merge.hpp"

#include <fmt/format.h>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <set>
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

// What one reading holds, field by field: the name (the vendor), a category
// only when a word named one, an amount only when the text held one, the
// day it came in, and the text.
struct NoteFields {
  json::Value vendor;
  std::optional<json::Value> category;
  std::optional<double> amount;
  json::Value date;
  json::Value notes;
};

NoteFields note_fields(const json::Value& reading, std::string_view text) {
  const json::Value none = json::Value::object();
  const json::Value& fields = reading.is_object() ? reading : none;
  NoteFields note;
  note.vendor = text_or(fields, "vendor", "Captured Entry");
  if (const auto found = fields.find("category"); found != fields.end() && found->is_string() && *found != "General")
    note.category = *found;
  if (const auto found = fields.find("amount"); found != fields.end() && found->is_number()) {
    const double amount = found->get<double>();
    if (amount != 0.0) note.amount = amount;
  }
  note.date = text_or(fields, "date", detail::utc_date_today());
  note.notes = text_or(fields, "notes", text);
  return note;
}

// The keys the rows of a list already use (none for a list without rows).
std::set<std::string, std::less<>> row_keys(const json::Value* list) {
  std::set<std::string, std::less<>> keys;
  if (list == nullptr || !list->is_array()) return keys;
  for (const auto& row : *list) {
    if (!row.is_object()) continue;
    for (const auto& [key, value] : row.items()) {
      (void)value;
      keys.insert(key);
    }
  }
  return keys;
}

// The row a note becomes in `list`: only what the note holds, under the
// names the list's rows already use (the name as `vendor` or `title`, the
// amount as `amount` or `cost`), so that it brings no columns the list does
// not have and no values the note did not hold (no time, no status). A list
// without rows, or whose rows take none of the fields, gets the note's own
// fields.
json::Value entry_from(const NoteFields& note, const json::Value* list) {
  json::Value entry = json::Value::object();
  entry["id"] = "item-" + random_hex8();
  struct Field {
    const char* name;
    const char* alias;
    std::optional<json::Value> value;
  };
  const Field fields[] = {
      {"vendor", "title", note.vendor},
      {"category", nullptr, note.category},
      {"amount", "cost", note.amount ? std::optional<json::Value>(*note.amount) : std::nullopt},
      {"date", nullptr, note.date},
      {"notes", nullptr, note.notes},
  };
  const auto keys = row_keys(list);
  bool placed = false;
  for (const Field& field : fields) {
    if (!field.value || keys.empty()) continue;
    const char* name = keys.contains(field.name)                              ? field.name
                       : field.alias != nullptr && keys.contains(field.alias) ? field.alias
                                                                              : nullptr;
    if (name == nullptr) continue;
    entry[name] = *field.value;
    placed = true;
  }
  if (!placed) {
    for (const Field& field : fields) {
      if (field.value) entry[field.name] = *field.value;
    }
  }
  return entry;
}

// The same note as a stop of a day plan.
json::Value activity_from(const NoteFields& note) {
  json::Value activity = json::Value::object();
  activity["id"] = "act-" + random_hex8();
  activity["day"] = "Day 2";
  activity["time"] = "14:30";
  const json::Value category = note.category.value_or(json::Value("General"));
  activity["title"] = fmt::format("{} ({})", note.vendor.get<std::string>(), category.get<std::string>());
  activity["location"] = note.notes;
  activity["cost"] = note.amount.value_or(0.0);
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

  const NoteFields note = note_fields(reading, text);
  json::Value entry;
  if (is_list(data, "expenses")) {
    entry = entry_from(note, &data["expenses"]);
    auto& list = data["expenses"].get_ref<json::Value::array_t&>();
    list.insert(list.begin(), entry);
  } else if (is_list(data, "activities")) {
    entry = entry_from(note, nullptr);
    data["activities"].push_back(activity_from(note));
  } else if (is_list(data, "items")) {
    entry = entry_from(note, &data["items"]);
    auto& list = data["items"].get_ref<json::Value::array_t&>();
    list.insert(list.begin(), entry);
  } else {
    entry = entry_from(note, nullptr);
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
