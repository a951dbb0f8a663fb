// What "Your tools" tells the planning side: a note naming every tool, the
// general settings schema, and the schema for one step narrowed to the tool
// (and table) its words name.

#include <algorithm>

#include "builtin_connector.hpp"
#include "quorvel/connectors/tool_rows.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::connectors {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// One field of the record used when a tool's own columns are not known. The views point at string
// literals, so they stay valid for the life of the program.
struct ExpenseField {
  std::string_view name;
  std::string_view type;
  std::string_view description;
};

// The order here is the order in which describe_table lists the fields and row_record_schema marks
// them required. As every field is required, a description has to say what to write when the goal
// gives no value, such as 0 for the amount.
constexpr ExpenseField kExpenseFields[] = {
    {"vendor", "string",
     "The supplier or person, copied from the goal or an earlier result (for an email, the sender's name)."},
    {"amount", "number",
     "The total as a plain number, copied from the goal or an earlier result. Use 0 if there is no amount."},
    {"category", "string", "One or two words, for example Plumbing. Copy it from an earlier result if one is given."},
    {"date", "string", "YYYY-MM-DD, copied from an earlier result, or today's date."},
    {"notes", "string", "One short sentence saying what this is (for an email, its subject)."},
};

// Turns a column name into words for a description, so "due_date" reads "due date". Schemas still
// use the raw name as the property key.
std::string label_of(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

std::string joined_labels(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += label_of(name);
  }
  return out;
}

// A null factory and a failed listing both come back as an empty list, so callers treat them the
// same as a user with no tools.
std::vector<ToolName> tool_list(const factory::EphemeralFactory* factory) {
  std::vector<ToolName> out;
  if (factory == nullptr) return out;
  auto apps = factory->list_apps();
  if (!apps) return out;
  for (const core::MiniAppMetadata& app : *apps) out.push_back({app.app_id, app.title});
  return out;
}

// Maximal runs of letters and digits longer than two bytes.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  const auto flush = [&] {
    // The length is in bytes, so "to" is dropped while a two-letter word with an accented letter
    // takes three bytes and stays.
    if (word.size() > 2) out.push_back(word);
    word.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(text, pos);
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) {
      // Copies the original bytes of the character just decoded, since decode_at has moved pos
      // past it. Case is therefore kept, and callers lower it themselves.
      word.append(text.substr(at, pos - at));
    } else {
      flush();
    }
  }
  flush();
  return out;
}

// Returns the index of the highest score only when it is above zero and held by one entry. Scores
// 1, 1, 2 give index 2, because a new best clears the earlier tie; 1, 2, 2 give none, as do all
// zeros and an empty list.
std::optional<std::size_t> unique_best(const std::vector<std::size_t>& scores) {
  std::size_t best = 0;
  std::optional<std::size_t> at;
  bool tie = false;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > best) {
      best = scores[i];
      at = i;
      tie = false;
    } else if (scores[i] == best && best > 0) {
      tie = true;
    }
  }
  if (best == 0 || tie) return std::nullopt;
  return at;
}

json::Value app_id_property(std::vector<std::string> ids, std::string_view description) {
  json::Value p = {{"type", "string"}, {"description", std::string(description)}};
  // With no ids the enum is left out, because an empty one would allow no value at all.
  if (!ids.empty()) p["enum"] = std::move(ids);
  return p;
}

json::Value row_schema(json::Value app_id, json::Value record) {
  return builtin::object_schema({{"app_id", std::move(app_id)}, {"record", std::move(record)}}, {"app_id", "record"});
}

}  // namespace

// Lowers the word and cuts one plural ending, testing the longest first: "parties" becomes "part",
// "boxes" becomes "box" and "bills" becomes "bill". The result is a stem for comparing, not always
// a real word. The minimum lengths, counted in bytes, leave short words alone, so "bus" is
// unchanged.
std::string strip_plural_ending(std::string_view word) {
  std::string lower = unicode::to_lower(word);
  const std::size_t n = lower.size();
  if (n >= 6 && lower.ends_with("ies")) {
    lower.resize(n - 3);
  } else if (n >= 5 && lower.ends_with("es")) {
    lower.resize(n - 2);
  } else if (n >= 4 && lower.ends_with("s")) {
    lower.resize(n - 1);
  }
  return lower;
}

// Scores each tool by how many of its title's words also occur in the text, both sides stripped of
// plurals and compared whole. For titles "Bill tracker" and "Recipe box", the text "add the bills"
// scores 1 and 0 and picks index 0. A tie or no match picks none.
std::optional<std::size_t> pick_tool_for_goal(const std::vector<ToolName>& tools, std::string_view text) {
  std::vector<std::string> goal_words;
  for (const std::string& w : words_of(unicode::to_lower(text))) goal_words.push_back(strip_plural_ending(w));
  std::vector<std::size_t> scores;
  for (const ToolName& tool : tools) {
    std::vector<std::string> title_words;
    for (const std::string& w : words_of(tool.title)) {
      std::string stripped = strip_plural_ending(w);
      // Neighbouring title words with the same stem count once, so a title like "Bill Bills" gains
      // no extra point over one that says it once.
      if (!title_words.empty() && title_words.back() == stripped) continue;
      title_words.push_back(std::move(stripped));
    }
    std::size_t score = 0;
    for (const std::string& w : title_words)
      if (std::find(goal_words.begin(), goal_words.end(), w) != goal_words.end()) ++score;
    scores.push_back(score);
  }
  return unique_best(scores);
}

std::optional<std::size_t> pick_table_for_goal(const std::vector<ToolTable>& tables, std::string_view text) {
  // The first line is tried alone, and the whole text is used only if that line settles on no
  // table. The recursion goes one level deep, because the part passed on holds no line break.
  if (const std::size_t line_break = text.find('\n'); line_break != std::string_view::npos) {
    if (auto chosen = pick_table_for_goal(tables, text.substr(0, line_break))) return chosen;
  }
  const std::vector<std::string> goal_words = words_of(unicode::to_lower(text));
  std::vector<std::size_t> scores;
  for (const ToolTable& table : tables) {
    std::size_t score = 0;
    for (const std::string& w : words_of(table.page)) {
      const std::string stripped = strip_plural_ending(w);
      // A goal word matches when it begins with the page word's stem, so the page "Invoices", cut
      // to "invoic", is found by both "invoice" and "invoicing". This is why the goal words are
      // not stripped here, unlike in pick_tool_for_goal.
      if (std::any_of(goal_words.begin(), goal_words.end(),
                      [&](const std::string& g) { return g.starts_with(stripped); }))
        ++score;
    }
    scores.push_back(score);
  }
  return unique_best(scores);
}

// Gives text such as "the Bills page: vendor, due date", or just the columns when the page has no
// name. A table without known columns is described by the expense fields, matching what
// row_record_schema asks for in that case.
std::string describe_table(const ToolTable& table) {
  std::string columns;
  if (table.columns) {
    columns = joined_labels(table.columns->columns);
  } else {
    for (const ExpenseField& f : kExpenseFields) {
      if (!columns.empty()) columns += ", ";
      columns += f.name;
    }
  }
  if (table.page.empty()) return columns;
  return "the " + table.page + " page: " + columns;
}

// Builds the record's schema from the tool's columns, or from the expense fields when there are
// none. The required names are views into the record or the constant table, so both must outlive
// the call to object_schema.
json::Value row_record_schema(const std::optional<RowColumns>& record) {
  json::Value properties = json::Value::object();
  std::vector<std::string_view> required;
  if (!record) {
    for (const ExpenseField& f : kExpenseFields) {
      properties[std::string(f.name)] = builtin::property(f.type, f.description);
      required.push_back(f.name);
    }
    return builtin::object_schema(std::move(properties), std::move(required));
  }
  const auto named = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const std::string& name : record->columns) {
    const std::string label = label_of(name);
    json::Value p;
    // The order of the tests decides the type: a column listed as a tick or a number keeps that
    // type even if its name looks like a date. Names that match nothing become plain text.
    if (named(record->tick_columns, name)) {
      p = builtin::property("boolean",
                            "Whether it is " + label + ": true only when the goal or an earlier result says so.");
    } else if (named(record->number_columns, name)) {
      p = builtin::property("number", "The " + label +
                                          " as a plain number, copied from the goal or an earlier result. Use 0 if it "
                                          "is not given.");
    } else if (date_like_column(name)) {
      p = builtin::property("string",
                            "The " + label +
                                " as YYYY-MM-DD, copied from the goal or an earlier result. Leave empty if it "
                                "is not given.");
    } else {
      p = builtin::property(
          "string", "The " + label + ", copied from the goal or an earlier result. Leave empty if it is not given.");
    }
    properties[name] = std::move(p);
    required.push_back(name);
  }
  return builtin::object_schema(std::move(properties), std::move(required));
}

// Pins a row to one table: app_id and list each get an enum with a single value, leaving only the
// record to fill in.
json::Value table_row_schema(std::string_view app_id, const ToolTable& table) {
  const std::string described = describe_table(table);
  json::Value list = {{"type", "string"},
                      {"enum", json::Value::array({table.list})},
                      {"description", "The table the row goes in (" + described + ")."}};
  json::Value schema = builtin::object_schema(
      {{"app_id", app_id_property({std::string(app_id)}, "The id of the tool to add the row to.")},
       {"list", std::move(list)},
       {"record", row_record_schema(table.columns)}},
      {"app_id", "list", "record"});
  // The description names the page and columns, which tells the alternatives apart when several of
  // these schemas sit under one anyOf.
  schema["description"] = "a row for " + described;
  return schema;
}

// Describes one tool for the note. The bracket opened in head is closed by each return: after the
// tables when there are two or more, after the columns when they are known, or straight after the
// app_id.
std::string tool_note_entry(const factory::EphemeralFactory* factory, const ToolName& tool) {
  const std::string head = "\"" + tool.title + "\" (app_id " + tool.app_id;
  const std::vector<ToolTable> tables = tool_row_tables(factory, tool.app_id);
  if (tables.size() >= 2) {
    std::string described;
    for (const ToolTable& table : tables) {
      if (!described.empty()) described += "; and one on ";
      described += describe_table(table);
    }
    return head + "; it has a table on " + described + ")";
  }
  const std::optional<RowColumns> record = tool_row_columns(factory, tool.app_id);
  if (!record) return head + ")";
  return head + "; its rows hold " + joined_labels(record->columns) + ")";
}

std::string app_mutate_state_note(const factory::EphemeralFactory* factory) {
  const std::vector<ToolName> tools = tool_list(factory);
  if (tools.empty()) return "The user has no tools yet, so this cannot be used.";
  std::string entries;
  for (const ToolName& tool : tools) {
    if (!entries.empty()) entries += "; ";
    entries += tool_note_entry(factory, tool);
  }
  return "The user's tools are: " + entries + ". It cannot post, send or publish anything.";
}

namespace {

// The schema used when no single tool can be settled on: any listed app_id with the expense
// record. With no tools the app_id is a free string.
json::Value general_schema(const std::vector<ToolName>& tools) {
  std::vector<std::string> ids;
  for (const ToolName& t : tools) ids.push_back(t.app_id);
  const std::string_view description = tools.empty() ? "The id of the tool to add the row to."
                                                     : "The id of the tool to add the row to: the one the goal means.";
  return row_schema(app_id_property(std::move(ids), description), row_record_schema(std::nullopt));
}

}  // namespace

json::Value app_mutate_state_schema(const factory::EphemeralFactory* factory) {
  return general_schema(tool_list(factory));
}

// Narrows the schema as far as the goal's words allow: first to a tool, then to one of its tables.
// Each step that finds no clear answer falls back to a wider schema instead of guessing.
json::Value app_mutate_state_goal_schema(const factory::EphemeralFactory* factory, std::string_view goal) {
  const std::vector<ToolName> tools = tool_list(factory);
  std::optional<std::size_t> chosen;
  // A lone tool is taken without looking at the goal's words. With no tools the picks below find
  // nothing and the general schema is returned.
  if (tools.size() == 1) {
    chosen = 0;
  } else {
    if (const std::size_t line_break = goal.find('\n'); line_break != std::string_view::npos)
      chosen = pick_tool_for_goal(tools, goal.substr(0, line_break));
    if (!chosen) chosen = pick_tool_for_goal(tools, goal);
  }
  if (!chosen) return general_schema(tools);
  const ToolName& tool = tools[*chosen];
  const std::vector<ToolTable> tables = tool_row_tables(factory, tool.app_id);
  if (tables.size() < 2) {
    const std::optional<RowColumns> record = tool_row_columns(factory, tool.app_id);
    // Without known columns the answer is the general schema, which lists all the tools again and
    // not just the chosen one.
    if (!record) return general_schema(tools);
    return row_schema(app_id_property({tool.app_id}, "The id of the tool to add the row to."),
                      row_record_schema(record));
  }
  if (auto table = pick_table_for_goal(tables, goal)) return table_row_schema(tool.app_id, tables[*table]);
  // The tool is known but its table is not, so each table becomes one alternative, tying its list
  // name to its own columns.
  json::Value any = json::Value::array();
  for (const ToolTable& table : tables) any.push_back(table_row_schema(tool.app_id, table));
  return json::Value{{"anyOf", std::move(any)}};
}

}  // namespace quorvel::connectors
