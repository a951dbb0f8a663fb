/*
 * Finds the target amount in a request and puts it where the page can use it. target_from_words
 * tries three readings, from the most explicit wording to a lone amount, and the first that
 * succeeds wins. apply_target takes that amount and sets it on a table column or on progress
 * parts, or turns a total or a chart into a progress part. settle_amount_boxes reads the request
 * again for number boxes that stand for the same amount. It drops a box only if some part already
 * holds the amount, so what apply_target has written beforehand affects its result.
 */
#include "quorvel/builder/phrases/targets.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "float_text.hpp"
#include "phrase_kit.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/written.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

constexpr std::array<std::string_view, 3> kProgressKinds{"viz.progress", "viz.bullet", "viz.gauge"};
constexpr std::array<std::string_view, 5> kChartKinds{"viz.bar", "viz.pie", "viz.line", "viz.donut", "viz.column"};

// The word with characters that are neither letters nor digits cut from both
// ends.
std::string_view alnum_trimmed(std::string_view word) {
  const auto is_alnum_at = [&](std::size_t start) {
    std::size_t pos = start;
    const char32_t c = core::unicode::decode_at(word, pos);
    return core::unicode::is_alphabetic(c) || core::unicode::is_numeric(c);
  };
  // Cuts whole characters from the front, and at least one byte each time, so the loop moves on
  // whatever length is reported.
  while (!word.empty() && !is_alnum_at(0))
    word.remove_prefix(std::max<std::size_t>(1, core::unicode::sequence_length(word, 0)));
  while (!word.empty()) {
    // Steps back over UTF-8 continuation bytes to where the last character starts, so that it is
    // tested and cut whole. For "goal€" start moves from byte 6 to byte 4 and three bytes go.
    std::size_t start = word.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(word[start]) & 0xC0) == 0x80) --start;
    if (is_alnum_at(start)) break;
    word.remove_suffix(word.size() - start);
  }
  return word;
}

// Takes the first readable amount that directly follows "of my", "of the" or "of our", as in "of
// my 500".
std::optional<double> of_my_amount(const std::vector<std::string_view>& words) {
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    if (words[i] != "of" || !equals_any(words[i + 1], std::array<std::string_view, 3>{"my", "the", "our"})) continue;
    if (const auto amount = parse_amount_with_k(words[i + 2])) return amount;
  }
  return std::nullopt;
}

std::optional<double> amount_near_target_word(const std::vector<std::string_view>& words) {
  std::optional<double> best;
  std::size_t best_distance = 5;
  for (std::size_t t = 0; t < words.size(); ++t) {
    if (!equals_any(alnum_trimmed(words[t]), kTargetWords)) continue;
    // best_distance starts one past the reach of four words. A later target word wins only with an
    // amount strictly closer than the best so far, so on a tie the earlier one stays.
    for (std::size_t d = 1; d <= 4 && d < best_distance; ++d) {
      std::optional<double> amount;
      // At equal distance the word before is tried first: with a target word between 500 and 300,
      // 500 is taken.
      if (t >= d) amount = parse_amount_with_k(words[t - d]);
      if (!amount && t + d < words.size()) amount = parse_amount_with_k(words[t + d]);
      if (amount) {
        best = amount;
        best_distance = d;
        break;
      }
    }
  }
  return best;
}

// The loosest reading, so it needs a goal word somewhere in the text and gives up unless exactly
// one distinct amount is left after the filters below.
std::optional<double> only_amount(const std::string& lower) {
  if (!contains(lower, "target") && !contains(lower, "goal") && !contains(lower, "toward")) return std::nullopt;
  std::vector<double> found;
  const std::string tokens = blank_out(lower, "!():;?");
  for (std::string_view token : white_words(tokens)) {
    // Taken from the whole token, because the sign is stripped from rest further down and the year
    // test still needs to know about it.
    const bool currency = token.starts_with("$") || token.starts_with("\u00A3") || token.starts_with("\u20AC");
    // Unlike parse_amount_with_k, trailing letters are not dropped here: "3kg"
    // is no amount of this reading.
    std::string_view rest = token;
    // Gives the byte length of the mark, two for the pound sign and three for the euro sign, so a
    // whole character is removed; zero ends the loops below.
    const auto is_mark = [](std::string_view t, bool front) {
      static constexpr std::array<std::string_view, 7> kMarks{"\"", "$", "'", ",", ".", "\u20AC", "\u00A3"};
      for (std::string_view m : kMarks)
        if (front ? t.starts_with(m) : t.ends_with(m)) return m.size();
      return std::size_t{0};
    };
    while (std::size_t n = is_mark(rest, true)) rest.remove_prefix(n);
    while (std::size_t n = is_mark(rest, false)) rest.remove_suffix(n);
    if (rest.empty() || rest.find_first_not_of("0123456789.,") != std::string_view::npos ||
        rest.find_first_of("0123456789") == std::string_view::npos)
      continue;
    // Read as the one reader of written values reads a figure: "12,50" is
    // 12.50 and "20,000" 20000.
    const auto value = core::written::number_cell(rest);
    if (!value || *value < 32) continue;
    // A bare number from 1900 to 2100 is passed over as a likely year, while "$2000" still counts
    // as an amount.
    if (*value >= 1900 && *value <= 2100 && !currency) continue;
    // A repeated amount is stored once, so naming 500 twice still leaves a single candidate.
    if (std::find(found.begin(), found.end(), *value) == found.end()) found.push_back(*value);
  }
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

bool counts_each(std::string_view word) {
  std::string_view rest = word;
  while (rest.starts_with('$')) rest.remove_prefix(1);
  std::string digits;
  for (char c : rest)
    if (c != ',') digits += c;
  return detail::read_decimal(digits, false).has_value() || equals_any(word, kEachCountWords);
}

// Looks back up to three words from "each" or "apiece". In "20 of them each" the third step back
// reaches 20; a number after "each" does not count.
bool priced_or_counted_each(std::string_view request) {
  const std::string text = blank_out(padded_lower(request), ",.");
  const std::vector<std::string_view> words = white_words(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "each" && words[i] != "apiece") continue;
    for (std::size_t d = 1; d <= 3 && d <= i; ++d)
      if (counts_each(words[i - d])) return true;
  }
  return false;
}

// Leaves out number columns that the grid lists under worked_out. The order of number_columns is
// kept, which matters because apply_target uses the first one.
std::vector<std::string> plain_number_columns_of(const core::WidgetNode& grid) {
  std::vector<std::string> worked_out;
  const Value& entries = json_member(grid.props, "worked_out");
  if (entries.is_array())
    for (const Value& entry : entries)
      if (json_member(entry, "key").is_string()) worked_out.emplace_back(text_of(entry, "key"));
  std::vector<std::string> plain;
  for (std::string& column : owned_texts_of(grid.props, "number_columns"))
    if (!equals_any(column, worked_out)) plain.push_back(std::move(column));
  return plain;
}

core::WidgetNode* first_grid(std::vector<core::WidgetNode>& parts) {
  for (core::WidgetNode& part : parts)
    if (part.widget_type == "data.grid") return &part;
  return nullptr;
}

constexpr std::array<std::string_view, 2> kAmountBoxKinds{"input.number", "input.slider"};

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the text names the key as a whole word.
bool names_key(std::string_view text, std::string_view key) {
  // After a match inside a longer key the search resumes one character on. For "goal" in "my_goal
  // + goal" the match at 3 fails on the underscore and the one at 10 succeeds.
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const bool starts = at == 0 || !is_key_char(text[at - 1]);
    const bool ends = at + key.size() == text.size() || !is_key_char(text[at + key.size()]);
    if (starts && ends) return true;
  }
  return false;
}

bool read_by_another(const core::WidgetNode& box, std::span<const core::WidgetNode> parts) {
  for (const core::WidgetNode& part : parts) {
    // The box is told apart by address, so it has to be an element of parts and not a copy, or it
    // would count as its own reader.
    if (&part == &box) continue;
    if (part.formula && names_key(*part.formula, box.binding_key)) return true;
    // Props are searched as dumped JSON text, so the key counts wherever it stands, as a member
    // name or inside a value.
    if (part.props.is_object() && names_key(part.props.dump(), box.binding_key)) return true;
  }
  return false;
}

bool same_amount(const Value& value, double amount) {
  std::optional<double> n;
  if (value.is_number()) n = value.get<double>();
  if (value.is_string()) n = parse_amount_with_k(value.get_ref<const std::string&>());
  return n && std::fabs(*n - amount) < 1e-9;
}

// Whether a table's row rule, a progress part's target or a row target holds
// the amount.
bool amount_held_elsewhere(std::span<const core::WidgetNode> parts, double amount) {
  for (const core::WidgetNode& part : parts) {
    // A rule can chain further tests through "also"; the walk checks the value of each one and
    // ends at the first member that is not an object.
    for (const Value& rule : json_array_elements(json_member(part.props, "row_rules")))
      for (const Value* test = &rule; test->is_object(); test = &json_member(*test, "also"))
        if (same_amount(json_member(*test, "value"), amount)) return true;
    // The target of a part counts here whatever its widget type.
    if (same_amount(json_member(part.props, "target"), amount)) return true;
    const Value& targets = json_member(part.props, "row_targets");
    if (targets.is_object())
      for (const auto& [column, target] : targets.items())
        if (same_amount(target, amount)) return true;
  }
  return false;
}

bool titled_for_an_amount(std::string_view title) {
  const std::string words = blank_out(padded_lower(title), "(),.'!?:;-");
  for (std::string_view word : white_words(words))
    if (equals_any(word, kTargetWords)) return true;
  return false;
}

}  // namespace

void settle_amount_boxes(std::string_view request, core::ToolChange& tool) {
  const std::optional<double> amount = target_from_words(request);
  if (!amount) return;
  // Ids are gathered first and the widgets erased after the loop, because erasing inside it would
  // invalidate the iteration.
  std::vector<std::string> unread;
  for (const core::WidgetNode& box : tool.widgets) {
    if (!equals_any(box.widget_type, kAmountBoxKinds) || box.binding_key.empty() || !titled_for_an_amount(box.title))
      continue;
    if (box.props.is_object() && box.props.contains("locked")) continue;
    // Both conditions are needed to drop a box: no other part reads its key, and the amount
    // already stands in a rule or target. Otherwise the box stays and its key is seeded.
    if (!read_by_another(box, tool.widgets) && amount_held_elsewhere(tool.widgets, *amount)) {
      unread.push_back(box.id);
      trace_build_step("amount_box", Value{{"box", box.title}, {"left_out", true}});
      continue;
    }
    if (!tool.state_seed.is_object()) tool.state_seed = Value::object();
    // A seed that is already there wins over the amount from the request.
    if (!tool.state_seed.contains(box.binding_key)) tool.state_seed[box.binding_key] = number_value(*amount);
    trace_build_step("amount_box", Value{{"box", box.title}, {"amount", number_value(*amount)}});
  }
  if (unread.empty()) return;
  std::erase_if(tool.widgets, [&](const core::WidgetNode& part) { return listed(unread, part.id); });
  group_widgets_by_page(tool.widgets);
}

std::optional<double> target_from_words(std::string_view request) {
  const std::string lower = core::unicode::to_lower(request);
  std::string out_of = lower;
  // Joined so that of_my_amount does not see a lone "of": "3 out of the 20" would otherwise give
  // 20 as the target.
  replace_all(out_of, "out of", "outof");
  const std::vector<std::string_view> words = white_words(out_of);
  if (const auto amount = of_my_amount(words)) return amount;
  if (const auto amount = amount_near_target_word(words)) return amount;
  return only_amount(lower);
}

void apply_target(std::string_view request, core::ToolChange& tool, double target) {
  std::vector<core::WidgetNode>& parts = tool.widgets;
  const Value target_value = number_value(target);
  // An amount per item belongs to the rows, so it goes on a table column and the function ends
  // there. Without a grid that has a plain number column, the steps for totals below still run.
  if (priced_or_counted_each(request) && !parts.empty()) {
    if (core::WidgetNode* grid = first_grid(parts)) {
      const std::vector<std::string> plain = plain_number_columns_of(*grid);
      if (!plain.empty() && grid->props.is_object()) {
        // Replaces the whole row_targets object, so targets set earlier on other columns do not
        // remain.
        grid->props["row_targets"] = Value{{plain.front(), target_value}};
        trace_build_step("row_target", Value{{"column", plain.front()}, {"target", target_value}});
        return;
      }
    }
  }
  bool any_progress = false;
  for (core::WidgetNode& part : parts) {
    if (!equals_any(part.widget_type, kProgressKinds)) continue;
    props_object(part)["target"] = target_value;
    any_progress = true;
  }
  if (any_progress || parts.empty()) return;
  // Progress parts take the target without further proof, but changing another part's type needs a
  // phrase that speaks of working toward something.
  if (!contains_any_phrase(kTowardTargetPhrases, padded_lower(request))) return;

  for (core::WidgetNode& part : parts) {
    // A metric that carries "where" is passed over, as is one whose formula does not begin with
    // "SUM(". Only the first that fits is turned into a progress part.
    if (part.widget_type != "viz.metric" || (part.props.is_object() && part.props.contains("where"))) continue;
    if (!part.formula || !part.formula->starts_with("SUM(")) continue;
    part.widget_type = "viz.progress";
    trace_build_step("total_against_target", Value{{"figure", part.title}, {"target", target_value}});
    props_object(part)["target"] = target_value;
    return;
  }

  std::optional<std::pair<std::string, std::string>> sum_of;
  if (core::WidgetNode* grid = first_grid(parts)) {
    const std::vector<std::string> plain = plain_number_columns_of(*grid);
    // With two or more plain columns it is not clear which to add up, so the chart's own value
    // field is used instead.
    if (plain.size() == 1) sum_of = std::pair{grid->binding_key, plain.front()};
  }
  core::WidgetNode* chart = nullptr;
  for (core::WidgetNode& part : parts) {
    if (!equals_any(part.widget_type, kChartKinds)) continue;
    const std::string title = core::unicode::to_lower(part.title);
    if (contains_any_phrase(kProgressChartWords, title)) {
      chart = &part;
      break;
    }
  }
  if (!chart) return;
  if (!sum_of) {
    const std::string_view column = text_of(json_member(chart->props, "fields"), "value");
    if (column.empty()) return;
    // Copied into a string because column may view text inside the chart's props, and "fields" is
    // erased from them below.
    sum_of = std::pair{chart->binding_key, std::string(column)};
  }
  trace_build_step("chart_against_target", Value{{"chart", chart->title}, {"target", target_value}});
  chart->widget_type = "viz.progress";
  // A source "sales" with the column "amount" gives "SUM(sales.amount)".
  chart->formula = "SUM(" + sum_of->first + "." + sum_of->second + ")";
  if (chart->props.is_object()) chart->props.erase("fields");
  props_object(*chart)["target"] = target_value;
}

}  // namespace quorvel::builder
