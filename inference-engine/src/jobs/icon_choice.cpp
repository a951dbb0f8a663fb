// The icon choice with the model's help: nouns from the model, glyph
// candidates from the nouns, the name and what the tool is for, then one pick
// by the decision adapter or, failing that, by the model.

#include <algorithm>
#include <utility>

#include "answer_json.hpp"
#include "quorvel/builder/collections/json_text_collectors_offered_positions_and_new_rows.hpp"
#include "quorvel/builder/phrases/build_trace.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/choose_icon.hpp"
#include "quorvel/engine/glyphs.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/library/glyph_list.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::engine {

namespace json = core::json;

namespace {

constexpr std::size_t kWhatForChars = 300;
constexpr std::size_t kNounMatches = 8;
constexpr std::size_t kNameMatches = 4;
constexpr std::size_t kWhatForMatches = 4;
constexpr std::uint32_t kPicturesTokens = 60;
constexpr std::uint32_t kChoiceTokens = 30;

json::Value strict_object(json::Value properties, std::string_view required) {
  return answer_json::object_schema(std::move(properties), json::Value::array({std::string(required)}));
}

std::vector<DecisionOption> matches(std::string_view text, std::size_t limit) {
  return match_glyphs(text, limit, library::glyph_list(), library::content_word_stems);
}

bool names_a_glyph(std::string_view name) {
  const auto& glyphs = library::glyph_list();
  return std::any_of(glyphs.begin(), glyphs.end(), [&](const library::GlyphEntry& g) { return g.name == name; });
}

// The answer's member `key` when the answer is an object holding it.
const json::Value* answer_member(const core::Result<json::Value>& answer, const char* key) {
  return answer ? answer_json::member(*answer, key) : nullptr;
}

json::Value offered_names(std::span<const DecisionOption> candidates) {
  json::Value names = json::Value::array();
  for (const DecisionOption& candidate : candidates) names.push_back(candidate.text);
  return names;
}

}  // namespace

std::string icon_tool_text(std::string_view name, std::string_view what_for) {
  std::string text = "A tool called \"";
  text += core::unicode::trim(name);
  text += "\". ";
  text += builder::clip_chars(what_for, kWhatForChars);
  return text;
}

json::Value icon_pictures_schema() {
  json::Value pictures = json::Value::object();
  pictures["type"] = "array";
  pictures["items"] = json::Value::object({{"type", "string"}});
  pictures["minItems"] = 3;
  pictures["maxItems"] = 6;
  return strict_object(json::Value::object({{"pictures", std::move(pictures)}}), "pictures");
}

json::Value icon_choice_schema(std::span<const DecisionOption> candidates) {
  json::Value picture = json::Value::object();
  picture["type"] = "string";
  picture["enum"] = offered_names(candidates);
  return strict_object(json::Value::object({{"picture", std::move(picture)}}), "picture");
}

std::string icon_choice_user_text(std::string_view tool_text, std::span<const DecisionOption> candidates) {
  std::string text(tool_text);
  text += "\nPICTURES:\n";
  for (const DecisionOption& candidate : candidates) {
    text += "- ";
    text += candidate.text;
    text += ": ";
    text += candidate.detail;
    text += '\n';
  }
  return text;
}

std::vector<DecisionOption> icon_candidates(std::span<const std::string> nouns, std::string_view name,
                                            std::string_view what_for) {
  std::string nouns_text;
  for (const std::string& noun : nouns) {
    if (!nouns_text.empty()) nouns_text.push_back(' ');
    nouns_text += noun;
  }
  std::vector<DecisionOption> candidates;
  // The nouns' matches lead: they decide which glyphs survive the limit and
  // which one is the fallback.
  for (auto found :
       {matches(nouns_text, kNounMatches), matches(name, kNameMatches), matches(what_for, kWhatForMatches)}) {
    for (DecisionOption& option : found) {
      if (candidates.size() >= kMaxIconCandidates) return candidates;
      const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const DecisionOption& c) { return c.text == option.text; });
      if (!listed) candidates.push_back(std::move(option));
    }
  }
  return candidates;
}

// g++ 12 miscompiles some co_await shapes inside conditions, so every awaited
// value is first put into a local.
boost::asio::awaitable<std::optional<std::string>> choose_icon(std::optional<IconEngine> engine, std::string_view name,
                                                               std::string_view what_for) {
  if (!engine) co_return choose_icon_without_engine(name, what_for);

  const std::string tool_text = icon_tool_text(name, what_for);
  const json::Value pictures_schema = icon_pictures_schema();
  const core::Result<json::Value> pictures = co_await ask_model_json(engine->model, kIconPicturesPrompt, tool_text,
                                                                     "icon_pictures", pictures_schema, kPicturesTokens);
  // A failed request is reported nowhere: the name and the text still match.
  std::vector<std::string> nouns;
  if (const json::Value* list = answer_member(pictures, "pictures")) nouns = builder::icon_words_from_json(*list);

  const std::vector<DecisionOption> candidates = icon_candidates(nouns, name, what_for);
  if (candidates.empty()) co_return std::nullopt;
  if (candidates.size() == 1) co_return candidates.front().text;

  const std::vector<DecisionOption> options = builder::icon_choices_spaced(candidates);
  DecisionEngine& decisions = engine->decisions;
  // Captures by reference only: g++ 12 may destroy a by-value capture of a
  // lambda handed to co_await twice.
  const std::optional<Decision> decision = co_await core::spawn_blocking(
      [&decisions, &tool_text, &options] { return decide_with_adapter(decisions, tool_text, kIconQuestion, options); });
  if (decision && decision->index < candidates.size()) {
    // Any confidence is taken: the candidates all fit, the adapter only ranks.
    const std::string& chosen = candidates[decision->index].text;
    builder::trace_build_step("icon", json::Value::object({{"offered", offered_names(candidates)},
                                                           {"chosen", chosen},
                                                           {"chosen_by", "the decision adapter"},
                                                           {"probability", round_confidence(decision->confidence)}}));
    co_return chosen;
  }

  const std::string choice_text = icon_choice_user_text(tool_text, candidates);
  const json::Value choice_schema = icon_choice_schema(candidates);
  const core::Result<json::Value> choice = co_await ask_model_json(engine->model, kIconChoicePrompt, choice_text,
                                                                   "icon_choice", choice_schema, kChoiceTokens);
  // Any glyph of the list is taken, offered or not; anything else gives the
  // first candidate.
  std::string chosen = candidates.front().text;
  if (const json::Value* picture = answer_member(choice, "picture");
      picture != nullptr && picture->is_string() && names_a_glyph(picture->get_ref<const std::string&>()))
    chosen = picture->get<std::string>();
  builder::trace_build_step(
      "icon",
      json::Value::object({{"offered", offered_names(candidates)}, {"chosen", chosen}, {"chosen_by", "the model"}}));
  co_return chosen;
}

}  // namespace quorvel::engine
