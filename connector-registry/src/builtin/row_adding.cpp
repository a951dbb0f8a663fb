// "Your tools" (app.mutate_state): one row added at the top of a list of one
// of the person's tools, built from the columns of the tool's table, and
// saved through the factory so that an open tool page sees it at once. A
// row read from a file is added to a list once: a task run again, also
// after a restart or worded otherwise, does not add it again, nor does the
// same invoice in a second file. A row read from a paper in another
// currency than the table's says so.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "builtin_connector.hpp"
#include "quorvel/connectors/tool_rows.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/intake_record.hpp"

namespace quorvel::connectors {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::string_view kMutateId = "app.mutate_state";
constexpr std::string_view kSource = "pipe-runtime";

json::Value float_value(double value) {
  return std::isfinite(value) ? json::Value(value) : json::Value(nullptr);
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string trimmed_text(const json::Value& record, const char* key) {
  if (!record.is_object()) return {};
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return {};
  return std::string(unicode::trim(it->get_ref<const std::string&>()));
}

double expense_amount(const json::Value& record) {
  if (!record.is_object()) return 0;
  const auto it = record.find("amount");
  if (it == record.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return 0;
  // As the one reader of written values reads a figure: "12,50" is 12.50,
  // "1.250,50" 1250.50 and "-$5" -5.
  if (const auto value = core::written::number_cell(it->get_ref<const std::string&>())) return *value;
  std::string text;
  for (const char c : it->get_ref<const std::string&>())
    if (c != '$' && c != ',') text += c;
  return builtin::decimal_number(unicode::trim(text)).value_or(0.0);
}

// What a task added to a tool's list from a source file is kept in the
// tool's intake record (beside its data, so a restart does not forget it),
// under a key made of the file and the list: a row read from one file goes
// into one list once, whichever task added it and however its goal or the
// model's free text (a note, a category) was worded.
std::string file_rows_key(const std::string& source_file, std::string_view list) {
  return factory::source_key("task-file", {source_file, list});
}

// The key the record used to have, which also held the goal's words: a row
// noted so is still known when the same goal runs again.
std::string goal_rows_key(const TaskStepOrigin& origin, std::string_view list) {
  return factory::source_key("task", {origin.task, *origin.source_file, list});
}

// The text with every run of white space made one blank, trimmed.
std::string collapsed(std::string_view text) {
  std::string out;
  bool blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    if (unicode::is_white_space(unicode::decode_at(text, pos))) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

// A paper that an earlier step read (an invoice reader's output) is known
// by what it holds: its supplier, number, date, total and currency, and its
// whole text when it names no number. The same invoice downloaded twice
// ("invoice (1).pdf"), or kept as a PDF and as a text, has the one key.
// None for a reading that names no supplier and total.
std::optional<std::string> paper_rows_key(const json::Value& reading, std::string_view list) {
  if (!reading.is_object()) return std::nullopt;
  const std::string vendor = unicode::to_lower(trimmed_text(reading, "vendor"));
  const auto amount = reading.find("amount");
  if (vendor.empty() || amount == reading.end() || !amount->is_number()) return std::nullopt;
  char figure[64];
  const auto written =
      std::to_chars(figure, figure + sizeof figure, amount->get<double>(), std::chars_format::fixed, 2);
  if (written.ec != std::errc{}) return std::nullopt;
  const std::string number = trimmed_text(reading, "invoice_number");
  const std::string text = number.empty() ? collapsed(trimmed_text(reading, "full_text")) : std::string();
  return factory::source_key(
      "task-paper", {vendor, number, trimmed_text(reading, "date"), std::string_view(figure, written.ptr - figure),
                     trimmed_text(reading, "currency"), text, list});
}

// The code of a currency as a record or a reading gives it; none for
// anything but three letters.
std::optional<std::string> currency_code(const json::Value& holder) {
  std::string code = unicode::to_upper(trimmed_text(holder, "currency"));
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return std::nullopt;
  return code;
}

// The currency of a new row when it is not the table's own (AUD when the
// table names none): the record's, else that of the paper the row was read
// from. A row in the table's own money keeps no currency, as rows always
// have.
std::optional<std::string> foreign_currency(const json::Value& record, const std::optional<TaskStepOrigin>& origin,
                                            std::string_view table_currency) {
  std::optional<std::string> code = currency_code(record);
  if (!code && origin) code = currency_code(origin->source_reading);
  const std::string_view own = table_currency.empty() ? std::string_view("AUD") : table_currency;
  if (!code || *code == own) return std::nullopt;
  return code;
}

// The row of `rows` that an entry of the record added and that is still
// there (the person may have changed it since, or taken it out).
std::optional<json::Value> row_still_there(const factory::IntakeEntry* entry, const json::Value& rows) {
  if (entry == nullptr || !rows.is_array()) return std::nullopt;
  for (const std::string& id : entry->ids) {
    for (const json::Value& present : rows) {
      if (!present.is_object()) continue;
      const auto present_id = present.find("id");
      if (present_id != present.end() && present_id->is_string() && present_id->get_ref<const std::string&>() == id)
        return present;
    }
  }
  return std::nullopt;
}

std::string file_name_of(const std::string& path) {
  return unicode::lossy_utf8(std::filesystem::path(path).filename().native());
}

// The tool's title, or its id when the tool is not listed.
std::string tool_title(factory::EphemeralFactory& factory, const std::string& app_id) {
  if (auto app = factory.find_app(app_id)) return app->title;
  return app_id;
}

std::string row_id(std::string_view prefix) {
  return std::string(prefix) + core::new_uuid_v4().substr(0, 8);
}

// Own columns: one value per column and the worked-out ones; none when no
// column counted as content.
std::optional<json::Value> own_columns_row(const RowColumns& columns, const json::Value& record) {
  json::Value row = json::Value::object();
  row["id"] = row_id("row-");
  bool content = false;
  for (const std::string& name : columns.columns) {
    const json::Value given = record.is_object() && record.contains(name) ? record.at(name) : json::Value(nullptr);
    if (listed(columns.number_columns, name)) {
      double value = 0;
      if (given.is_number()) {
        value = given.get<double>();
      } else if (given.is_string()) {
        value = first_number_in_text(given.get_ref<const std::string&>()).value_or(0.0);
      }
      if (value != 0) content = true;
      row[name] = float_value(value);
      continue;
    }
    std::string text;
    if (given.is_boolean()) {
      text = given.get<bool>() ? "true" : "false";
    } else if (given.is_number()) {
      text = json::to_text(given).value_or("");
    } else if (given.is_string()) {
      text = std::string(unicode::trim(given.get_ref<const std::string&>()));
    }
    if (!text.empty() && !date_like_column(name)) content = true;
    row[name] = std::move(text);
  }
  if (!content) return std::nullopt;
  for (const RowFormula& f : columns.worked_out) {
    const json::Value* left = row.contains(f.left_column) ? &row[f.left_column] : nullptr;
    const json::Value* right = row.contains(f.right_column) ? &row[f.right_column] : nullptr;
    json::Value result = "";
    if (left != nullptr && right != nullptr && left->is_number() && right->is_number()) {
      const double l = left->get<double>();
      const double r = right->get<double>();
      std::optional<double> value;
      if (f.op == "add") value = l + r;
      if (f.op == "subtract") value = l - r;
      if (f.op == "multiply") value = l * r;
      if (f.op == "divide" && r != 0) value = l / r;
      if (value) result = float_value(std::round(*value * 100) / 100);
    }
    row[f.key] = std::move(result);
  }
  return row;
}

// The expense layout; none when it holds neither supplier, amount nor note.
std::optional<json::Value> expense_row(const json::Value& record) {
  const double amount = expense_amount(record);
  std::string date = trimmed_text(record, "date");
  if (date.empty()) date = builtin::today_date();
  json::Value row = json::Value::object();
  row["id"] = row_id("exp-");
  row["vendor"] = trimmed_text(record, "vendor");
  const std::string category = trimmed_text(record, "category");
  row["category"] = category.empty() ? std::string("General") : category;
  row["amount"] = float_value(amount);
  row["date"] = date;
  row["notes"] = trimmed_text(record, "notes");
  if (row["vendor"].get_ref<const std::string&>().empty() && amount == 0 &&
      row["notes"].get_ref<const std::string&>().empty())
    return std::nullopt;
  return row;
}

json::Value with_row(json::Value data, const std::string& list, const json::Value& row) {
  if (!data.is_object()) return json::Value{{list, json::Value::array({row})}};
  const auto it = data.find(list);
  if (it != data.end() && it->is_array()) {
    it->insert(it->begin(), row);
  } else {
    data[list] = json::Value::array({row});
  }
  return data;
}

// `origin` is given for a step of a task: when an earlier step read a file,
// a row that a task added from that file to that list before and that is
// still there is answered, with "already_added", instead of added again.
ConnectorTask run_app_mutate_state(std::shared_ptr<factory::EphemeralFactory> factory, json::Value settings,
                                   std::optional<TaskStepOrigin> origin) {
  using Out = core::Result<json::Value>;
  const auto fail = [](std::string message) { return Out(std::unexpected(connector_error(kMutateId, message))); };
  const std::string app_id = builtin::text_setting(settings, "app_id").value_or("");
  const std::optional<std::string> list_setting = builtin::text_setting(settings, "list");
  const json::Value* record_setting = builtin::setting(settings, "record");
  const json::Value record =
      record_setting != nullptr && record_setting->is_object() ? *record_setting : json::Value::object();

  // The table: the one the step names, else the tool's first table part,
  // whose list the row goes into (a tool that is no costs tool keeps its
  // rows in a list of its own, beside the empty ones a new tool starts with).
  std::optional<std::string> chosen_list;
  std::optional<RowColumns> columns;
  std::string table_currency;
  std::vector<ToolTable> tables = tool_row_tables(factory.get(), app_id);
  const auto named = std::find_if(tables.begin(), tables.end(),
                                  [&](const ToolTable& t) { return list_setting && t.list == *list_setting; });
  if (named != tables.end()) {
    chosen_list = named->list;
    columns = std::move(named->columns);
    table_currency = named->currency;
  } else {
    columns = tool_row_columns(factory.get(), app_id);
    if (!tables.empty()) {
      chosen_list = tables.front().list;
      table_currency = tables.front().currency;
    }
  }

  std::optional<json::Value> row = columns ? own_columns_row(*columns, record) : expense_row(record);
  if (!row) {
    co_return fail(columns ? "There was nothing to add: every column of the row was empty."
                           : "There was nothing to add: no supplier, amount or note was found.");
  }
  // A table with a column for the currency has it filled like any other.
  if (!columns || !listed(columns->columns, "currency")) {
    if (auto code = foreign_currency(record, origin, table_currency)) (*row)["currency"] = std::move(*code);
  }
  if (!factory) {
    json::Value out = json::Value::object();
    out["app_id"] = app_id;
    out["mutated"] = false;
    out["appended_record"] = std::move(*row);
    co_return out;
  }

  std::string used_list;
  const json::Value new_row = *row;
  std::optional<json::Value> already;
  // The file that added the same paper before, when that was another one.
  std::string same_as;
  const bool from_file = origin && origin->source_file;
  auto change = [&](core::Result<json::Value> current, factory::IntakeRecord& added) -> core::Result<json::Value> {
    // A tool whose data cannot be read gets no row: its data stays as it is,
    // and the step says why in the store's words.
    if (!current && current.error().kind() != core::CoreError::Kind::NotFound)
      return std::unexpected(connector_error(kMutateId, factory::failure_text(current.error())));
    if (!current) return std::unexpected(connector_error(kMutateId, "That tool no longer exists (" + app_id + ")."));
    used_list = chosen_list ? *chosen_list : default_row_list(*current);
    // What the tool keeps under that name and is no list of rows (a figure,
    // an object) is never put out of it for the row.
    if (const auto held = current->is_object() ? current->find(used_list) : current->end();
        held != current->end() && !held->is_array() && !held->is_null()) {
      return std::unexpected(connector_error(kMutateId, "The tool keeps something other than a list of rows under \"" +
                                                            used_list + "\", so the row was not added there."));
    }
    if (from_file) {
      // Looked up and noted under the tool's write lock, so two runs at the
      // same time do not both add the row.
      const factory::IntakeSource source{file_rows_key(*origin->source_file, used_list),
                                         file_name_of(*origin->source_file)};
      const std::optional<std::string> paper = paper_rows_key(origin->source_reading, used_list);
      const auto list = current->is_object() ? current->find(used_list) : current->end();
      if (list != current->end()) {
        already = row_still_there(added.find(source.key), *list);
        if (!already) already = row_still_there(added.find(goal_rows_key(*origin, used_list)), *list);
        if (!already && paper) {
          const factory::IntakeEntry* entry = added.find(*paper);
          already = row_still_there(entry, *list);
          if (already && entry->name != source.name) same_as = entry->name;
        }
      }
      if (already) return std::unexpected(core::CoreError::validation("already added"));
      added.add(source, {new_row}, false);
      if (paper) added.add({*paper, source.name}, {new_row}, false);
    }
    return with_row(std::move(*current), used_list, new_row);
  };
  // The read and the save hold the tool's write lock, so a save of the
  // tool's page between them is not lost.
  auto saving = factory->change_data(app_id, change, std::string(kSource));
  core::Result<json::Value> saved = co_await std::move(saving);
  if (!saved && !already) co_return Out(std::unexpected(std::move(saved.error())));

  json::Value out = json::Value::object();
  out["app_id"] = app_id;
  out["appended_record"] = already ? *already : new_row;
  if (columns) out["list"] = used_list;
  out["mutated"] = !already;
  out["tool"] = tool_title(*factory, app_id);
  if (already) {
    const std::string name = file_name_of(*origin->source_file);
    out["already_added"] = true;
    out["remark"] = same_as.empty()
                        ? "Already added from " + name + ", so it was not added again."
                        : name + " is the same as " + same_as + ", which was added before, so it was not added again.";
  }
  co_return out;
}

}  // namespace

namespace builtin {

namespace {

class MutateConnector final : public ConnectorService {
 public:
  explicit MutateConnector(std::shared_ptr<factory::EphemeralFactory> factory) : factory_(std::move(factory)) {}
  core::ConnectorDescriptor descriptor() const override { return descriptor_of(mutate_info()); }
  json::Value input_schema() const override { return app_mutate_state_schema(factory_.get()); }
  json::Value schema_for_goal(std::string_view goal) const override {
    return app_mutate_state_goal_schema(factory_.get(), goal);
  }
  std::optional<std::string> planner_note() const override { return app_mutate_state_note(factory_.get()); }
  ConnectorTask execute(json::Value settings) const override {
    return run_app_mutate_state(factory_, std::move(settings), std::nullopt);
  }
  ConnectorTask execute_for_task(json::Value settings, TaskStepOrigin origin) const override {
    return run_app_mutate_state(factory_, std::move(settings), std::move(origin));
  }

 private:
  std::shared_ptr<factory::EphemeralFactory> factory_;
};

}  // namespace

SharedConnector make_app_mutate_state(std::shared_ptr<factory::EphemeralFactory> factory) {
  return std::make_shared<MutateConnector>(std::move(factory));
}

}  // namespace builtin

}  // namespace quorvel::connectors
