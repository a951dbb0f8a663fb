// The rules of the chain that build the button's own action from its words:
// a roll, a draw or random pick, and a look-up through one of the services.
// The default buttons named by the words are in word_actions.cpp.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/recipes/random_pick_words.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::recipe {

namespace {

// Phrases without a closing blank also match longer forms, so " shuffle" covers "shuffled".
constexpr std::array<std::string_view, 6> kDrawPhrases{" at random", " random ",        " draw ",
                                                       " draws ",    " out of the hat", " shuffle"};
constexpr std::array<std::string_view, 7> kFetchVerbs{" fill", " look", " fetch", " find", " get", " bring", " pull"};

// The second piece of the dotted name, "_" as blanks, trailing "s" cut.
std::optional<std::string> service_word(std::string_view name) {
  // Only the part between the first and second dot is used; a name without a dot gives none, and
  // such a service cannot be found by name.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view piece = name.substr(dot + 1);
  piece = piece.substr(0, piece.find('.'));
  return std::string(kit::cut_s(kit::spaced(piece)));
}

// Two of the service's values named in the button are enough alone. With a fetch verb, one in the
// button will do if the joined words name at least two. The first service that fits wins.
const ServiceOffer* service_by_gives(const ButtonCall& call, bool fetch) {
  for (const ServiceOffer& service : call.services) {
    const std::size_t in_button = count_columns_named_in_text(service.gives, call.button);
    if (in_button >= 2) return &service;
    if (fetch && in_button >= 1 && count_columns_named_in_text(service.gives, call.joined) >= 2) return &service;
  }
  return nullptr;
}

const ServiceOffer* service_by_name(const ButtonCall& call, bool fetch) {
  for (const ServiceOffer& service : call.services) {
    const auto word = service_word(service.name);
    // Words shorter than five bytes after the cut are passed over: "rates" becomes "rate" and does
    // not count. The blank in front makes the match begin at the start of a word.
    if (!word || word->size() < 5 || !kit::contains(call.button, " " + *word)) continue;
    // The name alone is not enough for most services: a fetch verb or "from" must go with it,
    // except for the two words listed here.
    if (fetch || kit::contains(call.button, " from " + *word) || *word == "weather" || *word == "wikipedia") return &service;
  }
  return nullptr;
}

}  // namespace

// ended is only ever set to true here, so the caller must start it at false. It is set when the
// words do ask for a roll but none is to be added, because one is already proposed or there is no
// current list.
std::optional<Value> roll_rule(const ButtonCall& call, bool& ended) {
  if (!random_pick_from_words(call.button_words)) return std::nullopt;
  if (proposed_does(call.proposed, {"roll"}) || !call.current_list) {
    ended = true;
    return std::nullopt;
  }
  return planned_action("roll", *call.current_list);
}

std::optional<Value> draw_rule(const ButtonCall& call, bool& ended) {
  if (!kit::contains_any(call.button, kDrawPhrases)) return std::nullopt;
  // Unlike roll_rule, an action already proposed leaves ended untouched.
  if (proposed_does(call.proposed, {"draw", "deal", "group_up", "pick_random"})) return std::nullopt;
  if (!call.current_list) {
    ended = true;
    return std::nullopt;
  }
  // The wish to repeat chooses between the two kinds of action; both work on the current list.
  return planned_action(call.repeat_wish ? "draw" : "pick_random", *call.current_list);
}

// The values a service gives are tried before its name, as the stronger sign. The pointer leads
// into call.services and is used only within this call.
std::optional<Value> service_rule(const ButtonCall& call) {
  const bool fetch = kit::contains_any(call.button, kFetchVerbs);
  const ServiceOffer* service = service_by_gives(call, fetch);
  if (!service) service = service_by_name(call, fetch);
  // Any proposed service action stops this rule, even one for a different service than the one
  // found.
  if (!service || proposed_does(call.proposed, {"use_service"}) || !call.current_list) return std::nullopt;
  Value action = planned_action("use_service", *call.current_list);
  action["service"] = service->name;
  return action;
}

}  // namespace quorvel::builder::recipe
