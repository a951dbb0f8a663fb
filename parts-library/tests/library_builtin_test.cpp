// The four built-in library documents: what each holds, and what the
// built-in content of the library is once the parts this version does not
// draw are taken out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/library/orderings.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/search.hpp"
#include "quorvel/library/user_folder.hpp"
#include "quorvel/library/widgets.hpp"
#include "quorvel/testing/support.hpp"

namespace {

using namespace quorvel::library;
namespace json = quorvel::core::json;
using Texts = std::vector<std::string>;

// The parts this version leaves out, in the order the drop step lists them.
const std::string_view kLeftOut[] = {
    "text.accordion",
    "data.gantt",
    "viz.heatmap",
    "viz.funnel",
    "viz.scatter",
    "mobile.scanner",
    "mobile.location",
    "layout.split",
    "layout.tabs",
    "layout.repeater",
    "text.kpi_callout",
    "data.kv",
    "data.directory",
    "data.itinerary_day",
    "data.comparison_matrix",
    "data.kanbantable_split",
    "viz.breakdown",
    "viz.sparkgrid",
    "viz.waterfall",
    "viz.radar",
    "text.stat_ribbon",
    "viz.pareto",
    "viz.sankey_flow",
    "input.pomodoro",
    "input.unit_converter",
    "input.checklist_adder",
    "input.quick_expense_bar",
    "media.pdf",
    "action.import_paste",
    "mobile.voice",
    "action.formula",
    "action.gate",
    "action.calculator",
    "action.approvals",
    "action.roi_break_even",
    "action.whatif_scenario_matrix",
    "action.duplicate_detector",
};

// The reason a check gives, or "" when the item passes.
std::string reason(const std::optional<std::string>& r) {
  // Turning an absent reason into an empty string lets the callers compare with "" through
  // EXPECT_EQ, so a failing check prints the reason itself and not just that a value was present.
  return r.value_or("");
}

// An exact, case-sensitive match against kLeftOut. The drop tests use it to work out what should
// survive independently of drop_undrawn_template_parts, so a kind newly left out or newly drawn
// has to be changed in that table as well.
bool is_left_out(std::string_view id) {
  return std::ranges::find(kLeftOut, id) != std::end(kLeftOut);
}

// The document is read once, on the first call, and the static object then lives until the program
// ends. The references that entry() and page_of() hand out point into it, so returning a fresh
// LibraryFile by value here would leave them dangling.
const LibraryFile& parts_doc() {
  static const LibraryFile file = read_library_file(builtin_parts_document()).value();
  return file;
}
const LibraryFile& modules_doc() {
  static const LibraryFile file = read_library_file(builtin_modules_document()).value();
  return file;
}
const LibraryFile& templates_doc() {
  static const LibraryFile file = read_library_file(builtin_templates_document()).value();
  return file;
}
// The map is stored as an object of its own, not as a reference into the result of
// read_options_file, because that result is a temporary that is gone at the end of the statement.
const OptionsMap& settings_doc() {
  static const OptionsMap map = read_options_file(builtin_options_document()).value().options;
  return map;
}
// All tests share this one library. Search results are pointers to its parts, and the tests that
// compare such pointers need both sides to come from the same object.
const PartsLibrary& builtin() {
  static const PartsLibrary library = builtin_parts_library().value();
  return library;
}

// Gives the first entry with exactly this id, as a reference into the caller's file, so the file
// must outlive it. An unknown id throws with the id in the message, which fails the calling test
// at once instead of letting it go on with an empty entry.
const Part& entry(const LibraryFile& file, std::string_view id) {
  const auto it = std::ranges::find(file.parts, id, &Part::id);
  if (it == file.parts.end()) throw std::runtime_error("no entry " + std::string(id));
  return *it;
}

// Works like entry(), but on the pages of one tool and by exact title. The reference points into
// the tool's own page list, so don't pass a temporary tool.
const TemplatePage& page_of(const Part& tool, std::string_view title) {
  const auto it = std::ranges::find(tool.pages, title, &TemplatePage::title);
  if (it == tool.pages.end()) throw std::runtime_error("no page " + std::string(title));
  return *it;
}

// Order and repeats are kept, so comparing two of these lists checks document order as well as
// membership.
Texts ids_of(const std::vector<Part>& parts) {
  Texts out;
  for (const auto& p : parts) out.push_back(p.id);
  return out;
}

// Keeps the order of the pieces and any repeated kind: a group with two figures gives "viz.metric"
// twice.
Texts kinds_of(const std::vector<Piece>& pieces) {
  Texts out;
  for (const auto& p : pieces) out.push_back(p.kind);
  return out;
}

// A piece as "kind|title|shows|WxH|of" so a whole group or page compares at once.
std::string describe(const Piece& p) {
  // A missing span leaves its slot empty but keeps the bars, so fields never shift. A group's
  // piece reads "viz.metric|Total spend (AUD)|total|4x1|", and a tool's piece without a span but
  // with an `of` reads "viz.metric|Paid in all|total||paid".
  std::string out = p.kind + "|" + p.title + "|" + p.shows + "|";
  if (p.span) out += std::to_string((*p.span)[0]) + "x" + std::to_string((*p.span)[1]);
  return out + "|" + p.of;
}
Texts describe(const std::vector<Piece>& pieces) {
  Texts out;
  for (const auto& p : pieces) out.push_back(describe(p));
  return out;
}

// Columns as "name:holds".
Texts describe(const std::vector<json::Value>& columns) {
  // For example, a column named "fee" that holds "money" becomes "fee:money". Both keys are read
  // as strings from each column, so this also depends on both being written in the document.
  Texts out;
  for (const auto& c : columns) out.push_back(c.at("name").get<std::string>() + ":" + c.at("holds").get<std::string>());
  return out;
}

// The map's operator[] starts a new text at zero before the increment, so {"none", "none",
// "total"} gives none 2 and total 1. The keys come out sorted and without repeats.
std::map<std::string, std::size_t> tally(const Texts& texts) {
  std::map<std::string, std::size_t> out;
  for (const auto& t : texts) ++out[t];
  return out;
}

// ---- the documents as texts -------------------------------------------------

TEST(BuiltinDocuments, AreJsonEndingInOneLineFeedWithOnlyTheirKnownTopLevelKeys) {
  // The key sets are compared for equality, so an added top-level key fails just as a missing one
  // does. A new key in a document therefore needs its row in the table below changed too.
  struct Doc {
    std::string_view name, text;
    std::set<std::string> keys;
  };
  const Doc docs[] = {
      {"parts", builtin_parts_document(), {"format", "parts"}},
      {"modules", builtin_modules_document(), {"parts"}},
      {"templates", builtin_templates_document(), {"parts"}},
      {"options", builtin_options_document(), {"format", "options"}},
  };
  for (const auto& doc : docs) {
    SCOPED_TRACE(doc.name);
    // The last two bytes must be a closing brace and a line feed. An extra blank line at the end
    // fails, and so does a carriage return before the line feed.
    EXPECT_TRUE(doc.text.ends_with("}\n"));
    EXPECT_TRUE(json::is_valid_utf8(doc.text));
    const auto value = json::parse(doc.text);
    // ASSERT, not EXPECT, because the lines below dereference the parsed value and must not run
    // when parsing failed.
    ASSERT_TRUE(value.has_value());
    std::set<std::string> keys;
    for (const auto& [k, v] : value->items()) keys.insert(k);
    EXPECT_EQ(keys, doc.keys);
    // The parts and options documents carry a format number. The modules and templates documents
    // have no such key in their expected sets, so looking it up there would be wrong.
    if (doc.keys.contains("format")) {
      EXPECT_EQ(value->at("format"), 1);
    }
  }
}

TEST(BuiltinDocuments, EntriesHaveDistinctIdsAndNoSettingsFramesOrStrayPages) {
  // Declared outside the loop over the files, so an id shared by two documents is caught as well
  // as one repeated inside a single document.
  std::set<std::string> seen;
  for (const LibraryFile* file : {&parts_doc(), &modules_doc(), &templates_doc()}) {
    EXPECT_TRUE(file->themes.empty());
    EXPECT_TRUE(file->connectors.empty());
    EXPECT_TRUE(file->pages.empty());
    for (const auto& p : file->parts) {
      SCOPED_TRACE(p.id);
      // insert() reports false in its second member when the id is already in the set, which is
      // how a repeat shows.
      EXPECT_TRUE(seen.insert(p.id).second) << "id given twice";
      EXPECT_TRUE(p.options.empty());
      EXPECT_TRUE(p.frame.empty());
      // Comparing two truth values checks both directions: a template must have pages and other
      // levels must have none. The next line does the same for pieces and modules.
      EXPECT_EQ(p.pages.empty(), p.level != "template");
      EXPECT_EQ(p.parts.empty(), p.level != "module");
      // Every entry names itself and says what it is, in plain words.
      EXPECT_FALSE(p.name.empty());
      EXPECT_FALSE(p.about.empty());
      EXPECT_FALSE(p.keywords.empty());
    }
  }
}

// ---- the parts document -------------------------------------------------------

// The controls and visuals come first, each a part of its own that shows
// its own value or the rows of a list; the groups come after them.
TEST(BuiltinPartsDocument, HoldsTheControlsAndVisualsThenTheGroups) {
  // Goes from false to true at the first module and never back, so any control or visual met later
  // in the document fails the order check further down.
  bool groups_begun = false;
  for (const Part& p : parts_doc().parts) {
    SCOPED_TRACE(p.id);
    if (p.level == "module") {
      groups_begun = true;
      EXPECT_EQ(p.span, (Span{12, 4}));
      EXPECT_EQ(p.rank, 6);
      EXPECT_TRUE(p.reads.empty());
      // Groups in this document hold four to seven pieces, counted before any left-out kinds are
      // taken away. The groups of the modules document are held to a different range.
      EXPECT_GE(p.parts.size(), 4U);
      EXPECT_LE(p.parts.size(), 7U);
      for (const auto& piece : p.parts) EXPECT_TRUE(piece.span.has_value()) << piece.kind;
      continue;
    }
    EXPECT_FALSE(groups_begun) << "a control or visual after the groups";
    EXPECT_TRUE(p.level == "control" || p.level == "visual") << p.level;
    EXPECT_GE(p.span[0], 1);
    EXPECT_LE(p.span[0], 12);
    EXPECT_GE(p.span[1], 1);
    EXPECT_TRUE(p.reads == "own" || p.reads == "rows") << p.reads;
    // A part that shows its own value keeps it under a key of its own.
    EXPECT_EQ(p.key.empty(), p.reads == "rows");
    EXPECT_TRUE(p.parts.empty());
  }
  // Without this, a document with no groups at all would pass the loop, since the order check
  // can't fail when the flag is never set.
  EXPECT_TRUE(groups_begun);
}

TEST(BuiltinPartsDocument, TellingEntriesAreWordForWord) {
  const Part& banner = entry(parts_doc(), "text.banner");
  EXPECT_EQ(banner.name, "Banner");
  EXPECT_EQ(banner.about, "a heading across the top with the tool's name and one line about it");
  EXPECT_EQ(banner.keywords, (Texts{"notice", "header", "banner"}));

  const Part& grid = entry(parts_doc(), "data.grid");
  EXPECT_EQ(grid.name, "Table");
  EXPECT_EQ(grid.about, "the table of rows, which the user edits; a list of things with details about each");
  EXPECT_EQ(grid.keywords,
            (Texts{"list", "table", "rows", "log", "register", "records", "spreadsheet", "who", "each", "data grid"}));

  const Part& metric = entry(parts_doc(), "viz.metric");
  EXPECT_EQ(metric.name, "Big number");
  EXPECT_EQ(metric.about,
            "one big figure worked out from the rows: a total, the GST, an average, a count or the highest amount");
  // The size is asserted first because front() and back() on an empty list are undefined. Only the
  // count and the two ends are pinned, so a word in the middle may change freely.
  ASSERT_EQ(metric.keywords.size(), 14U);
  EXPECT_EQ(metric.keywords.front(), "total");
  EXPECT_EQ(metric.keywords.back(), "number");

  const Part& ledger = entry(parts_doc(), "module.invoice_ledger");
  EXPECT_EQ(ledger.name, "Invoice ledger");
  EXPECT_EQ(ledger.about, "a heading, total spend and GST figures, a file drop area and a table you can edit");
  EXPECT_EQ(ledger.keywords, (Texts{"invoice", "ledger"}));
  EXPECT_EQ(describe(ledger.parts), (Texts{
                                        "text.heading|Invoice ledger|none|12x1|",
                                        "viz.metric|Total spend (AUD)|total|4x1|",
                                        "viz.metric|GST included (1/11)|gst|4x1|",
                                        "media.dropzone|Drop invoices, PDFs or CSVs|none|4x1|",
                                        "data.grid|All items|none|12x3|",
                                    }));

  // All five kinds of this group are in kLeftOut. It is present in the document but has nothing
  // left after the drop step, and a later test uses it for exactly that case.
  EXPECT_EQ(kinds_of(entry(parts_doc(), "module.cost_check").parts),
            (Texts{"text.kpi_callout", "viz.pareto", "action.whatif_scenario_matrix", "action.duplicate_detector",
                   "data.kanbantable_split"}));
}

// ---- modules.json ---------------------------------------------------------------

TEST(BuiltinModules, EveryGroupIsAFewTitledPiecesAcrossThePage) {
  for (const auto& g : modules_doc().parts) {
    SCOPED_TRACE(g.id);
    EXPECT_EQ(g.level, "module");
    EXPECT_EQ(g.span, (Span{12, 4}));
    // module.bookings is the one group with rank 7. Any other group given a rank other than 6
    // fails here, so a new exception has to be written into this condition.
    EXPECT_EQ(g.rank, g.id == "module.bookings" ? 7 : 6);
    EXPECT_TRUE(g.reads.empty());
    EXPECT_GE(g.parts.size(), 2U);
    EXPECT_LE(g.parts.size(), 6U);
    for (const auto& piece : g.parts) {
      EXPECT_TRUE(piece.span.has_value()) << piece.kind;
      EXPECT_FALSE(piece.title.empty()) << piece.kind;
      // Pieces of a group never name an `of`, unlike pieces of a tool, where the Balances page of
      // template.shared_kitty uses it to name its "paid" column.
      EXPECT_TRUE(piece.of.empty()) << piece.kind;
    }
  }

  const Part& chores = entry(modules_doc(), "module.chore_chart");
  EXPECT_EQ(chores.name, "Chore chart");
  EXPECT_EQ(chores.about, "household jobs with who does each and on which day, to tick off as they are done");
  EXPECT_EQ(chores.keywords, (Texts{"chores", "housework", "cleaning", "tidy", "kids", "whose turn", "household jobs",
                                    "jobs around the house"}));
  EXPECT_EQ(describe(chores.parts), (Texts{
                                        "viz.metric|Jobs set|count|4x2|",
                                        "data.checklist|Jobs to tick off|none|8x2|",
                                        "data.grid|Jobs and who does them|none|12x3|",
                                    }));
}

// Works on the raw JSON because the question is which keys were written, not what the reader made
// of them. The set must match exactly, so a fifth key on a group's piece fails too.
TEST(BuiltinModules, EveryPieceIsWrittenWithKindTitleShowsAndSpan) {
  const auto doc = json::parse(builtin_modules_document()).value();
  for (const auto& group : doc.at("parts")) {
    for (const auto& piece : group.at("parts")) {
      std::set<std::string> keys;
      for (const auto& [k, v] : piece.items()) keys.insert(k);
      EXPECT_EQ(keys, (std::set<std::string>{"kind", "title", "shows", "span"})) << group.at("id");
    }
  }
}

// ---- templates.json ------------------------------------------------------------

TEST(BuiltinTemplates, EveryToolIsPagesOfColumnsAndPieces) {
  // These two sets are the whole vocabulary the built-in tools may use for how a page is shown and
  // what a column holds. A new word in the templates document needs adding here.
  const std::set<std::string> shown_as{"tab", "panel", "popup"};
  const std::set<std::string> kinds_held{"text", "date", "money", "number", "tick", "worked out", "photo"};
  for (const Part& t : templates_doc().parts) {
    SCOPED_TRACE(t.id);
    EXPECT_EQ(t.level, "template");
    EXPECT_EQ(t.span, (Span{12, 4}));
    EXPECT_EQ(t.rank, 6);
    EXPECT_FALSE(t.pages.empty());
    for (const auto& page : t.pages) {
      SCOPED_TRACE(page.title);
      EXPECT_TRUE(shown_as.contains(page.show_as)) << page.show_as;
      // Together with the next line this allows no columns at all, or two to seven. None is normal
      // for a page without a table, such as the Notes page of the dog walking tool; a single
      // column is refused.
      EXPECT_LE(page.columns.size(), 7U);
      EXPECT_NE(page.columns.size(), 1U);
      for (const auto& c : page.columns) EXPECT_TRUE(kinds_held.contains(c.at("holds").get<std::string>())) << c;
      EXPECT_FALSE(page.parts.empty());
      // The reverse of the rule for groups: pieces on a tool's page are written without a size,
      // while each piece of a group must have one.
      for (const auto& piece : page.parts) EXPECT_FALSE(piece.span.has_value()) << piece.kind;
    }
  }
}

TEST(BuiltinTemplates, EveryPageIsWrittenWithTitleShowAsColumnsAndParts) {
  const auto doc = json::parse(builtin_templates_document()).value();
  for (const auto& tool : doc.at("parts")) {
    for (const auto& page : tool.at("pages")) {
      std::set<std::string> keys;
      for (const auto& [k, v] : page.items()) keys.insert(k);
      EXPECT_EQ(keys, (std::set<std::string>{"title", "show_as", "columns", "parts"})) << tool.at("id");
      // The page keys are matched exactly, but a piece is only asked to contain these three. Some
      // tool pieces carry more, such as an `of`, so an exact set would reject valid ones.
      for (const auto& piece : page.at("parts")) {
        EXPECT_TRUE(piece.contains("kind") && piece.contains("title") && piece.contains("shows")) << tool.at("id");
      }
    }
  }
}

TEST(BuiltinTemplates, TellingToolsAreWordForWord) {
  const Part& walks = entry(templates_doc(), "template.dog_walking_round");
  EXPECT_EQ(walks.name, "Dog walking round");
  EXPECT_EQ(walks.about,
            "clients and their dogs, the walks done with the fee for each and a total, and a page of notes");
  EXPECT_EQ(walks.keywords,
            (Texts{"dog walking", "walks", "pet sitting", "clients", "dogs", "walker", "pet care", "pets"}));
  // Stops the test when the count is wrong, because the loop below indexes pages 0 to 2 directly.
  ASSERT_EQ(walks.pages.size(), 3U);
  struct Want {
    std::string_view title, show_as;
    Texts columns, pieces;
  };
  const Want want[] = {
      {"Clients",
       "tab",
       {"client:text", "dog:text", "phone:text"},
       {"viz.metric|Clients|count||", "data.grid|Clients and dogs|none||"}},
      {"Walks",
       "tab",
       {"date:date", "dog:text", "fee:money"},
       {"viz.metric|Fees so far|total||", "viz.line|Fees by week|none||", "data.grid|Walks done|none||"}},
      {"Notes", "tab", {}, {"input.markdown|Notes|none||"}},
  };
  // The pages are compared by position, so swapping two of them in the document fails even when
  // their contents are unchanged.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].title);
    EXPECT_EQ(walks.pages[i].title, want[i].title);
    EXPECT_EQ(walks.pages[i].show_as, want[i].show_as);
    EXPECT_EQ(describe(walks.pages[i].columns), want[i].columns);
    EXPECT_EQ(describe(walks.pages[i].parts), want[i].pieces);
  }

  const Part& kitty = entry(templates_doc(), "template.shared_kitty");
  const TemplatePage& balances = page_of(kitty, "Balances");
  EXPECT_EQ(balances.show_as, "tab");
  EXPECT_EQ(describe(balances.columns),
            (Texts{"person:text", "paid:money", "share:money", "owes or is owed:worked out"}));
  EXPECT_EQ(describe(balances.parts), (Texts{"viz.metric|Paid in all|total||paid", "viz.bar|Paid by person|none||paid",
                                             "data.grid|Balances|none||"}));
  // Guards the access to pages[4] on the next line.
  ASSERT_EQ(kitty.pages.size(), 5U);
  const TemplatePage& rules = kitty.pages[4];
  EXPECT_EQ(rules.title, "Rules and notes");
  EXPECT_EQ(rules.show_as, "panel");
  EXPECT_TRUE(rules.columns.empty());
  // text.accordion is in kLeftOut, so this is the page as written. After the drop step just the
  // markdown piece is left, and that one piece is enough to keep the page.
  EXPECT_EQ(describe(rules.parts), (Texts{"text.accordion|Rules|none||", "input.markdown|Notes|none||"}));
}

TEST(BuiltinDocuments, FiguresShowOnlyTheSixSummariesBetweenThem) {
  Texts shows;
  for (const LibraryFile* file : {&parts_doc(), &modules_doc(), &templates_doc()}) {
    for (const auto& p : file->parts) {
      // An entry has either pieces of its own or pages, never both, so for each entry one of these
      // two loops runs over nothing.
      for (const auto& piece : p.parts) shows.push_back(piece.shows);
      for (const auto& page : p.pages) {
        for (const auto& piece : page.parts) shows.push_back(piece.shows);
      }
    }
  }
  std::set<std::string> kinds;
  // Only the distinct names matter and the counts are ignored. Equality with the six works both
  // ways: a seventh summary fails, and so does one of the six that no piece uses any more.
  for (const auto& [s, n] : tally(shows)) kinds.insert(s);
  EXPECT_EQ(kinds, (std::set<std::string>{"none", "total", "count", "average", "highest", "gst"}));
}

// ---- library/options.json ---------------------------------------------------------

// Every setting of a built-in part passes the checks a user's own must, and
// is offered for a part this version knows.
TEST(BuiltinSettings, EverySettingPassesTheChecksAUsersOwnMust) {
  const std::set<std::string> takes{"column", "number", "yes_no", "text", "choice", "words", "date", "time"};
  // Taken from the parts document before anything is dropped, so settings for a left-out part such
  // as layout.tabs still count as belonging to a known part.
  Texts drawable;
  for (const Part& p : parts_doc().parts)
    if (p.level != "module") drawable.push_back(p.id);
  for (const auto& [id, list] : settings_doc()) {
    SCOPED_TRACE(id);
    EXPECT_NE(std::ranges::find(drawable, id), drawable.end());
    EXPECT_FALSE(list.empty());
    for (const auto& o : list) {
      SCOPED_TRACE(o.prop);
      EXPECT_TRUE(takes.contains(o.takes)) << o.takes;
      // The `@of` setting of viz.metric is the single one without asking words. Any other setting
      // with an empty list fails, and so would this one if it were given words.
      EXPECT_EQ(o.ask.empty(), id == "viz.metric" && o.prop == "@of");
      EXPECT_EQ(reason(check_option(o, false)), "");
    }
  }
}

// Checks the raw JSON for the five keys each setting must write. Others, such as min, max, unit or
// needs, are allowed because contains() doesn't object to extra keys.
TEST(BuiltinSettings, EverySettingIsWrittenWithPropNameSaysTakesAndAsk) {
  const auto doc = json::parse(builtin_options_document()).value();
  for (const auto& [id, list] : doc.at("options").items()) {
    for (const auto& o : list) {
      for (const char* key : {"prop", "name", "says", "takes", "ask"}) EXPECT_TRUE(o.contains(key)) << id << " " << key;
    }
  }
}

// Looks up the part's list first, then the first setting in it with this prop, and returns a copy.
// An unknown part and an unknown prop both give nullopt; the tests call value() on the result,
// which throws and so fails them.
std::optional<PartOption> setting(std::string_view id, std::string_view prop) {
  const auto it = settings_doc().find(std::string(id));
  if (it == settings_doc().end()) return std::nullopt;
  for (const auto& o : it->second) {
    if (o.prop == prop) return o;
  }
  return std::nullopt;
}

TEST(BuiltinSettings, TellingSettingsAreWordForWord) {
  const auto timer = setting("action.timer", "count_down_minutes").value();
  EXPECT_EQ(timer.name, "Count down from");
  EXPECT_EQ(timer.says, "Counts down from this many minutes and sounds when the time is up.");
  EXPECT_EQ(timer.takes, "number");
  EXPECT_EQ(timer.min, 0.1);
  EXPECT_EQ(timer.max, 600.0);
  EXPECT_EQ(timer.unit, "minutes");
  EXPECT_EQ(timer.kept, "__timer_{id}");
  EXPECT_EQ(timer.ask, (Texts{"count down", "countdown", "time limit", "minutes on the clock", "timer for"}));

  const auto block = setting("data.booking_chart", "block_minutes").value();
  EXPECT_EQ(block.name, "Minutes in a block");
  EXPECT_EQ(block.takes, "number");
  EXPECT_EQ(block.min, 10.0);
  EXPECT_EQ(block.max, 60.0);
  EXPECT_EQ(block.unit, "minutes");
  EXPECT_EQ(block.needs, "by");
  // The first and last steps, 10 and 60, are the same as the min and max checked above, so
  // changing the range means keeping the two in agreement.
  EXPECT_EQ(block.steps, (std::vector<double>{10, 15, 20, 30, 60}));
  ASSERT_EQ(block.ask.size(), 12U);
  EXPECT_EQ(block.ask.front(), "half hour");
  EXPECT_EQ(block.ask.back(), "30 minute");

  const auto day_end = setting("data.booking_chart", "day_end").value();
  EXPECT_EQ(day_end.name, "Day ends at");
  EXPECT_EQ(day_end.takes, "time");
  EXPECT_EQ(day_end.needs, "by");
  EXPECT_EQ(day_end.kept, "__hours_{id}");
  EXPECT_EQ(day_end.after, "day_start");
  ASSERT_EQ(day_end.ask.size(), 9U);
  EXPECT_EQ(day_end.ask.front(), "closes at");
  EXPECT_EQ(day_end.ask.back(), "until 5");

  const auto order = setting("data.grid", "sort.order").value();
  EXPECT_EQ(order.name, "Sort direction");
  EXPECT_EQ(order.takes, "choice");
  EXPECT_EQ(order.choices, (Texts{"asc", "desc"}));
  EXPECT_EQ(order.needs, "sort.column");
  EXPECT_EQ(order.kept, "__sort_{id}");

  const auto per_row = setting("action.timer", "per_row.minutes_column").value();
  EXPECT_EQ(per_row.name, "Minutes from each row");
  EXPECT_EQ(per_row.takes, "column");
  EXPECT_EQ(per_row.holds, "number");
  EXPECT_EQ(per_row.needs, "per_row.list");

  const auto counters = setting("input.tap_counter", "counters").value();
  EXPECT_EQ(counters.name, "Counter names");
  EXPECT_EQ(counters.takes, "words");
  EXPECT_EQ(counters.max_items, 12U);

  const auto unit = setting("viz.metric", "unit").value();
  EXPECT_EQ(unit.name, "Measured in");
  EXPECT_EQ(unit.takes, "text");
  EXPECT_EQ(unit.max, 12.0);
}

// ---- the built-in content after the drop step ----------------------------------

TEST(BuiltinContent, DrawableKindsAreTheControlsAndVisualsLeftOutOnesIncluded) {
  // Collected in document order and compared as a list, so drawable_kinds must keep that order. It
  // also holds the left-out kinds, which means that finding a kind in it doesn't tell whether this
  // version draws it.
  Texts want;
  for (const Part& p : parts_doc().parts)
    if (p.level == "control" || p.level == "visual") want.push_back(p.id);
  EXPECT_EQ(builtin().drawable_kinds, want);
  // The left-out parts are all controls or visuals of the parts document.
  for (const auto id : kLeftOut) EXPECT_NE(std::ranges::find(want, id), want.end()) << id;
}

// A part this version leaves out goes, and so do a group's pieces of one;
// a group with fewer than two pieces left goes too.
TEST(BuiltinContent, PartsDocumentLosesItsLeftOutPartsAndPieces) {
  // Filled with the ids that drop_undrawn_template_parts really kept. Each decision is checked
  // against kLeftOut inside the loop, so by the end the list can serve as the expected start of
  // the library.
  Texts want;
  for (const auto& p : parts_doc().parts) {
    SCOPED_TRACE(p.id);
    const auto kept = drop_undrawn_template_parts(p);
    if (p.level != "module") {
      // A control or visual has no pieces to lose, so it is kept or dropped whole, purely by its
      // own id.
      EXPECT_EQ(kept.has_value(), !is_left_out(p.id));
    } else {
      Texts drawn;
      for (const auto& piece : p.parts)
        if (!is_left_out(piece.kind)) drawn.push_back(piece.kind);
      // Two drawn pieces are the least a group can live with: none or one left drops it, two keep
      // it. It is an ASSERT because the pieces of the kept group are read next.
      ASSERT_EQ(kept.has_value(), drawn.size() >= 2);
      if (kept) {
        EXPECT_EQ(kinds_of(kept->parts), drawn);
      }
    }
    if (kept) want.push_back(p.id);
  }
  EXPECT_FALSE(drop_undrawn_template_parts(entry(parts_doc(), "module.cost_check")).has_value());
  // The first entries of the library are these, in document order.
  const Texts got = ids_of(builtin().parts);
  // The library goes on with groups and tools after these entries, so just its first want.size()
  // ids are compared. This size check comes first because the iterator range below would otherwise
  // run past the end of a shorter list.
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(Texts(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
}

// Applies the same limit of two to the modules document, and checks that the surviving pieces keep
// their order, since kinds_of is compared as a list.
TEST(BuiltinContent, GroupsKeepTheirDrawnPiecesAndGoWithFewerThanTwo) {
  for (const auto& g : modules_doc().parts) {
    SCOPED_TRACE(g.id);
    Texts drawn;
    for (const auto& piece : g.parts)
      if (!is_left_out(piece.kind)) drawn.push_back(piece.kind);
    const auto kept = drop_undrawn_template_parts(g);
    ASSERT_EQ(kept.has_value(), drawn.size() >= 2);
    if (kept) {
      EXPECT_EQ(kinds_of(kept->parts), drawn);
    }
  }
  Texts price_kinds = kinds_of(entry(modules_doc(), "module.price_and_margin").parts);
  // Sorted so that the expected list doesn't depend on the order in which the document gives the
  // pieces.
  std::ranges::sort(price_kinds);
  EXPECT_EQ(price_kinds, (Texts{"action.calculator", "data.grid", "viz.scatter"}));
  // Traces the limit: action.calculator and viz.scatter are left out, data.grid alone remains, and
  // one piece is fewer than two, so the whole group goes.
  EXPECT_FALSE(drop_undrawn_template_parts(entry(modules_doc(), "module.price_and_margin")).has_value());
}

// A tool loses its pieces of parts left out and the pages they emptied; no
// built-in tool is emptied of all its pages.
TEST(BuiltinContent, ToolsLoseTheirLeftOutPiecesAndEmptiedPagesButNoToolGoes) {
  for (const auto& t : templates_doc().parts) {
    SCOPED_TRACE(t.id);
    // Expected pages as title and remaining kinds, in document order, so the comparison catches a
    // lost page, a reordered one and a wrong piece at once.
    std::vector<std::pair<std::string, Texts>> want;
    for (const auto& page : t.pages) {
      Texts drawn;
      for (const auto& piece : page.parts)
        if (!is_left_out(piece.kind)) drawn.push_back(piece.kind);
      // A page needs just one drawn piece to stay, while a group needs two. A page left with none
      // is not expected in the result at all.
      if (!drawn.empty()) want.emplace_back(page.title, std::move(drawn));
    }
    const auto kept = drop_undrawn_template_parts(t);
    // Each built-in tool must survive. Adding a kind to kLeftOut that empties all the pages of
    // some tool would fail here, and kept->pages below can't be read without a value.
    ASSERT_TRUE(kept.has_value());
    std::vector<std::pair<std::string, Texts>> got;
    for (const auto& page : kept->pages) got.emplace_back(page.title, kinds_of(page.parts));
    EXPECT_EQ(got, want);
  }
  for (const auto& [tool, title] :
       std::vector<std::pair<std::string_view, std::string_view>>{{"template.stock_control", "Margin calculator"},
                                                                  {"template.website_updater", "Help"},
                                                                  {"template.holiday_plan", "Documents"}}) {
    const auto kept = drop_undrawn_template_parts(entry(templates_doc(), tool));
    ASSERT_TRUE(kept.has_value()) << tool;
    EXPECT_TRUE(std::ranges::none_of(kept->pages, [&](const TemplatePage& page) { return page.title == title; }))
        << tool;
  }
}

// The check of groups and tools leaves entries out without a word; none of the
// built-in ones may be lost that way, so each must pass as a user file's would.
TEST(BuiltinContent, EveryKeptGroupAndToolPassesThePartChecks) {
  for (const LibraryFile* file : {&modules_doc(), &templates_doc()}) {
    for (const auto& p : file->parts) {
      const auto kept = drop_undrawn_template_parts(p);
      // Entries the drop step removes never reach the library, so there is nothing to check for
      // them.
      if (!kept) continue;
      EXPECT_EQ(reason(check_part(builtin().drawable_kinds, *kept)), "") << p.id;
    }
  }
  // The parts document's own entries are not checked on the way in, but pass too.
  for (const auto& p : parts_doc().parts) {
    const auto kept = drop_undrawn_template_parts(p);
    if (kept) {
      EXPECT_EQ(reason(check_part(builtin().drawable_kinds, *kept)), "") << p.id;
    }
  }
}

TEST(BuiltinContent, LibraryHoldsPartsThenGroupsThenToolsInDocumentOrder) {
  const PartsLibrary& lib = builtin();
  Texts want;
  for (const LibraryFile* file : {&parts_doc(), &modules_doc(), &templates_doc()}) {
    for (const auto& p : file->parts) {
      // Used as a truth value: an entry counts when the drop step returns something. The id is
      // taken from the original, which is enough because ids are what is compared.
      if (drop_undrawn_template_parts(p)) want.push_back(p.id);
    }
  }
  EXPECT_EQ(ids_of(lib.parts), want);
  // index_entries runs parallel to parts, with the same position for the same entry. The full
  // search below relies on that when it scores index_entries[i] for parts[i].
  ASSERT_EQ(lib.index_entries.size(), lib.parts.size());
  // One id for each part: if two parts shared an id, the index would be smaller than the list.
  EXPECT_EQ(lib.id_index.size(), lib.parts.size());
  EXPECT_TRUE(lib.themes.empty());
  EXPECT_TRUE(lib.file_reports.empty());
  for (const auto id : kLeftOut) EXPECT_EQ(find_part(lib, id), nullptr) << id;
  // Core parts, in library order.
  Texts core;
  for (const auto& p : lib.parts) {
    if (p.core) core.push_back(p.id);
  }
  EXPECT_EQ(core, (Texts{"layout.card", "data.grid", "data.checklist", "viz.metric"}));
  // Only viz.metric shows one figure.
  for (const auto& p : lib.parts) EXPECT_EQ(p.figure, p.id == "viz.metric") << p.id;
}

TEST(BuiltinContent, SettingsMapKeepsTheLeftOutPartsThatHaveSettings) {
  const OptionsMap settings = parse_options_file().value();
  // Equal sizes together with each expected id being present mean that the two maps have exactly
  // the same ids.
  EXPECT_EQ(settings.size(), settings_doc().size());
  for (const auto& [id, list] : settings_doc()) EXPECT_TRUE(settings.contains(id)) << id;
  EXPECT_TRUE(settings.contains("layout.tabs"));
  EXPECT_EQ(find_part(builtin(), "layout.tabs"), nullptr);
  // The settings of layout.tabs can still be asked for although find_part gives null for it on the
  // line above. The lookup goes by id and does not need the part to be in the library.
  EXPECT_EQ(options_of_part(builtin(), settings, "layout.tabs").size(), 1U);

  Texts metric;
  for (const auto& o : options_of_part(builtin(), settings, "viz.metric")) metric.push_back(o.prop);
  EXPECT_EQ(metric, (Texts{"@shows", "@of", "unit", "names_row"}));
  // The built-in entries declare no settings of their own.
  EXPECT_TRUE(all_part_options(builtin(), settings).empty());
}

TEST(BuiltinContent, BuiltInSpansAndRanksPlaceAndOrderWidgets) {
  std::vector<quorvel::core::WidgetNode> widgets(4);
  const char* types[] = {"text.banner", "viz.metric", "viz.metric", "data.grid"};
  for (std::size_t i = 0; i < 4; ++i) widgets[i].widget_type = types[i];
  place_parts_in_rows(builtin(), widgets, 1);
  // Expected row and column for each widget. The first figure starts at column 1 of row 2 and the
  // second at column 5 of the same row, leaving four columns for the first; the table then opens
  // row 3.
  const std::pair<int, int> at[] = {{1, 1}, {2, 1}, {2, 5}, {3, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(widgets[i].grid.row, at[i].first) << i;
    EXPECT_EQ(widgets[i].grid.col, at[i].second) << i;
  }

  // Given out of order on purpose for the check below: the plain visual must move ahead of the
  // group, and the id the library doesn't know must end up last instead of being removed.
  std::vector<ChosenPart> entries{
      {"module.trip_planner", "", "none", ""}, {"no.such_part", "", "none", ""}, {"viz.progress", "", "none", ""}};
  quorvel::library::sort_parts_by_kind(builtin(), entries);
  Texts kinds;
  for (const auto& e : entries) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (Texts{"viz.progress", "module.trip_planner", "no.such_part"}));
}

// The words of the built-in entries are what lets a plain request find them.
TEST(BuiltinContent, EverydayRequestsFindTheirReadyMadeToolAndGroup) {
  struct Case {
    std::string_view request, tool, group;
  };
  const Case cases[] = {
      {"dog walking round", "template.dog_walking_round", "module.pet_health_record"},
      {"plan our wedding", "template.wedding_planner", "module.guest_replies"},
      {"track my car trips for tax", "template.vehicle_logbook", "module.mileage_log"},
      {"book club reading list", "template.reading_and_viewing", "module.reading_log"},
      {"who owes what in the flat", "template.shared_kitty", "module.who_owes_what"},
      {"rainfall on the farm", "template.farm_records", "module.rainfall_record"},
      {"my cafe's takings", "template.cafe_day_book", "module.daily_takings"},
      {"invoices for my plumbing business", "template.quotes_and_invoices", "module.tax_invoice"},
      {"room bookings for our bed and breakfast", "template.small_accommodation", "module.room_bookings"},
      {"chores for the kids", "template.family_chores", "module.chore_chart"},
      {"stock levels in the shop", "template.stock_control", "module.stock_on_hand"},
      {"moving house checklist", "template.moving_house", "module.packing_checklist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // The tool must be the very first answer. The group is looked for anywhere among ten results
    // further down, because plain parts and the core parts share that list.
    const auto tools = search_templates(builtin(), c.request, 4);
    ASSERT_FALSE(tools.empty());
    EXPECT_EQ(tools.front()->id, c.tool);
    const auto parts = search_parts(builtin(), c.request, 10);
    EXPECT_TRUE(std::ranges::any_of(parts, [&](const Part* p) { return p->id == c.group; }));
  }
  // The worked example of the search: the banner is found by its keyword, its
  // name and its about line.
  const auto banner = search_parts(builtin(), "a banner at the top", 10);
  ASSERT_FALSE(banner.empty());
  EXPECT_EQ(banner.front()->id, "text.banner");
  const auto stems = query_stems("a banner at the top");
  // "a", "at" and "the" give no stem, and "banner" is cut to "bann". The size matters too, since
  // w[0] and w[1] below belong to these two stems.
  ASSERT_EQ(stems, (Texts{"bann", "top"}));
  const auto w = query_weights(builtin(), stems);
  // This local variable hides the entry() helper for the rest of the test.
  const PartIndexEntry& entry = builtin().index_entries[builtin().id_index.at("text.banner")];
  // "bann" is in both the keywords and the name and earns 7 in all; "top" occurs only in the about
  // line and earns 1. The query goes in as it is because it is already lower-case, while the full
  // search lowers it first.
  EXPECT_EQ(score_part(entry, "a banner at the top", stems, w), 7.0F * w[0] + 1.0F * w[1]);
}

// The searches pass over stems an entry cannot hold before walking its lists;
// their answers must be those of scoring every entry in full.
std::vector<const Part*> searched_in_full(const PartsLibrary& lib, std::string_view query, std::size_t limit,
                                          bool templates) {
  // Stems and weights are worked out once from the query and the whole library, then used for each
  // entry, so the scores can be compared with each other.
  const auto stems = query_stems(query);
  const auto weights = query_weights(lib, stems);
  const std::string lowered = quorvel::core::unicode::to_lower(query);
  std::vector<std::pair<float, std::size_t>> scored;
  for (std::size_t i = 0; i < lib.parts.size(); ++i) {
    // One pass serves both searches: with `templates` set it keeps tools alone, without it
    // everything except tools.
    if ((lib.parts[i].level == "template") != templates) continue;
    const float score = score_part(lib.index_entries[i], lowered, stems, weights);
    if (score > 0.0F) scored.emplace_back(score, i);
  }
  // The sort must be stable. Entries were added in library order, so equal scores keep that order,
  // and a plain sort could return ties in a different order from the search being checked.
  std::ranges::stable_sort(scored, [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const Part*> out;
  std::vector<const Part*> core;
  if (!templates) {
    for (const auto& p : lib.parts) {
      if (p.core) core.push_back(&p);
    }
  }
  // The core parts are added in any case, so they use up places first. With the four built-in core
  // parts a limit of 10 leaves 6 ranked places; a limit of 2 still leaves 1, giving up to 5
  // answers. Comparing before subtracting also keeps the unsigned difference from wrapping round.
  const std::size_t wanted = templates ? limit : (limit > core.size() ? limit - core.size() : 1);
  for (const auto& [score, i] : scored) {
    // Tested before adding, so a wanted count of zero gives no ranked answers.
    if (out.size() == wanted) break;
    // Core parts are passed over here because they are appended after the loop whatever they
    // scored; without this they could appear twice.
    if (!lib.parts[i].core) out.push_back(&lib.parts[i]);
  }
  out.insert(out.end(), core.begin(), core.end());
  return out;
}

TEST(BuiltinContent, SearchAnswersEqualScoringEveryEntryInFull) {
  quorvel::testing::TempDir dir;
  // A user part in the banner's place, with words no built-in entry has.
  quorvel::testing::write_file(dir / "mine.json", R"({"parts": [{"id": "text.banner", "level": "control",
      "name": "Masthead", "about": "a zigzag strip", "keywords": ["quokka", "masthead"]}]})");
  // The folder's part has the same id as the built-in banner and takes its place. The callback
  // ignores whatever it is handed.
  const PartsLibrary with_user = build_parts_library(dir.path(), [](std::string_view) {}).value();
  // Some of these are edge cases: "masthead zigzag" uses words of the user's part, "the and for"
  // has no telling words, and "pet" also occurs inside "carpet".
  const char* queries[] = {
      "dog walking round",        "weekly shopping list for the family",
      "a banner at the top",      "track the invoices and payments of my small business",
      "book club reading list",   "count down timer for the kids",
      "masthead zigzag",          "the and for",
      "pet care and carpet care", "customers and their bookings for the holidays",
  };
  for (const PartsLibrary* lib : {&builtin(), &with_user}) {
    for (const char* q : queries) {
      SCOPED_TRACE(q);
      // With four core parts these limits take both branches of the `wanted` count in
      // searched_in_full: 2 leaves one ranked place and 10 leaves six. The answers are compared as
      // pointers, so both calls must use the same library object.
      for (std::size_t limit : {2U, 10U})
        EXPECT_EQ(search_parts(*lib, q, limit), searched_in_full(*lib, q, limit, false));
      for (std::size_t limit : {4U, 25U}) {
        EXPECT_EQ(search_templates(*lib, q, limit), searched_in_full(*lib, q, limit, true));
      }
    }
  }
  // Each entry's filter is that of its own index entry, the replaced one too.
  for (const PartsLibrary* lib : {&builtin(), &with_user}) {
    // Asserted because the loop reads both lists at the same position.
    ASSERT_EQ(lib->stem_filters.size(), lib->index_entries.size());
    for (std::size_t i = 0; i < lib->index_entries.size(); ++i) {
      const StemFilter want = make_stem_filter(lib->index_entries[i]);
      // A filter still built from the old banner's words would make the search pass over
      // "masthead" in the replaced entry, so the filter has to be rebuilt whenever an index entry
      // changes.
      EXPECT_TRUE(std::ranges::equal(lib->stem_filters[i].bits, want.bits)) << lib->parts[i].id;
    }
  }
  const auto mine = search_parts(with_user, "masthead zigzag", 10);
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.front()->name, "Masthead");
  // The replaced banner's words find it no more.
  EXPECT_TRUE(std::ranges::none_of(search_parts(with_user, "a banner at the top", 10),
                                   [](const Part* p) { return p->id == "text.banner"; }));
}

// ---- what the descriptions offer ------------------------------------------------

// What a ready-made group or tool says it holds is what the model picks it
// for, so its description may offer only what its pieces (and, in a tool,
// its columns) show once the parts this version does not draw are left out.

// The pieces and columns of one entry, lower-cased titles and names.
struct Shown {
  std::vector<Piece> pieces;
  std::vector<std::string> columns;
  // Runs parallel to `columns`: shown_by adds one value to each for every column. Unlike the
  // names, these values are kept as written, not lower-cased.
  std::vector<std::string> holds;

  bool kind(std::initializer_list<std::string_view> kinds) const {
    return std::ranges::any_of(pieces, [&](const Piece& p) { return std::ranges::find(kinds, p.kind) != kinds.end(); });
  }
  bool shows(std::string_view summary) const {
    return std::ranges::any_of(pieces, [&](const Piece& p) { return p.shows == summary; });
  }
  // A piece's title, a column's name or (in a tool) a page's title holds one
  // of the words.
  bool named(std::initializer_list<std::string_view> words) const {
    // A plain substring test, so "day" is also found in "today" or "monday". The words asked for
    // must be lower-case, because titles are lowered before the test and column names already were
    // in shown_by.
    auto holds_one = [&](const std::string& text) {
      return std::ranges::any_of(words, [&](std::string_view w) { return text.find(w) != std::string::npos; });
    };
    return std::ranges::any_of(pieces,
                               [&](const Piece& p) { return holds_one(quorvel::core::unicode::to_lower(p.title)); }) ||
           std::ranges::any_of(columns, holds_one);
  }
  bool worked_out_column() const { return std::ranges::find(holds, "worked out") != holds.end(); }
};

Shown shown_by(const Part& entry) {
  Shown shown;
  // A group brings its pieces here and has no pages; a tool has none of its own and gets them from
  // its pages below. The same function therefore serves both.
  shown.pieces = entry.parts;
  for (const TemplatePage& page : entry.pages) {
    shown.pieces.insert(shown.pieces.end(), page.parts.begin(), page.parts.end());
    // A page's title goes in as a piece of the invented kind "page", so that named() can find it.
    // It can't satisfy a rule by accident, since no promise asks for that kind or for the summary
    // "none".
    shown.pieces.push_back({"page", page.title, "none", {}, {}});
    for (const auto& column : page.columns) {
      shown.columns.push_back(quorvel::core::unicode::to_lower(column.at("name").get<std::string>()));
      shown.holds.push_back(column.at("holds").get<std::string>());
    }
  }
  return shown;
}

// Words of a description and what must be among the pieces to show them.
struct Promise {
  std::string_view what;
  std::vector<std::string_view> phrases;  // padded, lower-case
  // Asked only about what the entry shows. Whether the description makes the offer at all is
  // decided separately, by searching it for the phrases.
  std::function<bool(const Shown&)> met;
};

// The list is built once. Its order matters in one place: the test of the check itself takes the
// total by position, as promises()[1], so a rule put in front of it would shift that. The rule for
// a goal being reached is never met, so no description may use its phrase at all.
const std::vector<Promise>& promises() {
  static const std::vector<Promise> list = {
      {"a running figure is worked out in each row",
       {" running total", " used between "},
       [](const Shown& s) { return s.worked_out_column(); }},
      {"a total",
       {" total ", " totals "},
       [](const Shown& s) {
         // A figure showing a total is not the only way to keep this promise: any of the listed
         // kinds counts as well, whatever its own summary is.
         return s.shows("total") ||
                s.kind({"viz.bar", "data.pivot", "viz.donut", "data.invoice_preview", "viz.progress", "viz.bullet"});
       }},
      {"the GST", {" gst "}, [](const Shown& s) { return s.shows("gst"); }},
      {"an average", {" average "}, [](const Shown& s) { return s.shows("average"); }},
      {"a count",
       {" count ", " counts ", " how many "},
       [](const Shown& s) {
         // A piece that shows a total is accepted as a count here, but not the other way round:
         // the rule for a total doesn't accept a count.
         return s.shows("count") || s.shows("total") || s.kind({"input.tap_counter", "viz.bar"});
       }},
      {"the figure of a day",
       {" for the day ", " the day's total"},
       [](const Shown& s) {
         return s.named({"day", "today"});
       }},
      {"the figure of a week",
       {" for the week ", " the week's total"},
       [](const Shown& s) { return s.named({"week"}); }},
      {"the figure of a month",
       {" for the month ", " the month's total"},
       [](const Shown& s) { return s.named({"month"}); }},
      {"what is owed",
       {" owing ", " owes ", " owed ", " balance "},
       [](const Shown& s) {
         return s.kind({"data.settle"}) || s.named({"owing", "owed", "owes", "balance", "still to pay"});
       }},
      {"a trend",
       {" trend ", " over time ", " progress over "},
       [](const Shown& s) {
         return s.kind({"viz.line", "viz.bar"});
       }},
      {"a rate per hundred",
       {" per 100 ", " per hundred "},
       [](const Shown& s) {
         return s.named({"per 100", "per hundred"});
       }},
      {"a margin", {" margin "}, [](const Shown& s) { return s.named({"margin"}); }},
      {"a map", {" map "}, [](const Shown& s) { return s.kind({"data.map"}); }},
      {"photos",
       {" photo ", " photos "},
       [](const Shown& s) {
         // Either a piece for pictures or a column that holds photos is enough. No built-in group
         // has columns, so for a group it has to be a piece.
         return s.kind({"media.gallery", "mobile.camera", "media.picture_work"}) ||
                std::ranges::find(s.holds, "photo") != s.holds.end();
       }},
      {"a timer", {" timer "}, [](const Shown& s) { return s.kind({"action.timer"}); }},
      {"a calculator",
       {" calculator "},
       [](const Shown& s) {
         // action.calculator is in kLeftOut, so a built-in entry that has been through the drop
         // step can meet this only with one of the other two kinds.
         return s.kind({"action.calculator", "action.loan_calc", "action.workings"});
       }},
      {"scanning", {" scan ", " scanning ", " scanned "}, [](const Shown& s) { return s.kind({"mobile.scanner"}); }},
      {"signing", {" sign ", " signature "}, [](const Shown& s) { return s.kind({"input.signature"}); }},
      {"a card for each", {" card for each "}, [](const Shown& s) { return s.kind({"layout.repeater"}); }},
      {"when a goal is reached", {" will be reached "}, [](const Shown&) { return false; }},
      {"what to order", {" reorder ", " needs ordering "}, [](const Shown& s) { return s.named({"order"}); }},
      {"the papers",
       {" papers ", " documents "},
       [](const Shown& s) {
         return s.kind({"media.dropzone"}) || s.named({"papers", "documents", "copies"});
       }},
      {"help written out",
       {" help on "},
       [](const Shown& s) {
         return s.kind({"text.callout", "input.markdown", "data.steps", "text.accordion"});
       }},
  };
  return list;
}

std::string padded_words(std::string_view text) {
  // The spaces at both ends let a phrase such as " total " match the first or last word of the
  // text as well as one in the middle.
  std::string out = " " + quorvel::core::unicode::to_lower(text) + " ";
  // Each mark becomes one space, so "fees, with" turns into two spaces and a phrase of several
  // words doesn't match across a comma. Apostrophes stay, which " the day's total" needs; hyphens
  // and slashes stay too, so a word joined by one isn't matched as a word of its own.
  for (char& c : out)
    if (c == ',' || c == '.' || c == ':' || c == ';' || c == '(' || c == ')') c = ' ';
  return out;
}

// The check itself, on made-up entries: a group that offers a total it has no
// piece for fails, one with the piece passes.
TEST(LibraryDescriptions, ThePromiseCheckFindsAFigureNoPieceShows) {
  // Position 1 in promises() is the rule for a total. Keep this index in step when adding or
  // moving rules there.
  const Promise& total = promises()[1];
  Shown none;
  none.pieces = {{"data.grid", "Rows", "none", {}, {}}};
  EXPECT_FALSE(total.met(none));
  Shown with;
  with.pieces = {{"viz.metric", "Spent", "total", {}, {}}};
  EXPECT_TRUE(total.met(with));
  // Covers the wording side: the full stop becomes a space, so the last word still matches " total
  // " with its padding.
  EXPECT_NE(padded_words("the fees, with a total.").find(" total "), std::string::npos);
}

TEST(LibraryDescriptions, EveryGroupAndToolOffersOnlyWhatItsPiecesShow) {
  std::size_t checked = 0;
  for (const Part& entry : builtin().parts) {
    // Controls and visuals have no pieces to hold their description against, so they are passed
    // over.
    if (entry.level != "module" && entry.level != "template") continue;
    ++checked;
    const std::string about = padded_words(entry.about);
    const Shown shown = shown_by(entry);
    for (const Promise& promise : promises()) {
      const bool offered = std::ranges::any_of(
          promise.phrases, [&](std::string_view phrase) { return about.find(phrase) != std::string::npos; });
      // An offer not made passes without further checks. The rule runs one way: a piece that the
      // description doesn't mention is fine, an offer without a matching piece is not.
      EXPECT_TRUE(!offered || promise.met(shown)) << entry.id << " offers " << promise.what << ": " << entry.about;
    }
  }
  // Shows that the loop really covered the entries, 178 in all, and didn't pass by finding none.
  // Adding or removing a built-in group or tool that survives the drop step means changing this
  // sum.
  EXPECT_EQ(checked, 104U + 9U + 65U);
}

}  // namespace
