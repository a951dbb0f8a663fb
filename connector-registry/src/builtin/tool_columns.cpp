// A tool's tables and the columns of a new row, read from its blueprint.

#include <algorithm>

#include "builtin_connector.hpp"
#include "quorvel/connectors/tool_rows.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::connectors {

namespace json = core::json;

namespace {

// Works out from a tool's blueprint which lists a new row can go into and which columns it fills.
// tool_row_tables describes the tool's grids list by list, while tool_row_columns answers for the
// first grid alone; both leave the choice of columns to grid_row_columns. That takes the declared
// columns or, where there are none, those shown_columns finds in the rows, which ToolLists loads
// when first needed. The functions at the end judge column names and read figures from text for
// the code that fills the row.
constexpr std::string_view kExpenseNames[] = {"date", "notes", "vendor", "amount", "category"};
// Counted after the id, photo and worked-out columns are left out, so those do not use up places.
constexpr std::size_t kMostColumns = 10;

// The pointer leads into the widget's own props, so it must not outlive the widget. Null means the
// key is absent; a key that holds a JSON null still gives a pointer.
const json::Value* prop(const core::WidgetNode& widget, const char* key) {
  if (!widget.props.is_object()) return nullptr;
  const auto it = widget.props.find(key);
  return it == widget.props.end() ? nullptr : &*it;
}

// Entries that are not text are skipped. A missing key and an empty array give the same empty
// list.
std::vector<std::string> text_entries(const core::WidgetNode& widget, const char* key) {
  std::vector<std::string> out;
  const json::Value* v = prop(widget, key);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& item : *v)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A blueprint that fails to load is answered like a missing factory, with none; the error itself
// is not passed on.
std::optional<core::AppBlueprint> blueprint_of(const factory::EphemeralFactory* factory, std::string_view app_id) {
  if (factory == nullptr) return std::nullopt;
  auto blueprint = factory->load_blueprint(app_id);
  if (!blueprint) return std::nullopt;
  return std::move(*blueprint);
}

}  // namespace

std::optional<RowFormula> read_row_formula(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto of = entry.find("of");
  const auto key = entry.find("key");
  if (of == entry.end() || !of->is_array() || key == entry.end() || !key->is_string()) return std::nullopt;
  RowFormula f;
  f.key = key->get<std::string>();
  const json::Value& list = *of;
  // Three or more operands, or a plain number among the first two, as in ["price", 1.1], make the
  // formula "later". own_columns_row works out only add, subtract, multiply and divide, so such a
  // column is left as empty text in the new row.
  const bool later =
      list.size() >= 3 || (list.size() >= 1 && list[0].is_number()) || (list.size() >= 2 && list[1].is_number());
  if (later) {
    f.op = "later";
  } else if (const auto op = entry.find("op"); op != entry.end() && op->is_string()) {
    f.op = op->get<std::string>();
  } else {
    f.op = "add";
  }
  if (!list.empty() && list[0].is_string()) f.left_column = list[0].get<std::string>();
  if (list.size() >= 2 && list[1].is_string()) f.right_column = list[1].get<std::string>();
  return f;
}

// The columns a table part that declares none shows: the fields of the
// first rows of its list, in the order they first come, as the table draws
// them; numbers and ticks where every value given is one. A row's
// "currency" says what money its figures are in, and is no column.
std::vector<std::string> shown_columns(const json::Value& rows, std::vector<std::string>& numbers,
                                       std::vector<std::string>& ticks) {
  // Both passes stop after the same eight entries, so a column's kind is judged on the rows that
  // gave its name. Entries that are not objects count towards the eight too.
  constexpr std::size_t kRowsLookedAt = 8;
  std::vector<std::string> names;
  if (!rows.is_array()) return names;
  std::size_t looked = 0;
  for (const json::Value& row : rows) {
    if (looked++ == kRowsLookedAt) break;
    if (!row.is_object()) continue;
    for (const auto& [name, value] : row.items()) {
      (void)value;
      const bool hidden = name == "id" || name == "lat" || name == "lng" || name == "tz" || name == "currency" ||
                          name.starts_with("__");
      if (!hidden && !contains(names, name)) names.push_back(name);
    }
  }
  for (const std::string& name : names) {
    bool any = false;
    bool all_numbers = true;
    bool all_ticks = true;
    looked = 0;
    for (const json::Value& row : rows) {
      if (looked++ == kRowsLookedAt) break;
      if (!row.is_object() || !row.contains(name)) continue;
      const json::Value& value = row.at(name);
      // A blank says nothing about the kind: 12, "" and 7 still make a number column, while 12 and
      // "n/a" do not.
      if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) continue;
      any = true;
      all_numbers = all_numbers && value.is_number();
      all_ticks = all_ticks && value.is_boolean();
    }
    // Without `any`, a column that is blank in all the rows looked at would be listed as both
    // numbers and ticks, since neither flag was ever cleared.
    if (any && all_numbers) numbers.push_back(name);
    if (any && all_ticks) ticks.push_back(name);
  }
  return names;
}

// None means that the grid has no columns of its own to fill, and run_app_mutate_state then builds
// the row in the expense layout. `rows` may be null; it is used only when the widget declares no
// columns.
std::optional<RowColumns> grid_row_columns(const core::WidgetNode& widget, const json::Value* rows) {
  RowColumns out;
  std::vector<std::string> declared = text_entries(widget, "columns");
  std::vector<std::string> shown_numbers;
  std::vector<std::string> shown_ticks;
  if (declared.empty() && rows != nullptr) declared = shown_columns(*rows, shown_numbers, shown_ticks);
  // Read before the columns are chosen, because the loop below leaves out each column whose name
  // is a formula's key: its value is worked out, not asked for.
  if (const json::Value* worked = prop(widget, "worked_out"); worked != nullptr && worked->is_array()) {
    for (const auto& entry : *worked)
      if (auto f = read_row_formula(entry)) out.worked_out.push_back(std::move(*f));
  }
  const std::vector<std::string> photos = text_entries(widget, "photo_columns");
  for (const std::string& name : declared) {
    if (name == "id" || contains(photos, name)) continue;
    const bool formula_key =
        std::any_of(out.worked_out.begin(), out.worked_out.end(), [&](const RowFormula& f) { return f.key == name; });
    if (formula_key) continue;
    out.columns.push_back(name);
    if (out.columns.size() == kMostColumns) break;
  }
  if (out.columns.size() < 2) return std::nullopt;
  // "date", "vendor" and "amount" alone are the expense layout and give none; with "project"
  // beside them the grid keeps its own columns.
  const bool only_expense_names = std::all_of(out.columns.begin(), out.columns.end(), [](const std::string& name) {
    return std::find(std::begin(kExpenseNames), std::end(kExpenseNames), name) != std::end(kExpenseNames);
  });
  if (only_expense_names) return std::nullopt;
  // Declared kinds come first, and those seen in the rows are added without repeats. These lists
  // may name a column that was left out above; own_columns_row goes through `columns` and only
  // looks names up here.
  out.number_columns = text_entries(widget, "number_columns");
  out.tick_columns = text_entries(widget, "tick_columns");
  for (std::string& name : shown_numbers)
    if (!contains(out.number_columns, name)) out.number_columns.push_back(std::move(name));
  for (std::string& name : shown_ticks)
    if (!contains(out.tick_columns, name)) out.tick_columns.push_back(std::move(name));
  return out;
}

namespace {

// The list a table part shows, read only for a part that declares no
// columns (its columns are then its rows' fields).
class ToolLists {
 public:
  ToolLists(const factory::EphemeralFactory* factory, std::string_view app_id) : factory_(factory), app_id_(app_id) {}

  // The pointer leads into data_, so it holds only as long as this object does.
  const json::Value* rows_for(const core::WidgetNode& widget) {
    if (prop(widget, "columns") != nullptr && !text_entries(widget, "columns").empty()) return nullptr;
    // Marked as read before the load, so a load that fails is not tried again for the next widget.
    if (!read_ && factory_ != nullptr) {
      read_ = true;
      if (auto data = factory_->load_data(app_id_)) data_ = std::move(*data);
    }
    if (!data_.is_object() || widget.binding_key.empty()) return nullptr;
    const auto it = data_.find(widget.binding_key);
    return it == data_.end() ? nullptr : &*it;
  }

 private:
  const factory::EphemeralFactory* factory_;
  std::string app_id_;
  bool read_ = false;
  json::Value data_;
};

}  // namespace

// The first grid decides, even when its answer is none; later grids are not tried.
std::optional<RowColumns> tool_row_columns(const factory::EphemeralFactory* factory, std::string_view app_id) {
  const auto blueprint = blueprint_of(factory, app_id);
  if (!blueprint) return std::nullopt;
  ToolLists lists(factory, app_id);
  for (const core::WidgetNode& widget : blueprint->widgets) {
    if (widget.widget_type == "data.grid") return grid_row_columns(widget, lists.rows_for(widget));
  }
  return std::nullopt;
}

// Tables keep the blueprint's order, which matters: run_app_mutate_state takes the first one when
// the step names no known list.
std::vector<ToolTable> tool_row_tables(const factory::EphemeralFactory* factory, std::string_view app_id) {
  std::vector<ToolTable> out;
  const auto blueprint = blueprint_of(factory, app_id);
  if (!blueprint) return out;
  ToolLists lists(factory, app_id);
  for (const core::WidgetNode& widget : blueprint->widgets) {
    if (widget.widget_type != "data.grid" || widget.binding_key.empty()) continue;
    // The first grid bound to a list stands for it, so a list's name finds exactly one table.
    if (std::any_of(out.begin(), out.end(), [&](const ToolTable& t) { return t.list == widget.binding_key; })) continue;
    const json::Value* page_prop = prop(widget, "page");
    const std::string page_id = page_prop != nullptr && page_prop->is_string() ? page_prop->get<std::string>() : "";
    const core::ToolPage* page = nullptr;
    for (const core::ToolPage& p : blueprint->pages) {
      if (p.id == page_id) {
        page = &p;
        break;
      }
    }
    // A grid that names no page, or one that does not exist, is counted as on the first page.
    if (page == nullptr && !blueprint->pages.empty()) page = &blueprint->pages.front();
    ToolTable table;
    table.list = widget.binding_key;
    table.page = page ? std::string(core::unicode::trim(page->title)) : std::string();
    // May be none; the table is listed all the same, and its rows then take the expense layout.
    table.columns = grid_row_columns(widget, lists.rows_for(widget));
    // Put in capitals, " usd " becoming "USD", because foreign_currency compares it with a code in
    // capitals. Left empty, it is taken there as AUD.
    if (const json::Value* currency = prop(widget, "currency"); currency != nullptr && currency->is_string())
      table.currency = core::unicode::to_upper(core::unicode::trim(currency->get_ref<const std::string&>()));
    out.push_back(std::move(table));
  }
  return out;
}

// The order of the names here decides, not their order in the data, and an empty array counts:
// with both "items" and "expenses" present, "expenses" is chosen. It is also the answer when none
// is there, and with_row then starts that list.
std::string default_row_list(const json::Value& data) {
  if (data.is_object()) {
    for (const char* key : {"expenses", "activities", "records", "items"}) {
      const auto it = data.find(key);
      if (it != data.end() && it->is_array()) return key;
    }
  }
  return "expenses";
}

namespace {

// Words that hold "date" and name no date.
constexpr std::string_view kNoDateWords[] = {"candidate",   "update",      "validate", "mandate",
                                             "accommodate", "consolidate", "liquidate"};

// One word of a column's name, lower-case.
bool word_names_a_date(std::string_view word) {
  if (word.find("date") == std::string_view::npos) return false;
  // What was last updated is when.
  if (word == "updated") return true;
  // Each ending is cut off in turn, so "updates" and "validated" are known by "update" and
  // "validate". "dates" leaves "date", which is not in the list, and stays a date.
  for (std::string_view ending : {"", "s", "d"}) {
    if (!word.ends_with(ending)) continue;
    const std::string_view stem = word.substr(0, word.size() - ending.size());
    if (std::find(std::begin(kNoDateWords), std::end(kNoDateWords), stem) != std::end(kNoDateWords)) return false;
  }
  return true;
}

}  // namespace

// own_columns_row asks this so that a row holding nothing but a date does not count as having
// content.
bool date_like_column(std::string_view name) {
  if (name == "when" || name == "due" || name.ends_with("_on")) return true;
  // The words of the name: runs of ASCII letters and digits, also cut where
  // a capital follows a small letter ("dueDate").
  std::string word;
  bool date = false;
  const auto flush = [&] {
    date = date || word_names_a_date(word);
    word.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!upper && !lower) {
      flush();
      continue;
    }
    // "lastUpdate" is cut into "last" and "update" and so names no date; uncut, "lastupdate" would
    // pass for one.
    if (upper && i > 0 && name[i - 1] >= 'a' && name[i - 1] <= 'z') flush();
    word += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The last word has no separator after it, so it is judged here.
  flush();
  return date;
}

// The pattern only finds where the first figure starts. The figure is then widened, read by
// number_cell and, if that gives none, read again from the pattern's own match.
std::optional<double> first_number_in_text(std::string_view text) {
  static const core::Regex number(R"(-?[0-9][0-9,]*(?:\.[0-9]+)?)");
  const auto m = number.search(text);
  if (!m) return std::nullopt;
  // The figure as the one reader of written values reads it, with the
  // points and commas that stand in it: "12,50" is 12.50 and "1.250,50"
  // 1250.50, never 1250 and 1.25.
  std::size_t end = m->groups[0].begin;
  // In "1.250,50" the pattern stops after "1.250"; this goes on to the end of the figure. A minus
  // is taken only in first place, so "10-20" gives "10".
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ',' || text[end] == '.' ||
                               (end == m->groups[0].begin && text[end] == '-')))
    ++end;
  // Points and commas at the end belong to the sentence: "Paid 45." leaves "45".
  std::string_view figure = text.substr(m->groups[0].begin, end - m->groups[0].begin);
  while (!figure.empty() && (figure.back() == ',' || figure.back() == '.')) figure.remove_suffix(1);
  if (const auto value = core::written::number_cell(figure)) return value;
  std::string digits;
  for (const char c : m->groups[0].text)
    if (c != ',') digits += c;
  return builtin::decimal_number(digits);
}

}  // namespace quorvel::connectors
