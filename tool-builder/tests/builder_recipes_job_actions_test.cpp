// Actions that reach outside the row: model jobs, links, and services with
// their inputs, outputs and the columns they add.

#include <gtest/gtest.h>

#include "builder_recipes_actions_support.hpp"
#include "builder_recipes_fixtures.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"

namespace recipes_test {
namespace {

// Builds the text of a JSON array holding one proposal, the shape Tool::wire parses. The arguments
// are joined in without escaping, so a quote or backslash in one would break the JSON. "with"
// comes before "into" in the parameters, so a case that names an answer column must pass "" for
// "with" first. The default "none" leaves the choice of answer column to the rule.
std::string job(const char* list, const char* name, const char* column, const char* with = "",
                const char* into = "none") {
  return std::string(R"([{"do":"ask_model","list":")") + list + R"(","job":")" + name + R"(","column":")" + column +
         R"(","into":")" + into + R"(","with":")" + with + "\"}]";
}

// Each row pairs a proposal and the button's words with the exact actions that must come out. "[]"
// means the proposal is dropped whole, not repaired. "adds_column" appears just when the answer
// goes to a column the list doesn't have yet.
TEST(ModelJob, TheJobTheSourceAndTheAnswerColumn) {
  Tool tool;
  // The lists differ in the one column a case turns on. "done" already has "summary", so
  // summarising there adds no column, while "notes" gains one. "kinds" starts with its category
  // column, and "words" has a column named after a language. Adding or reordering columns here can
  // change which source or target is picked.
  tool.lists = {titled("notes", "Notes", {"name", "status", "notes"}),
                titled("done", "Done", {"name", "notes", "summary"}), titled("kinds", "Kinds", {"status", "notes"}),
                titled("words", "Words", {"word", "italian", "language"})};
  // With a box present, the word "the_text_box" resolves to this part and key instead of a column.
  // Tidying it reads and writes the same place, so "from" and "into" are equal in that row.
  tool.box = builder::TextBoxRef{"box1", "draft"};
  // A refused "status" source falls back to "name" in "notes". In "kinds", whose first column is
  // "status" itself, the source becomes "*" and not "notes". The instruction can name the target:
  // a draft goes to "message" by default but to "reply" for "Reply to a complaint", and a list of
  // steps goes to "steps". Summarising "summary" into itself gives nothing, as do unknown job
  // names and a rework with a blank instruction. Tidying a column writes back in place, and there
  // "three versions" sets no "choices".
  expect_cases(
      tool,
      {
          {job("notes", "summary", "notes"), "Do it", "[]"},
          {job("notes", "summarise", "notes"), "Do it",
           R"([{"do":"ask_model","job":"summarise","list":"notes","from":"notes","into":"summary",
               "adds_column":"summary"}])"},
          {job("done", "summarise", "notes"), "Do it",
           R"([{"do":"ask_model","job":"summarise","list":"done","from":"notes","into":"summary"}])"},
          {job("done", "summarise", "summary"), "Do it", "[]"},
          // A category column is no text to work from.
          {job("notes", "draft", "status"), "Do it",
           R"([{"do":"ask_model","job":"draft","list":"notes","from":"name","into":"message","adds_column":"message"}])"},
          {job("kinds", "draft", "status"), "Do it",
           R"([{"do":"ask_model","job":"draft","list":"kinds","from":"*","into":"message","adds_column":"message"}])"},
          {job("notes", "draft", "notes", "Reply to a complaint"), "Do it",
           R"([{"do":"ask_model","job":"draft","list":"notes","from":"notes","into":"reply","adds_column":"reply",
               "with":"Reply to a complaint"}])"},
          {job("notes", "rework", "notes", "turn into a list of steps"), "Do it",
           R"([{"do":"ask_model","job":"rework","list":"notes","from":"notes","into":"steps","adds_column":"steps",
               "with":"turn into a list of steps"}])"},
          {job("notes", "rework", "notes", " "), "Do it", "[]"},
          // The writing box, when the tool has one.
          {job("notes", "tidy", "the_text_box"), "Do it",
           R"([{"do":"ask_model","job":"tidy","list":"notes","from":{"part":"box1","key":"draft"},
               "into":{"part":"box1","key":"draft"}}])"},
          {job("notes", "tidy", "notes", "", "notes"), "Give me three versions",
           R"([{"do":"ask_model","job":"tidy","list":"notes","from":"notes","into":"notes"}])"},
          {job("notes", "rows", "notes"), "Do it", "[]"},
          // Translations: a new column named for the language, or the
          // language read from a column of each row.
          {job("notes", "translate", "notes", "Italian"), "Do it",
           R"([{"do":"ask_model","job":"translate","list":"notes","from":"notes","into":"italian",
               "adds_column":"italian","with":"Italian"}])"},
          {job("words", "translate", "word", "Italian"), "Do it",
           R"([{"do":"ask_model","job":"translate","list":"words","from":"word","into":"translation",
               "adds_column":"translation","with_column":"italian"}])"},
          {job("words", "translate", "word", "French", "italian"), "Do it",
           R"([{"do":"ask_model","job":"translate","list":"words","from":"word","into":"italian","with":"French"}])"},
          {job("words", "translate", "word", "?!"), "Do it", "[]"},
      });
  // The copy keeps the same lists, so the missing box is the one difference from the tidy case
  // above that succeeded.
  Tool no_box = tool;
  no_box.box.reset();
  // Without a box the proposal is dropped; it doesn't fall back to a column such as "notes".
  expect_cases(no_box, {{job("notes", "tidy", "the_text_box"), "Do it", "[]"}});
}

// The model's words are written into the answer column on every press: a
// column of dates, amounts, ticks, photos or worked-out figures never takes
// them.
TEST(ModelJob, TheAnswerGoesOnlyIntoAColumnOfText) {
  Tool tool;
  // The spec marks each kind of column that can't take the model's words, one kind per column.
  // "job" and "notes" carry no mark, which leaves them as the text columns.
  tool.lists = {titled("jobs", "Jobs", {"job", "notes", "due", "cost", "done", "photo", "total", "priority"},
                       R"({"date_columns":["due"],"money_columns":["cost"],"tick_columns":["done"],
                           "photo_columns":["photo"],"number_columns":["priority"],"worked_out":[{"key":"total"}]})")};
  // Shared by the five rows that propose an unsuitable answer column. The bad target doesn't
  // cancel the job: the answer moves to a new "summary" column, as if no target had been named.
  const char* summary = R"([{"do":"ask_model","job":"summarise","list":"jobs","from":"notes","into":"summary",
                            "adds_column":"summary"}])";
  // Jobs with a fixed target can't move elsewhere. Choosing would fill "priority", as it does for
  // the "tasks" list in the next test, but here that is a number column, so nothing is made.
  // Tidying writes back to its source, so "cost" is refused while "notes" is accepted.
  expect_cases(tool, {
                         {job("jobs", "summarise", "notes", "", "due").c_str(), "Sum it up", summary},
                         {job("jobs", "summarise", "notes", "", "cost").c_str(), "Sum it up", summary},
                         {job("jobs", "summarise", "notes", "", "done").c_str(), "Sum it up", summary},
                         {job("jobs", "summarise", "notes", "", "photo").c_str(), "Sum it up", summary},
                         {job("jobs", "summarise", "notes", "", "total").c_str(), "Sum it up", summary},
                         // A column of numbers named for the answer is no place for it.
                         {job("jobs", "choose", "notes", "urgent/later").c_str(), "Sort", "[]"},
                         {job("jobs", "tidy", "cost").c_str(), "Tidy", "[]"},
                         {job("jobs", "tidy", "notes").c_str(), "Tidy",
                          R"([{"do":"ask_model","job":"tidy","list":"jobs","from":"notes","into":"notes"}])"},
                     });
}

// Covers what a job must have before it is kept: options for choosing, a source and columns to
// fill for pulling out or for questions. It also covers the count of versions read from the
// button's words.
TEST(ModelJob, WhatEachJobNeeds) {
  Tool tool;
  // "called" and "total" are in "leads" to show that ticks and worked-out figures are left out of
  // the fields to fill. "one" has a single column, and "questions" yields no action for it.
  tool.lists = {titled("leads", "Leads", {"pasted", "name", "phone", "called", "total"},
                       R"({"tick_columns":["called"],"worked_out":[{"key":"total"}]})"),
                titled("cards", "Cards", {"question", "answer"}),
                titled("study", "Study", {"notes", "question", "answer"}), titled("one", "One", {"text"}),
                titled("tasks", "Tasks", {"task", "priority"})};
  tool.box = builder::TextBoxRef{"box1", "draft"};
  // The text is longer than the instruction may be. Its first 90 characters are kept and the job
  // still goes through, so an overlong instruction is cut and not refused.
  const std::string long_words(200, 'w');
  const std::string clipped(90, 'w');
  // Options are split at "/", "|" or ",", trimmed, and stripped of blanks, with their case kept:
  // "a, ,b" gives "a" and "b". A single option is no choice, so "urgent" alone gives nothing.
  // Pulling out of "pasted" fills "name" and "phone"; from the box, "pasted" becomes a field too,
  // since it is no longer the source. A count may be a digit or a word, and "a few" means 3. Five
  // and six are not taken, so "Five versions and two options" moves on to 2.
  expect_cases(
      tool,
      {
          {job("tasks", "choose", "task", "urgent/soon/later"), "Do it",
           R"([{"do":"ask_model","job":"choose","list":"tasks","from":"task","into":"priority",
               "options":["urgent","soon","later"]}])"},
          {job("tasks", "choose", "task", "urgent | soon", "priority"), "Do it",
           R"([{"do":"ask_model","job":"choose","list":"tasks","from":"task","into":"priority",
               "options":["urgent","soon"]}])"},
          {job("tasks", "choose", "task", "High/Low", "priority"), "Do it",
           R"([{"do":"ask_model","job":"choose","list":"tasks","from":"task","into":"priority","options":["High","Low"]}])"},
          {job("tasks", "choose", "task", "a, ,b", "priority"), "Do it",
           R"([{"do":"ask_model","job":"choose","list":"tasks","from":"task","into":"priority","options":["a","b"]}])"},
          {job("tasks", "choose", "task", "urgent", "priority"), "Do it", "[]"},
          {job("leads", "pull_out", "pasted"), "Do it",
           R"([{"do":"ask_model","job":"pull_out","list":"leads","from":"pasted","fields":["name","phone"]}])"},
          {job("leads", "pull_out", "none"), "Do it", "[]"},
          {job("leads", "pull_out", "the_text_box"), "Do it",
           R"([{"do":"ask_model","job":"pull_out","list":"leads","from":{"part":"box1","key":"draft"},
               "fields":["pasted","name","phone"]}])"},
          {job("cards", "questions", "the_text_box"), "Do it",
           R"([{"do":"ask_model","job":"questions","list":"cards","from":{"part":"box1","key":"draft"},
               "fields":["question","answer"]}])"},
          {job("study", "questions", "notes"), "Do it",
           R"([{"do":"ask_model","job":"questions","list":"study","from":"notes","fields":["notes","question"]}])"},
          {job("one", "questions", "text"), "Do it", "[]"},
          {job("cards", "questions", "none"), "Do it", "[]"},
          // How many versions the words ask for.
          {job("study", "summarise", "notes"), "Give me three versions",
           R"([{"do":"ask_model","job":"summarise","list":"study","from":"notes","into":"summary",
               "adds_column":"summary","choices":3}])"},
          {job("study", "summarise", "notes"), "Summarise, 2 or so options",
           R"([{"do":"ask_model","job":"summarise","list":"study","from":"notes","into":"summary",
               "adds_column":"summary","choices":2}])"},
          {job("study", "summarise", "notes"), "A few versions",
           R"([{"do":"ask_model","job":"summarise","list":"study","from":"notes","into":"summary",
               "adds_column":"summary","choices":3}])"},
          {job("study", "summarise", "notes"), "Six versions",
           R"([{"do":"ask_model","job":"summarise","list":"study","from":"notes","into":"summary",
               "adds_column":"summary"}])"},
          {job("study", "summarise", "notes"), "Five versions and two options",
           R"([{"do":"ask_model","job":"summarise","list":"study","from":"notes","into":"summary",
               "adds_column":"summary","choices":2}])"},
          {job("study", "summarise", "notes", long_words.c_str()), "Do it",
           (R"([{"do":"ask_model","job":"summarise","list":"study","from":"notes","into":"summary",
               "adds_column":"summary","with":")" +
            clipped + "\"}]")
               .c_str()},
      });
}

// Tests the helpers directly, at edges that are hard to tell apart in a whole wired action.
TEST(ModelJob, NamedHelpers) {
  const std::optional<builder::TextBoxRef> box = builder::TextBoxRef{"p", "k"};
  // A column deliberately shares its name with the reserved word for the box. The reserved word
  // wins: with a box it gives the box's place, and without one it gives nothing, even though the
  // list has such a column.
  const Texts columns = {"notes", "the_text_box"};
  EXPECT_TRUE(same_json(*builder::resolve_text_place("the_text_box", box, columns), R"({"part":"p","key":"k"})"));
  EXPECT_EQ(builder::resolve_text_place("the_text_box", std::nullopt, columns), std::nullopt);
  EXPECT_EQ(builder::resolve_text_place("notes", box, columns), Value("notes"));
  // Column names are matched with their case, so "Notes" does not find "notes".
  EXPECT_EQ(builder::resolve_text_place("Notes", box, columns), std::nullopt);
  struct Name {
    const char* name;
    bool category;
  };
  // The category word must be the last whole word between underscores. "task_status" and "_tag"
  // qualify, while "tag_" ends in an empty word, "mytag" has no underscore before the word, and
  // the plural "statuses" is a different word.
  for (const Name& n : {Name{"kind", true}, Name{"task_status", true}, Name{"statuses", false}, Name{"_tag", true},
                        Name{"tag_", false}, Name{"mytag", false}, Name{"", false}})
    EXPECT_EQ(builder::names_category_column(n.name), n.category) << n.name;
}

// Like job(), this joins its arguments unescaped into a one-item array. "to" is the proposed kind
// of link, which appears in the action as "as". "into" names a second column, which a mail link
// carries as "with".
std::string link(const char* list, const char* column, const char* to, const char* into = "none") {
  return std::string(R"([{"do":"open_link","list":")") + list + R"(","column":")" + column + R"(","to":")" + to +
         R"(","into":")" + into + "\"}]";
}

TEST(LinkRule, AColumnThatCanHoldTheLink) {
  Tool tool;
  // Each list isolates one way of finding a column: "b" has a place word other than "address", "c"
  // has no place word at all, "d" sets "stops" against the lookalike "stopwatch", and "f" offers
  // just a date besides the name.
  tool.lists = {titled("a", "A", {"name", "address", "notes", "town", "visited"}, R"({"date_columns":["visited"]})"),
                titled("b", "B", {"name", "suburb"}),
                titled("c", "C", {"name", "notes"}),
                titled("d", "D", {"name", "stopwatch", "stops"}),
                titled("e", "E", {"name", "bus_stop"}),
                titled("f", "F", {"name", "visited"}, R"({"date_columns":["visited"]})"),
                titled("g", "G", {"name", "website_url", "email", "reminder", "mobile", "page_link"})};
  // For a map, a column named for a place beats the proposed one: "notes" gives way to "address"
  // in list "a". List "c" has no such column, so its proposed "notes" stands, but with "none"
  // proposed nothing is made. A date is refused even when proposed. A web link with no column adds
  // "website", or "listing" when the request speaks of one. A mail link drops its second column
  // when that is the address column itself. A proposed column the list lacks, such as "cell" or
  // "gone", cancels the link.
  expect_cases(
      tool,
      {
          {link("a", "address", "map"), "Open", R"([{"do":"open_link","list":"a","column":"address","as":"map"}])"},
          {link("b", "none", "map"), "Open", R"([{"do":"open_link","list":"b","column":"suburb","as":"map"}])"},
          {link("c", "none", "map"), "Open", "[]"},
          {link("a", "notes", "map"), "Open", R"([{"do":"open_link","list":"a","column":"address","as":"map"}])"},
          {link("c", "notes", "map"), "Open", R"([{"do":"open_link","list":"c","column":"notes","as":"map"}])"},
          {link("f", "visited", "map"), "Open", "[]"},
          {link("d", "none", "map"), "Open", R"([{"do":"open_link","list":"d","column":"stops","as":"map"}])"},
          {link("e", "none", "map"), "Open", R"([{"do":"open_link","list":"e","column":"bus_stop","as":"map"}])"},
          {link("d", "stopwatch", "map"), "Open", R"([{"do":"open_link","list":"d","column":"stopwatch","as":"map"}])"},
          {link("c", "none", "link"), "Open",
           R"([{"do":"open_link","list":"c","column":"website","as":"link","adds_column":"website"}])"},
          {link("c", "none", "link"), "Open",
           R"([{"do":"open_link","list":"c","column":"listing","as":"link","adds_column":"listing"}])",
           "with the listing of each"},
          {link("g", "website_url", "link"), "Open",
           R"([{"do":"open_link","list":"g","column":"website_url","as":"link"}])"},
          {link("g", "mobile", "phone"), "Call", R"([{"do":"open_link","list":"g","column":"mobile","as":"phone"}])"},
          {link("g", "cell", "phone"), "Call", "[]"},
          {link("g", "email", "mail", "reminder"), "Mail",
           R"([{"do":"open_link","list":"g","column":"email","as":"mail","with":"reminder"}])"},
          {link("g", "email", "mail", "email"), "Mail",
           R"([{"do":"open_link","list":"g","column":"email","as":"mail"}])"},
          {link("g", "email", "mail"), "Mail", R"([{"do":"open_link","list":"g","column":"email","as":"mail"}])"},
          {link("g", "page_link", "website"), "Open",
           R"([{"do":"open_link","list":"g","column":"page_link","as":"link"}])"},
          {link("g", "gone", "website"), "Open", "[]"},
          // Only the four kinds: any other word opens as a web link, which the
          // page opens only when the row holds an http or https address.
          {link("g", "page_link", "javascript:alert(1)"), "Open",
           R"([{"do":"open_link","list":"g","column":"page_link","as":"link"}])"},
      });
  // "home_streets" and "site_notes" check that a word is found inside a longer name, in the plural
  // as well as the singular.
  const Texts columns = {"name", "home_streets", "site_notes", "sites"};
  const Texts excluded = {"site_notes"};
  const std::vector<std::string_view> words = {"street", "site"};
  // "site_notes" is excluded, yet "sites" could still match "site"; "home_streets" is returned
  // ahead of it.
  EXPECT_EQ(builder::first_column_named_by_words(columns, excluded, words), "home_streets");
  // Both "site_notes" and "sites" match here, and the earlier column is returned.
  EXPECT_EQ(builder::first_column_named_by_words(columns, {}, std::vector<std::string_view>{"site"}), "site_notes");
  // When every column is excluded there is no match, and the result is empty instead of an
  // excluded name.
  EXPECT_EQ(builder::first_column_named_by_words(columns, columns, words), std::nullopt);
}

// Builds a one-item array for a service, again without escaping. It has no "into": where the
// values go is worked out from the service's outputs and the list's columns.
std::string use(const char* list, const char* name, const char* column = "none", const char* with = "") {
  return std::string(R"([{"do":"use_service","list":")") + list + R"(","service":")" + name + R"(","column":")" +
         column + R"(","with":")" + with + "\"}]";
}

TEST(ServiceInputs, EachNeedFromAColumnAFixedWordOrANamedCurrency) {
  Tool tool;
  // Each service brings one kind of need: a place, an exact column name, a need no column is named
  // for ("spot"), a currency pair, and two needs to be shared out.
  tool.services = {service("web.weather", {"place"}, {"temperature"}),
                   service("web.books", {"title"}, {"author"}),
                   service("web.spot", {"spot"}, {"map"}),
                   service("fx.rates", {"from", "to"}, {"rate"}),
                   service("web.two", {"place", "town"}, {"x"}),
                   service("web.pair", {"place", "when"}, {"x"})};
  tool.lists = {titled("trips", "Trips", {"name", "home_town", "notes"}),
                titled("spots", "Spots", {"place", "city"}),
                titled("books", "Books", {"book", "title"}),
                titled("sites", "Sites", {"name", "location"}),
                titled("buys", "Buys", {"item", "currency"}, R"({"number_columns":["currency"]})"),
                titled("temps", "Temps", {"name", "temperature"}),
                titled("towns", "Towns", {"name", "town"})};
  // Wires one proposal and returns just the settings of its first action. An empty result becomes
  // a null value, so "null" in the checks below means that no action was made, and the index 0 is
  // not used on an empty array. The settings are returned by value because the wired array ends
  // with the call.
  const auto settings_of = [&](const std::string& proposed, const char* request = "") {
    const Value wired = tool.wire(proposed, "Fetch", request);
    return wired.empty() ? Value() : wired[0]["settings"];
  };
  // The list has no "place" column, so the need is met by "home_town" through its word "town".
  EXPECT_TRUE(same_json(settings_of(use("trips", "web.weather")), R"({"place":"home_town"})"));
  // For a place the words go first, and "city" comes before "place".
  EXPECT_TRUE(same_json(settings_of(use("spots", "web.weather")), R"({"place":"city"})"));
  // The column named exactly like the need is taken, although "book" stands before it in the list.
  EXPECT_TRUE(same_json(settings_of(use("books", "web.books")), R"({"title":"title"})"));
  // No column is named like "spot", so the column given in the proposal fills the need.
  EXPECT_TRUE(same_json(settings_of(use("sites", "web.spot", "location")), R"({"spot":"location"})"));
  // The words "Home Town" match a column once case and the space are set aside, so the setting is
  // that column's name. Words that match no column get a leading "=" instead, which tells a fixed
  // value from a column name.
  EXPECT_TRUE(same_json(settings_of(use("trips", "web.spot", "none", "Home Town")), R"({"spot":"home_town"})"));
  // Fixed words are kept as values for the connector to send as such.
  EXPECT_TRUE(same_json(settings_of(use("trips", "web.spot", "none", "a&b=c?d #e")), R"({"spot":"=a&b=c?d #e"})"));
  // The pair is split at the slash, trimmed and put in capitals, so both spellings give the same
  // two codes. The first goes to "from" and the second to "to".
  for (const char* with : {"AUD/USD", "aud / usd"})
    EXPECT_TRUE(same_json(settings_of(use("trips", "fx.rates", "none", with)), R"({"from":"=AUD","to":"=USD"})"))
        << with;
  // With no fixed words, the currency names in the request are turned into codes in the order they
  // appear.
  EXPECT_TRUE(same_json(settings_of(use("trips", "fx.rates"), "convert pound to australian dollar"),
                        R"({"from":"=GBP","to":"=AUD"})"));
  // "dollars" alone gives no pair, so both codes come from the request.
  EXPECT_TRUE(same_json(settings_of(use("trips", "fx.rates", "none", "dollars"), "the euro and the yen"),
                        R"({"from":"=EUR","to":"=JPY"})"));
  // A number column "currency" is no input of a service that fetches.
  EXPECT_TRUE(same_json(settings_of(use("buys", "fx.rates", "none", "NZD/EUR")), R"({"from":"=NZD","to":"=EUR"})"));
  // A column named like what the service gives is never an input.
  EXPECT_TRUE(same_json(settings_of(use("temps", "web.weather", "temperature")), "null"));
  // Two needs: the first takes the column, the second the model's column.
  EXPECT_TRUE(same_json(settings_of(use("towns", "web.two", "name")), R"({"place":"town","town":"name"})"));
  // "town" can meet "place", but nothing in the list meets "when". One unmet need drops the whole
  // action, so a service isn't called with part of its inputs.
  EXPECT_TRUE(same_json(settings_of(use("towns", "web.pair")), "null"));
  // A service that is not among the tool's offers gives no action, even with a usable column.
  EXPECT_TRUE(same_json(settings_of(use("towns", "web.unknown", "name")), "null"));
}

// "from" and "to" of a service that sends a message, or that says it does
// something else than rates, are a person or a place: the fixed words go as
// they were written, never as currency codes.
TEST(ServiceInputs, FromAndToAreCurrenciesOnlyForARatesService) {
  Tool tool;
  // The descriptions are set before the offers go into the tool's list, because the list holds
  // copies and a later change to these variables would not reach it.
  builder::ServiceOffer distance = service("web.distance", {"from", "to"}, {"km"});
  distance.description = "Reads the distance by road from one town to another.";
  builder::ServiceOffer rates = service("web.rates", {"from", "to"}, {"rate"});
  rates.description = "Reads today's rate from one currency to another.";
  tool.services = {service("note.send", {"from", "to"}, {}, true), distance, rates};
  tool.lists = {titled("trips", "Trips", {"name", "notes"})};
  const auto settings_of = [&](const std::string& proposed, const char* request) {
    const Value wired = tool.wire(proposed, "Send", request);
    return wired.empty() ? Value() : wired[0]["settings"];
  };
  // "Rand" is also the name of a currency, so reading this request for currencies could replace
  // the person's name with a code.
  const char* request = "send a note from Bob to Rand";
  EXPECT_TRUE(same_json(settings_of(use("trips", "note.send", "none", "Bob/Rand"), request),
                        R"({"from":"=Bob","to":"=Rand"})"));
  // "Ayr" and "Rio" have three letters like currency codes, and the request names a currency too.
  // They must still keep their own spelling, where "aud/usd" for the rates service below is put in
  // capitals.
  EXPECT_TRUE(same_json(settings_of(use("trips", "web.distance", "none", "Ayr/Rio"), "how far from Ayr to Rio in rand"),
                        R"({"from":"=Ayr","to":"=Rio"})"));
  EXPECT_TRUE(
      same_json(settings_of(use("trips", "web.rates", "none", "aud/usd"), ""), R"({"from":"=AUD","to":"=USD"})"));
}

// Follows each output to an existing column or to a new one listed in "adds_columns". For a rate
// it also checks the worked column that multiplies an amount by it.
TEST(ServiceOutputs, WhereWhatComesBackGoes) {
  Tool tool;
  tool.services = {service("web.weather", {"place"}, {"temperature", "wind_speeds"}),
                   service("web.city", {"place"}, {"city_name"}),
                   service("web.codes", {"country", "city"}, {"country_code"}),
                   service("fx.rates", {"from", "to"}, {"rate"}), service("mail.send", {"email"}, {"count"}, true)};
  // The money lists vary one detail each around the rate column: its name, the case of the
  // currency code, the target read from a column, or a result column that already exists.
  tool.lists = {
      titled("trips", "Trips", {"city", "temperature", "speed_kmh"}),
      titled("places", "Places", {"name", "city", "country"}),
      titled("buys", "Buys", {"item", "price", "EUR_fx"}, R"({"number_columns":["price","EUR_fx"]})"),
      titled("lower", "Lower", {"item", "price", "eur_fx"}, R"({"number_columns":["price","eur_fx"]})"),
      titled("named", "Named", {"item", "price", "EUR_rate"}, R"({"number_columns":["price","EUR_rate"]})"),
      titled("own", "Own", {"item", "cost", "fx"}, R"({"number_columns":["cost","fx"]})"),
      titled("plain", "Plain", {"item", "price", "rate", "to_currency"}, R"({"number_columns":["price","rate"]})"),
      titled("taken", "Taken", {"item", "price", "rate", "in_EUR"}, R"({"number_columns":["price","rate"]})"),
      titled("people", "People", {"name", "email", "count"}, R"({"number_columns":["count"]})"),
  };
  // "wind_speeds" finds "speed_kmh" by the shared word, singular or plural. The target code
  // matches with its case: "EUR_fx" takes the euro rate, but "eur_fx" is passed over and a new
  // "rate" column is added. The worked column is named for a fixed target, so a price of 10 at a
  // rate of 0.5 shows 5 in "in_EUR". When the target comes from "to_currency" it can differ by
  // row, so the name is "converted". If "in_EUR" already exists, no worked column is added.
  expect_cases(
      tool,
      {
          {use("trips", "web.weather"), "Fetch",
           R"([{"do":"use_service","service":"web.weather","list":"trips","settings":{"place":"city"},
               "outputs":{"temperature":"temperature","wind_speeds":"speed_kmh"}}])"},
          // The only input's column is never an output, even when named alike.
          {use("trips", "web.city"), "Fetch",
           R"([{"do":"use_service","service":"web.city","list":"trips","settings":{"place":"city"},
               "outputs":{"city_name":"city_name"},"adds_columns":["city_name"]}])"},
          // Nor is any other input's column: country feeds "country".
          {use("places", "web.codes"), "Fetch",
           R"([{"do":"use_service","service":"web.codes","list":"places","settings":{"city":"city","country":"country"},
               "outputs":{"country_code":"country_code"},"adds_columns":["country_code"]}])"},
          // A currency: the rate column by the target currency, and a worked
          // conversion of the amount.
          {use("buys", "fx.rates", "none", "AUD/EUR"), "Fetch",
           R"([{"do":"use_service","service":"fx.rates","list":"buys","settings":{"from":"=AUD","to":"=EUR"},
               "outputs":{"rate":"EUR_fx"},"adds_worked":{"key":"in_EUR","op":"multiply","of":["price","EUR_fx"]}}])"},
          {use("lower", "fx.rates", "none", "AUD/EUR"), "Fetch",
           R"([{"do":"use_service","service":"fx.rates","list":"lower","settings":{"from":"=AUD","to":"=EUR"},
               "outputs":{"rate":"rate"},"adds_columns":["rate"],
               "adds_worked":{"key":"in_EUR","op":"multiply","of":["price","rate"]}}])"},
          {use("named", "fx.rates", "none", "AUD/EUR"), "Fetch",
           R"([{"do":"use_service","service":"fx.rates","list":"named","settings":{"from":"=AUD","to":"=EUR"},
               "outputs":{"rate":"EUR_rate"},"adds_worked":{"key":"in_EUR","op":"multiply","of":["price","EUR_rate"]}}])"},
          // The button's own number column takes the rate.
          {use("own", "fx.rates", "fx", "AUD/EUR"), "Fetch",
           R"([{"do":"use_service","service":"fx.rates","list":"own","settings":{"from":"=AUD","to":"=EUR"},
               "outputs":{"rate":"fx"},"adds_worked":{"key":"in_EUR","op":"multiply","of":["cost","fx"]}}])"},
          {use("plain", "fx.rates", "none", "AUD"), "Fetch",
           R"([{"do":"use_service","service":"fx.rates","list":"plain","settings":{"from":"=AUD","to":"to_currency"},
               "outputs":{"rate":"rate"},"adds_worked":{"key":"converted","op":"multiply","of":["price","rate"]}}])"},
          {use("taken", "fx.rates", "none", "AUD/EUR"), "Fetch",
           R"([{"do":"use_service","service":"fx.rates","list":"taken","settings":{"from":"=AUD","to":"=EUR"},
               "outputs":{"rate":"rate"}}])"},
          // A service that sends: marked, and the button's column is no output.
          {use("people", "mail.send", "count"), "Send",
           R"([{"do":"use_service","service":"mail.send","list":"people","settings":{"email":"email"},
               "outputs":{"count":"count"},"sends":true}])"},
      });
  // Each fetch writes its values into their columns: a word every kind of
  // value has ("date", "today", "number") never makes a column of the
  // person's the place for one, so a rate's date is not written over the
  // invoice's due date.
  Tool invoices;
  invoices.services = {service("fx.rates", {"from", "to"}, {"rate", "rate_date"}),
                       service("web.forecast", {"place"}, {"low_today"})};
  // "due_date" shares just "date" with "rate_date", and "todays_note" just "today" with
  // "low_today". Both outputs must therefore get new columns, while "rate" still finds "fx_rate".
  invoices.lists = {titled("bills", "Bills", {"client", "amount", "due_date", "fx_rate"},
                           R"({"number_columns":["amount","fx_rate"],"date_columns":["due_date"]})"),
                    titled("trips", "Trips", {"town", "todays_note"})};
  expect_cases(invoices,
               {
                   {use("bills", "fx.rates", "none", "AUD/EUR"), "Fetch",
                    R"([{"do":"use_service","service":"fx.rates","list":"bills","settings":{"from":"=AUD","to":"=EUR"},
                        "outputs":{"rate":"fx_rate","rate_date":"rate_date"},"adds_columns":["rate_date"],
                        "adds_worked":{"key":"in_EUR","op":"multiply","of":["amount","fx_rate"]}}])"},
                   {use("trips", "web.forecast"), "Fetch",
                    R"([{"do":"use_service","service":"web.forecast","list":"trips","settings":{"place":"town"},
                        "outputs":{"low_today":"low_today"},"adds_columns":["low_today"]}])"},
               });
  // Two names that share nothing but a general word such as "date" do not match.
  EXPECT_EQ(builder::output_named_by_column("holiday_date", "start_date"), std::nullopt);
  // The result is the output's own name, not the column's, and "speeds" matches "speed".
  EXPECT_EQ(builder::output_named_by_column("wind_speeds", "speed_kmh"), "wind_speeds");
  // A shared beginning is not enough: "windy" is another word than "wind".
  EXPECT_EQ(builder::output_named_by_column("wind", "windy"), std::nullopt);
  // "fx" counts as a rate word when it stands as a part between underscores, but the plural
  // "rates" does not count.
  EXPECT_TRUE(builder::has_rate_word("eur_fx"));
  EXPECT_FALSE(builder::has_rate_word("rates"));
  const Texts fresh = {"rate"};
  // A name is passed on just when it is among the columns being added; "fx" is not in that set, so
  // the result is empty.
  EXPECT_EQ(builder::keep_if_new_column(std::string("rate"), fresh), "rate");
  EXPECT_EQ(builder::keep_if_new_column(std::string("fx"), fresh), std::nullopt);
  // The column is looked for among the values of the outputs, not their keys. A value that isn't
  // text is no column, so the number 3 does not match the name "3".
  EXPECT_TRUE(builder::outputs_use_column(J(R"({"a":"x","b":3})"), "x"));
  EXPECT_FALSE(builder::outputs_use_column(J(R"({"a":"x","b":3})"), "3"));
}

}  // namespace
}  // namespace recipes_test
