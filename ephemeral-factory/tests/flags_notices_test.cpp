/*
 * Exercises the path from flagged table rows to the notices a person is shown. Rows of data.grid
 * parts are counted per tone and label, the counts become one short text per app, and that text is
 * announced unless the same text was already said on the same day. The first tests call these
 * steps directly with made-up rows and records, while the fixture tests run the whole check over
 * apps held in memory and a temporary directory. What was said is kept in notices.json in that
 * directory, so within a fixture test the order of the checks matters: a later one is silent
 * because an earlier one wrote the file.
 */
#include "quorvel/factory/flag_notices.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/time.hpp"

#include "flags_support.hpp"
#include "quorvel/testing/support.hpp"
#include "quorvel/testing/written_cases.hpp"

namespace json = quorvel::core::json;
namespace core = quorvel::core;
namespace f = quorvel::factory;
using flags_test::D;
using flags_test::J;
using quorvel::factory::FlagNotice;
using quorvel::factory::FlagTally;
using quorvel::testing::TempDir;
using std::chrono::year_month_day;

namespace {

// The dates in the tables below are chosen around this day. Moving it changes which rows are past
// or soon, and with them the expected counts.
constexpr year_month_day kToday = D(2025, 3, 14);
constexpr year_month_day kTomorrow = D(2025, 3, 15);

// Builds a table part that shows the rows stored under `binding_key`, with its rules taken from
// `props` as JSON text.
core::WidgetNode grid(std::string binding_key, std::string_view props) {
  core::WidgetNode node;
  // Has to come before `binding_key` is moved from below. The data keys `__sums_w-t` and
  // `__figures_w-plants` used further down end in this id, so changing the prefix would cut them
  // off from their tables.
  node.id = "w-" + binding_key;
  node.widget_type = "data.grid";
  node.binding_key = std::move(binding_key);
  node.props = J(props);
  return node;
}

// The bills table: overdue when the due date is past and it is not paid,
// due soon within 7 days, settled (good) when paid.
constexpr std::string_view kBillRules = R"({"row_rules":[
  {"column":"paid","when":"ticked","tone":"good","label":"Settled"},
  {"column":"due","when":"past","tone":"bad","label":"Overdue"},
  {"column":"due","when":"soon","tone":"warn","label":"Due soon"}]})";

// Joins the notices into one line, such as "a/Bills/Overdue: 1.", so a single comparison checks
// their number, order and content. No notices give an empty string.
std::string texts(const std::vector<FlagNotice>& notices) {
  std::string out;
  for (const FlagNotice& n : notices) {
    if (!out.empty()) out += " | ";
    out += n.app_id + "/" + n.title + "/" + n.text;
  }
  return out;
}

// Writes each tally as tone:label=count, which shows the tone that the summary text leaves out.
std::string tallies_text(const std::vector<FlagTally>& tallies) {
  std::string out;
  for (const FlagTally& t : tallies) {
    if (!out.empty()) out += " ";
    out += t.tone + ":" + t.label + "=" + std::to_string(t.count);
  }
  return out;
}

// Apps held in memory: a missing blueprint or data reads as a failure.
struct FakeApp {
  core::MiniAppMetadata meta;
  // Empty makes `read_blueprint` return an error.
  std::optional<core::AppBlueprint> blueprint;
  // Empty makes `read_data` return an error, which differs from data that holds no rows.
  std::optional<json::Value> data;
};

struct FakeFactory {
  std::vector<FakeApp> apps;
  // When set, listing returns an error even though `apps` still has entries.
  bool listing_fails = false;

  // The returned reference points into `apps`, and a further `add` may move the entries and leave
  // it dangling. Tests that keep it add just one app. The id is copied rather than moved because
  // both the metadata and the blueprint need it.
  FakeApp& add(std::string app_id, std::string title, bool notify, std::vector<core::WidgetNode> widgets,
               std::optional<json::Value> data) {
    FakeApp app;
    app.meta.app_id = app_id;
    core::AppBlueprint blueprint;
    blueprint.app_id = app_id;
    blueprint.title = std::move(title);
    blueprint.notify_flagged = notify;
    blueprint.widgets = std::move(widgets);
    app.blueprint = std::move(blueprint);
    app.data = std::move(data);
    apps.push_back(std::move(app));
    return apps.back();
  }

  // Looks the app up by id on each read, so a test can change an app between two checks and the
  // next check sees it. An id that was never added is a mistake in the test and throws.
  FakeApp& find(std::string_view app_id) {
    for (FakeApp& app : apps) {
      if (app.meta.app_id == app_id) return app;
    }
    throw std::logic_error("no such fake app");
  }

  // The functions capture `this` and read the lists when they are called, not when they are made.
  // The result must therefore not outlive this object, and changes made after this call still
  // count.
  f::FlagNoticeApps sources() {
    f::FlagNoticeApps s;
    s.list_apps = [this]() -> core::Result<std::vector<core::MiniAppMetadata>> {
      if (listing_fails) return std::unexpected(core::CoreError::storage("cannot list"));
      std::vector<core::MiniAppMetadata> list;
      for (const FakeApp& app : apps) list.push_back(app.meta);
      return list;
    };
    s.read_blueprint = [this](const core::MiniAppMetadata& meta) -> core::Result<core::AppBlueprint> {
      const FakeApp& app = find(meta.app_id);
      if (!app.blueprint) return std::unexpected(core::CoreError::storage("unreadable blueprint"));
      return *app.blueprint;
    };
    s.read_data = [this](const core::MiniAppMetadata& meta) -> core::Result<json::Value> {
      const FakeApp& app = find(meta.app_id);
      if (!app.data) return std::unexpected(core::CoreError::storage("unreadable data"));
      return *app.data;
    };
    return s;
  }
};

// Each row says it is not paid, so the Settled rule, which comes first, does not take it and the
// due date decides. An empty list of dates still gives a table, with no rows.
json::Value bills(std::initializer_list<std::string_view> dues) {
  json::Value rows = json::Value::array();
  for (std::string_view due : dues) rows.push_back(json::Value{{"due", std::string(due)}, {"paid", "no"}});
  return json::Value{{"bills", rows}};
}

}  // namespace

// ---- tallies and the notice text ------------------------------------------------

TEST(FlagsNoticeText, SummaryText) {
  // No tallies give an empty text, which the picking step takes as having nothing to say.
  EXPECT_EQ(f::flag_summary_text({}), "");
  EXPECT_EQ(f::flag_summary_text({{"bad", "Overdue", 3}, {"warn", "Due soon", 1}}), "Overdue: 3. Due soon: 1.");
  // Counts never take the locale's digit grouping.
  EXPECT_EQ(f::flag_summary_text({{"warn", "Low", 1234567}}), "Low: 1234567.");
  EXPECT_EQ(f::flag_summary_text({{"warn", "Flagged", 1}}), "Flagged: 1.");
}

// The rows hold a twice, b three times, c twice, and d and e once each. Both bad tallies lead in
// spite of their smaller counts, then B with 3; A and C tie at 2 and stay in order, as D and E do.
TEST(FlagsNoticeText, TalliesAreSortedBadFirstThenByCountStably) {
  const auto widgets = std::vector{grid("t", R"({"row_rules":[
      {"column":"k","when":"equals","value":"a","tone":"warn","label":"A"},
      {"column":"k","when":"equals","value":"b","tone":"warn","label":"B"},
      {"column":"k","when":"equals","value":"c","tone":"warn","label":"C"},
      {"column":"k","when":"equals","value":"d","tone":"bad","label":"D"},
      {"column":"k","when":"equals","value":"e","tone":"bad","label":"E"}]})")};
  const json::Value data = J(R"({"t":[{"k":"a"},{"k":"b"},{"k":"a"},{"k":"c"},{"k":"b"},{"k":"c"},
                                      {"k":"d"},{"k":"b"},{"k":"e"}]})");
  EXPECT_EQ(tallies_text(f::app_flag_notices(widgets, data, kToday)), "bad:D=1 bad:E=1 warn:B=3 warn:A=2 warn:C=2");

  // A bad tally comes first even when smaller.
  const auto late = std::vector{grid("t", R"({"row_rules":[
      {"column":"k","when":"equals","value":"soon","tone":"warn","label":"Due soon"},
      {"column":"k","when":"equals","value":"late","tone":"bad","label":"Late"}]})")};
  // One late row against four that are due soon: tone is compared before count.
  const json::Value rows = J(R"({"t":[{"k":"soon"},{"k":"soon"},{"k":"late"},{"k":"soon"},{"k":"soon"}]})");
  EXPECT_EQ(f::flag_summary_text(f::app_flag_notices(late, rows, kToday)), "Late: 1. Due soon: 4.");
}

// A notice counts the rows the page flags: an amount written in a cell is
// read as the page and every way in read it (the shared table of what
// people write), so "12,50" is flagged below 20 and "1.250,50" above 1000.
TEST(FlagsNoticeText, AnAmountInACellIsReadAsThePageReadsIt) {
  // Counts the cases that were really tried. Without it, a table in which each case is skipped
  // would pass unnoticed.
  int read = 0;
  for (const auto& c : quorvel::testing::written_table().cases) {
    // Takes only cases that give a value for an amount cell and name no currency. The test for a
    // cell comes first because the other two dereference it.
    if (!c.cell || c.cell->at("column") != "amount" || c.cell->contains("currency")) continue;
    SCOPED_TRACE(c.text);
    const double want = c.cell->at("value").get<double>();
    // Two conditions close in on the value from both sides. For an amount of 12.5 the cell must
    // read above 12.499 and below 12.501, so a reading of 125 or 1250 is not flagged.
    json::Value rule = J(R"({"column":"amount","when":"above","tone":"warn","label":"Read",
                             "also":{"column":"amount","when":"below"}})");
    rule["value"] = want - 0.001;
    rule["also"]["value"] = want + 0.001;
    core::WidgetNode table = grid("t", "{}");
    // The rule goes in as a value instead of text because its limits are worked out for each case.
    table.props["row_rules"] = json::Value::array({rule});
    const json::Value data{{"t", json::Value::array({json::Value{{"amount", c.text}}})}};
    const std::vector<core::WidgetNode> widgets{table};
    EXPECT_EQ(f::flag_summary_text(f::app_flag_notices(widgets, data, kToday)), "Read: 1.");
    ++read;
  }
  EXPECT_GT(read, 5);
}

// Each case runs rows through the rules and compares the summary text. A row counts once, under
// the first rule that matches: in the bills a paid row is taken by Settled and never reaches
// Overdue, and good rows are left out of the text.
TEST(FlagsNoticeText, WhichRowsCount) {
  struct Case {
    const char* name;
    std::vector<core::WidgetNode> widgets;
    const char* data;
    const char* summary;
  };
  // Differs from a counted table only in the capital letter of its type, so an empty summary shows
  // that the type is compared with case.
  auto other_type = grid("bills", kBillRules);
  other_type.widget_type = "Data.grid";
  // Yearly dates on March 14 with a limit of 14 days: March 20 is 6 days off, March 27 is 13 and
  // March 16 is 2, while March 10 has passed and returns next year, so 3 count. For the worked-out
  // columns the stored cell is ignored: Bo's next date is 171 days off in spite of the stored 3,
  // and Cy, with no birth date, has none. Both then fall to the Named rule. Someone born on
  // 2007-03-14 is 18 and counts as above 17; born a day later, 17 and does not.
  const Case cases[] = {
      {"good rows are not counted",
       {grid("bills", kBillRules)},
       R"({"bills":[{"due":"2025-03-01","paid":"yes"},{"due":"2025-03-02","paid":"no"}]})",
       "Overdue: 1."},
      {"all rows good",
       {grid("bills", kBillRules)},
       R"({"bills":[{"due":"2025-03-01","paid":"yes"},{"due":"2025-03-02","paid":"Paid"}]})",
       ""},
      {"two tables add into one tally",
       {grid("bills", kBillRules), grid("rent", kBillRules)},
       R"({"bills":[{"due":"2025-03-01"}],"rent":[{"due":"2025-03-02"},{"due":"2025-03-16"}]})",
       "Overdue: 2. Due soon: 1."},
      {"a table's yearly dates count by their next return",
       {grid("people", R"({"yearly_dates":["birthday"],
                           "row_rules":[{"column":"birthday","when":"soon","value":14,"tone":"warn","label":"Coming up"}]})")},
       R"({"people":[{"birthday":"1990-03-20"},{"birthday":"1988-03-27"},{"birthday":"1990-03-10"},{"birthday":"2025-03-16"}]})",
       "Coming up: 3."},
      {"without yearly dates a birth date is past",
       {grid("people", R"({"row_rules":[{"column":"birthday","when":"soon","value":14,"tone":"warn","label":"Coming up"}]})")},
       R"({"people":[{"birthday":"1990-03-20"},{"birthday":"2025-03-16"}]})",
       "Coming up: 1."},
      {"labels are compared case-sensitively",
       {grid("t", R"({"row_rules":[{"column":"k","when":"equals","value":"a","tone":"bad","label":"Late"},
                                   {"column":"k","when":"equals","value":"b","tone":"bad","label":"late"}]})")},
       R"({"t":[{"k":"a"},{"k":"b"},{"k":"a"}]})",
       "Late: 2. late: 1."},
      {"same label, other tone: two tallies",
       {grid("t", R"({"row_rules":[{"column":"k","when":"equals","value":"a","tone":"bad","label":"Check"},
                                   {"column":"k","when":"equals","value":"b","label":"Check"}]})")},
       R"({"t":[{"k":"b"},{"k":"a"},{"k":"b"}]})",
       "Check: 1. Check: 2."},
      // Worked-out columns that count from dates, as the table shows them
      // today: a stored cell is from the day the row was last saved.
      {"a days_until_yearly column counts to the next return",
       {grid("people", R"({"worked_out":[{"op":"days_until_yearly","key":"next","of":["born","none"]}],
                           "row_rules":[{"column":"next","when":"below","value":14,"tone":"bad","label":"Soon"},
                                        {"column":"name","when":"filled","label":"Named"}]})")},
       R"({"people":[{"name":"Ann","born":"1990-03-20","next":300},{"name":"Bo","born":"1990-09-01","next":3},
                     {"name":"Cy","next":3}]})",
       "Soon: 1. Named: 2."},
      {"days_between counts from today or another date, years_between whole years",
       {grid("t", R"({"worked_out":[{"op":"days_between","key":"left","of":["due","today"]},
                                    {"op":"days_between","key":"took","of":["back","out"]},
                                    {"op":"years_between","key":"age","of":["today","born"]}],
                      "row_rules":[{"column":"left","when":"below","value":3,"tone":"bad","label":"Due"},
                                   {"column":"took","when":"above","value":20,"label":"Long"},
                                   {"column":"age","when":"above","value":17,"label":"Adult"}]})")},
       R"({"t":[{"due":"2025-03-16","left":9},{"due":"2025-03-20","left":0},{"out":"2025-01-01","back":"2025-01-31","took":2},
                {"born":"2007-03-14"},{"born":"2007-03-15","age":30}]})",
       "Due: 1. Long: 1. Adult: 1."},
      {"a sum typed in place of a built one is worked out as the table works it out",
       {grid("t", R"({"worked_out":[{"op":"days_between","key":"left","of":["due","today"]}],
                      "row_rules":[{"column":"left","when":"below","value":3,"tone":"bad","label":"Due"}]})")},
       R"({"t":[{"due":"2025-03-30","left":1,"a":1,"b":1},{"due":"2025-03-14","left":0,"a":2,"b":2}],
           "__sums_w-t":{"left":{"op":"add","of":["a","b"]}}})",
       "Due: 1."},
      // A next date worked out from the last one: rows saved before the
      // table drew them hold no cell, or the one of the day it drew them.
      {"a date plus days is worked out, with the figure the person changed in its slot",
       {grid("plants", R"({"worked_out":[{"op":"date_plus_days","key":"next","of":["watered","every"]},
                                         {"op":"multiply","key":"cost","of":["pots",2.5]}],
                           "row_rules":[{"column":"next","when":"older_than","value":"-1","label":"Water"},
                                        {"column":"cost","when":"above","value":10,"label":"Dear"}]})")},
       R"({"plants":[{"watered":"2025-03-11","every":3},{"watered":"2025-03-01","every":7,"next":"2025-03-20"},
                     {"watered":"2025-03-13","every":7,"next":"2025-03-14"},{"watered":"2025-03-14","every":1,"pots":2},
                     {"watered":"2025-03-14","every":2,"pots":4}],
           "__figures_w-plants":{"cost.of.1":"3"}})",
       "Water: 2. Dear: 1."},
      {"other worked-out ops and malformed entries skip nothing",
       {grid("t", R"({"worked_out":[{"op":"sum","key":"a"},{"op":"days_between","key":7},"a",
                                    {"op":["days_between"],"key":"a"}],
                      "row_rules":[{"column":"a","when":"filled","label":"A"}]})")},
       R"({"t":[{"a":1}]})",
       "A: 1."},
      {"worked_out that is not an array skips nothing",
       {grid("t", R"({"worked_out":{"op":"days_between","key":"a"},
                      "row_rules":[{"column":"a","when":"filled","label":"A"}]})")},
       R"({"t":[{"a":1}]})",
       "A: 1."},
      {"rows come only from the binding key",
       {grid("bills", kBillRules)},
       R"({"rent":[{"due":"2025-03-01"}],"bills":[]})",
       ""},
      {"a binding key holding an object gives no rows",
       {grid("bills", kBillRules)},
       R"({"bills":{"due":"2025-03-01"}})",
       ""},
      {"entries that are not objects are passed over",
       {grid("bills", kBillRules)},
       R"({"bills":["2025-03-01",null,[{"due":"2025-03-01"}],{"due":"2025-03-01"}]})",
       "Overdue: 1."},
      {"only parts of type data.grid count", {other_type}, R"({"bills":[{"due":"2025-03-01"}]})", ""},
      {"row_rules that is not an array gives no rules",
       {grid("t", R"({"row_rules":{"column":"a","when":"filled"}})")},
       R"({"t":[{"a":1}]})",
       ""},
      {"props that are not an object give no rules", {grid("t", "null")}, R"({"t":[{"a":1}]})", ""},
      {"data that is not an object has no tables", {grid("bills", kBillRules)}, R"([{"due":"2025-03-01"}])", ""},
  };
  // In the plants case the next dates are March 14, 8, 20, 15 and 16. With the limit at -1 the
  // rule takes today and earlier, so the first two count as Water. The changed figure 3 replaces
  // the 2.5, so 4 pots cost 12, above 10, where 2.5 would give exactly 10 and no flag. In the
  // typed sum case `left` is a + b: 2 is below 3 and counts, 4 is not, although that row is due
  // today.
  for (const Case& c : cases) {
    EXPECT_EQ(f::flag_summary_text(f::app_flag_notices(c.widgets, J(c.data), kToday)), c.summary) << c.name;
  }
}

// ---- picking what is due ------------------------------------------------------------

TEST(FlagsNoticePick, ComparesWithWhatWasSaid) {
  // Each record is an app id, a title and today's text. An empty text, as for "quiet", means the
  // app is watched but has no flagged rows.
  const std::vector<f::FlagNoticeRecord> records{
      {"same", "Same", "Late: 1."},       {"changed", "Changed", "Late: 2."}, {"old_day", "Old day", "Late: 1."},
      {"text_entry", "Text", "Late: 1."}, {"new", "New", "Late: 1."},         {"quiet", "Quiet", ""},
      {"said_number", "N", "Late: 1."},
  };
  // An entry silences its app only if it is an object whose day and text both match. Bare text and
  // a number under "said" do not match, so those apps are announced again.
  json::Value remembered = J(R"({
      "same": {"day":"2025-03-14","said":"Late: 1."},
      "changed": {"day":"2025-03-14","said":"Late: 1."},
      "old_day": {"day":"2025-03-13","said":"Late: 1."},
      "text_entry": "Late: 1.",
      "quiet": {"day":"2025-03-14","said":"Late: 1."},
      "said_number": {"day":"2025-03-14","said":1},
      "gone": {"day":"2025-03-14","said":"Late: 1."}})");
  // `remembered` is changed in place: announced apps get today's day and text, and the caller has
  // to keep the result for the next check.
  const auto notices = f::pick_new_flag_notices(records, remembered, "2025-03-14");
  EXPECT_EQ(texts(notices),
            "changed/Changed/Late: 2. | old_day/Old day/Late: 1. | text_entry/Text/Late: 1. | new/New/Late: 1. | "
            "said_number/N/Late: 1.");
  // "quiet" and "gone" must have left: one has nothing to say now, the other is no longer among
  // the records.
  EXPECT_TRUE(json::json_equal(remembered, J(R"({
      "same": {"day":"2025-03-14","said":"Late: 1."},
      "changed": {"day":"2025-03-14","said":"Late: 2."},
      "old_day": {"day":"2025-03-14","said":"Late: 1."},
      "text_entry": {"day":"2025-03-14","said":"Late: 1."},
      "new": {"day":"2025-03-14","said":"Late: 1."},
      "said_number": {"day":"2025-03-14","said":"Late: 1."}})")))
      << json::to_text(remembered).value_or("?");
}

// An entry that still matches is left whole, extra keys included. One that is announced is written
// anew rather than merged, so b loses its note.
TEST(FlagsNoticePick, ExtraKeysOfAnEntryDoNotMatterButAreReplacedWhenAnnounced) {
  json::Value remembered = J(R"({"a":{"day":"2025-03-14","said":"X: 1.","note":1},
                                 "b":{"day":"2025-03-13","said":"X: 1.","note":1}})");
  const auto notices = f::pick_new_flag_notices({{"a", "A", "X: 1."}, {"b", "B", "X: 1."}}, remembered, "2025-03-14");
  EXPECT_EQ(texts(notices), "b/B/X: 1.");
  EXPECT_TRUE(json::json_equal(remembered, J(R"({"a":{"day":"2025-03-14","said":"X: 1.","note":1},
                                               "b":{"day":"2025-03-14","said":"X: 1."}})")));
}

// An array cannot hold entries by app id, so it gives way to an object and the app counts as new.
TEST(FlagsNoticePick, RememberedThatIsNotAnObjectStartsEmpty) {
  json::Value remembered = J("[1,2]");
  EXPECT_EQ(texts(f::pick_new_flag_notices({{"a", "A", "X: 1."}}, remembered, "2025-03-14")), "a/A/X: 1.");
  EXPECT_TRUE(json::json_equal(remembered, J(R"({"a":{"day":"2025-03-14","said":"X: 1."}})")));
}

TEST(FlagsNoticePick, DayText) {
  EXPECT_EQ(f::notice_day_text(D(2025, 3, 14)), "2025-03-14");
  // The year is padded to four digits, so that the text keeps one fixed width.
  EXPECT_EQ(f::notice_day_text(D(999, 12, 1)), "0999-12-01");
}

// ---- whole checks ---------------------------------------------------------------------

class FlagsCollect : public ::testing::Test {
 protected:
  std::filesystem::path notices_file() const { return dir_.path() / "notices.json"; }
  // Runs one whole check against the fixture's directory. Calls in one test share the notices
  // file, so each result depends on the checks before it.
  f::FlagNoticeCheck check(year_month_day today = kToday) {
    return f::collect_flag_notices(factory_.sources(), dir_.path(), today);
  }

  // The framework builds a new fixture for each test, so each starts with an empty directory and
  // no notices file.
  TempDir dir_;
  FakeFactory factory_;
};

// The row is overdue, so the app would have something to say. Only its switched-off notices keep
// the check from watching it.
TEST_F(FlagsCollect, NoToolWatchingMakesNoFile) {
  factory_.add("a", "Bills", false, {grid("bills", kBillRules)}, bills({"2025-03-01"}));
  const auto result = check();
  EXPECT_TRUE(result.notices.empty());
  EXPECT_FALSE(result.watching);
  EXPECT_FALSE(std::filesystem::exists(notices_file()));

  // An existing file with nothing in it is left byte for byte.
  quorvel::testing::write_file(notices_file(), "{ }\n");
  // Writing the empty memory out again would turn the file into "{}", without the space and the
  // line end, so comparing the bytes shows that it was not touched.
  check();
  EXPECT_EQ(quorvel::testing::read_file(notices_file()), "{ }\n");
}

TEST_F(FlagsCollect, OnceADayAndAtOnceWhenTheTextChanges) {
  // Two dates are past. April 30 is 47 days ahead, beyond the 7 days of the soon rule, and is not
  // flagged.
  auto& app = factory_.add("bills-1", "Household bills", true, {grid("bills", kBillRules)},
                           bills({"2025-03-01", "2025-03-10", "2025-04-30"}));

  auto first = check();
  EXPECT_TRUE(first.watching);
  EXPECT_EQ(texts(first.notices), "bills-1/Household bills/Overdue: 2.");
  // Compares the exact bytes: two spaces of indent, keys in order and no line end after the last
  // brace.
  EXPECT_EQ(quorvel::testing::read_file(notices_file()),
            "{\n  \"bills-1\": {\n    \"day\": \"2025-03-14\",\n    \"said\": \"Overdue: 2.\"\n  }\n}");

  // Later checks that day say nothing and leave the file alone.
  const auto written = std::filesystem::last_write_time(notices_file());
  EXPECT_TRUE(check().notices.empty());
  EXPECT_TRUE(check().notices.empty());
  // Comparing content would miss a rewrite with the same text, so the file's time is compared.
  EXPECT_EQ(std::filesystem::last_write_time(notices_file()), written);

  // A third overdue row the same day is told at once.
  app.data = bills({"2025-03-01", "2025-03-10", "2025-03-12"});
  // The new data is seen because the sources read the fake app on each call. The text goes from 2
  // to 3, and a changed text does not wait for the next day.
  EXPECT_EQ(texts(check().notices), "bills-1/Household bills/Overdue: 3.");
  EXPECT_TRUE(check().notices.empty());

  // The first check of the next day tells it again.
  EXPECT_EQ(texts(check(kTomorrow).notices), "bills-1/Household bills/Overdue: 3.");
  EXPECT_TRUE(check(kTomorrow).notices.empty());
  EXPECT_EQ(quorvel::testing::read_file(notices_file()),
            "{\n  \"bills-1\": {\n    \"day\": \"2025-03-15\",\n    \"said\": \"Overdue: 3.\"\n  }\n}");
}

TEST_F(FlagsCollect, NoFlaggedRowsRemovesTheEntryAndTheSameTextComesAgain) {
  auto& app = factory_.add("a", "Bills", true, {grid("bills", kBillRules)}, bills({"2025-03-01"}));
  EXPECT_EQ(texts(check().notices), "a/Bills/Overdue: 1.");

  app.data = bills({});
  const auto quiet = check();
  EXPECT_TRUE(quiet.notices.empty());
  EXPECT_TRUE(quiet.watching);
  // The entry was removed and the file written back as an empty object; the file itself stays.
  EXPECT_EQ(quorvel::testing::read_file(notices_file()), "{}");

  app.data = bills({"2025-03-01"});
  // Same day and same text as the first notice, yet it is told again, because the quiet check in
  // between forgot it.
  EXPECT_EQ(texts(check().notices), "a/Bills/Overdue: 1.");
}

TEST_F(FlagsCollect, NoticesComeInListingOrder) {
  // Added out of alphabetical order, and with the milder notice first, so the expected order can
  // come only from the listing. "off" has an overdue row too but is not watched.
  factory_.add("zeta", "Zeta", true, {grid("bills", kBillRules)}, bills({"2025-03-16"}));
  factory_.add("alpha", "Alpha", true, {grid("bills", kBillRules)}, bills({"2025-03-01", "2025-03-02"}));
  factory_.add("off", "Off", false, {grid("bills", kBillRules)}, bills({"2025-03-01"}));
  EXPECT_EQ(texts(check().notices), "zeta/Zeta/Due soon: 1. | alpha/Alpha/Overdue: 2.");
  // The file keeps the tools by app id.
  EXPECT_EQ(quorvel::testing::read_file(notices_file()),
            "{\n  \"alpha\": {\n    \"day\": \"2025-03-14\",\n    \"said\": \"Overdue: 2.\"\n  },\n"
            "  \"zeta\": {\n    \"day\": \"2025-03-14\",\n    \"said\": \"Due soon: 1.\"\n  }\n}");
}

TEST_F(FlagsCollect, EntriesOfGoneToolsAndOddShapesAreReplaced) {
  // The stored entry for "a" holds exactly the text due today, but as a bare string without a day,
  // so it cannot silence the notice.
  factory_.add("a", "Bills", true, {grid("bills", kBillRules)}, bills({"2025-03-01"}));
  quorvel::testing::write_file(notices_file(),
                               R"({"a":"Overdue: 1.","gone":{"day":"2025-03-14","said":"Late: 1."}})");
  EXPECT_EQ(texts(check().notices), "a/Bills/Overdue: 1.");
  EXPECT_EQ(quorvel::testing::read_file(notices_file()),
            "{\n  \"a\": {\n    \"day\": \"2025-03-14\",\n    \"said\": \"Overdue: 1.\"\n  }\n}");
}

TEST_F(FlagsCollect, UnreadableNoticesFileCountsAsEmptyAndIsKeptAside) {
  // Covers text that is no JSON, JSON cut short, an empty file, and valid JSON that is not an
  // object.
  for (const char* content : {"not json", "[1,2]", "\"text\"", "{\"a\":", ""}) {
    SCOPED_TRACE(content);
    // A factory without apps leaves nothing to remember, so the check has no reason to write.
    FakeFactory none;
    quorvel::testing::write_file(notices_file(), content);
    // Nothing to remember: the file stays as it was.
    f::collect_flag_notices(none.sources(), dir_.path(), kToday);
    EXPECT_EQ(quorvel::testing::read_file(notices_file()), content);
  }
  // Written anew once there is something to remember, the file that could
  // not be read kept beside it as it was.
  quorvel::testing::write_file(notices_file(), R"({"a":{"day":"2025-03-14","said":)");
  factory_.add("a", "Bills", true, {grid("bills", kBillRules)}, bills({"2025-03-01"}));
  EXPECT_EQ(texts(check().notices), "a/Bills/Overdue: 1.");
  EXPECT_TRUE(json::json_equal(J(quorvel::testing::read_file(notices_file())),
                               J(R"({"a":{"day":"2025-03-14","said":"Overdue: 1."}})")));
  // Only the start of the kept file's name is fixed here, so the directory is searched. Expecting
  // exactly one such file, with the cut-off text, also shows that the checks in the loop above set
  // nothing aside.
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    if (entry.path().filename().string().starts_with("notices.json.unreadable-"))
      kept.push_back(quorvel::testing::read_file(entry.path()));
  EXPECT_EQ(kept, std::vector<std::string>{R"({"a":{"day":"2025-03-14","said":)"});
}

TEST_F(FlagsCollect, FailuresInsideAreAbsorbed) {
  // The blueprint is cleared through the returned reference at once, before the next `add` can
  // move the entries.
  factory_.add("no_blueprint", "B", true, {grid("bills", kBillRules)}, bills({"2025-03-01"})).blueprint.reset();
  factory_.add("no_data", "Data", true, {grid("bills", kBillRules)}, std::nullopt);
  quorvel::testing::write_file(notices_file(), R"({"no_blueprint":{"day":"2025-03-14","said":"Overdue: 1."}})");

  // An unreadable blueprint leaves the tool out (its entry goes); unreadable
  // data is an empty object, so the tool watches but has nothing to say.
  const auto result = check();
  // Neither app gives a notice. The watching result comes from the second one, whose blueprint can
  // be read and has notices switched on.
  EXPECT_TRUE(result.notices.empty());
  EXPECT_TRUE(result.watching);
  EXPECT_EQ(quorvel::testing::read_file(notices_file()), "{}");

  // A failed listing: no apps at all.
  factory_.listing_fails = true;
  // Without a listing no blueprint is read, so nothing is known to be watching, although the apps
  // are still there.
  const auto unlisted = check();
  EXPECT_TRUE(unlisted.notices.empty());
  EXPECT_FALSE(unlisted.watching);

  // Sources that throw or are missing count as failures too.
  f::FlagNoticeApps throwing;
  throwing.list_apps = []() -> core::Result<std::vector<core::MiniAppMetadata>> {
    throw std::runtime_error("listing blew up");
  };
  EXPECT_FALSE(f::collect_flag_notices(throwing, dir_.path(), kToday).watching);
  // Here none of the three functions is set, and the check still has to return normally.
  EXPECT_FALSE(f::collect_flag_notices(f::FlagNoticeApps{}, dir_.path(), kToday).watching);

  factory_.listing_fails = false;
  auto sources = factory_.sources();
  // Only reading data is replaced. The blueprint still comes from the fake, so the app goes on
  // being watched while its data counts as empty.
  sources.read_data = [](const core::MiniAppMetadata&) -> core::Result<json::Value> {
    throw std::runtime_error("data blew up");
  };
  const auto thrown = f::collect_flag_notices(sources, dir_.path(), kToday);
  EXPECT_TRUE(thrown.watching);
  EXPECT_TRUE(thrown.notices.empty());
}

// The directory does not exist, so what was said cannot be kept. The notice is still returned, and
// the second check, finding no memory of it, returns it again.
TEST_F(FlagsCollect, AFailedWriteShowsTheNoticeAgainNextTime) {
  factory_.add("a", "Bills", true, {grid("bills", kBillRules)}, bills({"2025-03-01"}));
  const auto missing = dir_.path() / "not-there";
  EXPECT_EQ(texts(f::collect_flag_notices(factory_.sources(), missing, kToday).notices), "a/Bills/Overdue: 1.");
  EXPECT_EQ(texts(f::collect_flag_notices(factory_.sources(), missing, kToday).notices), "a/Bills/Overdue: 1.");
  // The check must not create the directory it was given.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// The notice is due for whichever check comes first. Reading the file, deciding and writing it
// back have to act as one step across threads; otherwise two checks could both find no entry and
// both announce.
TEST_F(FlagsCollect, OverlappingChecksAnnounceOnce) {
  factory_.add("a", "Bills", true, {grid("bills", kBillRules)}, bills({"2025-03-01"}));
  constexpr int kThreads = 8;
  // Sized before the threads start, so that each one writes its own element and the vector never
  // grows under them.
  std::vector<f::FlagNoticeCheck> results(kThreads);
  {
    // The inner block ends the threads' lifetime: each jthread joins when destroyed, so all
    // results are written before they are added up below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([this, &results, i] { results[i] = check(); });
    }
  }
  std::size_t shown = 0;
  for (const auto& r : results) shown += r.notices.size();
  EXPECT_EQ(shown, 1u);
}

// One moment falls on different dates depending on the zone, so fixed UTC times are used, one late
// and one early in the day.
TEST(FlagsLocalDate, FollowsTheTimeZone) {
  using namespace std::chrono;
  const sys_seconds late_utc = sys_days{D(2025, 3, 14)} + hours{23} + minutes{30};
  const sys_seconds early_utc = sys_days{D(2025, 3, 14)} + hours{5};
  {
    quorvel::testing::EnvGuard tz("TZ", "UTC");
    EXPECT_EQ(quorvel::core::local_date_at(late_utc), D(2025, 3, 14));
  }
  {
    // In a TZ value the sign is turned round: -14 means 14 hours ahead of UTC. 23:30 on the 14th
    // is then 13:30 on the 15th, while 05:00 is still 19:00 on the 14th.
    quorvel::testing::EnvGuard tz("TZ", "<+14>-14");
    EXPECT_EQ(quorvel::core::local_date_at(late_utc), D(2025, 3, 15));
    EXPECT_EQ(quorvel::core::local_date_at(early_utc), D(2025, 3, 14));
  }
  {
    // Twelve hours behind UTC, so 05:00 on the 14th is 17:00 on the 13th.
    quorvel::testing::EnvGuard tz("TZ", "<-12>12");
    EXPECT_EQ(quorvel::core::local_date_at(early_utc), D(2025, 3, 13));
  }
}

TEST_F(FlagsCollect, WithoutADateTheLocalDateIsUsed) {
  // So far ahead of UTC, the local date differs from the UTC date for 14 hours of each day, so
  // mixing up the two would usually show.
  quorvel::testing::EnvGuard tz("TZ", "<+14>-14");
  // A due date in 2000 is past whatever day the test runs on, so the notice does not depend on the
  // real date.
  factory_.add("a", "Bills", true, {grid("bills", kBillRules)}, bills({"2000-01-01"}));
  const auto expected_day = f::notice_day_text(quorvel::core::local_today());
  // Calls the check without a day, unlike the fixture's `check`, which passes a fixed one.
  EXPECT_EQ(f::collect_flag_notices(factory_.sources(), dir_.path()).notices.size(), 1u);
  const json::Value written = J(quorvel::testing::read_file(notices_file()));
  EXPECT_EQ(written["a"]["day"], expected_day);
}
