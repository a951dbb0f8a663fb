/*
 * Recognises requests in which someone picks a thing and then records or sees its details, and
 * shapes two planned lists to suit. picked_thing_and_detail scans the words for a pick phrase and
 * asks two helpers for the detail, one looking for a recording verb and one for a showing verb.
 * apply_picked_and_its then finds the two lists by those words, makes the thing's list lead with
 * its naming column, and gives the details list a column with the same key. If the sentence or
 * either list is not found, the lists stay untouched.
 */
#include "quorvel/builder/phrases/picked_things.hpp"

#include <algorithm>

#include "phrase_kit.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

using Words = std::vector<std::string_view>;

// Compares two words without a plural s, so "job" and "jobs" are equal.
bool same_singular(std::string_view a, std::string_view b) {
  return cut_s(a) == cut_s(b);
}

bool excluded(std::string_view word) {
  return equals_any(word, kExcludedPickWords);
}

// Looks for a recording verb, optional fillers, the detail, a link word, and then either a pronoun
// or a pointer followed by the thing itself. A verb that does not complete the pattern is passed
// over and the search goes on with the next word.
std::optional<std::string> recorded_detail(const Words& words, std::size_t start, std::string_view thing) {
  // The shortest pattern takes four words, from the verb at k to the pronoun at k + 3.
  for (std::size_t k = start; k + 3 < words.size(); ++k) {
    if (!equals_any(words[k], kRecordVerbs)) continue;
    std::size_t d = k + 1;
    while (d < words.size() && equals_any(words[d], kRecordFillers)) ++d;
    if (d >= words.size()) continue;
    const std::string_view detail = words[d];
    if (d + 2 >= words.size() || !equals_any(words[d + 1], kDetailLinks)) continue;
    const std::string_view p = words[d + 2];
    const bool long_enough = core::unicode::char_count(detail) >= 3;
    const bool pronoun = equals_any(p, kLinkPronouns) && long_enough;
    const bool pointer =
        equals_any(p, kLinkPointers) && d + 3 < words.size() && same_singular(words[d + 3], thing) && long_enough;
    if (!pronoun && !pointer) continue;
    // A detail that is merely the thing again would link a list to itself.
    if (excluded(detail) || same_singular(detail, thing)) continue;
    return std::string(cut_s(detail));
  }
  return std::nullopt;
}

// The show route's answer: a detail, "no show verb" (keep the record
// route's), or a failed candidate.
enum class Show { None, Detail, Fail };

// Looks for a show verb within six words of the start. None means there was no showing phrase to
// judge, so a recorded detail may still be used; Fail means there was one with an unfit detail,
// and that rules the candidate out. The detail is written only when Detail is returned.
Show shown_detail(const Words& words, std::size_t start, std::string_view thing, std::string& detail) {
  std::size_t verb = words.size();
  for (std::size_t k = start; k < start + 6 && k < words.size(); ++k)
    if (equals_any(words[k], kShowVerbs)) {
      verb = k;
      break;
    }
  if (verb == words.size()) return Show::None;
  std::size_t k = verb + 1;
  while (k < words.size() && equals_any(words[k], kShowSkipWords)) ++k;
  if (k >= words.size() || !equals_any(words[k], kShowPossessives)) return Show::None;
  const std::string_view possessive = words[k];
  if (k + 1 >= words.size()) return Show::Fail;
  const std::string_view s = words[k + 1];
  const bool apostrophe = contains(s, "'") || contains(s, "\u2019");
  // After "each" or "every" a singular such as "visit" is fine; after another possessive the word
  // must end in s, as "visits" does.
  const bool singular_after = !s.ends_with('s') && possessive != "every" && possessive != "each";
  if (apostrophe || singular_after || core::unicode::char_count(s) < 3 || excluded(s) || same_singular(s, thing))
    return Show::Fail;
  detail = cut_s(s);
  return Show::Detail;
}

Value text_column(std::string_view name) {
  return Value{{"name", std::string(name)}, {"holds", "text"}};
}

// Compares whole pieces between underscores, so "site_jobs" has the piece "job" but "jobless_rate"
// does not.
bool key_has_piece(std::string_view key, std::string_view word) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = key.find('_', start);
    if (same_singular(key.substr(start, end == std::string_view::npos ? end : end - start), word)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

std::optional<PickedThing> picked_thing_and_detail(std::string_view request) {
  // The words are views into this string, so it must outlive them, and the answers are copied out
  // as strings.
  const std::string text = padded_lower(blank_out(request, ",.;:"));
  const Words words = white_words(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view thing;
    std::size_t start = 0;
    // There are two openings: a pick verb, an article and the thing, or "for the", the thing, "i"
    // and a verb. Each sets start to the first word after the opening.
    if (equals_any(words[i], kPickVerbs) && i + 2 < words.size() && equals_any(words[i + 1], kPickArticles)) {
      thing = words[i + 2];
      start = i + 3;
    } else if (words[i] == "for" && i + 4 < words.size() && words[i + 1] == "the" && words[i + 3] == "i" &&
               equals_any(words[i + 4], kForPickVerbs)) {
      thing = words[i + 2];
      start = i + 5;
    } else {
      continue;
    }
    if (core::unicode::char_count(thing) < 3 || excluded(thing) || equals_any(thing, kNeverThingWords)) continue;
    const std::optional<std::string> recorded = recorded_detail(words, start, thing);
    std::string shown;
    const Show show = shown_detail(words, start, thing, shown);
    // A shown detail takes precedence over a recorded one. If neither route serves, the scan moves
    // on to later words.
    if (show == Show::Detail) return PickedThing{std::string(thing), shown};
    if (show == Show::None && recorded) return PickedThing{std::string(thing), *recorded};
  }
  return std::nullopt;
}

// Changes the two lists in place, and only when both words lead to entries whose lists exist and
// are different.
void apply_picked_and_its(std::string_view request, std::span<const std::pair<std::string, std::string>> entries,
                          std::vector<PlannedList>& lists) {
  const auto picked = picked_thing_and_detail(request);
  if (!picked) return;
  const auto thing_name = find_entry_by_first_word(entries, picked->thing);
  const auto detail_name = find_entry_by_first_word(entries, picked->detail);
  if (!thing_name || !detail_name) return;
  const auto named = [&](const std::string& name) {
    return std::find_if(lists.begin(), lists.end(), [&](const PlannedList& l) { return l.name == name; });
  };
  const auto thing_it = named(*thing_name);
  const auto detail_it = named(*detail_name);
  if (thing_it == lists.end() || detail_it == lists.end() || thing_it == detail_it) return;
  // These references stay valid because only the columns inside the lists change below, never the
  // vector of lists.
  PlannedList& things = *thing_it;
  PlannedList& details = *detail_it;
  const std::string& t = picked->thing;

  const bool named_for_thing = column_name_has_word(things.columns, t);
  // A dated list with no column named for the thing is treated as a log of the details, not as a
  // list of the things.
  const bool log = !named_for_thing && std::any_of(things.columns.begin(), things.columns.end(),
                                                   [](const Value& c) { return text_of(c, "holds") == "date"; });
  if (log) {
    for (Value& column : things.columns) {
      // The key is taken before the column is moved, and details is searched anew each time, so
      // columns with an equal key are added once.
      const std::string key = column_key(column);
      if (std::none_of(details.columns.begin(), details.columns.end(),
                       [&](const Value& c) { return column_key(c) == key; }))
        details.columns.push_back(std::move(column));
    }
    // The old columns have been moved out or are duplicates by now, so the thing's list starts
    // afresh with its name and notes.
    things.columns = {text_column(t), text_column("notes")};
    trace_build_step("picked_and_its", Value{{"moved_to", picked->detail}, {"from", t}});
  } else if (!named_for_thing) {
    things.columns.insert(things.columns.begin(), text_column(t));
  }

  // Brings the naming column to the front, while the rotation keeps the order of the others. Its
  // key is what the details list will share.
  const auto thing_column = std::find_if(things.columns.begin(), things.columns.end(), [&](const Value& c) {
    const std::string key = column_key(c);
    return key == "name" || key_has_piece(core::unicode::to_lower(key), t);
  });
  if (thing_column != things.columns.end() && thing_column != things.columns.begin())
    std::rotate(things.columns.begin(), thing_column, thing_column + 1);

  const std::string k = things.columns.empty() ? std::string() : column_key(things.columns.front());
  if (std::any_of(details.columns.begin(), details.columns.end(), [&](const Value& c) { return column_key(c) == k; }))
    return;
  // A column that already stands for the thing is replaced rather than doubled: with the thing
  // "job" and the leading key "job_name", a "jobs" column in details becomes "job_name".
  const auto same_thing = std::find_if(details.columns.begin(), details.columns.end(), [&](const Value& c) {
    return singular_lower(column_key(c)) == singular_lower(t);
  });
  if (same_thing != details.columns.end()) {
    *same_thing = text_column(k);
    return;
  }
  // A leading date keeps its place and the link column goes second; otherwise the link column goes
  // first.
  const bool date_first = !details.columns.empty() && column_holds_date(details.columns.front());
  details.columns.insert(details.columns.begin() + (date_first ? 1 : 0), text_column(k));
}

}  // namespace quorvel::builder
