// A service button asks an internet service about the picked row (the
// weather for its town, a book's author) or sends the row to it. The inputs
// are filled from the list's columns, from fixed words (kept as values that
// the connector layer sends as such, never spliced into an address) or from
// currencies the words name; the outputs go to matching columns or to new
// ones, never to a column that feeds one of the service's inputs.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/collections/column_collectors.hpp"
#include "quorvel/builder/collections/json_texts.hpp"
#include "quorvel/builder/collections/name_filters.hpp"
#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/list_differences.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/word_phrases.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

using Value = core::json::Value;
using Words = std::span<const std::string_view>;

// The columns a need is looked for by, in order, for a service that sends
// and for one that does not.
struct NeedWords {
  std::array<std::string_view, 6> needs;
  std::array<std::string_view, 10> sending;
  std::array<std::string_view, 10> fetching;
};
constexpr std::array<NeedWords, 10> kNeedWords{{
    {{"to"}, {"email", "address"}, {"currency", "to_currency", "currency_to"}},
    {{"from"}, {"from_currency", "currency_from"}, {"from_currency", "currency_from"}},
    {{"day", "date", "when"}, {"date", "day", "when"}, {"date", "day", "when"}},
    {{"text", "body", "message", "content", "details", "description"},
     {"text", "body", "message", "details", "description", "notes", "note", "story", "words", "wording"},
     {"text", "body", "message", "details", "description", "notes", "note", "story", "words", "wording"}},
    {{"name"}, {"name", "who", "person", "member", "guest", "client"}, {}},
    {{"email"}, {"email", "address"}, {}},
    {{"title"},
     {"title", "headline", "heading", "subject", "name", "what", "event", "item"},
     {"title", "book", "name"}},
    {{"place"},
     {"town", "city", "suburb", "place", "location", "where", "ground", "venue", "address"},
     {"town", "city", "suburb", "place", "location", "where", "ground", "venue", "address"}},
    {{"topic", "subject"}, {"subject", "topic", "title", "name"}, {"subject", "topic", "title", "name"}},
    {{"country", "country_code"}, {"country"}, {"country"}},
}};

// Currency names as the request writes them (their blanks matter) and codes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kCurrencyNames{{
    {"new zealand dollar", "NZD"},
    {"nz dollar", "NZD"},
    {"australian dollar", "AUD"},
    {"aussie dollar", "AUD"},
    {"us dollar", "USD"},
    {"american dollar", "USD"},
    {"canadian dollar", "CAD"},
    {" yen", "JPY"},
    {"swiss franc", "CHF"},
    {" pound", "GBP"},
    {"sterling", "GBP"},
    {" euro", "EUR"},
    {" rupee", "INR"},
    {" baht", "THB"},
    {" rand ", "ZAR"},
    {" won ", "KRW"},
    {" yuan", "CNY"},
}};

constexpr std::array<std::string_view, 6> kAmountWords{"amount", "price", "cost", "total", "fee", "value"};

// A service of rates between currencies: it needs "from" and "to", sends
// nothing, and what it says it does (when it says) names a currency or an
// exchange. A message from a person to a person, or a distance from a town
// to a town, takes its fixed words as they are written.
bool is_currency_service(const ServiceOffer& service) {
  if (service.sends || !kit::listed(service.needs, "from") || !kit::listed(service.needs, "to")) return false;
  if (core::unicode::trim(service.description).empty()) return true;
  const std::string words = core::words::normalised_words(core::unicode::to_lower(service.description));
  for (std::string_view word : {" currency ", " currencies ", " exchange "})
    if (words.find(word) != std::string::npos) return true;
  return false;
}

// The words the need is looked for by (none for a need without a row).
Words need_words(std::string_view need, bool sends) {
  for (const NeedWords& row : kNeedWords)
    if (kit::equals_any(need, row.needs)) {
      const auto& words = sends ? row.sending : row.fetching;
      std::size_t n = 0;
      while (n < words.size() && !words[n].empty()) ++n;
      return Words(words.data(), n);
    }
  return {};
}

std::optional<std::string_view> word_match(std::span<const std::string_view> candidates, Words words) {
  for (std::string_view word : words)
    for (std::string_view column : candidates) {
      if (column == word) return column;
      if (core::unicode::char_count(word) > 3 && kit::listed(kit::pieces(column), word)) return column;
    }
  return std::nullopt;
}

// The currency codes the words name, in the order they name them, once each.
std::vector<std::string> named_currencies(std::string_view joined) {
  std::vector<PositionedText> found;
  for (const auto& [position, code] : phrase_table_hits(joined, kCurrencyNames))
    found.emplace_back(position, std::string(code));
  sort_by_int_then_text(found);
  std::vector<std::string> codes;
  for (auto& [position, code] : found)
    if (!kit::listed(codes, code)) codes.push_back(std::move(code));
  return codes;
}

bool is_three_ascii_letters(std::string_view word) {
  if (word.size() != 3) return false;
  for (char c : word)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string upper_ascii(std::string_view word) {
  std::string out(word);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Whether the column is the value of one of the settings: a column the
// service reads from, which no output may be written into.
bool feeds_input(const Value& settings, std::string_view column) {
  for (std::string_view value : collect_object_string_values(settings))
    if (value == column) return true;
  return false;
}

// Words that many kinds of value share ("rate_date", "due_date"; "low_today",
// "todays_note"): on their own they say nothing of which value a column
// holds.
constexpr std::array<std::string_view, 12> kSharedWords{"date", "day",    "time", "today", "tomorrow", "year",
                                                        "name", "number", "low",  "high",  "first",    "last"};

// Some "_" word of each, trailing "s" cut, is equal, and is not one of the
// words every kind of value shares.
bool match_by_words(std::string_view a, std::string_view b) {
  for (std::string_view x : kit::pieces(a))
    for (std::string_view y : kit::pieces(b))
      if (kit::cut_s(x) == kit::cut_s(y) && !kit::equals_any(kit::cut_s(x), kSharedWords)) return true;
  return false;
}

// Which column takes each value the service gives, and the columns to add
// for those without one.
struct Outputs {
  Value map = Value::object();
  std::vector<std::string> new_columns;
};

Outputs outputs_of(const ServiceOffer& service, const TitledListSpec& list, std::string_view column, bool column_known,
                   const Value& settings, std::span<const std::string> numbers) {
  Outputs out;
  for (const std::string& give : service.gives) {
    // A column takes one value only: one that an earlier value went to is
    // passed over ("rate_date" never writes over the rate).
    const std::string* found = nullptr;
    for (const std::string& name : list.columns)
      if ((name == give || match_by_words(give, name)) && !outputs_use_column(out.map, name)) {
        found = &name;
        break;
      }
    if (found && !feeds_input(settings, *found)) {
      out.map[give] = *found;
    } else if (!feeds_input(settings, give)) {
      out.map[give] = give;
      out.new_columns.push_back(give);
    }
  }
  const bool currency = is_currency_service(service);
  if (currency && kit::listed(out.new_columns, "rate")) {
    const std::string_view to = kit::text_of(settings, "to");
    const std::string_view word = to.starts_with('=') ? to.substr(1) : std::string_view();
    if (auto rate = find_exchange_rate_column(numbers, word); rate && !feeds_input(settings, *rate)) {
      out.map["rate"] = *rate;
      remove_text_from_list(out.new_columns, "rate");
    }
  }
  // The button's own number column may take the one missing value.
  if (!service.sends && column_known && kit::listed(numbers, column) && !outputs_use_column(out.map, column) &&
      !feeds_input(settings, column)) {
    std::optional<std::string> candidate;
    if (currency) {
      if (has_rate_word(column)) candidate = "rate";
    } else if (service.gives.size() == 1) {
      candidate = output_named_by_column(service.gives.front(), column);
    }
    if (auto kept = keep_if_new_column(candidate, out.new_columns)) {
      out.map[*kept] = column;
      remove_text_from_list(out.new_columns, *kept);
    }
  }
  return out;
}

// The worked-out column that converts an amount with the fetched rate, or
// none.
std::optional<Value> worked_conversion(const TitledListSpec& list, std::span<const std::string> numbers,
                                       const Value& outputs, std::string_view rate, const Value& settings) {
  const std::vector<std::string> worked = collect_json_key_strings(json_member(list.spec, "worked_out"));
  std::vector<std::string> candidates(numbers.begin(), numbers.end());
  texts_in_neither_lists_b(candidates, collect_object_string_values(outputs), worked);
  std::optional<std::string> amount;
  for (const std::string& name : candidates)
    if (kit::contains_any(name, kAmountWords)) {
      amount = name;
      break;
    }
  if (!amount && candidates.size() == 1) amount = candidates.front();
  if (!amount) return std::nullopt;
  const std::string_view to = kit::text_of(settings, "to");
  const std::string key = to.starts_with('=') ? "in_" + std::string(to.substr(1)) : std::string("converted");
  if (kit::listed(list.columns, key)) return std::nullopt;
  return Value{{"key", key}, {"op", "multiply"}, {"of", Value{*amount, rate}}};
}

Value finished_service_action(const Value& action, const TitledListSpec& list, bool column_known,
                              const ServiceOffer& service, Value settings) {
  const std::vector<std::string> numbers = kit::owned_texts_of(list.spec, "number_columns");
  Outputs outputs = outputs_of(service, list, kit::text_of(action, "column"), column_known, settings, numbers);
  Value finished{{"do", "use_service"}, {"service", service.name}, {"list", list.key}};
  if (service.sends) finished["sends"] = true;
  if (!outputs.new_columns.empty()) finished["adds_columns"] = outputs.new_columns;
  const std::string_view rate = kit::text_of(outputs.map, "rate");
  if (is_currency_service(service) && outputs.map.contains("rate") && outputs.map["rate"].is_string())
    if (auto worked = worked_conversion(list, numbers, outputs.map, rate, settings))
      finished["adds_worked"] = std::move(*worked);
  finished["settings"] = std::move(settings);
  finished["outputs"] = std::move(outputs.map);
  return finished;
}

}  // namespace

std::optional<std::string> output_named_by_column(std::string_view output, std::string_view column) {
  if (!match_by_words(output, column)) return std::nullopt;
  return std::string(output);
}

bool has_rate_word(std::string_view column) {
  return kit::piece_equals_any(column, std::array<std::string_view, 3>{"rate", "exchange", "fx"});
}

std::optional<std::string> keep_if_new_column(const std::optional<std::string>& name,
                                              std::span<const std::string> new_columns) {
  if (!name || !kit::listed(new_columns, *name)) return std::nullopt;
  return name;
}

bool outputs_use_column(const Value& outputs, std::string_view column) {
  for (std::string_view value : collect_object_string_values(outputs))
    if (value == column) return true;
  return false;
}

std::optional<Value> fill_service_settings(const Value& action, const TitledListSpec& list, bool column_known,
                                           std::span<const ServiceOffer> services, std::string_view joined_text) {
  const std::string_view name = kit::text_of(action, "service");
  const ServiceOffer* service = nullptr;
  for (const ServiceOffer& offer : services)
    if (offer.name == name) {
      service = &offer;
      break;
    }
  if (!service) return std::nullopt;
  const bool currency = is_currency_service(*service);

  // The fixed words: the pieces of "with" between slashes, blank ones left out.
  std::vector<std::string_view> fixed = split_trimmed_pieces(kit::text_of(action, "with"), U'/');
  std::erase_if(fixed, [](std::string_view word) { return word.empty(); });
  const std::array<std::string_view, 2> kSendingLeftOut{"tick_columns", "photo_columns"};
  const std::array<std::string_view, 4> kFetchingLeftOut{"number_columns", "tick_columns", "date_columns",
                                                         "photo_columns"};
  const std::vector<std::string> left_out =
      service->sends ? props_list_texts(list.spec, kSendingLeftOut) : props_list_texts(list.spec, kFetchingLeftOut);
  const std::vector<std::string_view> candidates = texts_in_neither_list(list.columns, left_out, service->gives);
  const std::string_view column = kit::text_of(action, "column");
  bool model_column_left = column_known && kit::listed(candidates, column);
  const std::vector<std::string> codes = currency ? named_currencies(joined_text) : std::vector<std::string>{};

  Value settings = Value::object();
  std::size_t next_fixed = 0;
  std::size_t next_code = 0;
  for (const std::string& need : service->needs) {
    std::optional<std::string_view> exact;
    for (std::string_view candidate : candidates)
      if (candidate == need) {
        exact = candidate;
        break;
      }
    const std::optional<std::string_view> by_word = word_match(candidates, need_words(need, service->sends));
    const std::optional<std::string_view> chosen =
        need == "place" ? (by_word ? by_word : exact) : (exact ? exact : by_word);
    if (chosen && !feeds_input(settings, *chosen)) {
      settings[need] = *chosen;
      if (model_column_left && *chosen == column) model_column_left = false;
      continue;
    }
    if (model_column_left && !currency) {
      settings[need] = column;
      model_column_left = false;
      continue;
    }
    if (next_fixed < fixed.size()) {
      const std::string_view word = fixed[next_fixed++];
      const std::string key = library::snake_key(word);
      if (kit::listed(candidates, key)) {
        settings[need] = key;
      } else if (!currency) {
        settings[need] = "=" + std::string(word);
      } else if (is_three_ascii_letters(word)) {
        settings[need] = "=" + upper_ascii(word);
      } else if (next_code < codes.size()) {
        settings[need] = "=" + codes[next_code++];
      }
      continue;
    }
    if (next_code < codes.size()) settings[need] = "=" + codes[next_code++];
  }
  if (settings.size() != service->needs.size()) return std::nullopt;
  return finished_service_action(action, list, column_known, *service, std::move(settings));
}

namespace recipe {

void service_action_rule(ButtonCall& call, const ActionContext& ctx) {
  if (auto finished = fill_service_settings(ctx.action, ctx.record, ctx.column_known, call.services, call.joined))
    call.result.push_back(std::move(*finished));
}

}  // namespace recipe

}  // namespace quorvel::builder
