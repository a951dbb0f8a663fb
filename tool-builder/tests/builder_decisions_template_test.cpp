// The ready-made tool for a new tool: the decision adapter's pick among the
// found tools (it decides at 0.6 or more and the model is then not asked),
// else the model's among at most eight; and the pages of the chosen tool,
// in page order, narrowed to those sharing a distinctive word with the
// request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/decisions/template_choice.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/search.hpp"

namespace {

using namespace decisions_test;
using Pages = std::vector<std::size_t>;

// Checks how a ready-made tool is chosen for a request and which of its pages are kept. The first
// tests give fit_template_pages two hand-made tools and compare page indexes, the prompt and the
// trace. The later ones run choose_template on the real parts library: a search yields candidates,
// the decision adapter may settle the pick, otherwise the model picks, and the page step then has
// the last word on a chosen tool. Expected candidates are worked out with the same library search,
// so the tests name no library tool by its id.
quorvel::library::Part ready_made(std::string id, std::vector<std::pair<std::string, std::string>> pages) {
  quorvel::library::Part part;
  part.id = std::move(id);
  part.level = "template";
  // The pages were passed by value, so their titles can be moved out of the pairs.
  for (auto& [title, columns] : pages) {
    quorvel::library::TemplatePage page;
    page.title = std::move(title);
    std::size_t start = 0;
    // Splits the text at ", ". For "name, role, phone", 17 characters long, start goes 0, 6, 12
    // and then 19, which is past the end and stops the loop after three columns. The check for
    // empty text matters: without it a page with no columns would get one column with an empty
    // name.
    while (!columns.empty() && start <= columns.size()) {
      // The last name has no separator after it; find then gives npos, and min brings it down to
      // the length of the text.
      const std::size_t end = std::min(columns.find(", ", start), columns.size());
      page.columns.push_back(json::Value::object({{"name", columns.substr(start, end - start)}, {"holds", "text"}}));
      start = end + 2;
    }
    part.pages.push_back(std::move(page));
  }
  return part;
}

const quorvel::library::Part kUnderTwelves =
    ready_made("template.sports_team", {{"Players", "player, parent, phone, age group"},
                                        {"Fees", "player, date, amount"},
                                        {"Fixtures", "date, opponent, ground, result"}});
// The last page has no columns on purpose, to cover the "no table" wording in the prompt.
const quorvel::library::Part kDad =
    ready_made("template.care_diary", {{"Tablets", "tablet, dose, times of day"},
                                       {"Visits", "date, who with, where, what was said"},
                                       {"Day notes", "date, how the day was, ate, slept"},
                                       {"Phone numbers", "name, role, phone"},
                                       {"Open and close", ""}});

// Returns zero-based indexes into the tool's pages. The model has an answer for template_pages
// alone, which is the one ask this step makes.
Pages fit(const char* request, const quorvel::library::Part& tool, const char* answer) {
  ScriptedModel model;
  model.answer("template_pages", answer);
  return run(b::fit_template_pages(model, request, tool));
}

TEST(TemplatePages, WhatTheAnswerGives) {
  // Shares no distinctive word with the team's pages, so in the cases that use it the narrowing
  // drops nothing and the result shows the reading of the answer alone.
  const char* const kTeam = "Everything for running the under-12s this season";
  const struct {
    const char* request;
    const quorvel::library::Part* tool;
    const char* answer;
    // Positions in the tool, not in the answer: "Fixtures" before "Players" still gives 0 and then
    // 2.
    Pages pages;
  } cases[] = {
      // Page order, each once; titles are matched exactly.
      {kTeam, &kUnderTwelves, R"({"use":["Fixtures","Players","Players"]})", {0, 2}},
      {kTeam, &kUnderTwelves, R"({"use":["players","Scores"]})", {}},
      // No page shares a distinctive word: all of the model's pages stay.
      {kTeam, &kUnderTwelves, R"({"use":["Players","Fees","Fixtures"]})", {0, 1, 2}},
      // Only the page whose words the request shares stays.
      {"Dad's hospital visits: the day, which doctor we saw and what was said",
       &kDad,
       R"({"use":["Visits","Phone numbers"]})",
       {1}},
      {kTeam, &kUnderTwelves, R"({"use":[]})", {}},
      // More pages than the tool has is no answer.
      {kTeam, &kUnderTwelves, R"({"use":["Players","Fees","Fixtures","Fees"]})", {}},
      {kTeam, &kUnderTwelves, R"({"use":"Players"})", {}},
      {kTeam, &kUnderTwelves, "!", {}},
  };
  for (const auto& c : cases) {
    // A fresh trace for each case, so that exactly one line can be asked for below.
    Trace trace;
    EXPECT_EQ(fit(c.request, *c.tool, c.answer), c.pages) << c.answer;
    const auto lines = trace.step("template_pages");
    // The page step writes its line even when the model fails, with nothing used; the count holds
    // for the "!" case too.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["template"], c.tool->id);
    // Counts the pages left after narrowing. In the hospital case the model names two pages and
    // one is traced as used.
    EXPECT_EQ(lines[0]["used"].size(), c.pages.size());
  }
}

TEST(TemplatePages, TheRequest) {
  ScriptedModel model;
  Trace trace;
  // No answer is scripted, so the ask fails after it has been noted. That is enough to inspect the
  // request, and it explains the empty "used" list in the trace below.
  run(b::fit_template_pages(model, "Dad's   hospital\nvisits", kDad));
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::template_pages_prompt());
  EXPECT_EQ(model.asks[0].max_tokens, 80u);
  EXPECT_EQ(model.asks[0].user,
            "The user wrote: Dad's hospital visits\nPAGES:\n- Tablets: tablet, dose, times of day\n- Visits: date, "
            "who with, where, what was said\n- Day notes: date, how the day was, ate, slept\n- Phone numbers: name, "
            "role, phone\n- Open and close: no table\n");
  // The titles themselves are the allowed values, and maxItems equals the tool's five pages.
  EXPECT_EQ(compact(model.asks[0].schema),
            R"({"additionalProperties":false,"properties":{"use":{"items":{"enum":["Tablets","Visits","Day notes",)"
            R"("Phone numbers","Open and close"],"type":"string"},"maxItems":5,"type":"array"}},"required":["use"],)"
            R"("type":"object"})");
  EXPECT_EQ(compact(trace.step("template_pages")[0]),
            R"({"pages":["Tablets","Visits","Day notes","Phone numbers","Open and close"],"step":"template_pages",)"
            R"("template":"template.care_diary","used":[]})");
}

// ---- the choice ------------------------------------------------------------------

constexpr std::string_view kDogs = "I walk dogs for my clients and want to keep each walk and what they owe me";

// Keeps the order of the parts, which for search results is the ranking. The pointers must not be
// null.
std::vector<std::string> ids_of(const std::vector<const quorvel::library::Part*>& parts) {
  std::vector<std::string> ids;
  for (const auto* part : parts) ids.push_back(part->id);
  return ids;
}

// The tools a search offers: those of at least `fewest_pages` pages, best
// first, at most `limit`.
std::vector<std::string> found_for(std::string_view text, std::size_t limit, std::size_t fewest_pages = 2) {
  const auto& library = quorvel::library::parts_library();
  // The limit is the size of the whole library, so the search itself cuts nothing off before the
  // pages are counted.
  std::vector<const quorvel::library::Part*> found =
      quorvel::library::search_templates(library, text, library.parts.size());
  // Short tools go before the list is cut to the limit. The other way round they would take up
  // places, and a limit of 6 could yield fewer than 6 tools although more would fit.
  std::erase_if(found, [&](const quorvel::library::Part* part) { return part->pages.size() < fewest_pages; });
  if (found.size() > limit) found.resize(limit);
  return ids_of(found);
}

// A tool of fewer pages than the build needs could never be kept, so it is
// not offered: one-page tools never, and fewer than the pages asked for.
TEST(TemplateChoice, OnlyToolsOfEnoughPagesAreOffered) {
  const auto& library = quorvel::library::parts_library();
  const auto searched = ids_of(quorvel::library::search_templates(library, kDogs, 25));
  const bool one_page_found = std::any_of(searched.begin(), searched.end(), [](const std::string& id) {
    return quorvel::library::find_part(id)->pages.size() < 2;
  });
  // Guards the premise: if the library no longer finds a one-page tool for this request, the
  // checks below would pass without proving anything.
  ASSERT_TRUE(one_page_found) << "the request should find a one-page tool for this test to mean anything";
  // 2 is the default used elsewhere in these tests, and 4 stands for a build that needs more
  // pages.
  for (const std::size_t fewest : {std::size_t{2}, std::size_t{4}}) {
    SCOPED_TRACE(fewest);
    ScriptedModel model;
    // Without an adapter id the choice goes to the model, whose schema lists the offered tools and
    // can be read below.
    model.adapter_id.reset();
    model.answer("search_words", R"({"words":["dogs","walks","clients"]})");
    model.answer("template_choice", R"({"template":"none"})");
    EXPECT_FALSE(run(b::choose_template(model, kDogs, fewest)));
    const auto asks = model.asked("template_choice");
    ASSERT_EQ(asks.size(), 1u);
    for (const json::Value& id : asks[0].schema["properties"]["template"]["enum"]) {
      // "none" is a permitted answer but no part of the library, so looking it up would give
      // nothing to count.
      if (id == "none") continue;
      EXPECT_GE(quorvel::library::find_part(id.get<std::string>())->pages.size(), fewest) << id;
    }
  }
}

TEST(TemplateChoice, ASureAdapterPickDecidesWithoutTheModel) {
  const std::vector<std::string> found = found_for(kDogs, 25);
  // The pick is the second tool found, so that a step which simply took the first one would fail.
  ASSERT_GE(found.size(), 2u);
  const std::string picked = found[1];
  const quorvel::library::Part* tool = quorvel::library::find_part(picked);
  ASSERT_NE(tool, nullptr);
  // 0.6 is the exact threshold and must already decide. The index found.size() is one past the
  // last tool, where "none" stands; a sure "none" is a decision as well and must not pass the
  // question on to the model.
  const struct {
    std::size_t index;
    double probability;
    bool chosen;
  } cases[] = {{1, 0.6, true}, {1, 0.81, true}, {found.size(), 0.9, false}};  // the last option is "none"
  for (const auto& c : cases) {
    Trace trace;
    ScriptedModel model;
    model.adapter(b::AdapterDecision{c.index, c.probability});
    // The adapter settles the tool, but its pages are still the model's to name. With a single
    // page named, narrowing leaves it in place, hence Pages{0} below.
    model.answer("template_pages", R"({"use":[")" + tool->pages.front().title + R"("]})");
    const auto choice = run(b::choose_template(model, kDogs));
    ASSERT_EQ(choice.has_value(), c.chosen) << c.index;
    if (choice) {
      // Compares addresses: the choice points into the shared library and does not hold a copy of
      // the part.
      EXPECT_EQ(choice->template_part, tool);
      EXPECT_EQ(choice->pages, Pages{0});
    }
    EXPECT_TRUE(model.asked("template_choice").empty());
    EXPECT_TRUE(model.asked("search_words").empty());
    ASSERT_EQ(model.decided.size(), 1u);
    const auto& options = model.decided[0].options;
    // One option for each tool found, up to 25, and "none" at the end.
    EXPECT_EQ(options.size(), found.size() + 1);
    EXPECT_EQ(options.back(), (b::AdapterOption{"none", std::string(b::kNoTemplateText)}));
    EXPECT_EQ(model.decided[0].question, b::kTemplateQuestion);
    EXPECT_EQ(model.decided[0].context, "A user describes a tool they want: " + std::string(kDogs));
    const auto lines = trace.step("template");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["chosen"], c.chosen ? picked : "none");
    EXPECT_EQ(lines[0]["chosen_by"], "the decision adapter");
    // Names the option at the adapter's index, so for the last case it reads "none".
    EXPECT_EQ(lines[0]["first_choice"], options[c.index].id);
    EXPECT_DOUBLE_EQ(lines[0]["probability"].get<double>(), b::traced_probability(c.probability));
    EXPECT_EQ(lines[0]["offered"].size(), found.size());
    // That line is written when the adapter is not sure enough, so a sure pick leaves just the
    // "template" line.
    EXPECT_TRUE(trace.step("template_decision").empty());
  }
}

TEST(TemplateChoice, AnUnsureAdapterLeavesTheChoiceToTheModel) {
  Trace trace;
  ScriptedModel model;
  // Just under the threshold of 0.6, and pointing at a real tool, so that a pick taken over by
  // mistake would show as a choice.
  model.adapter(b::AdapterDecision{0, 0.59});
  model.answer("search_words", R"({"words":["dogs","walks","clients"]})");
  model.answer("template_choice", R"({"template":"none"})");
  EXPECT_FALSE(run(b::choose_template(model, kDogs)));
  const auto unsure = trace.step("template_decision");
  ASSERT_EQ(unsure.size(), 1u);
  EXPECT_EQ(unsure[0]["chosen"], "not sure enough");
  EXPECT_DOUBLE_EQ(unsure[0]["probability"].get<double>(), 0.59);
  EXPECT_EQ(model.asked("template_choice").size(), 1u);
  const auto chosen = trace.step("template");
  ASSERT_EQ(chosen.size(), 1u);
  // The final line carries the model's answer, not the adapter's option 0.
  EXPECT_EQ(chosen[0]["first_choice"], "none");
  EXPECT_EQ(chosen[0]["chosen"], "none");
  // The key marks a decision of the adapter, so it is absent when the model chose.
  EXPECT_FALSE(chosen[0].contains("chosen_by"));
}

TEST(TemplateChoice, TheModelsPickAmongAtMostEight) {
  const std::string words = R"({"words":["garden","beds","sowing"]})";
  const std::vector<std::string> by_request = found_for(kDogs, 6);
  std::vector<std::string> offered = by_request;
  // Rebuilds the expected offer: up to 6 tools found by the request, then those of up to 4 found
  // by the extra words, without repeats and stopping at 8. With 6 from the request and 4 new ones,
  // the first 2 of the new ones get in. The words are searched as one text joined by spaces.
  for (const std::string& id : found_for("garden beds sowing", 4))
    if (offered.size() < 8 && std::find(offered.begin(), offered.end(), id) == offered.end()) offered.push_back(id);
  ASSERT_FALSE(offered.empty());
  // The last entry comes from the extra words whenever they found something new, so choosing it
  // also shows that those tools can be picked.
  const std::string pick = offered.back();
  const quorvel::library::Part* tool = quorvel::library::find_part(pick);
  ASSERT_NE(tool, nullptr);
  const struct {
    std::string answer;
    std::string pages;
    bool chosen;
    // What the trace reports as the model's own answer. An id that was not offered is kept as
    // given, while a value that is no text, or a failure, becomes "none".
    std::string first_choice;
  } cases[] = {
      {R"({"template":")" + pick + R"("})", R"({"use":[")" + tool->pages.front().title + R"("]})", true, pick},
      // A tool none of whose pages is needed is no choice.
      {R"({"template":")" + pick + R"("})", R"({"use":[]})", false, pick},
      {R"({"template":"none"})", "", false, "none"},
      // An id that was not offered, or differs in letter case, finds nothing.
      {R"({"template":"TEMPLATE.X"})", "", false, "TEMPLATE.X"},
      {R"({"template":5})", "", false, "none"},
      {"!", "", false, "none"},
  };
  for (const auto& c : cases) {
    Trace trace;
    ScriptedModel model;
    model.adapter_id.reset();
    model.answer("search_words", words);
    model.answer("template_choice", c.answer);
    // Cases without a page answer are those that must end before the page step.
    if (!c.pages.empty()) model.answer("template_pages", c.pages);
    const auto choice = run(b::choose_template(model, kDogs));
    EXPECT_EQ(choice.has_value(), c.chosen) << c.answer;
    EXPECT_TRUE(model.decided.empty());
    const auto asks = model.asked("template_choice");
    ASSERT_EQ(asks.size(), 1u);
    std::vector<std::string> ids = offered;
    ids.emplace_back("none");
    // Order counts: the request's tools first, then the ones from the extra words, and "none"
    // last.
    EXPECT_EQ(asks[0].schema["properties"]["template"]["enum"], json::Value(ids));
    EXPECT_EQ(asks[0].max_tokens, 40u);
    EXPECT_TRUE(asks[0].user.starts_with("The user wrote: " + std::string(kDogs) + "\nREADY-MADE:\n- "));
    // One line break after the user's words, one after the heading and one after each tool, so
    // eight tools make ten.
    EXPECT_EQ(std::count(asks[0].user.begin(), asks[0].user.end(), '\n'), static_cast<long>(offered.size() + 2));
    const auto line = trace.step("template").at(0);
    EXPECT_EQ(line["first_choice"], c.first_choice);
    EXPECT_EQ(line["chosen"], c.chosen ? pick : "none");
    EXPECT_EQ(line["offered"], json::Value(offered));
    EXPECT_EQ(line["other_words"], json::Value(std::vector<std::string>{"garden", "beds", "sowing"}));
  }
}

TEST(TemplateChoice, NothingFoundAsksNothing) {
  Trace trace;
  ScriptedModel model;
  // Words that match no tool. No answer is scripted either, so asking for other search words would
  // bring nothing more.
  EXPECT_FALSE(run(b::choose_template(model, "qqqq zzzz xxxx")));
  EXPECT_TRUE(model.asked("template_choice").empty());
  EXPECT_TRUE(trace.lines().empty());
  // Without a model every route ends in nothing.
  EXPECT_FALSE(run(b::choose_template(b::no_model(), kDogs)));
}

TEST(TemplateChoice, AgainstTheModelServer) {
  // Has to be in place before the step runs and to last until the end of the test, as it governs
  // whether the adapter is consulted.
  EnvGuard decisions("QUORVEL_DECISIONS", std::nullopt);
  // The same limit of 6 as in the step's own search by request, so the first tool found is sure to
  // be among those offered.
  const std::vector<std::string> found = found_for(kDogs, 6);
  ASSERT_FALSE(found.empty());
  const quorvel::library::Part* tool = quorvel::library::find_part(found.front());
  // Every page of the tool is named in the answer. Narrowing to the request's words may still drop
  // some, which is why the check below asks for a non-empty list and not for an exact one.
  json::Value pages = json::Value::array();
  for (const auto& page : tool->pages) pages.push_back(page.title);
  auto served = serve(
      script_of(json::Value::array({chat_rule("search_words", {R"({"words":["dogs","walks","clients"]})"}),
                                    chat_rule("template_choice", {R"({"template":")" + found.front() + R"("})"}),
                                    chat_rule("template_pages", {compact(json::Value::object({{"use", pages}}))})})));
  ASSERT_TRUE(served);
  const auto choice = run(b::choose_template(*served->access, kDogs));
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->template_part, tool);
  EXPECT_FALSE(choice->pages.empty());
  const auto bodies = served->chat_bodies();
  // One chat each for the search words, the tool and the pages, in that order; body 1 is thus the
  // choice and body 2 the pages.
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[1]["messages"][0]["content"], b::template_choice_prompt());
  EXPECT_EQ(bodies[2]["messages"][0]["content"], b::template_pages_prompt());
  // With the switch off, the adapter was not asked.
  EXPECT_TRUE(served->adapter_prompts().empty());
}

}  // namespace
