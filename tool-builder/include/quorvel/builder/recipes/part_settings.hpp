#pragma once
// A part's settings by dotted path, the figure pseudo-settings "@shows" and
// "@of" read from its formula, the display text of a setting's value and the
// line that tells the model what each setting takes.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::library {
struct PartOption;
}

namespace quorvel::builder {

// Stores the value at the path, the target first made an object when it is
// none. A path without "." is one key. Otherwise the first key must name an
// object ("settings" is made when missing or not an object), and the keys
// after it are walked as json_value_at_path reads them: a missing key on the
// way becomes an object, one holding something else stops the write (false,
// nothing stored), so what is written at a path is read back at that path.
bool set_value_at_path(core::json::Value& target, std::string_view path, core::json::Value value);
// Every key without an entry gets an empty array (the data object made an
// object first, unless the list of keys is empty); entries already there
// stay as they are.
void ensure_empty_arrays(core::json::Value& data, std::span<const std::string> keys);
// "@shows": the aggregate word of the part's metric formula ("total",
// "average", "count", "highest", "lowest"); "@of": its column; any other
// path: json_value_at_path over the props.
std::optional<core::json::Value> figure_setting_value(const core::WidgetNode& part, std::string_view path);
// The writing twin of figure_setting_value: any other path through
// set_value_at_path into the props; "@shows" (one of the five words, exact)
// sets the aggregate and "@of" (a text, not on a COUNT) the column of the
// part's metric formula, written back as "{}({}.{})" or "COUNT({})". False,
// and nothing changed, when the part has no metric formula or the value does
// not fit (a function other than COUNT needs a column).
bool set_figure_setting(core::WidgetNode& part, std::string_view path, core::json::Value value);
// true "yes", false "no", a whole number below 1e15 as digits, other numbers
// in JSON form, a text as it is, an array's texts joined with ", ", null
// "null", an object as compact JSON.
std::string value_display_text(const core::json::Value& value);
// set_figure_setting for a path that a model or a request named: only a path
// that one of the part's library options declares as its "prop" is written,
// so a model's answer can never reach "actions", "link" or any other key.
bool set_declared_setting(core::WidgetNode& part, std::string_view path, core::json::Value value,
                          std::span<const library::PartOption> declared);

// "<prop without @> (<says> <what it takes>. Now: <current value or not set>)".
std::vector<std::string> describe_option_value(std::span<const library::PartOption> options,
                                               const core::WidgetNode& part);

}  // namespace quorvel::builder
