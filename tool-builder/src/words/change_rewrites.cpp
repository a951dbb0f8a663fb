/*
 * Corrects proposed changes in place when the person's words show that another kind of change was
 * meant. Each pass looks at one kind of change, tests the wording against phrase lists, finds the
 * table concerned among the parts, and replaces the change with a new one. A change that fails a
 * test stays as it was. One pass turns "change_part" into "add_column" and another goes the
 * opposite way, so the order in which they run can matter.
 */
#include "quorvel/builder/words/change_rewrites.hpp"

#include <string>

#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// Builds a change from nothing, so members of the replaced change beyond these four are dropped.
// Callers pass "none" for a list or part that does not apply.
json::Value new_change(std::string_view change, std::string_view list, std::string_view part, std::string words) {
  json::Value out = json::Value::object();
  out["change"] = std::string(change);
  out["list"] = std::string(list);
  out["part"] = std::string(part);
  out["words"] = std::move(words);
  return out;
}

bool is_table(const core::WidgetNode& part) {
  return part.widget_type == "data.grid";
}

// Lower-cased, with each of `marks` (UTF-8 texts) replaced by one space.
std::string blanked_lower(std::string_view text, std::initializer_list<std::string_view> marks) {
  std::string out = unicode::to_lower(text);
  // The mark's full byte length is replaced, so a multi-byte mark such as the curly apostrophe
  // leaves one space and no stray bytes.
  for (std::string_view mark : marks)
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
      out.replace(at, mark.size(), " ");
  return out;
}

}  // namespace

bool asks_to_mark_rows_by_comparison(std::string_view request) {
  // Commas and full stops are blanked too, so a flag word that ends a clause
  // ("..., flag.") is still a word of its own.
  const std::string prepared = kit::padded(blanked_lower(request, {",", ".", "'"}));
  return kit::contains_any(prepared, kMarkRowPhrases) && kit::contains_any(prepared, kComparisonPhrases);
}

// Turns a request to flag rows by a comparison from a new column into a change of the table
// itself. `rewritten` is both read and set, so at most one change is replaced for as long as the
// caller keeps the same flag; further "add_column" changes stay.
void flag_request_column_to_grid_change(Changes& changes, Parts parts, std::string_view request, bool& rewritten) {
  if (!asks_to_mark_rows_by_comparison(request)) return;
  for (json::Value& change : changes) {
    if (!kit::is_text(change, "change", "add_column")) continue;
    const std::string_view list = kit::text_of(change, "list");
    const core::WidgetNode* table = nullptr;
    // The table has to show the same list, be unlocked and carry no "only" member.
    for (const core::WidgetNode& part : parts)
      if (is_table(part) && part.binding_key == list && !kit::has_member(part.props, "only") && !is_locked(part)) {
        table = &part;
        break;
      }
    if (!table || rewritten) continue;
    rewritten = true;
    // The new words come from the whole request, not the old change, cut to 120 characters with
    // runs of white space made single.
    change = new_change("change_part", "none", table->id, clip_chars(request, 120));
  }
}

// Turns a change to a table whose words start with a work-out prefix into a new column on that
// table's list. Words that also ask for a change of view are left alone.
void count_request_to_column(Changes& changes, Parts parts) {
  for (json::Value& change : changes) {
    const std::string_view part_id = kit::text_of(change, "part");
    const core::WidgetNode* table = nullptr;
    for (const core::WidgetNode& part : parts)
      if (is_table(part) && part.id == part_id) {
        table = &part;
        break;
      }
    const std::string words = unicode::to_lower(kit::text_of(change, "words"));
    const bool view_change = kit::contains_any(kit::padded(words), kViewChangePhrases);
    std::string_view prefix;
    // The first prefix that fits wins, so in the list a longer prefix has to stand before a
    // shorter one that it begins with.
    for (std::string_view p : kWorkOutPrefixes)
      if (words.starts_with(p)) {
        prefix = p;
        break;
      }
    if (!table || !kit::is_text(change, "change", "change_part") || view_change || prefix.empty()) continue;
    std::string_view rest = std::string_view(words).substr(prefix.size());
    // Only the first clause names the column: "hours, and make it wide" is cut to "hours".
    rest = rest.substr(0, rest.find_first_of(",."));
    std::string result;
    for (std::string_view word : words_without_row_sum_filler(unicode::trim(rest), 3)) {
      if (!result.empty()) result += ' ';
      result += word;
    }
    // The prefix has been cut off, so its meaning is put back here. If no words were kept after a
    // "total" prefix, "total " is trimmed to "total" and still makes a column; without either word
    // the result is empty and the change stays.
    if (kit::contains(prefix, "total"))
      result = "total " + result;
    else if (kit::contains(prefix, "cost"))
      result = "cost " + result;
    result = std::string(unicode::trim(result));
    if (result.empty()) continue;
    change = new_change("add_column", table->binding_key, "none", std::move(result));
  }
}

// Moves a request to show only some rows from a part linked per row to a list onto that list's own
// unlocked table, keeping the change's words.
void show_only_request_to_filter(Changes& changes, Parts parts, std::string_view request) {
  // Both the straight and the curly apostrophe are blanked, so "don't" reads as "don t" however it
  // was typed.
  const std::string prepared_request = blanked_lower(request, {",", ".", "'", "\u2019"});
  for (json::Value& change : changes) {
    if (!kit::is_text(change, "change", "change_part")) continue;
    const std::string_view part_id = kit::text_of(change, "part");
    const core::WidgetNode* target = nullptr;
    for (const core::WidgetNode& part : parts)
      if (part.id == part_id) {
        target = &part;
        break;
      }
    if (!target) continue;
    const json::Value& link = json_member(target->props, "link");
    if (!link.is_object() || !kit::is_text(link, "kind", "per_row") || !json_member(link, "list").is_string()) continue;
    const std::string_view list = kit::text_of(link, "list");
    // The request and the change's own words are searched together, so the phrase may stand in
    // either.
    const std::string text = " " + prepared_request + " " + unicode::to_lower(kit::text_of(change, "words")) + " ";
    if (!kit::contains_any(text, kShowOnlyPhrases)) continue;
    const core::WidgetNode* table = nullptr;
    for (const core::WidgetNode& part : parts)
      if (is_table(part) && part.binding_key == list && !is_locked(part)) {
        table = &part;
        break;
      }
    if (!table) continue;
    change = new_change("change_part", "none", table->id, std::string(kit::text_of(change, "words")));
  }
}

// Turns a count column into a separate counting part when the request names a column to count by.
// For a table titled "Visits" with a column "place", the new words are "a count of visits by
// place". A locked table can match too, as nothing in it is changed.
void count_by_request_to_part(Changes& changes, Parts parts, std::string_view request) {
  const std::string prepared = kit::padded(blanked_lower(request, {"'", ",", "."}));
  for (json::Value& change : changes) {
    if (!kit::is_text(change, "change", "add_column")) continue;
    const std::string words = kit::replaced(unicode::to_lower(kit::text_of(change, "words")), '_', ' ');
    if (!kit::starts_with_any(unicode::trim_start(words), kCountWordsStarts)) continue;
    bool matched = false;
    for (const core::WidgetNode& part : parts) {
      if (matched || !is_table(part)) continue;
      const std::vector<std::string_view> columns = kit::texts_of(part.props, "columns");
      // Starts at 1, so the table's first column is not taken as the group.
      for (std::size_t i = 1; i < columns.size() && !matched; ++i) {
        const std::string column = kit::spaced(columns[i]);
        for (std::string_view phrase : kPerGroupPhrases) {
          const std::string at = std::string(phrase) + column;
          // The closing space makes the column a whole word, alone or with an "s": "place" and
          // "places" fit, "placement" does not.
          if (kit::contains(prepared, at + " ") || kit::contains(prepared, at + "s ")) {
            change =
                new_change("add_part", "none", "none", "a count of " + unicode::to_lower(part.title) + " by " + column);
            // Ends the search over the remaining columns and tables, so the first table that fits
            // decides.
            matched = true;
            break;
          }
        }
      }
    }
  }
}

}  // namespace quorvel::builder
