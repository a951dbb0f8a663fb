/*
 * Works out which list each button action touches, turns actions into add-one steps, and searches
 * a tool's parts for one that fits a text better than the part a change names. The list lookup
 * reads a direct "list" member for some kinds of action and falls back on a "picked:" reference
 * for others.
 */
#include "quorvel/builder/words/action_lists.hpp"

#include <array>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

// The result lines up with `actions` by index: an action of another kind, or one without a usable
// list, still gets an empty entry.
std::vector<std::optional<std::string>> list_of_each_action(std::span<const json::Value> actions) {
  static constexpr std::array<std::string_view, 5> kListKinds{"set", "copy", "ask_model", "open_link", "use_service"};
  std::vector<std::optional<std::string>> out;
  out.reserve(actions.size());
  for (const json::Value& action : actions) {
    const json::Value& kind = json_member(action, "do");
    std::optional<std::string> list;
    if (kind.is_string()) {
      const std::string& k = kind.get_ref<const std::string&>();
      if (kit::equals_any(k, kListKinds)) {
        if (json_member(action, "list").is_string()) list = std::string(kit::text_of(action, "list"));
      } else if (k == "tally" || k == "add_row") {
        // A tally keeps its reference under "where", an added row under "set".
        const json::Value& source = json_member(action, k == "tally" ? "where" : "set");
        if (source.is_object()) list = list_in_picked_reference(source);
      }
    }
    out.push_back(std::move(list));
  }
  return out;
}

// The first string member that starts with "picked:" decides. "picked:animals.name" gives
// "animals"; with no dot, the whole rest is the list name.
std::optional<std::string> list_in_picked_reference(const json::Value& object) {
  if (!object.is_object()) return std::nullopt;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) continue;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() < 7 || !text.starts_with("picked:")) continue;
    const std::string_view rest = std::string_view(text).substr(7);
    return std::string(rest.substr(0, rest.find('.')));
  }
  return std::nullopt;
}

// Other members of an action are kept; one that is not an object starts from an empty object.
std::vector<json::Value> actions_as_add_one(std::span<const json::Value> actions) {
  std::vector<json::Value> out;
  out.reserve(actions.size());
  for (const json::Value& action : actions) {
    json::Value copy = action.is_object() ? action : json::Value::object();
    copy["do"] = "set";
    copy["to"] = "+1";
    out.push_back(std::move(copy));
  }
  return out;
}

// `pos` is a cursor owned by the caller. It moves on before a part is tested, so the next call
// resumes after the part just returned. A part has to score strictly more than `count`; the pair
// holds its score, then its index.
std::optional<std::pair<std::size_t, std::size_t>> next_part_outscoring_named_part(
    std::span<const core::WidgetNode> parts, const json::Value& change, std::string_view text, std::size_t count,
    std::size_t& pos) {
  const std::string_view named = core::unicode::trim(kit::text_of(change, "part"));
  while (pos < parts.size()) {
    const std::size_t p = pos++;
    const core::WidgetNode& part = parts[p];
    if (part.id == named || part.widget_type == "data.grid" || is_locked(part)) continue;
    const std::size_t n = count_option_words_mentioned(part, text);
    if (n > count) return std::pair{n, p};
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
