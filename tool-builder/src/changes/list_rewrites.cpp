/*
 * Reworks a list of proposed changes to a tool, judging by the wording of the user's request and
 * by the parts the tool already has. One mutable list passes through a fixed chain of steps; a
 * step whose conditions are not met leaves it alone, and otherwise edits, removes or replaces
 * entries, so later steps work on what earlier ones left. The phrase tables are searched in a
 * padded form of the request, where the blanks inside a phrase mark word edges. A separate entry
 * point works on the change state instead: it adds a latest-date column to tables directly, sorts
 * by it and sets flags on the state.
 */
#include <algorithm>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/counts_and_finds.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/text_lists.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/change_rewrites.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/route_filters.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Cuts only the request text written to the trace; the steps themselves read the request in full.
constexpr std::size_t kTracedRequestChars = 200;

// The leading blank keeps a phrase from starting inside a word. A phrase without a closing blank
// also accepts longer endings, while " each time i " must end at a word edge.
constexpr std::array<std::string_view, 13> kHistoryPhrases = {
    " as history",       " a history",    " the history",   " keep the old", " keep a record of each",
    " a record of each", " each time i ", " every time i ", " each year",    " every year",
    " log each ",        " keep each ",   " keep every "};
// These win over the history phrases: "each time i clear the list" holds " each time i " but also
// " clear", so it is not taken as a wish for a history. Without a closing blank, "clears" and
// "cleared" count too.
constexpr std::array<std::string_view, 3> kHistoryBlockers = {" clear", " untick", " reset"};
// " hum " needs a blank on both sides, or "human" and "humid" would pass as a wish to record
// something.
constexpr std::array<std::string_view, 13> kVoicePhrases = {
    " talk a ", " talk into",  " speak a ",    " speak into", " say a ",        " dictate",   " hum ",
    " hum it",  " voice note", " spoken note", " out loud",   " record myself", " record me "};

bool any_add_column(const std::vector<json::Value>& changes) {
  return std::any_of(changes.begin(), changes.end(),
                     [](const json::Value& c) { return change_fields(c).change == "add_column"; });
}

// A history request turns the whole list into one new list of dated rows.
void history_list(std::vector<json::Value>& changes, const core::AppBlueprint& tool, std::string_view request) {
  static constexpr std::array<std::string_view, 2> kMarks = {",", "."};
  const std::string padded = padded_form(request, kMarks);
  if (!contains_any_phrase(kHistoryPhrases, padded) || contains_any_phrase(kHistoryBlockers, padded)) return;
  if (changes.empty() || any_add_column(changes) || count_grids(tool.widgets) != 1) return;
  json::Value array = json::Value::array();
  for (const json::Value& change : changes) array.push_back(change);
  // The texts are gathered before the list is overwritten below, because the new change is
  // described with them.
  const std::vector<std::string> words = words_texts_spaced(array);
  std::optional<std::string> row = title_last_word(find_grid_part(tool.widgets));
  // A missing or very short last word of the table's title would read badly in the description, so
  // the plain "row" stands in.
  if (!row || row->size() < 3) row = "row";
  trace_build_step("kept_each_time", json::Value::object({{"instead_of_columns", words}}));
  // With the texts "weight" and "mood" and the row word "dog", the new change reads "history, a
  // record each time for the dog, each with the date and weight and mood".
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined += " and ";
    joined += word;
  }
  if (joined.empty()) joined = "a note";
  // The assignment discards the earlier changes; what they asked for survives only through the
  // joined texts.
  changes = {made_change("add_list", "none", "none",
                         "history, a record each time for the " + *row + ", each with the date and " + joined)};
}

// The kind of choice a request speaks of, for a column of fixed choices.
std::string status_word(std::string_view padded) {
  // The order of this table decides, not the order in the request: "what type and size" gives
  // "size", because " size" is tried before " type". What comes back is the table's phrase without
  // its blank, so "sizes" also gives "size". With no hit the answer is "status".
  static constexpr std::array<std::string_view, 12> kStatusPhrases = {" priority", " stage", " level", " grade",
                                                                      " mood",     " feel",  " size",  " condition",
                                                                      " category", " kind",  " type",  " rating"};
  for (const std::string_view phrase : kStatusPhrases)
    if (padded.find(phrase) != std::string_view::npos) return std::string(phrase.substr(1));
  return "status";
}

// Where " by " first stands in `words`, in any letter case.
std::size_t by_position(std::string_view words) {
  // Searches the words as written rather than a lowered copy, since lowering can change the byte
  // length of some letters and the position is used to cut the original. A hit guarantees four
  // bytes from there on, so a caller may skip them without running past the end.
  for (std::size_t at = 0; at + 4 <= words.size(); ++at)
    if (words[at] == ' ' && (words[at + 1] == 'b' || words[at + 1] == 'B') &&
        (words[at + 2] == 'y' || words[at + 2] == 'Y') && words[at + 3] == ' ')
      return at;
  return std::string_view::npos;
}

// A new column named by its choices ("red, amber or green") becomes a column
// of the kind the request speaks of, with those choices; a count by those
// choices later in the list counts by that column.
void choice_words(std::vector<json::Value>& changes, std::string_view request) {
  static constexpr std::array<std::string_view, 3> kMarks = {".", "'", "’"};
  static constexpr std::array<std::string_view, 13> kChoiceColumnWords = {
      "status", "stage", "state", "level", "priority", "category", "kind",
      "type",   "grade", "mood",  "feel",  "size",     "condition"};
  static constexpr std::array<std::string_view, 2> kMarkEach = {" mark each ", " mark it as "};
  const std::string padded = padded_form(request, kMarks);
  const std::string status = status_word(padded);
  // Holds the lowered choices of the latest choice column met so far. It is filled while walking
  // the list, so a count is rewritten only when it stands after its column.
  std::optional<std::string> remembered;
  for (json::Value& change : changes) {
    const ChangeFields fields = change_fields(change);
    // The tests come before the lookup because indexing a changeable JSON object with an absent
    // key would insert a null member. A change without text words is handled as having empty ones.
    const json::Value* raw_words =
        change.is_object() && change.contains("words") && change["words"].is_string() ? &change["words"] : nullptr;
    const std::string words = raw_words != nullptr ? raw_words->get<std::string>() : std::string();
    const std::string lowered = core::unicode::to_lower(words);
    if (fields.change == "add_column") {
      if (words.find(',') != std::string::npos || words.find(" or ") != std::string::npos) {
        const std::vector<std::string> pieces = collect_or_parts(words, ',');
        // Two to seven choices of at most three words each count as a list of choices. Anything
        // longer is more likely a sentence that happens to hold a comma or an "or", and falls
        // through to the reading of the request below.
        const bool fits = pieces.size() >= 2 && pieces.size() <= 7 &&
                          std::none_of(pieces.begin(), pieces.end(),
                                       [](const std::string& piece) { return white_space_words(piece).size() >= 4; });
        if (fits) {
          // For "red, amber or green" in a request that speaks of priority, the column's words
          // become "priority" and the three colours its options. The original text lives on in the
          // lowered copy made above, which a later count is compared with.
          change["words"] = status;
          change["options"] = json::Value(pieces);
          remembered = lowered;
          continue;
        }
      }
      // The second way to find choices takes them from the request itself. It needs a sign that
      // this column is meant for them: a choice word in the column's own words, or a marking
      // phrase in the request. Only the options are set here; the column keeps its words.
      const std::optional<std::vector<std::string>> labels = labels_after_sort_phrase(request);
      if (labels && (contains_any_phrase(kChoiceColumnWords, lowered) || contains_any_phrase(kMarkEach, padded))) {
        change["options"] = json::Value(*labels);
        std::string joined;
        for (const std::string& label : *labels) {
          if (!joined.empty()) joined += ", ";
          joined += label;
        }
        // Kept in the comma-joined form, such as "red, amber, green", so a later count has to list
        // the choices in just that form to be matched.
        remembered = joined;
      }
      continue;
    }
    if (fields.change != "add_part" || !remembered) continue;
    const std::size_t by = by_position(words);
    if (by == std::string::npos) continue;
    // Skips the four characters of " by " and trims the rest, so extra blanks do not spoil the
    // comparison.
    const std::string_view after = core::unicode::trim(std::string_view(words).substr(by + 4));
    // With "red, amber or green" remembered and the kind "status", "a count by red, amber or
    // green" has " by " at position 7 and becomes "a count by status". The second test also
    // accepts words after the choices; the cut at " by " then drops those too.
    if (core::unicode::to_lower(after) == core::unicode::trim(*remembered) ||
        lowered.find(*remembered) != std::string::npos)
      change["words"] = words.substr(0, by) + " by " + status;
  }
}

// A request to mark rows by a limit goes to the list's table, whose row
// rules then do the marking; no column is added for it.
void flagged_rows(std::vector<json::Value>& changes, const core::AppBlueprint& tool, std::string_view request) {
  if (!asks_to_mark_rows_by_comparison(request)) return;
  bool rewritten = false;
  // Comes before the erase so that the added columns are still in the list when the call looks
  // through it.
  flag_request_column_to_grid_change(changes, tool.widgets, request, rewritten);
  std::erase_if(changes, [](const json::Value& c) { return change_fields(c).change == "add_column"; });
}

// A double tap on a tap counter is that counter's change.
void double_tap_route(std::vector<json::Value>& changes, const core::AppBlueprint& tool, std::string_view request) {
  const auto counter = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                    [](const core::WidgetNode& w) { return w.widget_type == "input.tap_counter"; });
  if (counter == tool.widgets.end()) return;
  static constexpr std::array<std::string_view, 3> kMarks = {",", ".", "'"};
  // Only whether a time window can be read matters here; the value is not kept, as the request
  // text goes along in the new change.
  if (!double_tap_window_seconds(padded_form(request, kMarks))) return;
  // Removal comes before the push, so the counter's own change cannot be caught by the same test.
  std::erase_if(changes, [](const json::Value& c) { return is_part_or_column_change(c); });
  changes.push_back(made_change("change_part", counter->id, "none", clip_chars(request, kChangeWordsChars)));
}

// Holds both the straight and the curly apostrophe, as typed text may contain either. The voice,
// wheel, distance and map routes share it, so their phrases are tested against the same form of
// the request.
constexpr std::array<std::string_view, 4> kRouteMarks = {",", ".", "'", "’"};

// Talking into the tool asks for a recording, not for a notes column.
void voice_route(std::vector<json::Value>& changes, const core::AppBlueprint& tool, std::string_view request) {
  // A tool that already has an audio part is left alone, so asking again does not add a second
  // recorder.
  if (!contains_any_phrase(kVoicePhrases, padded_form(request, kRouteMarks)) || any_audio_part(tool.widgets)) return;
  std::erase_if(changes, [](const json::Value& c) { return is_voice_note_request(c); });
  changes.push_back(made_change("add_part", "none", "none", "a voice recording for each one"));
}

// The slices of a wheel are the wheel's own change.
void wheel_route(std::vector<json::Value>& changes, const core::AppBlueprint& tool, std::string_view request) {
  static constexpr std::array<std::string_view, 5> kWheelPhrases = {" slice", " half as likely", " half the chance",
                                                                    " on the wheel", " off the wheel"};
  // Takes the first wheel that is not locked; a tool whose wheels are all locked keeps its changes
  // as they are. The iterator points into the tool, not the list, so it stays valid while changes
  // are removed and added.
  const auto wheel = std::find_if(tool.widgets.begin(), tool.widgets.end(), [](const core::WidgetNode& w) {
    return w.widget_type == "data.wheel" && !is_locked(w);
  });
  if (wheel == tool.widgets.end() || !contains_any_phrase(kWheelPhrases, padded_form(request, kRouteMarks))) return;
  // Only requests about this wheel's slices are removed; unrelated changes from the same request
  // stay.
  std::erase_if(changes, [&](const json::Value& c) { return is_wheel_slice_request(c, wheel->id); });
  changes.push_back(made_change("change_part", wheel->id, "none", clip_chars(request, kChangeWordsChars)));
}

// The distance from each stop of a map to the next is a worked-out column of
// the map's list, with its total when the request asks for one.
void distance_route(std::vector<json::Value>& changes, const core::AppBlueprint& tool, std::string_view request) {
  static constexpr std::array<std::string_view, 7> kTotalPhrases = {" total",  " all up",  " altogether", " whole run",
                                                                    " in all", " adds up", " add up"};
  const auto map = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                [](const core::WidgetNode& w) { return w.widget_type == "data.map"; });
  if (map == tool.widgets.end()) return;
  const std::string padded = padded_form(request, kRouteMarks);
  // Both kinds of phrase are required: a distance alone, or a next place alone, is not enough to
  // ask for this column.
  if (!contains_any_phrase(kDistancePhrases, padded) || !contains_any_phrase(kNextPlacePhrases, padded)) return;
  std::erase_if(changes, [](const json::Value& c) { return is_distance_request(c); });
  // The column goes in ahead of its total, whose words repeat "km to next" to name it; the two
  // texts have to be changed together.
  changes.push_back(made_change("add_column", "none", map->binding_key, "km to next"));
  if (contains_any_phrase(kTotalPhrases, padded))
    changes.push_back(made_change("add_part", "none", "none", "a number showing the total km to next"));
}

// Nearest stops, numbering and what the map shows are the map's own change.
void map_route(std::vector<json::Value>& changes, const core::AppBlueprint& tool, std::string_view request) {
  // These are looked for in the request and decide whether the route applies at all. The two word
  // tables after it are looked for in a single change's words and decide whether that change
  // belongs to the map.
  static constexpr std::array<std::string_view, 11> kMapPhrases = {" nearest",
                                                                   " closest",
                                                                   " number them",
                                                                   " numbered",
                                                                   " number the ",
                                                                   " off the map",
                                                                   " on the map",
                                                                   " which way he",
                                                                   " which way she",
                                                                   " which way it",
                                                                   " in the order they happened"};
  static constexpr std::array<std::string_view, 5> kAddedPartWords = {" nearest", " closest", " address", " number",
                                                                      " map"};
  static constexpr std::array<std::string_view, 6> kTableWords = {" number", " off the map", " hide",
                                                                  " map",    " order of",    " in order"};
  static constexpr std::array<std::string_view, 2> kListWords = {" table", " list "};
  const auto map = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                [](const core::WidgetNode& w) { return w.widget_type == "data.map" && !is_locked(w); });
  if (map == tool.widgets.end()) return;
  const std::string padded = padded_form(request, kRouteMarks);
  if (!contains_any_phrase(kMapPhrases, padded)) return;
  const json::Value map_change = made_change("change_part", map->id, "none", clip_chars(request, kChangeWordsChars));
  // When the request itself speaks of a table or list, a change to a table is taken at its word
  // and not handed to the map.
  const bool names_a_list = contains_any_phrase(kListWords, padded);
  // Building a second list keeps the other changes in their order and lets the map's change stand
  // where the first one it takes over stood.
  std::vector<json::Value> rebuilt;
  bool placed = false;
  for (json::Value& change : changes) {
    const ChangeFields fields = change_fields(change);
    if (fields.part == map->id) {
      rebuilt.push_back(map_change);
      placed = true;
      continue;
    }
    // The blank in front lets a phrase match at the very start: "map of the stops" would otherwise
    // miss " map".
    const std::string words = " " + core::unicode::to_lower(fields.words);
    bool map_case = fields.change == "add_part" && contains_any_phrase(kAddedPartWords, words);
    // A change aimed at an existing part is taken over only if that part turns out to be a table;
    // the same words on a chart or a note leave the change where it is.
    if (!map_case && fields.change == "change_part" && !names_a_list && contains_any_phrase(kTableWords, words)) {
      const auto part = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                     [&](const core::WidgetNode& w) { return w.id == fields.part; });
      // The end test guards the read: a change naming a part the tool does not have is no map
      // case.
      map_case = part != tool.widgets.end() && part->widget_type == "data.grid";
    }
    if (!map_case) {
      rebuilt.push_back(std::move(change));
      continue;
    }
    if (!placed) rebuilt.push_back(map_change);
    placed = true;
  }
  // Nothing in the list was about the map although the request was, so its change is added at the
  // end.
  if (!placed) rebuilt.push_back(map_change);
  changes = std::move(rebuilt);
}

}  // namespace

// The order matters. flagged_rows erases added columns, so it has to run before distance_route
// adds "km to next", and double_tap_route clears part and column changes before the voice, wheel,
// distance and map routes add theirs. history_list may reduce the list to one entry, which is then
// what choice_words and the rest see.
void rewrite_changes(std::vector<json::Value>& changes, const core::AppBlueprint& tool, std::string_view request) {
  count_request_to_column(changes, tool.widgets);
  show_only_request_to_filter(changes, tool.widgets, request);
  history_list(changes, tool, request);
  count_by_request_to_part(changes, tool.widgets, request);
  choice_words(changes, request);
  flagged_rows(changes, tool, request);
  double_tap_route(changes, tool, request);
  voice_route(changes, tool, request);
  wheel_route(changes, tool, request);
  distance_route(changes, tool, request);
  map_route(changes, tool, request);
  // Copied rather than moved, because the list is also the caller's result. The trace is written
  // even when no step changed anything.
  json::Value listed = json::Value::array();
  for (const json::Value& change : changes) listed.push_back(change);
  trace_build_step("refine", json::Value::object({{"asked", clip_chars(request, kTracedRequestChars)},
                                                  {"changes", std::move(listed)}}));
}

// Finds a table whose rows are named in a dated list, gives it a column with the latest date per
// row and sorts by that column. A second run finds the column it added before and reuses it.
void longest_since_column(ChangeState& state) {
  // Written without apostrophes because the marks are removed from the request first: "haven't
  // been to" arrives as "havent been to".
  static constexpr std::array<std::string_view, 15> kTriggers = {
      " for the longest",  " longest since",  " longest without",  " longest ago",     " longest time since",
      " most overdue",     " havent been to", " have not been to", " not been to for", " havent visited",
      " have not visited", " longest gap",    " not seen for",     " havent seen for", " longest wait"};
  std::string padded = " " + core::unicode::to_lower(state.request_text) + " ";
  // Marks are deleted, not turned into blanks, or "haven't" would split in two. The search resumes
  // at the same position after each deletion, so a run such as "..." goes completely, and the
  // mark's own size is used because the curly apostrophe takes several bytes.
  for (const std::string_view mark : {std::string_view("."), std::string_view(","), std::string_view("?"),
                                      std::string_view("'"), std::string_view("’")})
    for (std::size_t at = padded.find(mark); at != std::string::npos; at = padded.find(mark, at))
      padded.erase(at, mark.size());
  if (!contains_any_phrase(kTriggers, padded)) return;
  const std::optional<GridLink> link = rows_of_grid_link(state.parts());
  if (!link) return;

  // Makes the column's name from the dated list's title: "Garden visits by park" is lowered, cut
  // to "garden visits", reduced to its last word "visits" and then to "visit", so the key is built
  // from "last visit".
  std::string title = core::unicode::to_lower(link->title);
  if (const std::size_t by = title.find(" by "); by != std::string::npos) title.resize(by);
  const std::size_t blank = title.find_last_of(' ');
  std::string last = blank == std::string::npos ? title : title.substr(blank + 1);
  while (!last.empty() && last.back() == 's') last.pop_back();
  // Covers an empty title and words that become too short once the "s" is gone: "bus" leaves "bu",
  // so the key is built from "last time".
  if (last.size() < 3) last = "time";
  const std::string key = library::snake_key("last " + last);

  for (core::WidgetNode& part : state.parts()) {
    if (part.widget_type != "data.grid" || part.binding_key != link->from) continue;
    if (is_locked(part) || !part.props.is_object()) continue;
    // An entry that already takes the latest from the same list is reused under whatever key it
    // has, so no second column with the same dates appears. The null defaults make an entry with a
    // missing member simply compare unequal.
    std::optional<std::string> column;
    auto worked = part.props.find("worked_out");
    if (worked != part.props.end() && worked->is_array())
      for (const json::Value& entry : *worked)
        if (entry.is_object() && entry.value("op", json::Value()) == "from_list" &&
            entry.value("take", json::Value()) == "latest" && entry.value("list", json::Value()) == link->list &&
            entry.contains("key") && entry["key"].is_string()) {
          column = entry["key"].get<std::string>();
          break;
        }
    if (!column) {
      // The column and its entry go in together or not at all: a
      // "worked_out" that is not a list leaves the table as it is.
      if (worked != part.props.end() && !worked->is_array()) continue;
      auto columns = part.props.find("columns");
      if (columns != part.props.end() && columns->is_array() &&
          std::find(columns->begin(), columns->end(), json::Value(key)) == columns->end())
        columns->push_back(key);
      // Indexing creates the member as null when it is absent, and the next line turns that into
      // an array. A value of another kind does not get this far, as the check above has skipped
      // the table.
      json::Value& entries = part.props["worked_out"];
      if (!entries.is_array()) entries = json::Value::array();
      entries.push_back(json::Value::object({{"by", link->by},
                                             {"column", link->date_column},
                                             {"key", key},
                                             {"list", link->list},
                                             {"name", link->from_column},
                                             {"op", "from_list"},
                                             {"take", "latest"}}));
      column = key;
    }
    // Ascending order puts the oldest latest date on top: a row last seen in March comes before
    // one last seen in May, which is what "longest ago" asks for. Any sort the table had is
    // replaced.
    part.props["sort"] = json::Value::object({{"column", *column}, {"order", "asc"}});
    trace_build_step("longest_ago", json::Value::object({{"column", *column}, {"table", link->from}}));
    state.longest_since = true;
    // Set for each table that gets this far, including one whose column was already there, since
    // its sort is written either way.
    state.changed = true;
  }
}

}  // namespace quorvel::builder
