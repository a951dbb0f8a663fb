/*
 * Works out what someone wants to do on a picture, such as stamping, measuring or drawing, and
 * words the tool's replies. picture_work_from_words turns a request into a list of work names, and
 * picture_work_title picks a heading from such a list. For an existing part,
 * asks_marked_picture_extras checks whether a further wish is already met and, if so, returns a
 * sentence saying where to find it. Phrases are sought in text padded with blanks, so a phrase
 * bounded by blanks also matches at either end.
 */
#include "quorvel/builder/phrases/picture_work.hpp"

#include "phrase_kit.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_tests.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

// Without a "tools" array the part counts as holding no tools, and entries that are not strings
// are ignored.
bool tools_hold(const core::WidgetNode& part, std::string_view work) {
  const Value& tools = json_member(part.props, "tools");
  if (!tools.is_array()) return false;
  return std::any_of(tools.begin(), tools.end(),
                     [&](const Value& t) { return t.is_string() && t.get_ref<const std::string&>() == work; });
}

std::string noted(std::string_view title, std::string_view rest) {
  return "\u201C" + std::string(title) + "\u201D does that already: " + std::string(rest);
}

}  // namespace

// Needs a picture word and at least one kind of work; a picture alone gives nothing. The works
// come out in the order of the tests here, not in the order they were asked for.
std::optional<std::vector<std::string>> picture_work_from_words(std::string_view words) {
  const std::string text = squeezed_padded(blank_out(words, "',.;", true));
  if (!contains_any_phrase(kPictureWords, text)) return std::nullopt;
  const bool touch = contains_any_phrase(kTouchWords, text);
  std::vector<std::string> works;
  if (contains_any_phrase(kStampPhrases, text)) works.emplace_back("stamp");
  // Area, length and angle count only when the text also has a touch phrase.
  if (touch) {
    if (contains_any_phrase(kAreaPhrases, text)) works.emplace_back("area");
    if (contains_any_phrase(kLengthPhrases, text)) works.emplace_back("length");
    if (contains_any_phrase(kAnglePhrases, text)) works.emplace_back("angle");
  }
  // Drawing always brings the "words" work with it.
  if (contains_any_phrase(kDrawPhrases, text)) {
    works.emplace_back("draw");
    works.emplace_back("words");
  }
  if (contains_any_phrase(kSignPhrases, text) && contains_any_phrase(kSignMovePhrases, text))
    works.emplace_back("sign");
  if (works.empty()) return std::nullopt;
  return works;
}

// The order of the tests decides for mixed work: "stamp" with "area" is titled "Plan to measure",
// because measuring is tested first. Drawing alone falls through to the last title.
std::string picture_work_title(std::span<const std::string> works) {
  const auto has = [&](std::string_view work) { return std::find(works.begin(), works.end(), work) != works.end(); };
  if (has("area") || has("length")) return "Plan to measure";
  if (has("stamp")) return "Mark and count";
  if (has("angle")) return "Photo to measure";
  if (has("sign")) return "Photo with the sign on it";
  return "Picture to mark up";
}

std::optional<std::string> asks_marked_picture_extras(std::string_view request, const core::WidgetNode& part) {
  const std::string text = squeezed_padded(blank_out(core::unicode::to_lower(request), "',.", true));
  // This answer depends on the phrase alone, while those below also need the part to hold the
  // matching tool.
  if (contains_any_phrase(kSaveMarkedPhrases, text))
    return noted(part.title,
                 "Save the marked picture gives the picture with everything on it as a new file, and the clean picture "
                 "stays in the tool.");
  if (tools_hold(part, "area") && contains_any_phrase(kAreaOnPlanPhrases, text))
    return noted(part.title,
                 "each shape you trace has its area written on it, and its name once you type one in the box under "
                 "the picture.");
  if (tools_hold(part, "area") && contains_any_phrase(kAreasAddedPhrases, text))
    return noted(part.title, "once two shapes are traced, all the areas are added up under the picture.");
  if (tools_hold(part, "stamp") && contains_any_phrase(kStampCountPhrases, text))
    return noted(part.title, "each kind of stamp is counted under the picture.");
  return std::nullopt;
}

}  // namespace quorvel::builder
