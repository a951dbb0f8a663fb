/*
 * Ranks a part's options against request text, and undoes setting changes that the request's words
 * do not account for. keep_settings_named_in_request compares each changed part with its earlier
 * copy, option by option: walked reads both values and restore_setting_at_path writes the earlier
 * one back. Longer paths are split by path_keys for reading and writing alike. The settings that
 * go back are those whose ask phrases the request does not mention; a mentioned one keeps its new
 * value.
 */
#include "quorvel/builder/phrases/setting_words.hpp"

#include <algorithm>
#include <optional>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/library_collectors.hpp"
#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/option_pickers.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

namespace {

namespace json = core::json;

// The keys are views into path, so the text behind it must outlive them. "settings.axis.min" gives
// three keys, and an empty path gives one empty key rather than none.
std::vector<std::string_view> path_keys(std::string_view path) {
  std::vector<std::string_view> keys;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    keys.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return keys;
    start = dot + 1;
  }
}

// The value reached by walking every key of the path; a null there counts.
const json::Value* walked(const json::Value& props, std::string_view path) {
  const json::Value* at = &props;
  for (std::string_view key : path_keys(path)) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

}  // namespace

// Paths of one or two keys go to set_value_at_path. In a longer path each level between the first
// key and the last must already be an object, otherwise the value is not written and the result is
// false.
bool restore_setting_at_path(json::Value& props, std::string_view path, json::Value value) {
  const std::vector<std::string_view> keys = path_keys(path);
  if (keys.size() <= 2) return set_value_at_path(props, path, std::move(value));
  if (!props.is_object()) props = json::Value::object();
  json::Value* at = &props;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const std::string key(keys[i]);
    if (i == 0 && key == "settings" && (!at->contains(key) || !(*at)[key].is_object()))
      (*at)[key] = json::Value::object();
    const auto it = at->find(key);
    if (it == at->end() || !it->is_object()) return false;
    at = &*it;
  }
  (*at)[std::string(keys.back())] = std::move(value);
  return true;
}

std::vector<library::PartOption> rank_options_for_words(std::vector<library::PartOption> options,
                                                        const core::WidgetNode& part, std::string_view text,
                                                        bool only_named) {
  std::vector<ScoredOption> scored = scored_options(part, options, text);
  // take_top_options cuts the list, so the scores have to be in order first.
  sort_by_int(scored);
  return take_top_options(scored, 10, only_named);
}

bool all_long_words_in_text(std::string_view phrase, std::string_view text) {
  const std::string phrase_words = normalised_words(phrase);
  const std::vector<std::string_view> words = kit::white_words(phrase_words);
  const std::string normalised = normalised_words(text);
  if (words.empty()) return false;
  std::vector<std::string_view> long_words;
  for (std::string_view word : words)
    if (unicode::char_count(word) > 3) long_words.push_back(word);
  // all_of is true for an empty list, so a phrase of short words alone would match any text; the
  // whole phrase is looked for instead.
  if (long_words.empty()) return kit::contains(normalised, phrase_words);
  return std::all_of(long_words.begin(), long_words.end(), [&](std::string_view word) {
    const std::string w(word);
    // Spaces on both sides make these whole-word matches: "chart" is found as "chart" or "charts",
    // and the lines below let "charts" match "chart".
    if (kit::contains(normalised, " " + w + " ") || kit::contains(normalised, " " + w + "s ")) return true;
    if (!word.ends_with('s')) return false;
    while (word.ends_with('s')) word.remove_suffix(1);
    return kit::contains(normalised, " " + std::string(word) + " ");
  });
}

void keep_settings_named_in_request(std::string_view request, std::span<const core::WidgetNode> earlier_parts,
                                    core::ToolChange& tool, std::span<const std::string> changed_ids) {
  if (changed_ids.empty()) return;
  const std::string normalised = normalised_words(request);
  for (core::WidgetNode& part : tool.widgets) {
    if (std::find(changed_ids.begin(), changed_ids.end(), part.id) == changed_ids.end()) continue;
    const auto earlier = std::find_if(earlier_parts.begin(), earlier_parts.end(),
                                      [&](const core::WidgetNode& e) { return e.id == part.id; });
    if (earlier == earlier_parts.end()) continue;
    for (const library::PartOption& option : library::options_of_part(part.widget_type)) {
      if (option.prop.starts_with("@")) continue;
      if (std::any_of(option.ask.begin(), option.ask.end(),
                      [&](const std::string& phrase) { return text_mentions_phrase(normalised, phrase); }))
        continue;
      const json::Value* before = walked(earlier->props, option.prop);
      // Without an earlier value there is nothing to go back to, so a setting the change added
      // stays.
      if (!before) continue;
      const json::Value* now = walked(part.props, option.prop);
      // When now is a null pointer the change dropped the setting, which is then put back just
      // like an altered one.
      if (now && json::json_equal(*now, *before)) continue;
      const json::Value kept = *before;
      // Copied before the restore, which overwrites the value now points at; the trace still needs
      // it.
      const json::Value was_becoming = now ? *now : json::Value();
      if (!restore_setting_at_path(part.props, option.prop, kept)) continue;
      trace_build_step(
          "setting_kept",
          json::Value{{"part", part.id}, {"option", option.prop}, {"kept", kept}, {"was_becoming", was_becoming}});
    }
  }
}

}  // namespace quorvel::builder
