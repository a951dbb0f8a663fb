// The one figure column a phrase names, the subject of "a table of ...",
// and the library parts offered for a place on a page.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/builder/phrases/named_columns.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/library.hpp"

namespace {

namespace b = quorvel::builder;
using Name = std::optional<std::string>;

struct Column {
  std::string name;
  std::string holds;
};

TEST(RequestColumns, TheFigureColumnAPhraseNames) {
  const std::vector<Column> sales = {{"sales_total", "number"}, {"visits", "number"}};
  const std::vector<Column> spend = {{"spend", "money"}, {"spend_limit", "number"}};
  const std::vector<Column> visits = {{"visit_count", "number"}, {"name", "text"}};
  const std::vector<Column> mixed = {{"spend", "money"}, {"visits", "text"}};
  const struct {
    const char* phrase;
    const std::vector<Column>* columns;
    Name name;
  } cases[] = {
      {"total sales this month", &sales, std::nullopt},  // "sale" is not the word "sales"
      {"average sale", &sales, "sales_total"},
      {"spend", &spend, std::nullopt},  // two candidates
      {"how many times did we visit", &visits, "visit_count"},
      {"how many visits and what spend", &mixed, std::nullopt},
      {"the spend, number of", &mixed, "spend"},  // no blank after the counting phrase
      {"the name", &visits, std::nullopt},        // text columns are never named
  };
  for (const auto& c : cases) {
    std::vector<quorvel::core::json::Value> objects;
    for (const auto& column : *c.columns)
      objects.push_back(quorvel::core::json::Value::object({{"name", column.name}, {"holds", column.holds}}));
    EXPECT_EQ(b::columns_named_by_words(c.phrase, objects), c.name) << c.phrase;
  }
}

TEST(RequestColumns, TheSubjectOfATableOf) {
  const struct {
    const char* phrase;
    Name subject;
  } cases[] = {
      {"A table of birthdays with names", "Birthdays"},
      {"the table of my books, sorted by author", "Books"},
      {"table of things to buy for the party", "Things to buy"},
      {"  a table of \"suppliers\".  ", "Suppliers"},
      {"a table of éclairs and cakes", "Éclairs"},
      {"a table of contents", std::nullopt},
      {"a table of jobs by status", std::nullopt},
      {"a table of very many small things", std::nullopt},
      {"tables of scores", std::nullopt},
      {"a table of my", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(b::table_phrase_parts(c.phrase), c.subject) << c.phrase;
}

TEST(RequestColumns, LibraryPartsForWords) {
  namespace library = quorvel::library;
  std::vector<const library::Part*> offered;
  for (const char* id : {"viz.bar", "layout.card", "data.timeline", "viz.metric", "data.calendar", "data.grid",
                         "data.map", "data.checklist", "viz.line"}) {
    const library::Part* part = library::find_part(id);
    ASSERT_NE(part, nullptr) << id;
    offered.push_back(part);
  }
  EXPECT_EQ(b::library_parts_for_words(offered, {}), offered);
  const std::vector<std::string> words = {"contacts", "directory", "phone"};
  const auto mixed = b::library_parts_for_words(offered, words);
  // Four core parts offered: six others, four of them from the offered list
  // (six less a third), then found ones, then the core parts in their order.
  ASSERT_EQ(mixed.size(), 10u);
  const std::vector<std::string> first = {"viz.bar", "data.timeline", "data.calendar", "data.map"};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(mixed[i]->id, first[i]);
  const std::vector<std::string> core = {"layout.card", "viz.metric", "data.grid", "data.checklist"};
  for (std::size_t i = 0; i < core.size(); ++i) EXPECT_EQ(mixed[6 + i]->id, core[i]);
  for (std::size_t i = 4; i < 6; ++i) EXPECT_FALSE(mixed[i]->core);
}

}  // namespace
