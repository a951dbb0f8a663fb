/*
 * Turns the wording of a request into planned lists and tidies the result. One pair of functions
 * reads names and subjects out of typed phrases, another folds together or reports lists whose
 * columns overlap, and the rest check list names against phrases and find averages or totals the
 * needs leave out. No state is kept between calls. Only merge_lists_sharing_first_column changes
 * its argument; the others return fresh results. Columns are compared by key rather than by typed
 * name, so differences in spelling that the key removes do not count.
 */
#include "quorvel/builder/phrases/new_lists.hpp"

#include <optional>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/column_collectors.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/key_text.hpp"
#include "lowered_text.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;
namespace unicode = core::unicode;

namespace {

// A column whose "holds" is not a string counts as "text". The result is a view, not a copy, so
// use it while the column is alive.
std::string_view column_holds(const Value& column) {
  const Value& holds = json_member(column, "holds");
  return holds.is_string() ? std::string_view(holds.get_ref<const std::string&>()) : std::string_view("text");
}

// Matching runs on a lowered copy, while the name is cut from the typed text so that the writer's
// capitals survive. Nothing comes back when no opening phrase fits or when the remaining words do
// not look like a name.
std::optional<std::string> list_name_of_need(std::string_view need) {
  const std::string_view trimmed = unicode::trim(need);
  const std::string lower = unicode::to_lower(trimmed);
  std::string_view rest;
  bool named = false;
  // The first opening that fits wins, so in the table a longer phrase has to stand before any
  // shorter one it begins with.
  for (std::string_view start : kListPhraseStarts) {
    if (!lower.starts_with(start)) continue;
    rest = unicode::trim(trimmed.substr(start.size()));
    named = true;
    break;
  }
  if (!named) return std::nullopt;
  rest = detail::cut_at_earliest(rest, kListPhraseEnds);
  const std::vector<std::string_view> words = words_without_determiners(rest);
  // The limit of four words is applied after determiners are dropped, so they do not use up the
  // allowance.
  if (words.empty() || words.size() > 4) return std::nullopt;
  if (equals_any(unicode::to_lower(words.front()), kNotListNameWords)) return std::nullopt;
  std::string name = capitalise_first(library::clean_first_line(joined(words, 0, words.size())));
  return name;
}

// The first column of `list` after the first, in the list's keys.
std::vector<std::string> keys_of(const PlannedList& list) {
  std::vector<std::string> keys;
  for (const Value& column : list.columns) keys.push_back(column_key(column));
  return keys;
}

// Decides whether a list is small and plain enough to be folded into an earlier one. It needs one
// to four columns, a usable first key and no date column.
bool may_merge(const PlannedList& list) {
  if (list.columns.empty() || column_key(list.columns.front()).empty() || list.columns.size() >= 5) return false;
  if (std::any_of(list.columns.begin(), list.columns.end(), [](const Value& c) { return column_holds(c) == "date"; }))
    return false;
  // With three or four columns, each one after the first must be a tick or a figure. A name with
  // one text column may merge, but a name with two text columns stays a list of its own.
  if (list.columns.size() >= 3)
    for (std::size_t i = 1; i < list.columns.size(); ++i)
      if (!equals_any(column_holds(list.columns[i]),
                     std::array<std::string_view, 4>{"tick", "money", "number", "worked out"}))
        return false;
  return true;
}

}  // namespace

// Gathers the distinct list names in the order of the needs. Names differing only in ASCII case
// are one name, and the first spelling is kept.
std::vector<std::string> list_items_from_phrase(std::span<const std::string> needs) {
  std::vector<std::string> names;
  for (const std::string& need : needs) {
    auto name = list_name_of_need(need);
    if (!name) continue;
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& n) { return kit::ascii_case_equal(n, *name); }))
      continue;
    names.push_back(std::move(*name));
  }
  // A single name is not enough to speak of several lists, so it gives an empty result; beyond
  // four, the later names are dropped.
  if (names.size() < 2) return {};
  if (names.size() > 4) names.resize(4);
  return names;
}

// Removes closing full stops, one opening phrase and whatever follows an ending phrase, then clips
// to 40 characters. Text without a known opening is used from its start, and an empty remainder
// becomes "List", so the result is never empty.
std::string second_list_subject(std::string_view text) {
  std::string_view rest = unicode::trim(text);
  while (rest.ends_with('.')) rest.remove_suffix(1);
  const std::string lower = unicode::to_lower(rest);
  for (std::string_view start : kSecondListStarts) {
    if (!lower.starts_with(start)) continue;
    rest.remove_prefix(start.size());
    break;
  }
  rest = detail::cut_at_earliest(rest, kSecondListEnds);
  const std::string subject = capitalise_first(unicode::clip_chars(library::clean_first_line(rest), 40));
  return subject.empty() ? "List" : subject;
}

// Folds each mergeable list into the earliest list that starts with the same key. Merged lists
// stay in the vector with their columns, and the caller learns from the returned names which ones
// they are. The first list is never merged away.
std::vector<std::string> merge_lists_sharing_first_column(std::vector<PlannedList>& lists) {
  std::vector<std::string> merged_names;
  std::vector<bool> merged(lists.size(), false);
  for (std::size_t l = 1; l < lists.size(); ++l) {
    if (!may_merge(lists[l])) continue;
    const std::string first = column_key(lists[l].columns.front());
    std::size_t target = l;
    for (std::size_t t = 0; t < l; ++t) {
      // A list already folded away cannot be a target, or its new columns would be lost along with
      // it.
      if (merged[t] || lists[t].columns.empty() || column_key(lists[t].columns.front()) != first) continue;
      target = t;
      break;
    }
    if (target == l) continue;
    PlannedList& into = lists[target];
    for (std::size_t c = 1; c < lists[l].columns.size(); ++c) {
      const Value& column = lists[l].columns[c];
      // The keys are read again for each column because the target grows in this loop; a stale
      // copy would let duplicates in and misplace the insertion.
      const std::vector<std::string> keys = keys_of(into);
      if (equals_any(column_key(column), keys)) continue;
      const auto notes =
          std::find_if(keys.begin(), keys.end(), [](const std::string& k) { return k == "note" || k == "notes"; });
      // New columns go before the notes column, or at the end if there is none. Adding "paid" to
      // name, phone, notes gives name, phone, paid, notes. The offset fits because keys_of yields
      // one key per column.
      into.columns.insert(into.columns.begin() + (notes - keys.begin()), column);
    }
    merged[l] = true;
    merged_names.push_back(lists[l].name);
  }
  return merged_names;
}

// Reports lists whose keys mostly repeat those of an earlier list. Lists with fewer than two keys
// are neither reported nor compared against.
std::vector<std::string> near_duplicate_lists(std::span<const PlannedList> lists) {
  std::vector<std::string> repeats;
  std::vector<std::vector<std::string>> gathered;
  for (const PlannedList& list : lists) {
    const std::vector<std::string> keys = snake_keys_nonempty(Value(list.columns));
    if (keys.size() < 2) continue;
    bool repeat = false;
    for (const std::vector<std::string>& earlier : gathered) {
      const std::size_t shared = static_cast<std::size_t>(
          std::count_if(keys.begin(), keys.end(), [&](const std::string& k) { return equals_any(k, earlier); }));
      const std::size_t union_size = keys.size() + earlier.size() - shared;
      // Whole-number form of shared / union >= 0.7. Four keys against three with three shared give
      // a union of 4, and 30 >= 28 is a repeat; three against three with two shared give 20 < 28,
      // which is not.
      if (shared * 10 >= union_size * 7) {
        repeat = true;
        break;
      }
    }
    // A repeat is not added to the gathered sets, so later lists are measured only against lists
    // that were kept.
    if (repeat)
      repeats.push_back(list.name);
    else
      gathered.push_back(keys);
  }
  return repeats;
}

// A list counts as named when one stem of its name occurs among the stems of the phrases. At least
// half must count: two of three, or two of four. With fewer than two lists the answer is true.
bool most_lists_named_in_phrases(std::span<const std::string> phrases, std::span<const std::string> list_names) {
  if (list_names.size() < 2) return true;
  std::vector<std::string> phrase_stems;
  for (const std::string& phrase : phrases)
    for (std::string& stem : stemmed_words(unicode::to_lower(phrase))) phrase_stems.push_back(std::move(stem));
  std::size_t counted = 0;
  for (const std::string& name : list_names) {
    const std::vector<std::string> stems = stemmed_words(unicode::to_lower(name));
    if (std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return equals_any(s, phrase_stems); }))
      ++counted;
  }
  return 2 * counted >= list_names.size();
}

std::vector<std::string> figure_needs_from_request(std::string_view request, std::span<const std::string> needs,
                                                   const Value& columns) {
  std::string text;
  for (char c : unicode::to_lower(request)) {
    // Punctuation becomes a word of its own, "|", so that the look at following words can stop at
    // the end of a clause.
    if (std::string_view("\n,.:;()!?").find(c) != std::string_view::npos)
      text += " | ";
    else
      text += c;
  }
  const std::vector<std::string_view> words = white_words(text);
  const std::vector<ColumnSpec> figures = collect_figure_columns(columns);
  const std::vector<const ColumnSpec*> money = money_column_refs(figures);

  struct Group {
    std::array<std::string_view, 3> words;
    std::string_view phrase;
    std::string_view word;
  };
  // The empty third word only fills the array; the search skips empty words so that it cannot
  // match.
  static constexpr std::array<Group, 2> kGroups{{
      {{"average", "averages", "mean"}, "the average", "average"},
      {{"total", "totals", ""}, "the total", "total"},
  }};

  std::vector<std::string> added;
  for (const Group& group : kGroups) {
    const bool in_needs = std::any_of(needs.begin(), needs.end(), [&](const std::string& need) {
      const std::string lower = unicode::to_lower(need);
      // A need for a table does not settle the figure, even if it mentions the word.
      if (std::string_view(unicode::trim_start(lower)).starts_with("a table")) return false;
      return contains(lower, group.word);
    });
    if (in_needs) continue;
    const auto at = std::find_if(words.begin(), words.end(),
                                 [&](std::string_view w) { return !w.empty() && equals_any(w, group.words); });
    if (at == words.end()) continue;
    // A "running total" is not a single figure, so it adds no need.
    if (at != words.begin() && *(at - 1) == "running") continue;
    std::vector<std::string> following;
    for (auto next = at + 1; next != words.end() && following.size() < 4 && *next != "|"; ++next)
      following.emplace_back(cut_s(*next));
    if (!following.empty() &&
        equals_any(following.front(), std::array<std::string_view, 5>{"on", "for", "per", "each", "column"}))
      continue;
    // Takes the first figure column with a name piece among the next four words, so "total of
    // prices" finds unit_price through "price".
    const ColumnSpec* column = nullptr;
    for (const ColumnSpec& figure : figures) {
      std::size_t start = 0;
      bool hit = false;
      while (!hit) {
        const std::size_t end = figure.name.find('_', start);
        const std::string_view piece = cut_s(
            std::string_view(figure.name).substr(start, end == std::string::npos ? std::string::npos : end - start));
        hit = equals_any(piece, following);
        if (end == std::string::npos) break;
        start = end + 1;
      }
      if (hit) {
        column = &figure;
        break;
      }
    }
    // When no words point to a column, the last money column is used, then a lone figure column.
    // If neither exists, the group is dropped.
    if (!column && !money.empty()) column = money.back();
    if (!column && figures.size() == 1) column = &figures.front();
    if (!column) continue;
    const std::string name = figure_key_as_words(column->name);
    // A column itself called "total" gives "the total" rather than "the total total".
    added.push_back(name == group.word ? std::string(group.phrase) : std::string(group.phrase) + " " + name);
  }
  return added;
}

}  // namespace quorvel::builder
