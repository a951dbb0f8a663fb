// The word layer's lists held by what they do: each word of a list, put into
// a column name, a title or a request, makes the function that reads the
// list answer as the list says, and the same text without it answers
// otherwise. Column finders and roles, kinds put right, who owes whom and
// check logs, parts found by their titles, changes rewritten, filler words.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "builder_word_cases.hpp"
#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/recording_columns.hpp"
#include "quorvel/builder/phrases/list_columns.hpp"
#include "quorvel/builder/words/change_rewrites.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/column_props.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/distinctive_words.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/kind_corrections.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_names.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/route_filters.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/builder/words/settle_props.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/core/unicode.hpp"

namespace word_lists_words {
namespace {

namespace b = quorvel::builder;
namespace core = quorvel::core;
using word_cases::expect_cases;
using word_cases::text_of;
using word_cases::yes_no;
using words_test::J;
using words_test::list;
using words_test::part;
using Value = core::json::Value;
using Names = std::vector<std::string>;

// ---- columns found by their names --------------------------------------------

TEST(ColumnFinderWordLists, EachWordMakesAColumnTheOneFound) {
  // The plain column item stands first and is no grouping word, so the finder has to pass over it.
  // With group the names are item and my_group and the answer is my_group; with the bare my_
  // neither counts and the answer is none.
  const auto grouping = [](const std::string& n) { return text_of(b::find_grouping_column(Names{"item", n})); };
  const auto client = [](const std::string& n) {
    // The arguments after the names are left empty, so a hit has to come from the name itself. job
    // counts as a client word too, so my_job is found here just as my_customer is.
    return text_of(b::find_client_column(Names{"item", n}, {}, std::nullopt));
  };
  // Many words are shared with the client list, so my_name or my_family is found by both finders.
  // driver and hirer are tried for guests alone, and patient, pupil, student and job for clients
  // alone; a word moved between the lists has to move between the cases too.
  const auto guest = [](const std::string& n) { return text_of(b::find_guest_column(Names{"item", n}, "", {})); };
  const auto money = [](const std::string& n) { return text_of(b::find_money_word_column(Names{"item", n}, {})); };
  // The fragment opens the name here instead of closing it: lap_kept is found, and _kept by itself
  // is not. A tally finder that looked only at the last piece would fail these cases.
  const auto tally = [](const std::string& n) { return text_of(b::find_tally_column(Names{"item", n})); };
  // No column tried here is called zzz, so that second argument cannot bring about a yes. The
  // whole name is the listed word, with no prefix or ending around it.
  const auto naming = [](const std::string& n) { return yes_no(b::has_naming_column(Names{n}, "zzz")); };
  const auto end_date = [](const std::string& n) { return yes_no(b::is_end_date_word(n)); };
  const auto planned = [](const std::string& n) {
    // With nullopt no column is given beforehand, so the function has to search the names. Two
    // lists are read through this one function: minute_x is found by its planned fragment, while
    // time_spent is turned down although the bare time_ is found. A spent word therefore outranks
    // a planned one.
    return text_of(b::planned_time_column_or_find(std::nullopt, Names{n}));
  };
  // As with the planned time, nullopt forces the search by name; a column handed in beforehand
  // could hide a word that had dropped out of the list.
  const auto done = [](const std::string& n) { return text_of(b::done_column_or_find(std::nullopt, Names{n})); };
  const auto duration = [](const std::string& n) {
    // The column is also declared a number column of the list, so that the words in its name are
    // what decides. The name is pasted unescaped into the JSON text, so a word with a quote or a
    // backslash in it would spoil the props.
    const b::BuilderList kept = list("jobs", "Jobs", {"job", n}, R"({"number_columns":[")" + n + R"("]})");
    // std::to_string gives digits, which is why the duration row expects 1 and 0 where the other
    // tests of this kind expect yes and no.
    return std::to_string(b::has_duration_number_column(&kept));
  };
  // A row holds the list's name, the function, the text with {} where the word goes, the words,
  // the answer with a word in place and the answer with the place left empty. A * in an answer
  // stands for the word: my_{} with bucket has to give my_bucket, and plain my_ has to give none.
  expect_cases({
      {"kGroupingWords",
       grouping,
       "my_{}",
       {"category", "kind", "type", "heading", "group", "under", "bucket", "label"},
       "my_*",
       "none"},
      {"kClientWords",
       client,
       "my_{}",
       {"client", "customer", "name", "who", "person", "guest", "member", "patient", "pupil", "student", "family",
        "job"},
       "my_*",
       "none"},
      {"kGuestWords",
       guest,
       "my_{}",
       {"guest", "name", "who", "person", "driver", "customer", "family", "member", "client", "hirer"},
       "my_*",
       "none"},
      {"kMoneyWords", money, "my_{}", {"amount", "cost", "price", "paid", "spent", "total", "bill"}, "my_*", "none"},
      {"kTallyFragments",
       tally,
       "{}_kept",
       {"lap", "load", "count", "owe", "amount", "point", "score", "tally", "total", "times", "visit", "goal", "win",
        "tip"},
       "*_kept",
       "none"},
      {"kNamingColumnNames",
       naming,
       "{}",
       {"job", "name", "item", "what", "task", "title", "thing", "description"},
       "yes",
       "no"},
      {"kEndDateFragments",
       end_date,
       "x_{}",
       {"end", "until", "left", "leave", "finish", "close", "return", "received", "arrived_back", "checked_out",
        "check_out", "harvest"},
       "yes",
       "no"},
      {"kPlannedTimeFragments", planned, "{}_x", {"minute", "mins", "length", "duration", "time"}, "*_x", "none"},
      {"kSpentTimeFragments", planned, "time_{}", {"spent", "over", "taken", "actual", "used"}, "none", "time_"},
      {"kDoneFragments",
       done,
       "{}_x",
       {"done", "finish", "painted", "fixed", "complete", "found", "collected", "delivered", "closed", "sorted",
        "cleared", "removed", "sold"},
       "*_x",
       "none"},
      {"kDurationNumberFragments",
       duration,
       "{}_x",
       {"minute", "mins", "length", "duration", "time", "allow"},
       "1",
       "0"},
  });
}

// ---- roles of columns -------------------------------------------------------------

TEST(ColumnRoleWordLists, EachWordGivesAColumnItsRole) {
  // Some entries carry their own underscore, as in_ does, which makes the name is_in_. The opening
  // is_ is no sign of presence by itself, since the bare is_ has to answer no.
  const auto presence = [](const std::string& n) { return yes_no(b::is_presence_word(n)); };
  // The ending _count is no weight word: beside name, a bare _count gives none, while ticket_count
  // is found. A plain count column must not be taken for the chances a row has.
  const auto weight = [](const std::string& n) { return text_of(b::find_weight_column(Names{"name", n})); };
  // name comes first as a column that has to be passed over, so the answer shows which column was
  // picked and not just that there was one.
  const auto hide = [](const std::string& n) { return text_of(b::find_hide_column(Names{"name", n}, {})); };
  const auto turn = [](const std::string& n) { return text_of(b::find_turn_taken_column(Names{n}, "")); };
  const auto among = [](const std::string& n) {
    // This list works the other way round: its words rule a column out. The bare here_ is found,
    // and here_away or here_sick gives none, so a word lost from the list would let a column of
    // absent people be drawn from.
    return text_of(b::find_among_ticked_column(Names{n}, Value::object()));
  };
  const auto spread = [](const std::string& request) {
    // The column stays the same and the word goes into the request instead. The request speaks of
    // strong in both runs, so a mention of the column is not enough: without a phrase such as "
    // per team" the answer has to be none.
    return text_of(b::find_spread_column(Names{"strong"}, request));
  };
  const auto need = [](const std::string& n) {
    // A need is found as a pair, the asking column from the first names and the having column from
    // the second. need_ball beside has_ball gives "need_ball & has_ball"; ball without a prefix
    // pairs with nothing, although the rest of the name is the same.
    const auto found = b::find_need_column(Names{n}, Names{"has_ball"});
    return found ? found->first + " & " + found->second : std::string("none");
  };
  // Mind which way a row points when adding a word. For most of these lists the word makes the
  // column found, but for kNotTakingPartFragments it makes the answer none and the name without it
  // is the one found.
  expect_cases({
      {"kPresenceWords",
       presence,
       "is_{}",
       {"here",        "present",   "in_",      "playing",   "attend",     "coming",   "available", "turned_up",
        "going",       "active",    "included", "today",     "fish",       "on_shift", "entered",   "racing",
        "taking_part", "competing", "tonight",  "this_week", "this_month", "rostered"},
       "yes",
       "no"},
      {"kWeightFragments",
       weight,
       "{}_count",
       {"ticket", "entries", "entry", "chance", "weight", "votes", "shares", "goes"},
       "*_count",
       "none"},
      {"kHideFragments",
       hide,
       "{}_x",
       {"cross", "archiv", "aside", "hidden", "hide", "struck", "ruled"},
       "*_x",
       "none"},
      {"kTurnFragments", turn, "{}_x", {"turn", "picked", "drawn", "had", "won", "hosted", "chosen"}, "*_x", "none"},
      {"kNotTakingPartFragments",
       among,
       "here_{}",
       {"away",        "absent",   "closed", "out",   "skip",     "exclude", "injured", "sick",
        "unavailable", "not_",     "done",   "left",  "sold",     "retired", "weekend", "know",
        "learn",       "finished", "wrong",  "right", "builders", "holiday", "rest"},
       "none",
       "here_"},
      {"kSpreadPhrases",
       spread,
       " put the strong players{} ",
       {" each team", " each side", " every team", " per team", " on each", " in each", " one on ", " split up",
        " apart"},
       "strong",
       "none"},
      {"kNeedPrefixes",
       need,
       "{}ball",
       {"need_", "needs_", "wants_", "requires_", "must_have_"},
       "*ball & has_ball",
       "none"},
  });
}

// ---- tests over one column -------------------------------------------------------

TEST(ColumnTestWordLists, EachWordDoesWhatItsListSays) {
  const auto listed_word = [](const std::string& word) {
    // The word is both a piece of the column name and the word asked for, so month_zz is searched
    // for month. A plain comparison would say yes, and the expected no can come only from the stop
    // pieces. The view points into word, which outlives the call.
    const std::vector<std::string_view> wanted{word};
    return yes_no(b::column_name_has_listed_word(word + "_zz", wanted));
  };
  const auto plain = [](const std::string& name) {
    // Everything but the name is left empty or false, so the name alone can rule the column out. A
    // listed name such as so_far has to answer no, because a running total is not a figure of its
    // own row.
    return yes_no(b::is_plain_number_column(name, Value::object(), false, {}, {}));
  };
  // The function asks the negative question, so a name on the list answers no. The names are tried
  // whole: picked and is_picked are separate entries and each needs its own place in the list.
  const auto not_state = [](const std::string& name) { return yes_no(b::is_not_state_column(Value{{"name", name}})); };
  const auto who_or_day = [](const std::string& name) {
    // The result is printed as a digit, so the row below expects 1 for a listed name and 0
    // otherwise.
    return std::to_string(b::is_who_or_day_column(std::string_view(name)));
  };
  expect_cases({
      // A stop piece is never the listed word.
      {"kColumnStopPieces",
       listed_word,
       "{}",
       {"thi",  "month", "week", "year", "per", "of", "the", "total", "number", "count",
        "time", "a",     "each", "so",   "far", "in", "to",  "date",  "day",    "all"},
       "no",
       "yes"},
      {"kRunningTotalNames",
       plain,
       "{}",
       {"so_far", "to_date", "in_total", "this_week", "this_year", "this_month"},
       "no",
       "yes"},
      {"kStateColumnNames",
       not_state,
       "{}",
       {"picked", "chosen", "selected", "current", "running", "timer", "timing", "is_picked", "is_chosen",
        "is_selected", "is_current", "is_running", "stopwatch", "stopwatch_state", "stopwatch_running",
        "stopwatch_started", "timer_running", "timer_state", "currently_selected"},
       "no",
       "yes"},
      {"kWhoOrDayColumnNames",
       who_or_day,
       "{}",
       {"by", "who", "kid", "day", "when", "done", "whose", "owner", "child", "person", "status", "weekday", "assignee",
        "assigned_to", "responsible", "day_of_week"},
       "1",
       "0"},
  });
}

// The plain number columns leave out one made of the list's one-word
// columns with filler words between ("price_per_item" beside price and item).
TEST(ColumnTestWordLists, AColumnOfOtherColumnsWithFillersBetweenIsNoPlainFigure) {
  const auto plain_names = [](const std::string& name) {
    // The third column is the one under test; price and item are the one-word columns its name may
    // be made of. With per it becomes price_per_item and is left out, so the answer stays "price
    // item". If per were missing from the list, the third name would be added to the answer.
    const std::vector<Value> columns{Value{{"name", "price"}, {"holds", "money"}},
                                     Value{{"name", "item"}, {"holds", "number"}},
                                     Value{{"name", name}, {"holds", "money"}}};
    std::string out;
    // The names are joined in the order the function returns them, with a space before every name
    // but the first, so the expected text fixes the order as well as the choice.
    for (const Value& column : b::plain_number_columns(columns))
      out += (out.empty() ? "" : " ") + column["name"].get<std::string>();
    return out;
  };
  // Both answers are the same on purpose. With no filler the name is price__item, which still
  // holds nothing but the other two columns and is left out too. The words are what is tested
  // here, not the difference between the two runs.
  expect_cases({{"kNumberNameCapturedWords",
                 plain_names,
                 "price_{}_item",
                 {"by", "per", "each", "total", "of", "the", "for", "all", "and"},
                 "price item",
                 "price item"}});
}

// ---- the kinds of columns put right ----------------------------------------------

std::string fixed_holds(const std::string& name, const char* holds) {
  // The correction changes the columns in place, so one column is built, put right and read back.
  // An answer equal to the kind passed in means that it was left alone: photo held as text comes
  // back as photo, and an unlisted name comes back as text.
  std::vector<Value> columns{Value{{"name", name}, {"holds", holds}}};
  b::fix_column_holds(columns);
  return columns[0]["holds"].get<std::string>();
}

// The photo and done words are tried twice, as the whole name and as its last piece, so that paid
// and jobs_paid are both held to become ticks. A word added to one of the two rows belongs in the
// other as well.
TEST(KindCorrectionWordLists, EachWordPutsAColumnsKindRight) {
  const auto text_column = [](const std::string& name) { return fixed_holds(name, "text"); };
  // Day words start from number because the kind they end in is text. Starting from text, a
  // correction and no correction would look the same.
  const auto number_column = [](const std::string& name) { return fixed_holds(name, "number"); };
  // The first piece of a name can decide either way. is_smoker becomes a tick though smoker is no
  // done word, and by_paid stays text though _paid becomes a tick, so a first piece such as by or
  // amount has to outrank the done word at the end.
  expect_cases({
      {"kPhotoWords",
       text_column,
       "{}",
       {"pic", "photo", "image", "photos", "selfie", "picture", "pictures", "snapshot", "photograph"},
       "photo",
       "text"},
      {"kPhotoWords",
       text_column,
       "shop_{}",
       {"pic", "photo", "image", "photos", "selfie", "picture", "pictures", "snapshot", "photograph"},
       "photo",
       "text"},
      {"kDoneWords",
       text_column,
       "{}",
       {"done",      "paid",       "returned",  "signed",    "sent",    "received", "checked", "present",
        "attended",  "completed",  "finished",  "developed", "ready",   "packed",   "loaded",  "approved",
        "confirmed", "collected",  "delivered", "booked",    "ticked",  "fed",      "watered", "cleaned",
        "tested",    "washed",     "posted",    "invoiced",  "banked",  "settled",  "cleared", "passed",
        "absent",    "vaccinated", "wormed",    "serviced",  "replied", "thanked",  "consent", "frail"},
       "tick",
       "text"},
      {"kDoneWords",
       text_column,
       "jobs_{}",
       {"done",      "paid",       "returned",  "signed",    "sent",    "received", "checked", "present",
        "attended",  "completed",  "finished",  "developed", "ready",   "packed",   "loaded",  "approved",
        "confirmed", "collected",  "delivered", "booked",    "ticked",  "fed",      "watered", "cleaned",
        "tested",    "washed",     "posted",    "invoiced",  "banked",  "settled",  "cleared", "passed",
        "absent",    "vaccinated", "wormed",    "serviced",  "replied", "thanked",  "consent", "frail"},
       "tick",
       "text"},
      {"kTickFirstPieces", text_column, "{}_smoker", {"is", "has", "have"}, "tick", "text"},
      {"kNotTickFirstPieces",
       text_column,
       "{}_paid",
       {"by", "to", "who", "day", "how", "not", "date", "when", "time", "last", "amount"},
       "text",
       "tick"},
      {"kDayWords",
       number_column,
       "{}",
       {"day", "days", "weekday", "weekdays", "week_day", "which_day", "day_of_week", "day_of_the_week"},
       "text",
       "number"},
  });
}

// ---- who owes whom and check logs -------------------------------------------------

TEST(SettleWordLists, EachWordGivesAColumnItsPartInTheSettling) {
  const auto plan = [](const b::BuilderList& paid, const b::BuilderList& other) {
    // Both lists are copied into one vector and the costs list is passed as the address of its
    // first element, so the list being settled is also one of the lists searched. The vector must
    // not grow after that address is taken.
    const std::vector<b::BuilderList> lists{paid, other};
    return b::plan_settle_columns(&lists[0], {}, lists);
  };
  const auto among = [&](const std::string& column) {
    // payer and amount are already enough for a plan, so the third column can only add the
    // sharers. The second list has no word for people in it. "none" means a plan without sharers,
    // and "no plan" would mean that the plan itself failed.
    const auto found = plan(list("costs", "Costs", {"payer", "amount", column}, R"({"number_columns":["amount"]})"),
                            list("x", "X", {"x"}));
    return found ? text_of(found->among) : std::string("no plan");
  };
  const auto payer = [&](const std::string& column) {
    // The column under test takes the payer's place, and amount stays the number column. Without a
    // payer there is nothing to settle, so the answer here is "no plan" and not "none". Both
    // kPayerWords and kSettlePersonWords are read through this.
    const auto found = plan(list("costs", "Costs", {column, "amount", "item"}, R"({"number_columns":["amount"]})"),
                            list("x", "X", {"x"}));
    return found ? found->payer : std::string("no plan");
  };
  const auto people = [&](const std::string& column) {
    // The costs list is complete, and the word goes into the second list, where the people are
    // looked for. With friend the answer is mates.friend, the list's id and its column; with no
    // such word the plan still stands but has no people.
    const auto found = plan(list("costs", "Costs", {"payer", "amount"}, R"({"number_columns":["amount"]})"),
                            list("mates", "Mates", {column, "phone"}));
    return !found          ? std::string("no plan")
           : found->people ? found->people->first + "." + found->people->second
                           : "none";
  };
  const auto check_role = [](const char* role) {
    // One maker serves the four roles of a check log. The role is kept as a bare pointer, so it
    // has to be a string literal, as it is in the rows below, to outlive the returned function.
    return [role](const std::string& column) {
      const b::BuilderList checks = list("checks", "Checks", {"item", column});
      const auto props = b::check_log_props_json(&checks);
      // Props that are missing altogether and props without this role both read as "none". A log
      // need not have every role, so the member is asked for before it is read.
      return props && props->contains(role) ? (*props)[role].get<std::string>() : std::string("none");
    };
  };
  expect_cases({
      {"kSharersFragments",
       among,
       "{}_x",
       {"shared", "split", "between", "among", "sharers", "for_whom", "who_for"},
       "*_x",
       "none"},
      {"kPayerWords", payer, "{}", {"payer", "paid_by", "who_paid", "paid"}, "*", "no plan"},
      {"kSettlePersonWords",
       payer,
       "{}",
       {"who", "person", "name", "member", "flatmate", "friend", "buyer", "by"},
       "*",
       "no plan"},
      {"kPeopleWords",
       people,
       "{}",
       {"person", "name", "member", "flatmate", "friend", "who", "people", "player", "housemate"},
       "mates.*",
       "none"},
      {"kCheckTimeWords", check_role("time"), "{}", {"time", "finished", "at"}, "*", "none"},
      {"kCheckWhoWords",
       check_role("who"),
       "{}",
       {"who", "by", "person", "name", "checker", "driver", "operator", "signed", "initials", "staff"},
       "*",
       "none"},
      {"kCheckSkippedWords", check_role("skipped"), "{}", {"skipped", "missed", "not_done"}, "*", "none"},
      {"kCheckNoteWords",
       check_role("note"),
       "{}",
       {"note", "notes", "comment", "comments", "remarks", "problems", "faults"},
       "*",
       "none"},
  });
}

// ---- the columns a logging part writes ---------------------------------------------

TEST(ColumnPropWordLists, EachWordPicksTheColumnAPartWrites) {
  const auto event_kind = [](const std::string& column) {
    // when gives the log its time column, so the other column is left to be the kind. sighting_x
    // is picked as the kind, and a bare _x is not.
    const std::vector<b::BuilderList> lists{list("log", "Log", {column, "when"})};
    const auto props = b::event_log_props_json(lists);
    // kind is read without asking whether it is there, so this counts on the props being absent
    // altogether when no kind column is found. If they could come back without a kind, this read
    // would need the same check as the one below.
    return props ? (*props)["kind"].get<std::string>() : std::string("none");
  };
  const auto written = [](const char* member) {
    return [member](const std::string& column) {
      const std::vector<b::BuilderList> lists{list("log", "Log", {"what", column})};
      const auto props = b::date_time_props_json(lists);
      // A list may have a time column and no date column, or the other way round, so the member is
      // checked before it is read. With at the column seen_at has to be written as the time; with
      // day, seen_day has to be written as the date.
      return props && props->contains(member) ? (*props)[member].get<std::string>() : std::string("none");
    };
  };
  expect_cases({
      {"kEventKindFragments",
       event_kind,
       "{}_x",
       {"type", "kind", "what", "which", "sighting", "category", "sort", "thing", "event", "button"},
       "*_x",
       "none"},
      {"kTimePieces", written("time"), "seen_{}", {"at", "time", "when"}, "seen_*", "none"},
      {"kDatePieces", written("date"), "seen_{}", {"date", "day"}, "seen_*", "none"},
  });
}

// ---- parts found by their titles ---------------------------------------------------

TEST(PartTitleWordLists, EachWordMakesAPartTheOneFound) {
  const auto fetch = [](const std::string& title) {
    // The title pattern has no space before {}, because the phrases bring their own. " find" gives
    // "Button to find prices", and an empty place gives "Button to prices", which asks for nothing
    // to be fetched.
    const std::vector<core::WidgetNode> parts{part("b", "action.press", title)};
    return yes_no(b::any_fetch_button_part(parts));
  };
  const auto fill = [](const std::string& title) {
    // A table stands first, so the button's position is 1. An answer of 0 would mean that the
    // table had been taken for the button, which a single part could not show.
    const std::vector<core::WidgetNode> parts{part("g", "data.grid", "Rows"), part("b", "action.press", title)};
    return text_of(b::position_of_fill_button(parts));
  };
  const auto grid_column = [](const std::string& word) {
    // The tested piece sits between the two wanted words. In cost_of_gift the piece of is left
    // out, which leaves cost and gift, the words asked for. The bare cost__gift is expected to
    // match nothing, so the match is on the exact pieces and not on the two words turning up
    // somewhere in the name.
    const std::string column = "cost_" + word + "_gift";
    const std::vector<core::WidgetNode> parts{
        part("t", "data.grid", "Gifts", R"({"columns":["who",")" + column + R"("]})", "gifts")};
    const std::vector<std::string_view> words{"cost", "gift"};
    return text_of(b::find_grid_column_of_words(parts, "gifts", "", words));
  };
  const auto filter = [](const std::string& title) {
    // The phrases begin with a space but the function looks at the start of the title, so the
    // title is trimmed first: " show only done ones" becomes "show only done ones". Untrimmed, the
    // test would lean on how the function treats leading spaces.
    return yes_no(
        b::title_starts_with_filter_phrase(part("b", "action.press", std::string(core::unicode::trim(title)))));
  };
  const auto marking = [](const std::string& title) {
    return yes_no(b::title_speaks_of_marking(part("b", "action.press", title)));
  };
  const auto verb = [](const std::string& title) {
    // The function asks whether a verb is lacking, so a title with a listed verb answers no: "add
    // the score" gives no and " the score" gives yes.
    return yes_no(b::title_lacks_action_verb(part("b", "action.press", title), b::kActionVerbs));
  };
  const auto group = [](const std::string& request) {
    // The title is fixed and gift is its group word; the request is what changes. The phrase also
    // brings the spaces that part the words: with " per " the request reads " a total per gift
    // please ", and without it total and gift run together.
    return yes_no(b::title_group_word_in_request(part("m", "viz.metric", "Spend per gift"), request));
  };
  const auto owing_title = [](const std::string& title) {
    // The columns are those of a costs list in both runs, so a who-owes-whom list needs more than
    // a payer and an amount: its title has to speak of owing as well.
    return yes_no(b::list_is_who_owes_whom(list("costs", title, {"paid_by", "amount"})));
  };
  const auto payer_column = [](const std::string& column) {
    // This is the other half of the same rule. The title now speaks of owing in both runs, and
    // without a payer column the answer still has to be no.
    return yes_no(b::list_is_who_owes_whom(list("costs", "Who owes whom", {column, "amount"})));
  };
  // Some phrases have no closing space, so the texts are not all good English: " settle" gives the
  // title "Who settlewhat". It still has to count, which means that these phrases match the
  // beginning of a word and not a whole word.
  expect_cases({
      {"kFetchTitlePhrases",
       fetch,
       "Button to{} prices",
       {" find", " look", " fetch", " get ", " gets ", " check", " search", " latest"},
       "yes",
       "no"},
      {"kFillTitlePhrases",
       fill,
       "Button to{} rows",
       {" pull", " extract", " fill", " split", " sort", " read ", " get ", " find ", " import", " put ", " paste",
        " process", " list "},
       "1",
       "none"},
      // Left out of a column's pieces when they are matched to words.
      {"kGridColumnStopPieces",
       grid_column,
       "{}",
       {"of", "it", "is", "the", "was", "day", "date", "when", "each"},
       "cost_*_gift",
       "none"},
      {"kFilterTitlePhrases",
       filter,
       "{}done ones",
       {" show only ", " only show ", " show just ", " just show ", " filter ", " hide the ", " hide all ",
        " see only ", " show me only "},
       "yes",
       "no"},
      {"kMarkingTitlePhrases",
       marking,
       "Press to{} here",
       {" click", " measure", " trace", " stamp", " load a", " load the", " upload", " move and size", " resize",
        " draw on", " mark up", " set the scale", " place the sign", " save the marked"},
       "yes",
       "no"},
      {"kActionVerbs",
       verb,
       "{} the score",
       {"add",   "show",  "pick",   "draw", "get",    "mark",   "log",       "record", "clear", "reset",
        "start", "stop",  "stops",  "next", "undo",   "copy",   "send",      "open",   "write", "deal",
        "roll",  "spin",  "tick",   "set",  "remove", "delete", "calculate", "work",   "find",  "check",
        "save",  "print", "export", "make", "new",    "tap",    "count",     "press",  "take",  "put",
        "give",  "fill",  "look",   "keep", "play",   "choose", "move"},
       "no",
       "yes"},
      {"kGroupWordPhrases",
       group,
       " a total{}gift please ",
       {" each ", " every ", " per ", " mark a ", " mark the ", " to each ", " on each ", " for each "},
       "yes",
       "no"},
      {"kOwingTitlePhrases",
       owing_title,
       "Who{}what",
       {" owes ", " owed ", " owing ", " settle", " balances ", " who pays who", " debts "},
       "yes",
       "no"},
      {"kPayerFragments",
       payer_column,
       "{}",
       {"payer", "paid_by", "who_paid", "paid", "bought_by", "who_bought"},
       "yes",
       "no"},
  });
}

// ---- changes read and rewritten -------------------------------------------------------

TEST(ChangeRewriteWordLists, EachWordDoesWhatItsListSays) {
  // The request needs both a marking phrase and a comparison, and two rows below each hold one
  // half fixed. "please that are over 50" compares but marks nothing, and "flag the bills 50"
  // marks but compares nothing; both answer no. The second request opens with flag, so the start
  // of the text has to count as the space before it.
  const auto marks = [](const std::string& request) { return yes_no(b::asks_to_mark_rows_by_comparison(request)); };
  // The fixture has two views of one list: t shows the guests as a table with a column called
  // table, and d is a card tied to one row. The three rewrites below are run against it, and the
  // captures by reference need it to stay alive until expect_cases is done.
  const std::vector<core::WidgetNode> guests{
      part("t", "data.grid", "Guests", R"({"columns":["name","table"]})", "guests"),
      part("d", "data.card", "One guest", R"({"link":{"kind":"per_row","list":"guests"}})")};
  const auto work_out = [&](const std::string& words) {
    // The rewrite edits the change in place, so both its kind and its words are read back. "work
    // out the number of guests coming" on the table has to become a new column described as
    // "guests coming"; with no prefix the change stays a change_part with its words as they were.
    std::vector<Value> changes{Value{{"change", "change_part"}, {"part", "t"}, {"words", words}}};
    b::count_request_to_column(changes, guests);
    return changes[0]["change"].get<std::string>() + ": " + changes[0]["words"].get<std::string>();
  };
  const auto show_only = [&](const std::string& request) {
    // The change starts out aimed at the card d, which shows a single guest and has nothing to
    // filter. A request with " show only" has to move it to t, the table of the same list; without
    // the phrase it stays on d.
    std::vector<Value> changes{Value{{"change", "change_part"}, {"part", "d"}, {"words", ""}}};
    b::show_only_request_to_filter(changes, guests, request);
    return changes[0]["part"].get<std::string>();
  };
  const auto count_by = [&](const std::string& words, const std::string& request) {
    // A count for each group is no column of the counted rows, so the change has to turn from
    // add_column into add_part. That takes two things, words that open with a count and a request
    // that names the group, and the two helpers below vary one of them at a time.
    std::vector<Value> changes{Value{{"change", "add_column"}, {"list", "guests"}, {"words", words}}};
    b::count_by_request_to_part(changes, guests, request);
    return changes[0]["change"].get<std::string>();
  };
  // The request already groups by table, a column of the guests, so the opening of the words
  // decides: "number of guests" becomes a part and " guests" stays a column.
  const auto count_start = [&](const std::string& words) { return count_by(words, "the guests per table"); };
  // The words already open with a count, so the request decides. "count the guests per table"
  // gives a part; without the phrase guests and table run together and the change stays a column.
  const auto per_group = [&](const std::string& request) { return count_by("number of guests", request); };
  // Longer prefixes have to win over shorter ones: taking "work out the " off "work out the number
  // of guests coming" would leave "number of guests coming", not the expected "guests coming". The
  // total and cost prefixes have rows of their own because that word is kept in the result. A view
  // phrase such as " sort" blocks the rewrite and leaves the words whole.
  expect_cases({
      {"kMarkRowPhrases",
       marks,
       "please{} that are over 50",
       {" mark anyone", " mark any ", " mark the ones", " mark those", " flag ", " warn me", " turn red", " turns red",
        " go red", " goes red", " in red", " highlight", " colour the ones", " color the ones",
        " show me which ones are over", " stand out"},
       "yes",
       "no"},
      {"kComparisonPhrases",
       marks,
       "flag the bills{} 50",
       {" over ", " more than ", " under ", " less than ", " below ", " above ", " late", " overdue", " past ",
        " longer than", " older than", " within ", " at least ", " run out", " ran over", " empty", " missing"},
       "yes",
       "no"},
      {"kWorkOutPrefixes",
       work_out,
       "{}guests coming",
       {"work out the number of ", "work out how many ", "work out the ", "work out ", "calculate the number of ",
        "calculate the ", "calculate ", "show the number of ", "show how many ", "add up the ", "compute the "},
       "add_column: guests coming",
       "change_part: guests coming"},
      {"kWorkOutPrefixes",
       work_out,
       "{}guests coming",
       {"show the total "},
       "add_column: total guests coming",
       "change_part: guests coming"},
      {"kWorkOutPrefixes",
       work_out,
       "{}guests coming",
       {"show the cost of ", "show the cost"},
       "add_column: cost guests coming",
       "change_part: guests coming"},
      {"kViewChangePhrases",
       work_out,
       "work out the number of guests{} please",
       {" only ", " sort", " order", " flag", " hide ", " highlight", " colour", " color", " filter", " first", " top ",
        " rows"},
       "change_part: work out the number of guests* please",
       "add_column: guests please"},
      {"kShowOnlyPhrases",
       show_only,
       "{} coming",
       {" show me the ones", " show the ones", " show only", " only the ones", " only show", " which ones",
        " the ones that", " the ones with", " those that", " those with", " that have no", " which have no",
        " that still need", " list the ones", " just the ones"},
       "t",
       "d"},
      {"kCountWordsStarts",
       count_start,
       "{} guests",
       {"number of", "count of", "how many", "total number", "tally of"},
       "add_part",
       "add_column"},
      {"kPerGroupPhrases",
       per_group,
       "count the guests{}table",
       {" each ", " per ", " by ", " at each ", " in each ", " on each ", " for each "},
       "add_part",
       "add_column"},
  });
}

TEST(RouteFilterWordLists, EachWordRoutesItsChange) {
  // Every change tried here is an add_column that names no list, so the words alone decide whether
  // it is claimed for something other than an ordinary column.
  const auto change_of = [](const std::string& words) { return Value{{"change", "add_column"}, {"words", words}}; };
  const auto voice = [&](const std::string& words) { return yes_no(b::is_voice_note_request(change_of(words))); };
  const auto slice = [&](const std::string& words) { return yes_no(b::is_wheel_slice_request(change_of(words), "w")); };
  // Apart from " km" the fragments have no leading space, so the text becomes "thedistance of
  // each" and still has to answer yes. They are found inside a longer run of letters, which also
  // means that total and run count wherever they turn up.
  const auto distance = [&](const std::string& words) { return yes_no(b::is_distance_request(change_of(words))); };
  expect_cases({
      {"kVoiceNoteFragments", voice, "a {} column", {"record", "note", "voice", "audio"}, "yes", "no"},
      {"kWheelSliceFragments", slice, "{} per name", {"slice", "size", "chance"}, "yes", "no"},
      {"kDistanceFragments",
       distance,
       "the{} of each",
       {"kilomet", " km", "distance", "mile", "total", "run", "how far"},
       "yes",
       "no"},
  });
}

TEST(WordReaderWordLists, EachWordDoesWhatItsListSays) {
  // rows is the answer for text that says nothing about a tool. One phrase, such as "i want" or
  // "screen", is enough to turn it into a description.
  const auto purpose = [](const std::string& text) { return std::string(b::file_purpose_by_words(text)); };
  const auto bonus = [](const std::string& text) {
    std::vector<std::string_view> words;
    // The text is cut at spaces, and the last word ends at the end of the text because a failed
    // find is brought down to its length. For "a right" the cuts are 0 to 1 and 2 to 7; start then
    // becomes 8, which is past 7, and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = std::min(text.find(' ', start), text.size());
      // A cut of no length is skipped. With the word left out the text has two spaces in a row,
      // and without this check an empty word would be passed on.
      if (end > start) words.push_back(std::string_view(text).substr(start, end - start));
      start = end + 1;
    }
    const auto seconds = b::bonus_seconds_in_words(words);
    // The cast to int prints 10 whatever number type the seconds have; a floating value printed
    // directly would have decimals after it. A fraction of a second would be cut off, which does
    // not matter for the 10 used here.
    return seconds ? std::to_string(static_cast<int>(*seconds)) : std::string("none");
  };
  const auto by_hand = [](const std::string& request) {
    const std::vector<core::WidgetNode> before{part("t", "data.grid", "Costs", R"({"columns":["item","amount"]})")};
    // Only the first note is compared, so the advice to type in the table has to come before other
    // notes. front() also needs at least one note in the result, even for a request that matches
    // no phrase.
    const auto result = b::nothing_changed_note(before, request, {});
    return result.notes.front() == b::kTableTypingNote ? std::string("type over it") : std::string("nothing changed");
  };
  expect_cases({
      {"kDescriptionWords",
       purpose,
       "the file {} here",
       {"should", "must", "the app", "the tool", "screen", "page", "feature", "i want", "we need"},
       "description",
       "rows"},
      {"kBonusWords",
       bonus,
       "a right answer {} 10 seconds",
       {"add", "adds", "plus", "gets", "extra", "bonus"},
       "10",
       "none"},
      {"kByHandPhrases",
       by_hand,
       "please{} the amounts",
       {" let me change", " let me move", " let me edit", " let me fix", " let me correct", " change it by hand",
        " change one", " move one", " by hand", " change it myself", " fix it myself", " let me alter",
        " let me put it under"},
       "type over it",
       "nothing changed"},
  });
}

// ---- filler words ------------------------------------------------------------------

TEST(FillerWordLists, EachWordIsPassedOverWhereItsListSays) {
  // The functions say whether a word is not a filler, so the answer is turned round here: yes in
  // the rows below means that the word is passed over. The function is kept as a plain pointer,
  // which lets one maker serve eight of the nine lists.
  const auto test = [](bool (*is_not)(std::string_view)) {
    return [is_not](const std::string& word) { return yes_no(!is_not(word)); };
  };
  // This function returns the word it stops at, not a yes or no. From "another birthdays" it has
  // to reach birthdays; if another were not a filler, another itself would be the answer.
  const auto first = [](const std::string& text) { return text_of(b::first_word_not_filler(std::string_view(text))); };
  // The two determiner rows differ by each, which is tried for the full list and left out of the
  // short one. The last row expects the same answer twice, because with no filler in front the
  // first word is already birthdays.
  expect_cases({
      {"kCounterFillerWords",
       test(b::is_not_counter_filler_word),
       "{}",
       {"a", "an", "as", "to", "the", "one", "too", "each", "well", "more", "today", "count", "todays", "today's",
        "separately"},
       "yes",
       "no"},
      {"kRowSumFillerWords",
       test(b::is_not_row_sum_filler_word),
       "{}",
       {"a", "i", "an", "we", "of", "up", "is", "the", "for", "row", "are", "each", "need", "that", "rounded"},
       "yes",
       "no"},
      {"kStateFillerWords",
       test(b::is_not_state_filler_word),
       "{}",
       {"a", "an", "not", "yet", "now", "the", "being", "still", "already"},
       "yes",
       "no"},
      {"kChangeFillerWords",
       test(b::is_not_change_filler_word),
       "{}",
       {"a", "as", "an", "not", "yet", "the", "for", "this", "being"},
       "yes",
       "no"},
      {"kDateFillerWords",
       test(b::is_not_date_filler_word),
       "{}",
       {"of", "it", "is", "day", "the", "was", "date", "when", "each"},
       "yes",
       "no"},
      {"kDeterminerWords",
       test(b::is_not_determiner_word),
       "{}",
       {"my", "the", "our", "all", "each", "every"},
       "yes",
       "no"},
      {"kShortDeterminerWords",
       test(b::is_not_determiner_word_short),
       "{}",
       {"my", "the", "our", "all", "every"},
       "yes",
       "no"},
      {"kParticleWords", test(b::is_not_particle_word), "{}", {"on", "in", "up", "off", "away"}, "yes", "no"},
      {"kFirstWordFillers",
       first,
       "{} birthdays",
       {"new", "the", "days", "day's", "another"},
       "birthdays",
       "birthdays"},
  });
}

// ---- stopwatches, recordings, sums, plain names, distinctive words -----------

TEST(OtherWordLists, EachWordDoesWhatItsListSays) {
  // A stopwatch needs an action and a clock word together. "a timer with " has the clock but no
  // action and "press start on the " has the action but no clock, and both answer no. The patterns
  // end in a space so that a phrase such as " lap" is followed by one.
  const auto stopwatch = [](const std::string& text) { return yes_no(b::asks_for_stopwatch(text)); };
  // The word is the first piece of the key: voice_for_me answers yes, while _for_me, with the same
  // ending, answers no.
  const auto recording = [](const std::string& key) { return yes_no(b::underscore_split_next(key)); };
  const auto metric = [](const std::string& text) {
    // A formula without a function name, "(gifts.amount)", has to give no formula at all. The
    // function names have a row each, with the expected name written out in full.
    const auto formula = b::parse_metric_formula(text);
    return formula ? formula->function : std::string("none");
  };
  const auto distinctive = [](const std::string& column) {
    quorvel::library::TemplatePage page;
    // The title Sheet is not in the request, so the column name is the one word that the request
    // and the page can share. Both runs expect no: a listed word is shared but too common to
    // count, and an empty place leaves nothing to share. A word lost from the list would turn its
    // answer to yes.
    page.title = "Sheet";
    page.columns = {Value{{"name", column}}};
    return yes_no(b::shares_distinctive_word("the " + column + " of it", page));
  };
  expect_cases({
      {"kStopwatchActionWords",
       stopwatch,
       "a timer with{} ",
       {" start", " stop", " pause", " reset", " lap", " record", " resume", " end ", " finish", " begin", " time "},
       "yes",
       "no"},
      {"kStopwatchClockWords",
       stopwatch,
       "press start on the{} ",
       {" stopwatch", " timer", " timing", " lap", " the clock", " session"},
       "yes",
       "no"},
      {"kRecordingWords", recording, "{}_for_me", {"recording", "voice", "audio", "sound", "clip"}, "yes", "no"},
      {"kMetricFunctions", metric, "{}(gifts.amount)", {"SUM"}, "SUM", "none"},
      {"kMetricFunctions", metric, "{}(gifts.amount)", {"AVG"}, "AVG", "none"},
      {"kMetricFunctions", metric, "{}(gifts.amount)", {"MAX"}, "MAX", "none"},
      {"kMetricFunctions", metric, "{}(gifts.amount)", {"MIN"}, "MIN", "none"},
      {"kMetricFunctions", metric, "{}(gifts.amount)", {"COUNT"}, "COUNT", "none"},
      // Words so common in column names that sharing one says nothing.
      {"kCommonColumnWords",
       distinctive,
       "{}",
       {"date",  "name",  "note",   "notes", "amount", "item", "cost", "phone", "status",
        "total", "day",   "number", "email", "time",   "list", "each", "who",   "what",
        "when",  "where", "paid",   "price", "kind",   "type", "done"},
       "no",
       "no"},
  });
}

TEST(OtherWordLists, EachKindHasItsPlainName) {
  // These pairs are compared directly because every kind has an answer of its own, where a row of
  // expect_cases gives one answer for a whole set of words. A renamed kind or plain name has to be
  // changed here too.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"data.map", "map"},
      {"data.grid", "table"},
      {"data.card", "card"},
      {"data.plan", "plan to scale"},
      {"viz.metric", "big number"},
      {"data.steps", "steps one at a time"},
      {"data.wheel", "wheel to spin"},
      {"data.letter", "letter"},
      {"data.settle", "who owes whom"},
      {"data.detail", "one row in full"},
      {"text.banner", "heading"},
      {"action.press", "button"},
      {"action.timer", "stopwatch"},
      {"action.workings", "working-out sheet"},
      {"media.picture_work", "picture to work on"},
      {"data.booking_chart", "booking chart"},
  };
  // The kind is added to the failure message, since two differing names would not tell which entry
  // is meant. EXPECT_EQ lets the loop run on, so one run reports every pair that differs.
  for (const auto& [kind, name] : names) EXPECT_EQ(b::part_plain_name(kind), name) << kind;
}

}  // namespace
}  // namespace word_lists_words
