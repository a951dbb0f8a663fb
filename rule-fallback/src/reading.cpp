#include "quorvel/fallback/reading.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "decimal_text.hpp"
#include "money_text.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "rule_clock.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;

// Tested in this order; the first word found anywhere in the text decides,
// so "electrician fixed the hot water" is electrical.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kCategoryWords{{
    {"electric", "Electrical"}, {"subboard", "Electrical"}, {"wiring", "Electrical"},  {"plumb", "Plumbing"},
    {"pipe", "Plumbing"},       {"valve", "Plumbing"},      {"hot water", "Plumbing"}, {"tile", "Tiling"},
    {"grout", "Tiling"},        {"bathroom", "Tiling"},     {"timber", "Materials"},   {"framing", "Materials"},
    {"hardware", "Materials"},  {"paint", "Painting"},      {"coffee", "Dining"},      {"dinner", "Dining"},
    {"lunch", "Dining"},        {"restaurant", "Dining"},   {"cafe", "Dining"},        {"hotel", "Travel"},
    {"flight", "Travel"},       {"tram", "Travel"},         {"uber", "Travel"},
}};

constexpr std::size_t kVendorMaxChars = 48;

// Written as money is written: with cents or thousands commas ("6.50",
// "1,250"), not a whole number that may be a count ("12 eggs").
bool money_form(std::string_view text, const detail::MoneyAmount& amount) {
  return text.substr(amount.begin, amount.end - amount.begin).find_first_of(".,") != std::string_view::npos;
}

// The amount a text is read for. A dollar amount wins; only a text with no
// dollar amount at all is read for a bare one, and of bare ones the first
// written as money, else the first. Years, dates, times, sizes, quantities
// and phone numbers are no amounts (money_amounts). None when the text has
// no amount.
const detail::MoneyAmount* chosen_amount(std::string_view text, const std::vector<detail::MoneyAmount>& amounts) {
  for (const detail::MoneyAmount& amount : amounts)
    if (amount.dollar) return &amount;
  for (const detail::MoneyAmount& amount : amounts)
    if (money_form(text, amount)) return &amount;
  return amounts.empty() ? nullptr : &amounts.front();
}

std::string_view category_in(std::string_view lower_text) {
  for (const auto& [word, category] : kCategoryWords)
    if (lower_text.find(word) != std::string_view::npos) return category;
  return "General";
}

// Whether the place lies inside one of the amounts (the comma of 1,250 or
// 4,50 is the amount's own).
bool inside_an_amount(const std::vector<detail::MoneyAmount>& amounts, std::size_t at) {
  return std::any_of(amounts.begin(), amounts.end(),
                     [&](const detail::MoneyAmount& a) { return a.begin < at && at < a.end; });
}

// The text with every match of `pattern` put out as `with`.
std::string replaced(std::string_view text, const core::Regex& pattern, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (const core::RegexMatch& m : pattern.search_all(text)) {
    out.append(text.substr(from, m[0].begin - from));
    out.append(with);
    from = m[0].end;
  }
  out.append(text.substr(from));
  return out;
}

// Marks that stand for the amount and for a date in a name while its other
// words are cleaned; neither occurs in text the readers take.
constexpr char kAmountMark = '\x01';
constexpr char kDateMark = '\x02';

// What a note's words hold beside the name that names nothing: the amount
// with the word that leads to it and what it is per ("@ 6.50", "at 4.50
// each", "for 45", "+200", "£35/day"), a date with its word ("due 1/2",
// "dated 03/04/2026", "sent on 3/4", "am 03.04.2026"), a tip
// on top ("plus 15% tip") and a word that says the amount is a total. A
// point right after the amount closes it ("Taps 199.").
std::string name_words(std::string_view marked) {
  static const core::Regex amount(
      R"(\s*(?:@|\bat\b|\bfor\b|=)?\s*\+?\x01(?:\.(?!\p{N}))?\s*(?:(?:each|ea|apiece)\b\.?|(?:per\s+|/\s*)\p{L}+)?)",
      true);
  // The word for "on" before a day in the languages notes come in most.
  static const core::Regex date(
      R"((?:\b(?:on|dated|due|by|until|till|before|from|sent|paid|issued|am|vom|le|du|il|del|el|op)(?:\s+on)?\s+)?\x02)",
      true);
  static const core::Regex tip(
      R"(\s(?:plus|\+|and|with|incl\.?|including)\s+(?:an?\s+)?(?:\d+(?:[.,]\d+)?\s*%\s*)?)"
      R"((?:tip|service(?:\s+charge)?|gratuity)\b|\b\d+(?:[.,]\d+)?\s*%\s*(?:tip|service(?:\s+charge)?|gratuity)\b)",
      true);
  static const core::Regex total(R"(\b(?:grand\s+|sub)?total\b)", true);
  static const core::Regex blanks(R"(\s+)");
  std::string name = replaced(marked, amount, " ");
  name = replaced(name, date, " ");
  name = replaced(name, tip, " ");
  name = replaced(name, total, " ");
  return replaced(name, blanks, " ");
}

// The words of the text up to the first separator, without their trailing
// blanks and hyphens (a leading hyphen stays), and without what names
// nothing (name_words). The amount is no part of them wherever it stands:
// one the text opens with is for the words after it ("$3.20 milk"), one
// after them or among them is taken out ("Milk 3.20", "Refund -€20.00 from
// airline"), and with no dollar sign in the text, no bare amount that ends
// the words is a part of them.
std::string vendor_in(std::string_view text, const std::vector<detail::MoneyAmount>& amounts,
                      const detail::MoneyAmount* chosen) {
  // A date the note opens with is when, not who: "2026-11-30: milk 3.20".
  static const core::Regex leading_date(
      R"(^\s*(?:\d{4}-\d{1,2}-\d{1,2}|\d{1,2}[/.\-]\d{1,2}[/.\-]\d{2,4})\s*[:,\-]?\s*(?=\p{L}|\$))");
  static const core::Regex words_after(R"(^[\s:,;\-]*(?=\p{L}))");
  const std::optional<core::RegexMatch> opening = leading_date.search(text);
  std::size_t start = opening ? (*opening)[0].end : 0;
  if (chosen != nullptr && chosen->begin >= start &&
      core::unicode::trim(text.substr(start, chosen->begin - start)).empty()) {
    if (const std::optional<core::RegexMatch> words = words_after.search(text.substr(chosen->end)))
      start = chosen->end + (*words)[0].end;
  }
  // Neither the comma of an amount (1,250 or 4,50) nor the colon of a time
  // (2:30pm) is a separator.
  const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  const auto separates = [&](std::size_t at) {
    if (text[at] == ':' && at > 0 && digit(at - 1) && digit(at + 1)) return false;
    return !inside_an_amount(amounts, at);
  };
  std::size_t end = text.find_first_of(",|\n:$", start);
  while (end != std::string_view::npos && !separates(end)) end = text.find_first_of(",|\n:$", end + 1);
  if (end == std::string_view::npos) end = text.size();
  bool cut_at_amount = false;
  if (text.find('$') == std::string_view::npos) {
    const std::size_t words_end = start + core::unicode::trim_end(text.substr(start, end - start)).size();
    for (const detail::MoneyAmount& amount : amounts) {
      if (amount.begin > start && amount.end == words_end) {
        end = amount.begin;
        cut_at_amount = true;
      }
    }
  }
  // The words with the amount and the dates marked.
  const std::vector<std::pair<std::size_t, std::size_t>> dates = detail::date_spans(text);
  std::string marked;
  for (std::size_t at = start; at < end;) {
    if (chosen != nullptr && at == chosen->begin && chosen->end <= end) {
      marked += kAmountMark;
      at = chosen->end;
      continue;
    }
    const auto date = std::find_if(dates.begin(), dates.end(), [&](const auto& d) { return d.first == at; });
    if (date != dates.end() && date->second <= end) {
      marked += kDateMark;
      at = date->second;
      continue;
    }
    marked += text[at++];
  }
  // An amount that ended the words takes the word that led to it along.
  if (cut_at_amount) marked += kAmountMark;
  const std::string words = name_words(marked);
  std::string_view piece = core::unicode::trim(words);
  while (!piece.empty()) {
    const std::string_view trimmed = core::unicode::trim_end(piece);
    if (trimmed.size() != piece.size()) {
      piece = trimmed;
    } else if (piece.back() == '-') {
      piece.remove_suffix(1);
    } else if (piece.ends_with("\u2013") || piece.ends_with("\u2014")) {
      piece.remove_suffix(std::string_view("\u2013").size());
    } else {
      break;
    }
  }
  if (piece.empty()) return "Note";
  return std::string(core::unicode::clip_chars(piece, kVendorMaxChars));
}

// Where one item of a note ends and the next begins: a comma, a semicolon,
// a line break, "and", "&", "plus" or a slash between them.
const core::Regex& item_separator() {
  static const core::Regex separator(R"((?:[,;\n]|\s(?:and|&|plus|/)\s))", true);
  return separator;
}

std::string notes_in(std::string_view text) {
  std::string notes;
  for (std::string_view line : builder::collect_nonblank_lines_all(text)) {
    if (!notes.empty()) notes += " \u00b7 ";
    notes.append(line);
  }
  if (notes.empty()) return "Added entry";
  return notes;
}

// How many of the thing an amount is the price of: N in "2 coffees at 4.50
// each", "3 pies 5.50 apiece", "2 nights at $180 per night", "2x Beer @
// 6.50", "Beer x2 @ 6.50" or "2 @ 6.50" (an "@" says the amount is each
// one's price), and in "Hinges 12x 1,20" or "Museum 2 x 14" (a count with
// its times sign right before the amount); 1 for any other amount.
double times_bought(std::string_view text, const detail::MoneyAmount& amount) {
  static const core::Regex each(R"(^\s*(?:each|ea\b|apiece|per\b))", true);
  static const core::Regex at_sign(R"(@\s*$)");
  static const core::Regex count(R"((?<![\d.,])(\d{1,4})\s*(?:[x\x{00D7}]\s*)?(?=\p{L})[^\d\n,;$]*$)");
  static const core::Regex count_at(
      R"((?:(?<![\d.,])(\d{1,4})\s*[x\x{00D7}]?|(?<![\p{L}\d])[x\x{00D7}]\s*(\d{1,4}))\s*@\s*$)");
  static const core::Regex count_x(R"((?<![\d.,\p{L}])(\d{1,4})(?:\s*[x\x{00D7}])\s*$)", true);
  const std::string_view before = text.substr(0, amount.begin);
  // "Hinges 12x 1,20", "Museum 2 x 14": a count and its times sign right
  // before the amount say the amount is each one's price.
  if (std::optional<core::RegexMatch> times = count_x.search(before)) {
    const double n = static_cast<double>(std::stoi(std::string((*times)[1].text)));
    if (n > 0) return n;
  }
  if (!each.contains(text.substr(amount.end)) && !at_sign.contains(before)) return 1;
  std::optional<core::RegexMatch> found = count.search(before);
  std::string_view digits = found ? (*found)[1].text : std::string_view();
  if (!found && (found = count_at.search(before))) digits = (*found)[1].matched ? (*found)[1].text : (*found)[2].text;
  if (digits.empty()) return 1;
  return static_cast<double>(std::stoi(std::string(digits)));
}

// The reading of one piece of a text, dated `date`, whose amounts are
// `amounts`.
json::Value reading_of(std::string_view text, const std::string& date,
                       const std::vector<detail::MoneyAmount>& amounts) {
  const std::string lower = core::unicode::to_lower(text);
  const detail::MoneyAmount* chosen = chosen_amount(text, amounts);
  double amount = chosen != nullptr ? chosen->value * times_bought(text, *chosen) : 0.0;
  // A price in cents times a count is an amount in cents (12 x 1.20 is
  // 14.40, not 14.399999999999999).
  if (chosen != nullptr && std::isfinite(amount) &&
      std::fabs(chosen->value * 100 - std::round(chosen->value * 100)) < 1e-9)
    amount = std::round(amount * 100) / 100;
  json::Value reading = json::Value::object();
  reading["vendor"] = vendor_in(text, amounts, chosen);
  reading["category"] = std::string(category_in(lower));
  if (std::isfinite(amount)) {
    reading["amount"] = amount;
  } else {
    reading["amount"] = nullptr;
  }
  reading["date"] = date;
  reading["notes"] = notes_in(text);
  // The currency of an amount written in one that names a country ("EUR",
  // "AUD" for "A$"); a "$" alone is the tool's own dollar.
  if (chosen != nullptr && !chosen->currency.empty() && chosen->currency != "$") reading["currency"] = chosen->currency;
  return reading;
}

// Whether a whole number of a piece of a note names a place or counts
// rather than costs: one right after a seat, a gate, a room and the like
// ("seat 12", "room 305"), or one the piece opens with before the thing it
// counts ("14 guests").
bool place_or_count(std::string_view piece, std::size_t at, std::size_t end) {
  static const core::Regex place(
      R"((?<!\p{L})(?:seats?|gate|room|rm|row|table|platform|level|floor|terminal|bay|door|unit|apt|apartment|lot|)"
      R"(aisle|berth|cabin|deck|locker|lane|carriage|coach|car|track|stall|booth|ward|bed|suite|zone|section|stand|)"
      R"(pier|site|space|spot|bus|route|day|week|night)\s*(?:no\b\.?|number|#)?\s*[:#]?\s*$)",
      true);
  static const core::Regex thing(R"(^\s+\p{L})");
  const std::string_view before = piece.substr(0, at);
  if (place.contains(before)) return true;
  return core::unicode::trim(before).empty() && thing.contains(piece.substr(end));
}

// The amounts of the things a note names. Its separators cut it into
// pieces: in a piece with a dollar amount only dollar amounts count, and a
// piece with none whose only number is a whole one after its words has
// that as its amount ("Lunch 24 and parking 6"; a count before the thing,
// "6 eggs", is none). Beside an amount written as money, a whole number that
// names a place or counts is none ("Flight $450, seat 12").
std::vector<detail::MoneyAmount> note_amounts(std::string_view text) {
  std::vector<detail::MoneyAmount> found = detail::money_amounts(text);
  const auto as_money = [&](const detail::MoneyAmount& a) { return a.dollar || money_form(text, a); };
  const bool money_written = std::any_of(found.begin(), found.end(), as_money);
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  std::size_t from = 0;
  for (const core::RegexMatch& separator : item_separator().search_all(text)) {
    const std::size_t at = separator[0].begin;
    if (inside_an_amount(found, at)) continue;
    pieces.emplace_back(from, at);
    from = separator[0].end;
  }
  pieces.emplace_back(from, text.size());
  std::vector<detail::MoneyAmount> amounts;
  for (const auto& [begin, end] : pieces) {
    const std::string_view piece = text.substr(begin, end - begin);
    const auto no_amount = [&](const detail::MoneyAmount& a) {
      return money_written && !as_money(a) && place_or_count(piece, a.begin - begin, a.end - begin);
    };
    std::vector<detail::MoneyAmount> own;
    std::copy_if(found.begin(), found.end(), std::back_inserter(own),
                 [&](const detail::MoneyAmount& a) { return a.begin >= begin && a.end <= end; });
    if (std::any_of(own.begin(), own.end(), [](const detail::MoneyAmount& a) { return a.dollar; }))
      std::erase_if(own, [](const detail::MoneyAmount& a) { return !a.dollar; });
    const bool had_any = !own.empty();
    std::erase_if(own, no_amount);
    if (!had_any && pieces.size() > 1)
      if (const std::optional<detail::MoneyAmount> whole = detail::whole_number_after_words(text, begin, end))
        if (!no_amount(*whole)) own.push_back(*whole);
    amounts.insert(amounts.end(), own.begin(), own.end());
  }
  return amounts;
}

// A note of several lines as a list: its text with the lines that are no
// item blanked out (their places kept, so that the amounts found in the
// note stand where they stood): a first line with no amount above two lines
// or more that have one (a heading: "Shopping 12/03/2026", "Packing list
// for Lisbon"), and lines that add the items up or tax them.
struct NoteList {
  std::string text;
  std::string heading;
};

NoteList items_of_list(std::string_view text) {
  NoteList list{std::string(text), {}};
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    if (!core::unicode::trim(text.substr(from, end - from)).empty()) lines.emplace_back(from, end);
    from = end + 1;
  }
  if (lines.size() < 3) return list;
  const std::vector<detail::MoneyAmount> amounts = note_amounts(text);
  const auto has_amount = [&](const std::pair<std::size_t, std::size_t>& line) {
    return std::any_of(amounts.begin(), amounts.end(),
                       [&](const detail::MoneyAmount& a) { return a.begin >= line.first && a.end <= line.second; });
  };
  const auto is_total = [&](const std::pair<std::size_t, std::size_t>& line) {
    return detail::states_a_total(text.substr(line.first, line.second - line.first));
  };
  const auto items = std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
    return has_amount(line) && !is_total(line);
  });
  if (items < 2) return list;
  const auto blank = [&](const std::pair<std::size_t, std::size_t>& line) {
    std::fill(list.text.begin() + static_cast<std::ptrdiff_t>(line.first),
              list.text.begin() + static_cast<std::ptrdiff_t>(line.second), ' ');
  };
  if (!has_amount(lines.front())) {
    const auto& [first, end] = lines.front();
    list.heading = std::string(core::unicode::trim(text.substr(first, end - first)));
    blank(lines.front());
  }
  for (const auto& line : lines)
    if (has_amount(line) && is_total(line)) blank(line);
  return list;
}

// Whether the numbers of a list count its things rather than price them:
// one number a line, each a whole one not written as money, under a heading
// that names a list of things ("Packing list", "Inventory"), or in three
// lines or more, each below 10 ("Passport 1", "Sunscreen 2").
bool counts_things(std::string_view text, const std::vector<detail::MoneyAmount>& amounts, std::string_view heading) {
  static const core::Regex list_words(R"(\b(?:lists?|packing|pack|checklist|inventory|stock|to\s+(?:bring|take))\b)",
                                      true);
  const bool counted = std::all_of(amounts.begin(), amounts.end(), [&](const detail::MoneyAmount& a) {
    return !a.dollar && !money_form(text, a) && a.value >= 0 && a.value == std::floor(a.value);
  });
  if (!counted) return false;
  // Each on a line of its own.
  for (std::size_t i = 1; i < amounts.size(); ++i)
    if (text.substr(amounts[i - 1].end, amounts[i].begin - amounts[i - 1].end).find('\n') == std::string_view::npos)
      return false;
  if (!heading.empty() && list_words.contains(heading)) return true;
  return amounts.size() >= 3 &&
         std::all_of(amounts.begin(), amounts.end(), [](const detail::MoneyAmount& a) { return a.value < 10; });
}

// The date a note writes, as parse_new_input(text, region) reads it, else
// `otherwise`.
std::string note_date(std::string_view text, DateOrder region, const std::string& otherwise) {
  const DateOrder order = detail::date_reading_of(text, region).order;
  if (std::optional<std::string> written = detail::written_date(text, order)) return std::move(*written);
  if (std::optional<detail::ShortDate> dated = detail::short_date(text, order, core::written::today()))
    return std::move(dated->iso);
  return otherwise;
}

}  // namespace

json::Value parse_new_input(std::string_view text) { return parse_new_input(text, DateOrder::DayFirst); }

json::Value parse_new_input(std::string_view text, DateOrder region) {
  return reading_of(text, note_date(text, region, detail::date_today()), detail::money_amounts(text));
}

std::vector<json::Value> parse_note_items(std::string_view text) { return parse_note_items(text, DateOrder::DayFirst); }

std::vector<CountedThing> counted_things(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  const auto cut = [&](std::size_t at, std::size_t end) {
    pieces.push_back(core::unicode::trim(text.substr(from, at - from)));
    from = end;
  };
  for (const core::RegexMatch& separator : item_separator().search_all(text)) cut(separator[0].begin, separator[0].end);
  // "Socks x5/T-shirts 4": a slash between words too.
  cut(text.size(), text.size());
  std::vector<std::string_view> split;
  for (std::string_view piece : pieces) {
    std::size_t at = 0;
    for (std::size_t slash = piece.find('/'); slash != std::string_view::npos; slash = piece.find('/', slash + 1)) {
      const bool between_words = slash > 0 && slash + 1 < piece.size() &&
                                 !(piece[slash - 1] >= '0' && piece[slash - 1] <= '9') &&
                                 !(piece[slash + 1] >= '0' && piece[slash + 1] <= '9');
      if (!between_words) continue;
      split.push_back(core::unicode::trim(piece.substr(at, slash - at)));
      at = slash + 1;
    }
    split.push_back(core::unicode::trim(piece.substr(at)));
  }
  std::erase_if(split, [](std::string_view piece) { return piece.empty(); });
  if (split.size() < 2) return {};
  // No money: no currency, no cents, no thousands.
  for (const detail::MoneyAmount& amount : detail::money_amounts(text))
    if (amount.dollar || money_form(text, amount) || amount.thousands) return {};
  std::vector<CountedThing> things;
  bool marked = false;
  bool bare = false;
  bool small_counts = true;
  for (std::string_view piece : split) {
    CountedThing thing;
    std::string name(piece);
    if (const std::optional<core::written::Count> count = core::written::count_in(piece)) {
      thing.count = count->n;
      const std::size_t begin = count->begin;
      const std::size_t end = count->end;
      const std::string_view counted = piece.substr(begin, end - begin);
      marked = marked || counted.find_first_not_of("0123456789 ") != std::string_view::npos;
      small_counts = small_counts && count->n < 10 && end == piece.size();
      name = std::string(core::unicode::trim(std::string(piece.substr(0, begin)) + " " + std::string(piece.substr(end))));
    } else {
      small_counts = false;
      if (piece.find_first_of("0123456789") != std::string_view::npos) return {};
      bare = true;
    }
    if (name.empty()) return {};
    thing.name = std::move(name);
    things.push_back(std::move(thing));
  }
  if (!marked && !bare && !(small_counts && things.size() >= 3)) return {};
  return things;
}

std::vector<json::Value> parse_note_items(std::string_view note, DateOrder region) {
  const NoteList list = items_of_list(note);
  const std::string_view text = list.text;
  const std::vector<detail::MoneyAmount> amounts = note_amounts(text);
  if (amounts.size() < 2) return {};
  static const core::Regex letter(R"(\p{L})");
  // Whether the note names each thing after its amount ("$3.20 milk $4.50
  // bread") rather than before it.
  const bool amounts_first = core::unicode::trim(text.substr(0, amounts.front().begin)).empty();
  // Each item is cut from the next at the first separator after its
  // amount. Without one, two amounts written as money with words between
  // them are two items ("Milk $3.20 bread $4.50", "milk 3.20 bread 4.50"),
  // cut where the one amount ends its item or the other begins its own;
  // any other two numbers with no separator between them are one item's
  // ("12 eggs 6.50", "Coffee number 10 4.50"), whose amount reading_of
  // picks.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < amounts.size(); ++i) {
    const detail::MoneyAmount& before = amounts[i - 1];
    const detail::MoneyAmount& after = amounts[i];
    const std::string_view gap = text.substr(before.end, after.begin - before.end);
    if (const std::optional<core::RegexMatch> separator = item_separator().search(gap)) {
      cuts.push_back(before.end + (*separator)[0].begin);
      cuts.push_back(before.end + (*separator)[0].end);
      continue;
    }
    const auto as_money = [&](const detail::MoneyAmount& a) { return a.dollar || money_form(text, a); };
    if (!as_money(before) || !as_money(after) || !letter.contains(gap)) continue;
    const std::size_t at = amounts_first ? after.begin : before.end;
    cuts.push_back(at);
    cuts.push_back(at);
  }
  if (cuts.empty()) return {};
  const std::string date = note_date(note, region, detail::date_today());
  const DateOrder order = detail::date_reading_of(note, region).order;
  std::vector<json::Value> items;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); i += 2) {
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    const std::string_view piece = core::unicode::trim(text.substr(from, to - from));
    const std::size_t offset = static_cast<std::size_t>(piece.data() - text.data());
    std::vector<detail::MoneyAmount> own;
    for (detail::MoneyAmount amount : amounts) {
      if (amount.begin < offset || amount.end > offset + piece.size()) continue;
      amount.begin -= offset;
      amount.end -= offset;
      own.push_back(amount);
    }
    items.push_back(reading_of(piece, note_date(piece, order, date), own));
    if (i < cuts.size()) from = cuts[i + 1];
  }
  // A list of things to take counts them: its numbers are how many, never
  // what they cost.
  if (counts_things(text, amounts, list.heading)) {
    for (json::Value& item : items) {
      item["quantity"] = item["amount"];
      item["amount"] = 0.0;
    }
  }
  return items;
}

}  // namespace quorvel::fallback
