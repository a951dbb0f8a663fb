/*
 * Picks a glyph for a tool from its name and description. Without a model the name's words decide
 * alone. With one, the model first suggests nouns, which are matched against the glyph list
 * together with the name and the description to make a short list of candidates. The decision
 * adapter then picks from that list, and the model is asked only when the adapter gives no
 * decision. A failed request weakens the choice but does not end it; the result is empty only when
 * nothing matches.
 */
#include "quorvel/builder/decisions/icon_picture.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/builder/collections/json_texts.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/builder/collections/glyphs.hpp"
#include "quorvel/library/glyph_list.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The three match limits allow 8 + 4 + 4 = 16 finds before duplicates go and kMaxIconCandidates is
// applied.
constexpr std::size_t kAboutChars = 300;
constexpr std::size_t kNounMatches = 8;
constexpr std::size_t kNameMatches = 4;
constexpr std::size_t kAboutMatches = 4;
constexpr std::uint32_t kPicturesTokens = 60;
constexpr std::uint32_t kIconChoiceTokens = 30;

// Every source of words goes through the same glyph list and the same stemming, so finds from
// different sources can be compared by their text.
std::vector<IconCandidate> matches(std::string_view text, std::size_t limit) {
  return match_glyphs(text, limit, library::glyph_list(), library::content_word_stems);
}

json::Value offered_names(std::span<const IconCandidate> candidates) {
  json::Value names = json::Value::array();
  for (const IconCandidate& candidate : candidates) names.push_back(candidate.text);
  return names;
}

}  // namespace

// The noun request, the adapter and the final choice all get this text, so they judge the same
// description of the tool.
std::string icon_tool_text(std::string_view name, std::string_view about) {
  std::string text = "A tool called \"";
  text += core::unicode::trim(name);
  text += "\". ";
  text += clip_chars(about, kAboutChars);
  return text;
}

json::Value icon_pictures_schema() {
  return object_schema(json::Value::object({{"pictures", array_schema(string_schema(), 3, 6)}}), {"pictures"});
}

// The enum repeats the candidates' texts exactly, which lets the answer be used as the glyph's
// name without a lookup.
json::Value icon_choice_schema(std::span<const IconCandidate> candidates) {
  std::vector<std::string> names;
  for (const IconCandidate& candidate : candidates) names.push_back(candidate.text);
  return object_schema(json::Value::object({{"picture", enum_schema(names)}}), {"picture"});
}

std::string icon_choice_user_text(std::string_view tool_text, std::span<const IconCandidate> candidates) {
  std::string text(tool_text);
  text += "\nPICTURES:\n";
  for (const IconCandidate& candidate : candidates) text += "- " + candidate.text + ": " + candidate.detail + "\n";
  return text;
}

std::vector<IconCandidate> icon_candidates(std::span<const std::string> nouns, std::string_view name,
                                           std::string_view about) {
  // The nouns are joined into one search, so the limit of 8 covers all of them together and not 8
  // for each noun.
  std::string nouns_text;
  for (const std::string& noun : nouns) nouns_text += (nouns_text.empty() ? "" : " ") + noun;
  std::vector<IconCandidate> candidates;
  // The nouns' matches lead: they decide which glyphs survive the limit and
  // which one is the fallback.
  for (auto found : {matches(nouns_text, kNounMatches), matches(name, kNameMatches), matches(about, kAboutMatches)}) {
    // The elements of an initializer list are const; the loop variable is a copy, which is what
    // allows the options to be moved out of it.
    for (IconCandidate& option : found) {
      // The limit is tested before each addition, so later sources are cut first. A glyph found
      // twice keeps its earlier place and the detail it came with there.
      if (candidates.size() >= kMaxIconCandidates) return candidates;
      const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const IconCandidate& c) { return c.text == option.text; });
      if (!listed) candidates.push_back(std::move(option));
    }
  }
  return candidates;
}

// g++ 12 miscompiles some co_await shapes, so every awaited task is a local.
boost::asio::awaitable<std::optional<std::string>> choose_icon_picture(std::string_view name, std::string_view about,
                                                                       ModelAccess& engine) {
  if (!engine.has_model()) co_return library::best_glyph_for_words(name);

  const std::string tool_text = icon_tool_text(name, about);
  const json::Value pictures_schema = icon_pictures_schema();
  // The model is asked for at most six pictures; an answer of more is read
  // whole, every one of them a noun.
  json::Value any_number = pictures_schema;
  // Only the copy loses its upper bound; the request still carries the schema that has it. The
  // copy is passed by address, so it must live until the await is over.
  any_number["properties"]["pictures"].erase("maxItems");
  const ModelJsonRequest pictures_task_request{engine,          kIconPicturesPrompt, tool_text,
                                               "icon_pictures", pictures_schema,     kPicturesTokens,
                                               &any_number};
  auto pictures_task = ask_model_json(pictures_task_request);
  const core::Result<json::Value> pictures = co_await std::move(pictures_task);
  // A failed request is reported nowhere: the name and the text still match.
  std::vector<std::string> nouns;
  // When there are no items the nouns stay empty, and the name and description matches make up the
  // list alone.
  if (const auto items = answer_items(pictures, any_number, "pictures")) {
    json::Value list = json::Value::array();
    for (const json::Value* item : *items) list.push_back(*item);
    nouns = icon_words_from_json(list);
  }

  const std::vector<IconCandidate> candidates = icon_candidates(nouns, name, about);
  // No candidate means no icon, and a single one is taken without spending another request.
  if (candidates.empty()) co_return std::nullopt;
  if (candidates.size() == 1) co_return candidates.front().text;

  std::vector<AdapterOption> options;
  // The adapter's index is used on candidates below, so the spaced choices must keep the same
  // order and number as the candidates.
  for (const IconCandidate& spaced : icon_choices_spaced(candidates)) options.push_back({spaced.text, spaced.detail});
  auto decide_task = decide_with_adapter(engine, tool_text, kIconQuestion, options);
  const std::optional<AdapterDecision> decision = co_await std::move(decide_task);
  if (decision) {
    // Any probability is taken: the candidates all fit, the adapter only ranks.
    const std::string& chosen = candidates[decision->index].text;
    trace_build_step("icon", json::Value::object({{"offered", offered_names(candidates)},
                                                  {"chosen", chosen},
                                                  {"chosen_by", "the decision adapter"},
                                                  {"probability", traced_probability(decision->probability)}}));
    co_return chosen;
  }

  // Reached only without an adapter decision; the same candidates are now listed with their
  // details for the model.
  const std::string choice_text = icon_choice_user_text(tool_text, candidates);
  const json::Value choice_schema = icon_choice_schema(candidates);
  const ModelJsonRequest choice_task_request{engine,        kIconChoicePrompt, choice_text,
                                             "icon_choice", choice_schema,     kIconChoiceTokens};
  auto choice_task = ask_model_json(choice_task_request);
  const core::Result<json::Value> choice = co_await std::move(choice_task);
  // Only an offered picture is taken; anything else gives the first candidate.
  const std::string chosen = answer_text(choice, choice_schema, "picture").value_or(candidates.front().text);
  trace_build_step(
      "icon",
      json::Value::object({{"offered", offered_names(candidates)}, {"chosen", chosen}, {"chosen_by", "the model"}}));
  co_return chosen;
}

}  // namespace quorvel::builder
