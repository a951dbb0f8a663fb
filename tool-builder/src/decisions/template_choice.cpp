/*
 * Decides whether a new tool should start from a ready-made template and, if so, which of its
 * pages to keep. choose_template first tries adapter_route, where a decision adapter picks among
 * the templates the request finds; if that settles nothing, it searches again with extra words
 * from suggest_search_words and asks the model. Both routes end in fit_template_pages, and a
 * template with no fitting page counts as no template. The `decided` flag carries the difference
 * between "no template, settled" and "not settled, try the next route", which an empty optional
 * alone cannot show.
 */
#include "quorvel/builder/decisions/template_choice.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "decision_kit.hpp"
#include "quorvel/builder/collections/library_collectors.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/decisions/search_words.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/distinctive_words.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/search.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kRequestChars = 600;
// The adapter chooses from up to 25 templates, while the model sees at most kMostOffered with a
// description of each.
constexpr std::size_t kAdapterTemplates = 25;
constexpr std::size_t kRequestTemplates = 6;
constexpr std::size_t kWordTemplates = 4;
// Less than the two searches can give together (6 and 4), so when the request fills its six places
// at most two come from the suggested words.
constexpr std::size_t kMostOffered = 8;
constexpr std::uint32_t kTemplateChoiceTokens = 40;
constexpr std::uint32_t kPagesTokens = 80;

// The samples write each tool as "- id (name): about", the same form choose_template builds, so
// the two should change together.
constexpr std::string_view kTemplateChoicePrompt =
    "You decide whether a ready-made tool in the library of Quorvel, a desktop app, is the right start for what a "
    "user is asking for. You get what the user wrote and a short list of READY-MADE tools: the id of each, its "
    "name in brackets, and what it holds. Reply with JSON only.\n"
    "\n"
    "\"template\": the id of one READY-MADE tool, or \"none\".\n"
    "\n"
    "Rules:\n"
    "1. Choose a READY-MADE tool when the user says what the tool is for, or what it keeps track of, and that "
    "READY-MADE tool is about the same thing. It is fitted to the user afterwards, so it need not match in every "
    "detail.\n"
    "2. \"none\" when the user has laid the tool out themselves: they ask for particular figures, charts or "
    "controls (\"with a total and a chart by month\", \"a map and a checklist\", \"side by side\"), or they name "
    "its pages (\"a page for the takings and a page for the staff\"). A tool the user has laid out is built "
    "exactly as they wrote it.\n"
    "3. \"none\" when no READY-MADE tool is about the same thing as the user's, even if some words are shared. "
    "When unsure, \"none\".\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user wrote: I mow lawns for about twenty customers and want to keep who they are, each job and what they "
    "owe me\n"
    "READY-MADE:\n"
    "- template.cleaning_round (Cleaning round): the houses cleaned each week, what each pays and what is owing\n"
    "- template.mowing_round (Mowing round): customers and their addresses, each mow with the charge, and what is "
    "still owed\n"
    "- template.plant_care (Plant care): each plant, where it lives and when it was last watered\n"
    "{\"template\":\"template.mowing_round\"}\n"
    "\n"
    "The user wrote: A place to keep my sourdough experiments: flour, water, how long it proved and how the loaf "
    "turned out\n"
    "READY-MADE:\n"
    "- template.recipe_box (Recipe box): recipes with their ingredients, how long each takes and who it serves\n"
    "- template.brewing_log (Brewing log): each batch of beer with its dates, readings and tasting notes\n"
    "{\"template\":\"none\"}\n"
    "\n"
    "The user wrote: Somewhere to run the under-12s: the players and their parents' numbers, who has paid the "
    "fees, and the fixtures\n"
    "READY-MADE:\n"
    "- template.sports_team (Sports team): players and contacts, fees paid and the season's fixtures with results\n"
    "- template.society_members (Society members): members, what each has paid and when they joined\n"
    "- template.class_roll (Class roll): students in a class with attendance for each lesson\n"
    "{\"template\":\"template.sports_team\"}\n"
    "\n"
    "The user wrote: Honey sales from my hives, with a total and a bar chart by hive\n"
    "READY-MADE:\n"
    "- template.beekeeping_records (Beekeeping records): hives with inspections by date, treatments, honey taken "
    "off and sales\n"
    "- template.market_stall (Market stall): what sold at each market with the takings and the stall fee\n"
    "{\"template\":\"none\"}\n"
    "\n"
    "The user wrote: An app for the choir: a page for the singers with their voice part, and a page for the "
    "concerts with the takings\n"
    "READY-MADE:\n"
    "- template.choir_register (Choir register): singers by voice part, rehearsal attendance, music on loan and "
    "concert dates\n"
    "- template.society_members (Society members): members, what each has paid and when they joined\n"
    "{\"template\":\"none\"}\n"
    "\n"
    "The user wrote: I need something for my beekeeping\n"
    "READY-MADE:\n"
    "- template.beekeeping_records (Beekeeping records): hives with inspections by date, treatments, honey taken "
    "off and sales\n"
    "- template.allotment_plots (Allotment plots): who holds each plot, what they pay and what is planted\n"
    "{\"template\":\"template.beekeeping_records\"}";

// The model answers with page names, not numbers, and fit_template_pages turns them back into
// positions. "no table" in the samples is the text page_columns_text gives for a page without
// named columns.
constexpr std::string_view kTemplatePagesPrompt =
    "You fit a ready-made tool to what a user of Quorvel, a desktop app, asked for. You get what the user wrote, "
    "and the ready-made tool's PAGES: the name of each page and the columns of its table. Reply with JSON only.\n"
    "\n"
    "\"use\": the names of the pages this user's tool needs. A page is needed when the user's words ask for what "
    "that page holds (the names need not match: they are fitted afterwards). When the user asks for the whole kind "
    "of tool this is (\"something to run my repair shop\") and names no particular lists, every page is needed. "
    "Leave out every page about something the user did not ask for: a ready-made tool usually has more pages than "
    "one person wants. [] when none of the pages holds what the user wants to keep.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user wrote: I mow lawns for about twenty customers and want to keep who they are, each job and what they "
    "owe me\n"
    "PAGES:\n"
    "- Customers: customer, address, phone\n"
    "- Jobs: date, customer, charge, paid\n"
    "- Equipment: item, bought, last service\n"
    "{\"use\":[\"Customers\",\"Jobs\"]}\n"
    "\n"
    "The user wrote: A list of the wines in my cellar with the year and when each will be ready to drink\n"
    "PAGES:\n"
    "- Takings: date, cash, card\n"
    "- Wastage: date, item, reason, value\n"
    "- Fridge temperatures: date, fridge, morning, evening\n"
    "- Open and close: no table\n"
    "{\"use\":[]}\n"
    "\n"
    "The user wrote: Dad's hospital visits: the day, which doctor we saw and what was said\n"
    "PAGES:\n"
    "- Tablets: tablet, dose, times of day\n"
    "- Visits: date, who with, where, what was said\n"
    "- Day notes: date, how the day was, ate, slept\n"
    "- Phone numbers: name, role, phone\n"
    "{\"use\":[\"Visits\"]}\n"
    "\n"
    "The user wrote: Everything for running the under-12s this season\n"
    "PAGES:\n"
    "- Players: player, parent, phone, age group\n"
    "- Fees: player, date, amount\n"
    "- Fixtures: date, opponent, ground, result\n"
    "{\"use\":[\"Players\",\"Fees\",\"Fixtures\"]}\n"
    "\n"
    "The user wrote: A count of the birds I see at the feeder each day\n"
    "PAGES:\n"
    "- Scores: title, composer, parts held\n"
    "- On loan: score, player, due back\n"
    "- Concerts: date, venue, programme\n"
    "{\"use\":[]}";

// The page's column names joined with ", "; "no table" without any.
std::string page_columns_text(const library::TemplatePage& page) {
  std::string text;
  // Entries that are not objects, or have no string "name", are skipped without leaving an empty
  // place between commas.
  for (const json::Value& column : page.columns) {
    if (!column.is_object()) continue;
    const auto name = column.find("name");
    if (name == column.end() || !name->is_string()) continue;
    if (!text.empty()) text += ", ";
    text += name->get_ref<const std::string&>();
  }
  return text.empty() ? "no table" : text;
}

// The best-scoring ready-made tools of at least `fewest_pages` pages, at
// most `limit`.
std::vector<const library::Part*> templates_found(std::string_view query, std::size_t limit, std::size_t fewest_pages) {
  const library::PartsLibrary& library_parts = library::parts_library();
  // Asks for as many results as the library has parts, because the page filter comes afterwards.
  // Cutting to the limit first could leave too few: if the six best had one page each and two were
  // needed, nothing would remain although lower matches fit.
  std::vector<const library::Part*> found = library::search_templates(library_parts, query, library_parts.parts.size());
  std::erase_if(found, [&](const library::Part* part) { return part->pages.size() < fewest_pages; });
  // Shortening keeps the front of the list, which holds the best scores.
  if (found.size() > limit) found.resize(limit);
  return found;
}

// Route 1: the adapter's pick among the tools the request finds. Sets
// `decided` when the pick stands, whatever it is.
boost::asio::awaitable<std::optional<TemplateChoice>> adapter_route(ModelAccess& engine, std::string_view request,
                                                                    std::size_t fewest_pages, bool& decided) {
  // Cleared first, so each early return below leaves the choice open for the second route.
  decided = false;
  auto id_task = decision_adapter_id(engine);
  const std::optional<std::uint64_t> adapter = co_await std::move(id_task);
  if (!adapter) co_return std::nullopt;
  const std::vector<const library::Part*> found = templates_found(request, kAdapterTemplates, fewest_pages);
  // With nothing found there is no choice to put to the adapter, so it is not asked.
  if (found.empty()) co_return std::nullopt;
  std::vector<AdapterOption> options = adapter_options(option_pairs_id_and_label(found));
  // "none" goes in last, which keeps the positions in `options` and `found` equal for the real
  // templates. With three found, indexes 0 to 2 are templates and 3 is "none".
  options.push_back({"none", std::string(kNoTemplateText)});
  const std::string context = "A user describes a tool they want: " + clip_chars(request, kRequestChars);
  auto decide_task = decide_with_adapter(engine, context, kTemplateQuestion, options);
  const std::optional<AdapterDecision> decision = co_await std::move(decide_task);
  if (!decision) co_return std::nullopt;

  // An index past the found templates is the "none" option, and a null pointer stands for it from
  // here on.
  const library::Part* picked = decision->index < found.size() ? found[decision->index] : nullptr;
  json::Value fields = json::Value::object();
  fields["words"] = clip_chars(request, kRequestChars);
  fields["offered"] = decision_kit::ids_of(found);
  fields["first_choice"] = options[decision->index].id;
  fields["chosen_by"] = "the decision adapter";
  fields["probability"] = traced_probability(decision->probability);
  // A doubtful pick is traced under a step name of its own and then dropped. `decided` stays
  // false, so choose_template goes on to ask the model.
  if (decision->probability < kSureEnough) {
    fields["chosen"] = "not sure enough";
    trace_build_step("template_decision", std::move(fields));
    co_return std::nullopt;
  }
  // Set before the pages are fitted: a confident pick stands even if it is "none" or no page
  // suits, and the second route is then not tried.
  decided = true;
  std::vector<std::size_t> pages;
  if (picked != nullptr) {
    auto pages_task = fit_template_pages(engine, request, *picked);
    pages = co_await std::move(pages_task);
  }
  // Pages are filled only when a template was picked, so `picked` is not null where its id is
  // read.
  fields["chosen"] = pages.empty() ? std::string("none") : picked->id;
  trace_build_step("template", std::move(fields));
  // Here an empty result is a settled "no template", since `decided` is already true.
  if (pages.empty()) co_return std::nullopt;
  co_return TemplateChoice{picked, std::move(pages)};
}

}  // namespace

std::string_view template_choice_prompt() {
  return kTemplateChoicePrompt;
}
std::string_view template_pages_prompt() {
  return kTemplatePagesPrompt;
}

// Returns positions in the template's page list, ascending and without repeats. An empty result
// means that no page suits or that the model gave no usable answer; both callers treat it as no
// template.
boost::asio::awaitable<std::vector<std::size_t>> fit_template_pages(ModelAccess& engine, std::string_view request,
                                                                    const library::Part& template_part) {
  const std::vector<library::TemplatePage>& pages = template_part.pages;
  std::vector<std::string> titles;
  for (const library::TemplatePage& page : pages) titles.push_back(page.title);
  // The page titles form the enum, so the schema belongs to this template, and the list may be as
  // long as the template has pages.
  const json::Value schema = object_schema(
      json::Value::object({{"use", array_schema(enum_schema(titles), std::nullopt, titles.size())}}), {"use"});
  std::string user_text = "The user wrote: " + clip_chars(request, kRequestChars) + "\nPAGES:\n";
  for (const library::TemplatePage& page : pages)
    user_text += "- " + page.title + ": " + page_columns_text(page) + "\n";
  const ModelJsonRequest task_request{engine, kTemplatePagesPrompt, user_text, "template_pages", schema, kPagesTokens};
  auto task = ask_model_json(task_request);
  const core::Result<json::Value> answer = co_await std::move(task);

  std::vector<std::size_t> used;
  if (const auto items = answer_items(answer, schema, "use")) {
    for (const json::Value* item : *items) {
      // The first page with the title wins, so if two pages share a title the later one cannot be
      // selected by name.
      const auto at = std::find(titles.begin(), titles.end(), item->get_ref<const std::string&>());
      if (at != titles.end()) used.push_back(static_cast<std::size_t>(at - titles.begin()));
    }
  }
  // std::unique removes only neighbours that are equal, so the sort has to come first. It also
  // puts the pages back in template order: an answer naming positions 2, 0, 2 becomes 0, 2.
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  // Narrows the model's selection to pages that share a distinctive word with the request, but
  // only if at least one does. From pages 0, 1 and 3 with a match on 1 alone, just 1 stays; with
  // no match all three stay, so this step cannot empty a selection.
  std::vector<std::size_t> distinctive;
  for (std::size_t index : used)
    if (shares_distinctive_word(request, pages[index])) distinctive.push_back(index);
  if (!distinctive.empty()) used = std::move(distinctive);

  json::Value used_titles = json::Value::array();
  for (std::size_t index : used) used_titles.push_back(titles[index]);
  json::Value all_titles = json::Value::array();
  for (const std::string& title : titles) all_titles.push_back(title);
  // Records the pages after narrowing, beside all the titles, so the trace shows what was left
  // out.
  trace_build_step("template_pages", json::Value::object({{"template", template_part.id},
                                                          {"pages", std::move(all_titles)},
                                                          {"used", std::move(used_titles)}}));
  co_return used;
}

// g++ 12 miscompiles some co_await shapes, so every awaited task is a local.
boost::asio::awaitable<std::optional<TemplateChoice>> choose_template(ModelAccess& engine, std::string_view request,
                                                                      std::size_t fewest_pages) {
  // Passed by reference into a coroutine that writes to it while being awaited, so it must live in
  // this frame until that task is done.
  bool decided = false;
  auto adapter_task = adapter_route(engine, request, fewest_pages, decided);
  std::optional<TemplateChoice> by_adapter = co_await std::move(adapter_task);
  // Returns even when by_adapter is empty, as a settled "none" must not be put to the model again.
  if (decided) co_return by_adapter;

  auto words_task = suggest_search_words(engine, request);
  const std::vector<std::string> other_words = co_await std::move(words_task);
  // Matches for the user's own words go in first and so keep their places when the cap is reached.
  std::vector<const library::Part*> offered = templates_found(request, kRequestTemplates, fewest_pages);
  std::string words_text;
  // The suggested words become one query, separated by spaces. An empty list of words gives an
  // empty query.
  for (const std::string& word : other_words) words_text += (words_text.empty() ? "" : " ") + word;
  for (const library::Part* part : templates_found(words_text, kWordTemplates, fewest_pages)) {
    // Checked before each addition. With five templates from the request and four new ones from
    // the words, three are added and the last is left out.
    if (offered.size() >= kMostOffered) break;
    // A template found by both searches must be offered once, since its id is also a choice in the
    // schema.
    const bool listed =
        std::any_of(offered.begin(), offered.end(), [&](const library::Part* p) { return p->id == part->id; });
    if (!listed) offered.push_back(part);
  }
  // Without candidates no model call is made and no "template" step is traced.
  if (offered.empty()) co_return std::nullopt;

  std::vector<std::string> ids;
  for (const library::Part* part : offered) ids.push_back(part->id);
  // Lets the model turn down all the candidates while still keeping to the schema.
  ids.emplace_back("none");
  const json::Value schema = object_schema(json::Value::object({{"template", enum_schema(ids)}}), {"template"});
  std::string user_text = "The user wrote: " + clip_chars(request, kRequestChars) + "\nREADY-MADE:\n";
  for (const library::Part* part : offered)
    user_text += "- " + part->id + " (" + part->name + "): " + part->about + "\n";
  const ModelJsonRequest ask_task_request{engine, kTemplateChoicePrompt, user_text, "template_choice",
                                          schema, kTemplateChoiceTokens};
  auto ask_task = ask_model_json(ask_task_request);
  const core::Result<json::Value> answer = co_await std::move(ask_task);

  // The trace keeps what the model said; only an offered id is used.
  std::string said = "none";
  // Reads the raw reply without the schema, so an id that was never offered still shows in the
  // trace as "first_choice".
  if (answer && answer->is_object())
    if (const auto it = answer->find("template"); it != answer->end() && it->is_string()) said = it->get<std::string>();
  // This reading, unlike the one above, falls back to "none" when the answer cannot be used, and
  // the choice rests on it.
  const std::string answer_id = answer_text(answer, schema, "template").value_or("none");
  const auto found =
      std::find_if(offered.begin(), offered.end(), [&](const library::Part* p) { return p->id == answer_id; });
  std::vector<std::size_t> pages;
  // Skipped for "none", which leaves `pages` empty and leads to the return without a template
  // below.
  if (found != offered.end()) {
    auto pages_task = fit_template_pages(engine, request, **found);
    pages = co_await std::move(pages_task);
  }
  json::Value other = json::Value::array();
  for (const std::string& word : other_words) other.push_back(word);
  // Here "chosen" is "none" also when a template was picked but no page fitted, so comparing it
  // with "first_choice" shows where a pick was lost.
  trace_build_step("template", json::Value::object({{"words", clip_chars(request, kRequestChars)},
                                                    {"other_words", std::move(other)},
                                                    {"offered", decision_kit::ids_of(offered)},
                                                    {"first_choice", said},
                                                    {"chosen", pages.empty() ? std::string("none") : answer_id}}));
  if (pages.empty()) co_return std::nullopt;
  // `found` can be read here because pages are filled only when it points at an offered template.
  co_return TemplateChoice{*found, std::move(pages)};
}

}  // namespace quorvel::builder
