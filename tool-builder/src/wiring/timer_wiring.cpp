// What a timer part is: a stopwatch that logs into a list, a countdown,
// coloured stages, rounds, one timer for each row, laps.

#include <array>

#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/recipes/timing_roles.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/wiring/word_services.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Words of a column that keeps the time a run took.
constexpr std::array<std::string_view, 5> kTimeSpentWords{"spent", "taken", "took", "actual", "used"};

// These only decide whether an amount of minutes is looked for. They are matched against text that
// keeps its punctuation, which is what lets "-minute" find "10-minute". Entries without a leading
// blank also match inside a longer word.
constexpr std::array<std::string_view, 22> kCountDownPhrases{
    "count down",           "countdown",     "counts down",       "count that down",
    "count it down",        "counting down", "minute timer",      "-minute",
    " rings when",          " ring when",    " ring at",          " goes off",
    " beeps when",          " beep when",    " alarm when",       " when time is up",
    " when the time is up", " rest timer",   " each player gets", " each side gets",
    " minutes each",        " time is up"};
constexpr std::array<std::string_view, 25> kManyTimersPhrases{
    " as many timers",     " several timers",    " timers at once",     " more than one timer", " timers going",
    " each one ring",      " each timer a name", " name each timer",    " give each a name",    " timer for each",
    " timer each",         " timers for each",   " countdown for each", " one timer per",       " a timer per",
    " each has their own", " their own timer",   " own timer",          " own countdown",       " timers side by side",
    " time each child",    " each child s time", " each kid",           " each child has",      " each child gets"};
// " each player gets" and " each side gets" stand in the countdown phrases too, so such a request
// can yield both the minutes and the handing over between rows.
constexpr std::array<std::string_view, 15> kChessPhrases{
    " two clocks",         " chess clock",        " his clock stops",
    " her clock stops",    " their clock stops",  " the other one s starts",
    " the other s starts", " other clock starts", " other one starts",
    " taps his side",      " taps her side",      " tap my side",
    " taps their side",    " each player gets",   " each side gets"};
constexpr std::array<std::string_view, 13> kAgendaPhrases{
    " agenda",           " running order",     " run sheet",        " item we re on",
    " item we are on",   " how far over",      " next item",        " each item is allowed",
    " each item gets",   " each speaker gets", " each speaker has", " allowed for each",
    " minutes each item"};
constexpr std::array<std::string_view, 9> kTimeTakenPhrases{" how long each", " how long they",      " how long it",
                                                            " been gone",     " been out",           " time out",
                                                            " owe",           " time each one took", " keep how long"};
constexpr std::array<std::string_view, 6> kLapPhrases{" lap ",   " laps ",      " each lap",
                                                      " split ", " lap button", " lap times"};
// Wording that makes a countdown even when no amount is given; wire_timer then falls back to 5
// minutes.
constexpr std::array<std::string_view, 3> kPlainCountDown{" count down", " countdown", " counts down"};

}  // namespace

// Reads all the signs from the request and the part's note first, then writes the props in layers:
// log and countdown, then stages, rounds and per-row timers, each of which may erase what an
// earlier layer wrote. The order of the blocks therefore decides which reading wins. The part
// itself is replaced in place at hand.at.
void wire_timer(WiringPass& pass, const PartAtHand& hand) {
  std::optional<json::Value> roles =
      timing_column_roles(pass.lists, kDurationWords, pass.request, pass.rows_of, pass.pickable);
  // Blanks at both ends and between request and note let phrases with a leading or closing blank
  // match at the edges.
  const std::string words =
      " " + core::unicode::to_lower(pass.request) + " " + core::unicode::to_lower(hand.part.note.value_or("")) + " ";
  const std::string plain = kit::blank_out(words, ",.'", true);
  std::optional<double> minutes;
  // Minutes are read only beside a countdown phrase, so a request that merely mentions "20
  // minutes" does not turn a stopwatch into a countdown.
  if (kit::contains_any(words, kCountDownPhrases)) {
    std::vector<std::string_view> split;
    for (std::string_view word : kit::white_words(words)) split.push_back(core::unicode::trim(word));
    minutes = duration_minutes_in_words(split);
  }
  const std::string_view duration = roles ? kit::text_of(*roles, "duration") : std::string_view();
  const bool laps_from_roles = kit::contains(duration, "lap") || kit::contains(duration, "split");
  const std::optional<IntervalTimer> interval = parse_interval_timer(words);
  const std::vector<ColourStage> stages = colour_stages_from_words(words);
  const bool many = kit::contains_any(kit::blank_out(words, "'"), kManyTimersPhrases);

  // A stated amount always sets this; plain countdown wording does so only when no interval was
  // read. "a countdown" with no amount gives 5 minutes. With rounds the minutes may be written
  // first and are erased again below.
  const bool count_down = minutes.has_value() || (kit::contains_any(words, kPlainCountDown) && !interval);
  const double count_minutes = minutes.value_or(5.0);
  trace_build_step(
      "wire_timer",
      json::Value::object({{"timer", hand.part.title},
                           {"log", roles ? *roles : json::Value()},
                           {"count_down_minutes", count_down ? json::Value(count_minutes) : json::Value()}}));
  core::WidgetNode& part = pass.parts[hand.at];
  if (!part.props.is_object()) part.props = json::Value::object();
  json::Value& props = part.props;
  // Without roles, a log left in the props from before is removed, so the timer does not keep
  // writing to columns that were not confirmed here.
  if (roles)
    props["log"] = *roles;
  else
    props.erase("log");
  if (count_down) props["count_down_minutes"] = count_minutes;
  // One stage alone changes nothing, so at least two are needed. Stages take the place of the
  // single countdown length.
  if (stages.size() >= 2) {
    json::Value array = json::Value::array();
    for (const ColourStage& stage : stages)
      array.push_back(
          json::Value::object({{"at_seconds", stage.at_seconds}, {"word", stage.word}, {"tone", stage.tone}}));
    props["stages"] = std::move(array);
    props.erase("count_down_minutes");
  }
  // Rounds carry their own work and rest times, so both the countdown length and the log give way
  // to them.
  if (interval) {
    props["rounds"] = json::Value::object({{"count", interval->count},
                                           {"work_seconds", interval->work_seconds},
                                           {"rest_seconds", interval->rest_seconds},
                                           {"warn_seconds", interval->warn_seconds}});
    props.erase("count_down_minutes");
    props.erase("log");
  }

  const bool chess = kit::contains_any(plain, kChessPhrases);
  // The check for an empty list vector must stay first, since front() is taken in the same
  // condition.
  const bool agenda = !pass.lists.empty() && kit::contains_any(plain, kAgendaPhrases) &&
                      has_duration_number_column(&pass.lists.front()) == 1;
  if ((many || chess || agenda) && !pass.lists.empty()) {
    const ToolList& first = pass.lists.front();
    json::Value per_row = json::Value::object({{"list", first.key}});
    std::vector<std::string> numbers;
    for (std::string_view name : kit::texts_of(first.spec, "number_columns")) numbers.emplace_back(name);
    // The first number column with "allow" in its name wins; only without one is the general
    // finder asked. The name is copied into a string, so it does not depend on what the finder's
    // result points at.
    std::optional<std::string> planned;
    for (const std::string& name : numbers)
      if (kit::contains(name, "allow")) {
        planned = name;
        break;
      }
    if (!planned)
      if (auto found = planned_time_column_or_find(std::nullopt, numbers)) planned = std::string(*found);
    const bool time_taken = kit::contains_any(plain, kTimeTakenPhrases);
    // A chess clock alone takes no minutes column; with agenda wording as well, it does.
    if ((!chess || agenda) && planned) {
      // Time is written back only if the request asks how long each took, gives no minutes of its
      // own and is not an agenda.
      const bool keeps_time = time_taken && !minutes.has_value() && !agenda;
      // Each run's time is written into its row: never over the minutes the
      // row is allowed, but into a column of time spent when the list has
      // one; without one, the allowance is only read.
      const bool allowance = kit::contains(*planned, "allow");
      std::optional<std::string> spent;
      if (keeps_time)
        for (const std::string& name : numbers)
          if (name != *planned && kit::contains_any(name, kPlannedTimeFragments) &&
              kit::contains_any(name, kTimeSpentWords)) {
            spent = name;
            break;
          }
      // When time is kept, "minutes allowed" with no column of time spent is only read, as
      // minutes_column. If a column such as "minutes taken" was found, minutes_into names that
      // one. A planned column called just "minutes", with none for time spent, is written into
      // itself.
      if (!keeps_time || (allowance && !spent))
        per_row["minutes_column"] = *planned;
      else
        per_row["minutes_into"] = spent.value_or(*planned);
    }
    if (agenda) per_row["run_over"] = true;
    if (agenda || chess) {
      per_row["hand_over"] = true;
      std::vector<std::string_view> split = kit::white_words(plain);
      // A bonus counts only above 0 and up to 600 seconds; anything else leaves add_seconds out.
      if (auto bonus = bonus_seconds_in_words(split); bonus && *bonus > 0 && *bonus <= 600)
        per_row["add_seconds"] = *bonus;
    }
    // Timers for each row replace the log set earlier, so the two never stand together after this
    // block.
    props["per_row"] = std::move(per_row);
    props.erase("log");
    // An agenda drops the single length. A chess clock keeps a length already in the props; if
    // stages or rounds erased it, the count read above is put back, and with no countdown wording
    // at all it becomes 15 minutes.
    if (agenda)
      props.erase("count_down_minutes");
    else if (chess && !props.contains("count_down_minutes"))
      props["count_down_minutes"] = count_down ? count_minutes : 15.0;
  }
  // Laps are judged apart from every shape above and can join any of them, either from the name of
  // the duration column or from the request's wording.
  if (laps_from_roles || kit::contains_any(kit::blank_out(words, ",."), kLapPhrases)) props["laps"] = true;
}

}  // namespace quorvel::builder
