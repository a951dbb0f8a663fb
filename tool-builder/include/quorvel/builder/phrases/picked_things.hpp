#pragma once
// A tool in which the person picks one thing from a list and records or
// reads something about it ("tap a song and record a rating for it"): the
// thing and its detail read from the request, and the two planned lists
// shaped for them, linked by a column that names the thing.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/phrases/new_lists.hpp"

namespace quorvel::builder {

// Words never taken as the picked thing or its detail.
inline constexpr std::array<std::string_view, 43> kExcludedPickWords{
    "details",  "detail", "notes",       "note",    "words",  "chords",  "photo",       "photos",    "picture",
    "pictures", "story",  "answer",      "answers", "method", "recipe",  "description", "recording", "recordings",
    "address",  "name",   "number",      "phone",   "map",    "weather", "summary",     "everyone",  "everything",
    "what",     "who",    "all",         "one",     "it",     "them",    "that",        "this",      "full",
    "whole",    "info",   "information", "text",    "lyrics", "meaning", "date"};
// Pick verbs.
inline constexpr std::array<std::string_view, 5> kPickVerbs{"tap", "pick", "click", "select", "choose"};
// Articles after a pick verb.
inline constexpr std::array<std::string_view, 4> kPickArticles{"a", "an", "one", "the"};
// Pick verbs of the "for the … i …" form.
inline constexpr std::array<std::string_view, 3> kForPickVerbs{"select", "choose", "pick"};
// Further words never taken as the thing.
inline constexpr std::array<std::string_view, 6> kNeverThingWords{"row", "day", "random", "name", "date", "card"};
// Record verbs.
inline constexpr std::array<std::string_view, 3> kRecordVerbs{"record", "add", "log"};
// Fillers after a record verb.
inline constexpr std::array<std::string_view, 8> kRecordFillers{"a",    "an",     "new",     "the",
                                                                "each", "todays", "another", "today's"};
// Links after the detail.
inline constexpr std::array<std::string_view, 4> kDetailLinks{"to", "for", "under", "against"};
// Pronouns after a link.
inline constexpr std::array<std::string_view, 4> kLinkPronouns{"it", "him", "her", "them"};
// Pointers after a link (followed by the thing).
inline constexpr std::array<std::string_view, 3> kLinkPointers{"the", "this", "that"};
// Show verbs.
inline constexpr std::array<std::string_view, 6> kShowVerbs{"see", "show", "list", "shows", "lists", "showing"};
// Words passed over after a show verb.
inline constexpr std::array<std::string_view, 5> kShowSkipWords{"me", "us", "all", "only", "just"};
// Possessives after a show verb.
inline constexpr std::array<std::string_view, 7> kShowPossessives{"the", "its", "his", "her", "their", "each", "every"};

// The word for the thing picked (as the request writes it, lower case) and
// the word for its detail (without its trailing "s").
struct PickedThing {
  std::string thing;
  std::string detail;

  bool operator==(const PickedThing&) const = default;
};

// "tap a song and record a rating for it" gives song and rating; none when
// the request names no picked thing with a detail.
std::optional<PickedThing> picked_thing_and_detail(std::string_view request);

// With a picked thing and its detail, and a planned list for each (found by
// the first word of the builder's list entries, (list name, words)): the
// thing's list gets the thing's column first (a log's columns moving to the
// detail's list first, traced as "picked_and_its"), and the detail's list a
// column linking each record to a thing.
void apply_picked_and_its(std::string_view request, std::span<const std::pair<std::string, std::string>> entries,
                          std::vector<PlannedList>& lists);

}  // namespace quorvel::builder
