// The formula writer of a working-out sheet. Formulas are never taken on
// trust: two answers written from the figures listed in different orders
// must give the same values on nine sets of made-up figures before one is
// kept.

#include "quorvel/builder/formulas/sheet_formulas.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "formula_kit.hpp"
#include "quorvel/builder/collections/figure_collectors.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/formulas/formula_collectors.hpp"
#include "quorvel/builder/formulas/formula_texts.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/recipes/row_sum_records.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Gets each answer's formula from the model and keeps it when two tries compute matching values on
// made-up figures. write_sheet_formula builds a Writer, make_sample_sets fills its sample sets,
// and write_one then takes the answers one at a time in sheet order. The Writer carries state
// between answers: a kept formula puts its values into the sets and its key into resolved, so
// later prompts can offer that key as a name. The sets must therefore be filled before the first
// write_one, and answers can't be written side by side. Failed answers may get a second pass, and
// those still failing get a note.
constexpr std::uint32_t kSheetFormulaTokens = 160;
// The floor for every comparison on the sample sets: a formula with values in just two of them is
// turned down, however well those two match.
constexpr std::size_t kLeastSets = 3;
constexpr std::size_t kTries = 4;
// Counted in bytes, not characters, so a name with accented letters reaches the limit sooner.
constexpr std::size_t kMostMissingNameBytes = 40;
// Has to match the wording of parse_formula's error, curly quotes included. If the two drift
// apart, record_missing_name silently records nothing and later tries lose their hint.
constexpr std::string_view kNoFigurePrefix = "there is no figure called \u201c";
constexpr std::string_view kNoFigureSuffix = "\u201d";

// The labels in the rules and examples (TYPED IN, ALREADY WORKED OUT, NO SUM YET, NEW, Now it is)
// are the ones prompt_for writes, so a label changed in one place must change in the other. The
// reply key "sum" is likewise the one write_one's schema requires and its parsing reads.
constexpr std::string_view kSheetFormulaPrompt =
    "A sheet in a tool works out answers from figures a person types in. Write the formula for ONE answer, as a "
    "spreadsheet formula. You get what the sheet is for, the answer to work out, the figures TYPED IN, and the "
    "answers ALREADY WORKED OUT when there are any. Reply with JSON only: {\"sum\": the formula}.\n"
    "\n"
    "How to write it:\n"
    "- A spreadsheet formula, as in Excel, starting with =, with the names under TYPED IN and ALREADY WORKED OUT "
    "used exactly as listed, as named cells.\n"
    "- These functions may be used: ROUNDUP(x,0) to round up to a whole one, ROUND(x,0) to the nearest, "
    "ROUNDDOWN(x,0), SQRT(x), MAX(a,b), MIN(a,b), IF(test, then, otherwise), ABS(x), PI(), and ^ for a power.\n"
    "- Keep it short. When an answer ALREADY WORKED OUT holds part of this one, use its name and do not work that "
    "part out again: a profit is =takings-total_cost, not the whole of both sums written out.\n"
    "- Write a number only when everyone knows it (2 sides, 100 for a percentage, 1000 for millimetres to metres, "
    "60 minutes) or the words give it and no figure holds it. A rate, a price or a limit is one of the figures TYPED "
    "IN: use its name, not a number.\n"
    "- A percentage held in a figure is divided by 100: ten percent extra is *(1+extra/100); a percentage taken off "
    "is *(1-lost/100).\n"
    "- Mind the UNITS: millimetres with metres are divided by 1000. One millimetre of water over one square metre is "
    "one litre, so square metres times millimetres of rain is litres as it stands. A cubic metre is 1000 litres.\n"
    "- \"All even\" or \"all the same size\" means the whole divided by how many there are.\n"
    "- Use ROUNDUP(...,0) when only whole ones can be bought or made (whole boxes, whole steps, whole loaves, whole "
    "bottles).\n"
    "- \"Never less than\", \"at least\" and \"the larger of\" are MAX; \"no more than\" and \"the smaller of\" are "
    "MIN; \"when it is over\" is IF.\n"
    "- A line \"There is no figure called ...\" names something an earlier try used that is not there: work that "
    "part out from the figures listed.\n"
    "- A line \"NEW\" names figures just added for this answer: the formula uses them.\n"
    "- A line \"NO SUM YET\" names answers the sheet has still to be given a formula for. When this answer needs one "
    "of them, use its name all the same, and do not put another figure in its place.\n"
    "- When a line \"Now it is\" gives the formula as it stands and \"The change asked\" says what to change, write "
    "the whole formula again with that change made.\n"
    "- There is always a formula: write the best one these figures allow.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The sheet: I pour slabs. I type in the length, width and depth and get the cubic metres of concrete, and the "
    "cost at the price per cubic metre I set.\n"
    "Work out: concrete_needed\n"
    "TYPED IN: length, width, depth, price_per_cubic_metre\n"
    "UNITS: length in m, width in m, depth in mm, price_per_cubic_metre in $\n"
    "The answer is in: m\u00b3\n"
    "{\"sum\":\"=length*width*depth/1000\"}\n"
    "\n"
    "The sheet: I pour slabs. I type in the length, width and depth and get the cubic metres of concrete, and the "
    "cost at the price per cubic metre I set.\n"
    "Work out: cost\n"
    "TYPED IN: length, width, depth, price_per_cubic_metre\n"
    "ALREADY WORKED OUT: concrete_needed\n"
    "The answer is in: $\n"
    "{\"sum\":\"=concrete_needed*price_per_cubic_metre\"}\n"
    "\n"
    "The sheet: For every tiling job I put in the size of the floor and get how many boxes of tiles to order, with "
    "10 percent extra for breakages, when a box covers 1.44 square metres.\n"
    "Work out: boxes_to_order\n"
    "TYPED IN: floor_length, floor_width, square_metres_per_box, extra_for_breakages\n"
    "ALREADY WORKED OUT: floor_area\n"
    "UNITS: floor_length in m, floor_width in m, square_metres_per_box in m\u00b2, extra_for_breakages in %, "
    "floor_area in m\u00b2\n"
    "{\"sum\":\"=ROUNDUP(floor_area*(1+extra_for_breakages/100)/square_metres_per_box,0)\"}\n"
    "\n"
    "The sheet: Fencing a paddock: I put in how long and how wide it is and the spacing of the posts, and get the "
    "metres of wire for four strands and the number of posts.\n"
    "Work out: wire_needed\n"
    "TYPED IN: paddock_length, paddock_width, post_spacing, strands\n"
    "UNITS: paddock_length in m, paddock_width in m, post_spacing in m\n"
    "The answer is in: m\n"
    "{\"sum\":\"=2*(paddock_length+paddock_width)*strands\"}\n"
    "\n"
    "The sheet: For the school barbecue I put in how many burgers we expect to sell and get the packs of buns and "
    "the kilos of mince to buy, what that costs, and what we make at $5 a burger.\n"
    "Work out: profit\n"
    "TYPED IN: burgers_expected, buns_per_pack, price_per_pack_of_buns, mince_per_burger, price_per_kilo_of_mince, "
    "price_per_burger\n"
    "ALREADY WORKED OUT: packs_of_buns, kilos_of_mince, total_cost, takings\n"
    "The answer is in: $\n"
    "{\"sum\":\"=takings-total_cost\"}\n"
    "\n"
    "The sheet: I build raised garden beds. I type in the length, width and height of the bed and get the litres of "
    "soil to fill it and how many bags that is when a bag holds 25 litres.\n"
    "Work out: bags_of_soil\n"
    "TYPED IN: bed_length, bed_width, bed_height, litres_per_bag\n"
    "NO SUM YET: soil_needed\n"
    "UNITS: bed_length in m, bed_width in m, bed_height in m, litres_per_bag in L, soil_needed in L\n"
    "{\"sum\":\"=ROUNDUP(soil_needed/litres_per_bag,0)\"}\n"
    "\n"
    "The sheet: A ramp for the shed: I type in how high the step is and how far out the ramp reaches along the "
    "ground, and get the length of the boards.\n"
    "Work out: board_length\n"
    "TYPED IN: step_height, reach_along_ground\n"
    "UNITS: step_height in mm, reach_along_ground in mm\n"
    "The answer is in: mm\n"
    "{\"sum\":\"=SQRT(step_height^2+reach_along_ground^2)\"}\n"
    "\n"
    "The sheet: I type in the hours a job took and my hourly rate and it works out the charge, but never less than "
    "my call-out fee.\n"
    "Work out: charge\n"
    "TYPED IN: hours, hourly_rate, call_out_fee\n"
    "The answer is in: $\n"
    "{\"sum\":\"=MAX(hours*hourly_rate,call_out_fee)\"}\n"
    "\n"
    "The sheet: Freight is free when the order is over the free freight amount, otherwise it is the freight charge. "
    "I type in the order and get the freight and the total.\n"
    "Work out: freight\n"
    "TYPED IN: order_amount, free_freight_over, freight_charge\n"
    "The answer is in: $\n"
    "{\"sum\":\"=IF(order_amount>free_freight_over,0,freight_charge)\"}\n"
    "\n"
    "The sheet: I make cordial in batches. I type in the size of the batch and the sugar per litre and get the sugar "
    "needed.\n"
    "Work out: batches_the_sugar_will_do\n"
    "TYPED IN: batch_size, sugar_per_litre, sugar_in_the_shed\n"
    "ALREADY WORKED OUT: sugar_needed\n"
    "NEW: sugar_in_the_shed\n"
    "The change asked: Let me put in how much sugar I have in the shed and tell me how many batches that will do.\n"
    "{\"sum\":\"=sugar_in_the_shed/sugar_needed\"}\n"
    "\n"
    "The sheet: Before a trip I enter the kilometres, what the car uses per 100 km and the price of petrol, and it "
    "tells me the litres and what it will cost each of us.\n"
    "Work out: litres_needed\n"
    "TYPED IN: distance, litres_per_100_km, price_per_litre, people_sharing\n"
    "Now it is: litres_needed = =distance*litres_per_100_km/100\n"
    "The change asked: Add ten percent to the litres for the hills.\n"
    "{\"sum\":\"=distance*litres_per_100_km/100*1.1\"}";

// Gives one entry per sample set, in the order of the sets, and an empty entry where the formula
// has no value. Callers index the result with the set's own number.
std::vector<std::optional<double>> values_in(const FormulaExpr& formula, std::span<const SampleSet> sets) {
  std::vector<NamedFigures> rows;
  rows.reserve(sets.size());
  for (const SampleSet& set : sets) rows.push_back(set.figures());
  return evaluate_formula_list(formula, rows);
}

std::size_t count_values(std::span<const std::optional<double>> values) {
  return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [](const auto& v) { return v; }));
}

// The tolerance is one millionth of the larger size, but never below one millionth. So 2000000 and
// 2000001 are close (1 against about 2), while 1 and 1.00001 are not. A NaN on either side gives
// false.
bool close(double a, double b) {
  return std::fabs(a - b) <= std::max({std::fabs(a), std::fabs(b), 1.0}) * 1e-6;
}

// A formula that gives a figure's own numbers: it agrees with that key in
// every set where either has a value, and in at least three.
bool repeats_key(std::span<const std::optional<double>> values, std::span<const SampleSet> sets, std::string_view key) {
  std::size_t counted = 0;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const std::optional<double> number = sets[s].get(key);
    const std::optional<double>& value = values[s];
    // A set where both sides are empty says nothing either way, so it is passed over without being
    // counted towards the least number of sets.
    if (!number && !value) continue;
    // A value on one side alone is already a difference. The tolerance scales with the key's
    // number: for 200 it is 0.0002.
    if (!number || !value || std::fabs(*value - *number) > std::max(std::fabs(*number), 1.0) * 1e-6) return false;
    ++counted;
  }
  return counted >= kLeastSets;
}

// The rounding the kept formula carries when the two answers differ in theirs.
std::optional<std::string_view> chosen_rounding(std::optional<std::string_view> earlier,
                                                std::optional<std::string_view> later, bool has_unit) {
  // Also covers two answers that both have no rounding, which gives none.
  if (earlier == later) return earlier;
  // An answer measured in a unit drops a rounding that only one answer asked for: with "$",
  // ROUNDUP against no rounding keeps the plain formula.
  if (has_unit) return std::nullopt;
  // Without a unit, rounding up wins over another rounding or none. Failing that, the earlier
  // answer's rounding is taken if it has one, otherwise the later's.
  if (earlier == "round_up" || later == "round_up") return "round_up";
  return earlier ? earlier : later;
}

// An empty sum means the answer has no formula at all; otherwise its old formula still stands,
// because write_one changes sum only on success. Both note texts must contain "{}", since replace
// throws when find comes back with npos.
std::string note_for(const ResultFigure& result) {
  std::string note(result.sum.empty() ? kSumMissingNote : kSumKeptNote);
  note.replace(note.find("{}"), 2, result.name);
  return note;
}

// Everything one call keeps from result to result.
struct Writer {
  // Held by reference, as are results below, while given and new_keys are spans. Whatever they
  // refer to must outlive every write_one.
  ModelAccess& engine;
  // What the sheet is for: the tool's text when an existing tool is changed, otherwise the request
  // itself.
  std::string description;
  // Set when an existing tool is being changed; it also picks the schema name and the extra lines
  // in the prompt.
  std::optional<std::string> change;
  std::string words;  // the description, and the change, that numbers are checked against
  std::span<const GivenFigure> given;
  std::vector<ResultFigure>& results;
  std::span<const std::string> new_keys;
  // Holds a number for every typed-in figure and, once make_sample_sets is done, a value for every
  // result too, worked out or made up.
  std::vector<SampleSet> sets;
  // Keys of results whose formula has been evaluated on the sets. Prompts list these as ALREADY
  // WORKED OUT; unresolved earlier results go under NO SUM YET.
  std::vector<std::string> resolved;
  // Parsed tries of the answers handled so far, including ones that were not kept, so that a later
  // answer can be checked for repeating another one's formula.
  std::vector<std::pair<std::string, FormulaExpr>> written;
};

// The pointer leads into the caller's results and holds only while that vector is not resized.
// Null means no result has the key.
const ResultFigure* result_with_key(std::span<const ResultFigure> results, std::string_view key) {
  const auto it = std::find_if(results.begin(), results.end(), [&](const ResultFigure& r) { return r.key == key; });
  return it == results.end() ? nullptr : &*it;
}

// Typed-in figures are searched before results, so a typed-in figure wins if both have the key. An
// unknown key gives an empty unit, which prompt_for leaves out.
std::string unit_of(const Writer& w, std::string_view key) {
  for (const GivenFigure& figure : w.given)
    if (figure.key == key) return figure.unit;
  if (const ResultFigure* result = result_with_key(w.results, key)) return result->unit;
  return {};
}

// The four user texts of one result and the keys its formula may use.
struct ResultPrompt {
  // The names handed to parse_formula, in listed order: typed in, worked out, then without a
  // formula.
  std::vector<std::string> usable;
  std::string texts[kTries];
};

ResultPrompt prompt_for(const Writer& w, std::size_t index) {
  const ResultFigure& result = w.results[index];
  std::vector<std::string> typed;
  for (const GivenFigure& figure : w.given) typed.push_back(figure.key);
  std::vector<std::string> done;
  // The answer's own key is left out so that the prompt does not offer a formula in terms of
  // itself.
  for (const std::string& key : w.resolved)
    if (key != result.key) done.push_back(key);
  std::vector<std::string> no_sum;
  // Looks only at results before this one. An unresolved later result is not offered, so a formula
  // is not invited to lean on an answer further down that has yet to be settled.
  for (std::size_t i = 0; i < index; ++i)
    if (!formula_kit::listed(w.resolved, w.results[i].key)) no_sum.push_back(w.results[i].key);

  ResultPrompt prompt;
  prompt.usable = typed;
  prompt.usable.insert(prompt.usable.end(), done.begin(), done.end());
  prompt.usable.insert(prompt.usable.end(), no_sum.begin(), no_sum.end());

  // These lines are the same in all four texts; just the typed-in and worked-out lists change
  // order between tries.
  std::string extras;
  std::vector<std::string> units;
  for (const std::string& key : prompt.usable)
    if (const std::string unit = unit_of(w, key); !unit.empty()) units.push_back(key + " in " + unit);
  if (!units.empty()) extras += "\nUNITS: " + formula_kit::joined(units);
  if (!result.unit.empty()) extras += "\nThe answer is in: " + result.unit;
  if (!no_sum.empty()) extras += "\nNO SUM YET: " + formula_kit::joined(no_sum);
  if (w.change) {
    const std::string change = clip_chars(*w.change, 300);
    // The stored sum begins with "=", so the line reads "litres_needed = =distance*...", just as
    // in the prompt's last example. An answer without a formula gets the NEW line instead, when
    // figures were added.
    if (!result.sum.empty()) {
      extras += "\nNow it is: " + result.key + " = " + result.sum + "\nThe change asked: " + change;
    } else {
      if (!w.new_keys.empty()) extras += "\nNEW: " + formula_kit::joined(w.new_keys);
      extras += "\nThe change asked: " + change;
    }
  }

  // Tries 0 and 2 list the figures as they stand, tries 1 and 3 in reverse. Tries 2 and 3 also put
  // the answer's name first and the worked-out keys before the typed-in ones, so no two texts
  // share both order and layout.
  for (std::size_t t = 0; t < kTries; ++t) {
    const bool reversed = t % 2 == 1;
    std::vector<std::string> t_typed = typed;
    std::vector<std::string> t_done = done;
    if (reversed) {
      std::reverse(t_typed.begin(), t_typed.end());
      std::reverse(t_done.begin(), t_done.end());
    }
    if (t < 2) {
      prompt.texts[t] =
          "The sheet: " + w.description + "\nWork out: " + result.key + "\nTYPED IN: " + formula_kit::joined(t_typed);
      if (!t_done.empty()) prompt.texts[t] += "\nALREADY WORKED OUT: " + formula_kit::joined(t_done);
    } else {
      prompt.texts[t] = "Work out: " + result.key + "\nThe sheet: " + w.description + "\n";
      if (!t_done.empty()) prompt.texts[t] += "ALREADY WORKED OUT: " + formula_kit::joined(t_done) + "\n";
      prompt.texts[t] += "TYPED IN: " + formula_kit::joined(t_typed);
    }
    prompt.texts[t] += extras;
  }
  return prompt;
}

void record_missing_name(std::string_view message, std::vector<std::string>& missing) {
  // The opening and closing quotes are different characters, so the prefix and suffix can't
  // overlap and both can be cut off safely.
  if (!message.starts_with(kNoFigurePrefix) || !message.ends_with(kNoFigureSuffix)) return;
  message.remove_prefix(kNoFigurePrefix.size());
  message.remove_suffix(kNoFigureSuffix.size());
  const std::string name(core::unicode::trim(message));
  // Skipping names already listed keeps the hint lines from growing when several tries make the
  // same mistake.
  if (name.empty() || name.size() > kMostMissingNameBytes || formula_kit::listed(missing, name)) return;
  missing.push_back(name);
}

// One result's tries; true when it got a formula. False also when a request
// failed (then nothing is traced or recorded).
boost::asio::awaitable<bool> write_one(Writer& w, std::size_t index) {
  // Refers into w.results across the awaits below, so the vector must not be resized while this
  // runs.
  const ResultFigure& result = w.results[index];
  // A copy of its own, used for the sample sets, the written list and the trace.
  const std::string key = result.key;
  const ResultPrompt prompt = prompt_for(w, index);
  const std::string_view schema_name = w.change ? "sheet_formula_change" : "sheet_formula";
  const json::Value schema{{"type", "object"},
                           {"properties", {{"sum", {{"type", "string"}}}}},
                           {"required", json::Value::array({"sum"})},
                           {"additionalProperties", false}};

  std::vector<std::pair<std::size_t, FormulaExpr>> candidates;
  std::vector<std::string> missing;
  json::Value lines = json::Value::array();
  std::optional<std::pair<std::size_t, std::size_t>> pair;  // positions in candidates
  // Stops as soon as a pair agrees, so the best case costs two requests and the worst four.
  for (std::size_t t = 0; t < kTries && !pair; ++t) {
    std::string text = prompt.texts[t];
    // Names that earlier tries wrongly used are added to this try's text. The first try has none.
    append_unknown_figure_lines(missing, text);
    auto task = w.engine.ask_model_json(kSheetFormulaPrompt, text, schema_name, schema, kSheetFormulaTokens);
    auto answer = co_await std::move(task);
    // Leaves before w.written is touched, so a failed request changes nothing in the Writer and
    // the key can be tried again in the second pass.
    if (!answer) co_return false;
    const json::Value* sum = answer->is_object() && answer->contains("sum") ? &answer->at("sum") : nullptr;
    // A reply without a string under "sum" becomes an empty line: it is still traced, but uses up
    // the try.
    const std::string line(sum != nullptr && sum->is_string() ? core::unicode::trim(sum->get_ref<const std::string&>())
                                                              : std::string_view());
    lines.push_back(line);
    if (line.empty() || core::unicode::to_lower(line) == "none") continue;
    FormulaResult parsed = parse_formula(line, prompt.usable, key);
    if (!parsed) {
      record_missing_name(parsed.error().message(), missing);
      continue;
    }
    for (std::size_t c = 0; c < candidates.size() && !pair; ++c) {
      // An odd and an even try saw the figures in opposite orders. Tries 0 and 2 may give the same
      // formula and still not count as a pair, while 1 and 2 may. With fewer than two usable names
      // there is no order to change, so any two tries will do.
      const bool other_order = candidates[c].first % 2 != t % 2;
      if ((prompt.usable.size() < 2 || other_order) && formulas_agree(candidates[c].second, *parsed, w.sets))
        pair = std::make_pair(c, candidates.size());
    }
    // Must run even when a pair was just found: the pair's second position is the slot this line
    // fills.
    candidates.emplace_back(t, std::move(*parsed));
  }

  std::optional<FormulaExpr> kept;
  std::optional<std::string> same_as;
  if (pair) {
    const std::vector<FormulaExpr> agreeing = {candidates[pair->first].second, candidates[pair->second].second};
    const std::vector<std::optional<std::string>> words = collect_formula_rounding_words(agreeing);
    // The views point into words, which must stay alive until chosen_rounding's result has been
    // used.
    const auto word = [](const std::optional<std::string>& w) {
      return w ? std::optional<std::string_view>(*w) : std::nullopt;
    };
    // formulas_agree compares without the rounding, so the two answers may still differ in it. The
    // formula is rebuilt here with the rounding chosen_rounding settles on.
    FormulaExpr formula = wrap_formula_rounding(std::move(collect_wrapped_rounding(agreeing, 1, std::nullopt).front()),
                                                chosen_rounding(word(words[0]), word(words[1]), !result.unit.empty()));
    // Every number in the formula must be accounted for: 0 and 1 pass by themselves, others only
    // when mentions_gst accepts them against the description and the change. One number that fails
    // turns the whole formula down.
    const std::vector<double> numbers = formula_numbers(formula);
    const bool accounted = std::all_of(numbers.begin(), numbers.end(),
                                       [&](double n) { return n == 0 || n == 1 || mentions_gst(n, w.words); });
    if (accounted) {
      const auto values = values_in(formula, w.sets);
      if (count_values(values) >= kLeastSets) {
        // An answer that merely gives back a typed-in figure or a worked-out result is refused.
        // The first match is kept as same_as for the trace.
        for (const GivenFigure& figure : w.given)
          if (!same_as && repeats_key(values, w.sets, figure.key)) same_as = figure.key;
        for (const std::string& other : w.resolved)
          if (!same_as && other != key && repeats_key(values, w.sets, other)) same_as = other;
      }
      // Compares with the parsed tries of other answers too, kept or not, so two answers don't end
      // up with one formula between them.
      for (const auto& [other, formula_written] : w.written)
        if (!same_as && other != key && formulas_agree(formula, formula_written, w.sets)) same_as = other;
      if (!same_as) kept = std::move(formula);
    }
  }

  // In a second pass the new tries replace this key's earlier ones rather than piling up beside
  // them.
  std::erase_if(w.written, [&](const auto& entry) { return entry.first == key; });
  for (const auto& [t, candidate] : candidates) w.written.emplace_back(key, candidate);

  // Traced before the last value check, so "kept" can show a formula that the lines below still
  // turn down.
  trace_build_step("sheet_sum",
                   json::Value{{"answer", key},
                               {"line", lines},
                               {"agree", pair.has_value()},
                               {"same_as", same_as ? json::Value(*same_as) : json::Value()},
                               {"kept", kept ? json::Value("=" + write_formula(*kept, false)) : json::Value()}});
  if (!kept) co_return false;
  const auto values = values_in(*kept, w.sets);
  // Needed here as well: the count above only decides whether the repeat checks run, and a formula
  // with too few values can get past it.
  if (count_values(values) < kLeastSets) co_return false;
  w.results[index].sum = "=" + write_formula(*kept, false);
  // The formula's values replace the made-up numbers, so later answers that use this key are
  // tested on what it really gives. A set where the formula has no value keeps its old number.
  for (std::size_t s = 0; s < w.sets.size(); ++s)
    if (values[s]) w.sets[s].set(key, *values[s]);
  if (!formula_kit::listed(w.resolved, key)) w.resolved.push_back(key);
  co_return true;
}

// The nine sets with the typed-in figures' numbers, the results that keep
// their formula worked out, and a number of its own for every other result.
void make_sample_sets(Writer& w, std::span<const std::string> keys) {
  const std::size_t g = w.given.size();
  // Each row has a column for every typed-in figure, then one for every result, so result i finds
  // its number at g + i.
  const std::vector<std::vector<double>> rows = sample_figure_rows(g + w.results.size());
  w.sets.assign(rows.size(), SampleSet());
  for (std::size_t s = 0; s < rows.size(); ++s)
    for (std::size_t k = 0; k < g; ++k) w.sets[s].set(w.given[k].key, rows[s][k]);

  std::vector<std::string> all_keys = workings_given_keys(w.given);
  for (const ResultFigure& result : w.results) all_keys.push_back(result.key);
  // Goes round again while something new is resolved, because a result may use one listed after
  // it. If cost uses area and area comes second, area resolves in the first round and cost in the
  // next. Each further round needs a newly resolved key, so it ends.
  for (bool found = true; found;) {
    found = false;
    for (const ResultFigure& result : w.results) {
      // Results about to be rewritten are passed over, so their old formulas don't feed the sample
      // values.
      if (result.sum.empty() || (!keys.empty() && formula_kit::listed(keys, result.key)) ||
          formula_kit::listed(w.resolved, result.key))
        continue;
      const std::optional<FormulaExpr> formula = parse_formula_with_rounding(result.sum, all_keys, result.key);
      if (!formula) continue;
      const auto values = values_in(*formula, w.sets);
      if (count_values(values) < kLeastSets) continue;
      for (std::size_t s = 0; s < w.sets.size(); ++s)
        if (values[s]) w.sets[s].set(result.key, *values[s]);
      w.resolved.push_back(result.key);
      found = true;
    }
  }
  // Has to come after the loop above, so that no formula counts as worked out on the strength of a
  // made-up number.
  for (std::size_t i = 0; i < w.results.size(); ++i) {
    if (formula_kit::listed(w.resolved, w.results[i].key)) continue;
    // The offset grows with the position to keep unresolved results apart from each other and from
    // the figures: 91.3 for the first, 126.7 for the third. With a number present, formulas naming
    // such a result can still be evaluated.
    for (std::size_t s = 0; s < rows.size(); ++s)
      w.sets[s].set(w.results[i].key, rows[s][g + i] + 91.3 + 17.7 * static_cast<double>(i));
  }
}

}  // namespace

// Overwrites the value of a key already present, which is how a worked-out value takes the place
// of a made-up one; a new key is added at the end.
void SampleSet::set(std::string_view key, double value) {
  for (auto& [k, v] : values_)
    if (k == key) {
      v = value;
      return;
    }
  values_.emplace_back(std::string(key), value);
}

// An unknown key gives an empty value rather than zero, so it can't pass for a real figure of 0.
std::optional<double> SampleSet::get(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  return std::nullopt;
}

std::string_view sheet_formula_prompt() {
  return kSheetFormulaPrompt;
}

// Compares the trees that formula_rounding_word hands back, so ROUNDUP(a/b,0) and a/b can agree.
// Sets where neither has a value are skipped; a value on one side alone, or one pair that is not
// close, ends it with false.
bool formulas_agree(const FormulaExpr& first, const FormulaExpr& second, std::span<const SampleSet> sets) {
  const FormulaRounding a = formula_rounding_word(first);
  const FormulaRounding b = formula_rounding_word(second);
  std::size_t counted = 0;
  for (const SampleSet& set : sets) {
    const auto lookup = [&set](std::string_view name) { return set.get(name); };
    const std::optional<double> x = evaluate_formula(a.tree, lookup);
    const std::optional<double> y = evaluate_formula(b.tree, lookup);
    if (!x && !y) continue;
    if (!x || !y || !close(*x, *y)) return false;
    ++counted;
  }
  return counted >= kLeastSets;
}

boost::asio::awaitable<std::vector<std::string>> write_sheet_formula(
    ModelAccess& engine, std::string_view request, std::optional<std::string_view> tool_text,
    std::span<const GivenFigure> given, std::vector<ResultFigure>& results, std::span<const std::string> keys,
    std::span<const std::string> new_keys, const std::atomic<bool>& stop) {
  // With a tool text, that text describes the sheet and the request becomes the change; without
  // one, the request is the description. Both are copied, while given, results and new_keys are
  // only referred to.
  Writer w{engine, std::string(tool_text.value_or(request)), std::nullopt, {}, given, results, new_keys, {}, {}, {}};
  if (tool_text) w.change = std::string(request);
  w.words = w.change ? w.description + " " + *w.change : w.description;
  make_sample_sets(w, keys);

  // Follows the order of results, not of keys, so earlier answers are settled before later ones
  // that may use them. A key that matches no result drops out here.
  std::vector<std::string> to_write;
  for (const ResultFigure& result : results)
    if (formula_kit::listed(keys, result.key)) to_write.push_back(result.key);

  std::vector<std::string> not_written;
  // The second pass retries the failures now that more answers may be resolved, and runs only if
  // the first pass resolved something. Clearing not_written each time leaves it with the last
  // pass's failures alone.
  for (int pass = 0; pass < 2 && !to_write.empty(); ++pass) {
    not_written.clear();
    bool resolved_any = false;
    for (const std::string& key : to_write) {
      const auto it = std::find_if(results.begin(), results.end(), [&](const ResultFigure& r) { return r.key == key; });
      // After a stop, or with no typed-in figures, the model is not asked, but the key is still
      // recorded so that its answer gets a note.
      if (stop.load() || given.empty()) {
        not_written.push_back(key);
        continue;
      }
      // The position is valid because to_write was built from these results and write_one changes
      // their sums, not their number or keys.
      auto task = write_one(w, static_cast<std::size_t>(it - results.begin()));
      const bool wrote = co_await std::move(task);
      if (wrote)
        resolved_any = true;
      else
        not_written.push_back(key);
    }
    if (!resolved_any) break;
    to_write = not_written;
  }

  std::vector<std::string> notes;
  for (const std::string& key : not_written)
    if (const ResultFigure* result = result_with_key(results, key)) notes.push_back(note_for(*result));
  co_return notes;
}

}  // namespace quorvel::builder
