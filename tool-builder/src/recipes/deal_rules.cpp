// A deal button gives every row of one list something from another list (a
// job to each child), or, in a gift draw, another row of the same list. The
// rule settles the source list and column, the receiving column and the
// settings that restrict the deal.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"
#include "quorvel/builder/words/absence_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

// "not_" keeps its underscore so that a column such as "notes" is not taken for a restriction.
constexpr std::array<std::string_view, 8> kBarredWords{"cant",    "cannot",  "not_",  "barred",
                                                       "exclude", "partner", "avoid", "spouse"};
constexpr std::array<std::string_view, 6> kGivesToWords{"gives_to", "buys_for", "has",
                                                        "drew",     "given",    "partner_drawn"};
// The leading space makes each phrase begin at a word boundary.
constexpr std::array<std::string_view, 8> kGiftDrawPhrases{" each other",    " secret santa",   " buys for",
                                                           " buy for",       " another person", " someone else",
                                                           " somebody else", " one another"};
constexpr std::array<std::string_view, 13> kNotSamePhrases{
    " last month",  " last time",       " last week",     " last year",      " month before",
    " time before", " week before",     " in a row",      " same one again", " same as last",
    " had before",  " same site twice", " same one twice"};

// Folds only A to Z, whatever the locale. Other bytes must be identical, so accented letters match
// only in the same case.
bool equals_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Column order decides, not word order: the first extra text column whose name contains one of the
// words wins.
template <class Words>
std::optional<std::string> first_extra_column_with(std::span<const std::string> columns, const core::json::Value& spec,
                                                   const Words& words, const std::optional<std::string>& skip) {
  for (const std::string& column : columns) {
    if (skip && column == *skip) continue;
    if (is_extra_text_column(spec, columns, column) && kit::contains_any(column, words)) return column;
  }
  return std::nullopt;
}

}  // namespace

// A column qualifies when it is in none of the three typed lists and is not the first, which holds
// the row's own name and must not be overwritten by a deal. With no columns at all, a name passes
// if the typed lists do not hold it.
bool is_extra_text_column(const core::json::Value& spec, std::span<const std::string> columns,
                          std::string_view column) {
  for (std::string_view key : {"tick_columns", "date_columns", "number_columns"})
    if (kit::array_holds(spec, key, column)) return false;
  return columns.empty() || columns.front() != column;
}

std::optional<std::string> find_barred_column(std::span<const std::string> columns, const core::json::Value& spec) {
  return first_extra_column_with(columns, spec, kBarredWords, std::nullopt);
}

std::optional<std::string> find_gives_to_column(std::span<const std::string> columns, const core::json::Value& spec,
                                                const std::optional<std::string>& barred) {
  // The draw writes a name into this column for every row, so its words must
  // say so as words of their own ("drew", not "withdrew"; "has", not
  // "purchased"), and a column of the row's own name ("given_name") is
  // never it.
  for (const std::string& column : columns) {
    // The barred column says whom a row must not draw, so the drawn name must not be written over
    // it.
    if (barred && column == *barred) continue;
    if (!is_extra_text_column(spec, columns, column) ||
        kit::piece_equals_any(column, std::array<std::string_view, 1>{"name"}))
      continue;
    if (kit::holds_word_run(column, kGivesToWords)) return column;
  }
  return std::nullopt;
}

// Takes the last word of the title through cut_s and snake_key to get a name for one item of the
// list. No title gives none, but a title of white space gives an empty string, so callers must
// test the length too.
std::optional<std::string> title_item_key(const TitledListSpec& list) {
  const core::json::Value& title = json_member(list.spec, "__title");
  if (!title.is_string()) return std::nullopt;
  const std::vector<std::string_view> words = kit::white_words(title.get_ref<const std::string&>());
  if (words.empty()) return std::string();
  return library::snake_key(kit::cut_s(words.back()));
}

namespace recipe {

namespace {

// The list a deal takes its values from, and whether it is a gift draw.
const TitledListSpec* deal_source(const ButtonCall& call, const ActionContext& ctx, bool& gift) {
  // Settles the source in order: a gift draw from the receiving list itself, then the list named
  // in "with", then the only other list there is. A null result makes deal_rule add no action.
  const std::string_view with = kit::text_of(ctx.action, "with");
  const std::string_view trimmed = core::unicode::trim(with);
  const TitledListSpec* named = nullptr;
  for (const TitledListSpec& list : call.lists) {
    const Value& title = json_member(list.spec, "__title");
    // The key must match "with" exactly as given, while the title is compared with the trimmed
    // text and without regard to ASCII case.
    if (list.key == with || (title.is_string() && equals_ascii_case(title.get_ref<const std::string&>(), trimmed))) {
      named = &list;
      break;
    }
  }
  // The request's words may speak of "each other" for another reason: they
  // make a gift draw only when "with" names no other list to deal from; the
  // button's own words always do.
  const bool other_named = named && named->key != ctx.record.key;
  for (std::string_view phrase : kGiftDrawPhrases)
    if ((!other_named && kit::contains(call.joined, phrase)) || kit::contains(call.button, phrase)) {
      gift = true;
      return &ctx.record;
    }
  if (named) {
    // Naming the receiving list as its own source also makes a gift draw, even when no phrase says
    // so.
    gift = named->key == ctx.record.key;
    return named;
  }
  const TitledListSpec* other = nullptr;
  for (const TitledListSpec& list : call.lists) {
    if (list.key == ctx.record.key) continue;
    // With two or more other lists the choice would be a guess, so none is made.
    if (other) return nullptr;
    other = &list;
  }
  return other;
}

// A gift draw hands out the first column of the receiving list. Otherwise the proposed column is
// used if the source has it, and failing that the first source column that is not ticks, dates or
// numbers. The result is empty only when the list dealt from has no columns.
std::optional<std::string> source_column(const ActionContext& ctx, const TitledListSpec& source, bool gift) {
  const TitledListSpec& receiving = ctx.record;
  if (gift) {
    if (receiving.columns.empty()) return std::nullopt;
    return receiving.columns.front();
  }
  if (source.columns.empty()) return std::nullopt;
  const std::string_view first = receiving.columns.empty() ? std::string_view() : receiving.columns.front();
  // A proposal equal to the receiving list's first column is passed over, since that name belongs
  // to the receiving row.
  if (ctx.column_known && ctx.column != first)
    if (kit::listed(source.columns, ctx.column)) return std::string(ctx.column);
  for (const std::string& column : source.columns) {
    // When both lists begin with "name", the search moves on to the next source column, so the
    // dealt value does not share a name with the receiving row's own.
    if (!receiving.columns.empty() && column == first) continue;
    if (column_in_spec_lists(source.spec,
                             std::array<std::string_view, 3>{"tick_columns", "date_columns", "number_columns"}, column))
      continue;
    return column;
  }
  // Reached when every column was skipped; the first is still used so that the deal has something
  // to give.
  return source.columns.front();
}

// The name returned need not exist in the list yet; deal_rule compares it with the list's columns
// and asks for a new one if needed. A proposed extra text column goes first in both kinds of deal,
// except that a gift draw refuses the barred one.
std::string receiving_column(const ActionContext& ctx, const TitledListSpec& source, std::string_view from, bool gift,
                             const std::optional<std::string>& barred) {
  const TitledListSpec& receiving = ctx.record;
  const bool proposed_fits = ctx.column_known && is_extra_text_column(receiving.spec, receiving.columns, ctx.column);
  const std::string_view first = receiving.columns.empty() ? std::string_view() : receiving.columns.front();
  if (gift) {
    if (proposed_fits && (!barred || ctx.column != *barred)) return std::string(ctx.column);
    return find_gives_to_column(receiving.columns, receiving.spec, barred).value_or("gives_to");
  }
  if (proposed_fits) return std::string(ctx.column);
  // The receiving column normally takes the source column's name, so dealing "job" fills "job".
  // Only if that is also the receiving list's first column is another name needed, or the deal
  // would overwrite the row names.
  if (receiving.columns.empty() || from != first) return std::string(from);
  const auto item = title_item_key(source);
  // The item name from the source's title must be longer than two characters and differ from the
  // first column; otherwise the fixed "given" is used.
  if (item && core::unicode::char_count(*item) > 2 && *item != first) return *item;
  return "given";
}

}  // namespace

// Builds one deal action, or none when no source list or column can be settled. The source comes
// first because both column choices depend on it and on the gift flag.
void deal_rule(ButtonCall& call, const ActionContext& ctx) {
  bool gift = false;
  const TitledListSpec* source = deal_source(call, ctx, gift);
  if (!source) return;
  const auto from = source_column(ctx, *source, gift);
  if (!from) return;
  const TitledListSpec& receiving = ctx.record;
  // Must be known before the receiving column is chosen, because that choice has to avoid it.
  const std::optional<std::string> barred = gift ? find_barred_column(receiving.columns, receiving.spec) : std::nullopt;
  const std::string column = receiving_column(ctx, *source, *from, gift, barred);

  Value action{{"do", "deal"}, {"list", receiving.key}, {"source", Value{{"list", source->key}, {"column", *from}}}};
  // Set only when the list lacks the column, so an existing one is filled and not added again.
  if (!kit::listed(receiving.columns, column)) action["adds_column"] = column;
  action["column"] = column;
  if (barred) action["barred"] = *barred;
  const std::vector<std::string> ticks = kit::owned_texts_of(receiving.spec, "tick_columns");
  // Only the first absence tick is used, in the order of the list's tick columns.
  for (const std::string& tick : ticks)
    if (is_absence_word(tick)) {
      action["unless_ticked"] = tick;
      break;
    }
  // These settings apply only when dealing from another list; a gift draw takes none of them.
  if (!gift) {
    // The helper is handed the action as built so far, including "unless_ticked", so this step has
    // to follow the absence loop.
    if (auto among = find_among_ticked_column(ticks, action)) action["among_ticked"] = *among;
    if (kit::contains_any(call.joined + " " + call.button, kNotSamePhrases)) action["not_same"] = true;
    const std::vector<std::string> source_ticks = kit::owned_texts_of(source->spec, "tick_columns");
    // Pairs a tick column of the receiving list with one of the source list, sent as "receiver"
    // and "source".
    if (auto need = find_need_column(ticks, source_ticks)) {
      action["match"] = Value{{"receiver", need->first}, {"source", need->second}};
      const Value& among = json_member(action, "among_ticked");
      // A tick that already serves as the receiver's side of the match is not kept as a general
      // filter as well, which would shut unticked rows out of the whole deal. The erase comes last
      // because the reference read here may point into the action.
      if (among.is_string() && among.get_ref<const std::string&>() == need->first) action.erase("among_ticked");
    }
  }
  call.result.push_back(std::move(action));
}

}  // namespace recipe

}  // namespace quorvel::builder
