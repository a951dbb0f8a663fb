/*
 * Finds the column that plays a given role by testing the words of its name. The single-column
 * finders share one helper that copies the first passing name, so the order in which a caller
 * passes names is their precedence, and nullopt means no match. The other functions pair tick
 * columns with each other, look for list titles in a request, sort columns into kinds, or filter
 * names in place.
 */
#include "quorvel/builder/words/column_roles.hpp"

#include <algorithm>

#include "quorvel/builder/words/absence_words.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

template <class Test>
std::optional<std::string> first_owned_name(Names names, Test test) {
  for (const std::string& name : names)
    if (test(name)) return name;
  return std::nullopt;
}

// Every trailing "s", then every trailing "ed".
std::string_view cut_s_then_ed(std::string_view text) {
  // Each cut runs once, in this order, so an "s" uncovered by the second cut stays: "guessed" ends
  // as "guess".
  text = kit::cut_s(text);
  while (text.ends_with("ed")) text.remove_suffix(2);
  return text;
}

}  // namespace

// A leading "not_" refuses the name even when it contains a presence word; a negation further
// along the name is not looked at.
bool is_presence_word(std::string_view name) {
  return kit::contains_any(name, kPresenceWords) && !name.starts_with("not_");
}

std::optional<std::string> find_absent_column(Names names) {
  return first_owned_name(names, [](std::string_view n) { return is_absence_word(n); });
}

std::optional<std::string> find_weight_column(Names names) {
  return first_owned_name(names, [](std::string_view n) { return kit::contains_any(n, kWeightFragments); });
}

std::optional<std::string> find_hide_column(Names names, Names pass_over) {
  return first_owned_name(
      names, [&](std::string_view n) { return !kit::listed(pass_over, n) && kit::contains_any(n, kHideFragments); });
}

std::optional<std::string> find_turn_taken_column(Names tick_columns, std::string_view pass_over) {
  // A draw ticks this column and unticks it in every row when a round
  // starts again, so a turn word must be a word of the name: "returned" or
  // "withdrawn" keep something else.
  return first_owned_name(tick_columns,
                          [&](std::string_view n) { return n != pass_over && kit::holds_word_run(n, kTurnFragments); });
}

std::optional<std::string> find_among_ticked_column(Names tick_columns, const json::Value& action) {
  const json::Value& column = json_member(action, "column");
  return first_owned_name(tick_columns, [&](const std::string& n) {
    // The column the action already uses is passed over, so that it is not paired with itself. If
    // the action's column is missing or not a string, nothing is excluded on that ground.
    return is_presence_word(n) && !kit::contains_any(n, kNotTakingPartFragments) && !is_absence_word(n) &&
           !(column.is_string() && column.get_ref<const std::string&>() == n);
  });
}

std::optional<std::string> find_spread_column(Names tick_columns, std::string_view request) {
  const bool asks_to_spread = kit::contains_any(request, kSpreadPhrases);
  return first_owned_name(tick_columns, [&](std::string_view n) {
    if (is_absence_word(n) || is_presence_word(n)) return false;
    // A piece of four or more characters found in the request marks the column as named, but it
    // counts only if the request also contains a spread phrase. That answer is the same for each
    // column, so without such a phrase the result is nullopt.
    for (std::string_view piece : kit::pieces(n))
      if (unicode::char_count(piece) >= 4 && kit::contains(request, piece)) return asks_to_spread;
    return false;
  });
}

std::optional<std::string> find_exchange_rate_column(Names number_columns, std::string_view code) {
  // Without a code, a rate column could not be tied to one currency, so none is offered.
  if (code.empty()) return std::nullopt;
  static constexpr std::array<std::string_view, 3> kRatePieces{"fx", "exchange", "rate"};
  return first_owned_name(number_columns, [&](std::string_view n) {
    bool has_code = false;
    bool has_rate = false;
    // Both marks must be whole pieces, in either order: code "usd" accepts "usd_rate" and "fx_usd"
    // but not "usdt_rate". The comparison is exact, so the code must come in the same letter case
    // as the column names.
    for (std::string_view piece : kit::pieces(n)) {
      has_code = has_code || piece == code;
      has_rate = has_rate || kit::equals_any(piece, kRatePieces);
    }
    return has_code && has_rate;
  });
}

// Returns a need column together with the first other tick column whose name contains what is
// needed. If a prefix were "needs_", then "needs_ride" would leave "ride" and pair with
// "ride_given".
std::optional<std::pair<std::string, std::string>> find_need_column(Names tick_columns, Names other_tick_columns) {
  if (other_tick_columns.empty()) return std::nullopt;
  for (const std::string& name : tick_columns) {
    std::string_view thing;
    bool prefixed = false;
    // The first matching prefix ends the search, so where prefixes overlap, their order in the
    // table decides how much of the name is left.
    for (std::string_view prefix : kNeedPrefixes)
      if (name.starts_with(prefix)) {
        thing = std::string_view(name).substr(prefix.size());
        prefixed = true;
        break;
      }
    // A remainder under three characters would turn up inside too many unrelated names.
    if (!prefixed || unicode::char_count(thing) < 3) continue;
    for (const std::string& other : other_tick_columns)
      if (kit::contains(other, thing)) return std::pair{name, other};
  }
  return std::nullopt;
}

std::optional<std::string> find_column_word_in_request(Names names, std::string_view request) {
  std::vector<std::string_view> words;
  // Request words and name pieces are cut the same way, so "returned" in the request meets a
  // "returns" piece as "return". Letter case is left alone, so both sides must already agree on
  // it.
  for (std::string_view word : kit::white_words(request)) words.push_back(cut_s_then_ed(word));
  return first_owned_name(names, [&](std::string_view n) {
    for (std::string_view piece : kit::pieces(n))
      if (unicode::char_count(piece) >= 4 && kit::listed(words, cut_s_then_ed(piece))) return true;
    return false;
  });
}

// Takes the best match so far and returns it unless a list is found strictly earlier in the
// request, so calls can be chained and a tie keeps the earlier holder.
std::optional<std::pair<std::string, std::size_t>> match_items_to_list_titles(
    std::span<const CandidateList> lists, std::span<const RowsOfLink> links, std::string_view prepared,
    std::optional<std::pair<std::string, std::size_t>> best) {
  for (const CandidateList& list : lists) {
    const RowsOfLink* link = nullptr;
    for (const RowsOfLink& l : links)
      if (l.list == list.key) {
        link = &l;
        break;
      }
    // The alias is the first column that does not serve as the link to another list; with no link
    // it is simply the first column. It stays empty when no column qualifies, and the length test
    // below then drops it.
    std::string_view alias;
    for (const std::string& column : list.columns)
      if (!link || column != link->by) {
        alias = column;
        break;
      }
    std::vector<std::string> words;
    const std::string title = unicode::to_lower(kit::text_of(list.spec, "__title"));
    for (std::string_view word : kit::white_words(title)) {
      const std::string_view cut = kit::cut_s(word);
      if (cut.size() >= 3) words.emplace_back(cut);
    }
    if (unicode::char_count(alias) >= 3) words.emplace_back(kit::cut_s(kit::spaced(alias)));
    std::optional<std::size_t> position;
    for (const std::string& word : words) {
      // The leading space limits hits to word starts, so the request needs a space before its
      // first word too. In " add milk to shopping", the title word "shopping" is found at position
      // 12.
      const std::size_t at = prepared.find(" " + word);
      if (at != std::string_view::npos && (!position || at < *position)) position = at;
    }
    if (position && (!best || *position < best->second)) best = std::pair{list.key, *position};
  }
  return best;
}

// A name listed under several kinds gets the first in the order number, date, tick, photo; a name
// listed under none is text. The output keeps the order of the names.
std::vector<ColumnSpec> columns_by_kind(Names names, Names number_columns, Names date_columns, Names tick_columns,
                                        Names photo_columns) {
  std::vector<ColumnSpec> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    std::string holds = "text";
    if (kit::listed(number_columns, name))
      holds = "number";
    else if (kit::listed(date_columns, name))
      holds = "date";
    else if (kit::listed(tick_columns, name))
      holds = "tick";
    else if (kit::listed(photo_columns, name))
      holds = "photo";
    out.push_back(ColumnSpec{name, std::move(holds)});
  }
  return out;
}

void column_has_today_word(std::vector<std::string>& names) {
  std::erase_if(names, [](const std::string& n) { return !name_has_word_today(n); });
}

}  // namespace quorvel::builder
