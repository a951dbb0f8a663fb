// Two writers' changes of a tool's data put together: the row-by-row merge
// on its own, as a table of base, save and stored data.

#include <string>

#include "quorvel/factory/data_merge.hpp"
#include "quorvel/testing/json_text.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using quorvel::testing::json_of;
using factory::DataPath;

// Each case runs one three-way merge and checks three results: the merged data, the paths where
// both sides changed the same thing, and the paths where one side removed what the other had
// changed. A side that left a value as it was in the base gives way to the side that changed it,
// and lists are matched row by row through their ids, at any depth the cases reach. Only a real
// clash is settled for the save and reported.
TEST(DataMerge, RowsAndValuesOfBothWritersAreKept) {
  struct Case {
    const char* what;
    // What both writers started from. A row missing on one side counts as removed only because it
    // is found here; a row not found here counts as added.
    std::string base;
    // The data being saved, which wins where both sides changed one value: x going from 1 to 2
    // here and to 3 in the stored data ends as 2.
    std::string mine;
    // The stored data, whose row order leads: with t above a in it and m added by the save, the
    // result is t, a, m.
    std::string theirs;
    std::string merged;
    // A clash inside a row is reported by the list's key and the row's id, without the field: x of
    // row a in l gives l, a. A clash outside any list is reported by its own key, such as title.
    std::vector<DataPath> later = {};
    // The same path is expected whichever side did the removing, because the changed row is kept
    // both ways. A row removed on one side and untouched on the other goes without being reported.
    std::vector<DataPath> removed = {};
  };
  // Two results are easy to break. When both sides add a row with id r, they are two rows, not
  // one: the stored one keeps r and the save's becomes r-2. When the base has 5.0 and the save has
  // 5, the row counts as unchanged, so its removal from the stored data stands and the list ends
  // empty; taken as a change, the row would be kept and reported.
  const Case cases[] = {
      {"each side adds a row", R"({"l":[{"id":"a"}]})", R"({"l":[{"id":"a"},{"id":"m"}]})",
       R"({"l":[{"id":"a"},{"id":"t"}]})", R"({"l":[{"id":"a"},{"id":"t"},{"id":"m"}]})"},
      {"a row added at the top stays at the top", R"({"l":[{"id":"a"}]})", R"({"l":[{"id":"a"},{"id":"m"}]})",
       R"({"l":[{"id":"t"},{"id":"a"}]})", R"({"l":[{"id":"t"},{"id":"a"},{"id":"m"}]})"},
      {"both add under one id: both stay", R"({"l":[]})", R"({"l":[{"id":"r","v":1}]})",
       R"({"l":[{"id":"r","v":2}]})", R"({"l":[{"id":"r","v":2},{"id":"r-2","v":1}]})"},
      {"each side changes another field of one row", R"({"l":[{"id":"a","x":1,"y":1}]})",
       R"({"l":[{"id":"a","x":2,"y":1}]})", R"({"l":[{"id":"a","x":1,"y":3}]})", R"({"l":[{"id":"a","x":2,"y":3}]})"},
      {"both change one field: the save's change", R"({"l":[{"id":"a","x":1}]})", R"({"l":[{"id":"a","x":2}]})",
       R"({"l":[{"id":"a","x":3}]})", R"({"l":[{"id":"a","x":2}]})", {{"l", "a"}}},
      {"removed here, changed there: kept", R"({"l":[{"id":"a","x":1},{"id":"b"}]})", R"({"l":[{"id":"b"}]})",
       R"({"l":[{"id":"a","x":2},{"id":"b"}]})", R"({"l":[{"id":"a","x":2},{"id":"b"}]})", {}, {{"l", "a"}}},
      {"changed here, removed there: kept", R"({"l":[{"id":"a","x":1}]})", R"({"l":[{"id":"a","x":2}]})",
       R"({"l":[]})", R"({"l":[{"id":"a","x":2}]})", {}, {{"l", "a"}}},
      {"removed on one side, untouched on the other: removed", R"({"l":[{"id":"a"},{"id":"b"}]})",
       R"({"l":[{"id":"b"}]})", R"({"l":[{"id":"a"},{"id":"b"},{"id":"t"}]})", R"({"l":[{"id":"b"},{"id":"t"}]})"},
      {"lists of either side alone", R"({"a":[],"b":[]})", R"({"a":[{"id":1}],"b":[]})",
       R"({"a":[],"b":[{"id":2}]})", R"({"a":[{"id":1}],"b":[{"id":2}]})"},
      {"a list without ids changed on one side only", R"({"tags":["x"],"l":[]})",
       R"({"tags":["x","y"],"l":[]})", R"({"tags":["x"],"l":[{"id":"t"}]})",
       R"({"tags":["x","y"],"l":[{"id":"t"}]})"},
      {"a value changed on both sides: the save's", R"({"title":"a","n":1})", R"({"title":"b","n":1})",
       R"({"title":"c","n":2})", R"({"n":2,"title":"b"})", {{"title"}}},
      {"nested objects merge member by member", R"({"s":{"a":1,"b":1}})", R"({"s":{"a":2,"b":1}})",
       R"({"s":{"a":1,"b":2}})", R"({"s":{"a":2,"b":2}})"},
      {"a key removed here and left there: removed", R"({"k":1,"l":[]})", R"({"l":[]})",
       R"({"k":1,"l":[{"id":"t"}]})", R"({"l":[{"id":"t"}]})"},
      {"5.0 read back as 5 is no change", R"({"l":[{"id":"a","n":5.0}]})", R"({"l":[{"id":"a","n":5}]})",
       R"({"l":[]})", R"({"l":[]})"},
      {"each side adds an item to one card's checklist",
       R"({"cards":[{"id":"c1","checklist":[{"id":"i0"}],"title":"Pack"}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"i0"},{"id":"m"}],"title":"Pack"}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"i0"},{"id":"t"}],"title":"Pack"}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"i0"},{"id":"t"},{"id":"m"}],"title":"Pack"}]})"},
      {"items added two lists down, the card renamed here",
       R"({"cards":[{"id":"c1","items":[{"id":"i","steps":[]}],"title":"A"}]})",
       R"({"cards":[{"id":"c1","items":[{"id":"i","steps":[{"id":"m"}]}],"title":"B"}]})",
       R"({"cards":[{"id":"c1","items":[{"id":"i","steps":[{"id":"t"}]}],"title":"A"}]})",
       R"({"cards":[{"id":"c1","items":[{"id":"i","steps":[{"id":"t"},{"id":"m"}]}],"title":"B"}]})"},
      {"an item removed here, another added there",
       R"({"cards":[{"id":"c1","checklist":[{"id":"a"},{"id":"b"}]}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"b"}]}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"a"},{"id":"b"},{"id":"t"}]}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"b"},{"id":"t"}]}]})"},
      {"each side changes another field of one item",
       R"({"cards":[{"id":"c1","checklist":[{"id":"a","done":false,"text":"tent"}]}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"a","done":true,"text":"tent"},{"id":"m"}]}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"a","done":false,"text":"big tent"}],"n":1}]})",
       R"({"cards":[{"id":"c1","checklist":[{"id":"a","done":true,"text":"big tent"},{"id":"m"}],"n":1}]})"},
      {"both change one item's text", R"({"l":[{"id":"c","sub":[{"id":"a","x":1}]}]})",
       R"({"l":[{"id":"c","sub":[{"id":"a","x":2}]}]})", R"({"l":[{"id":"c","sub":[{"id":"a","x":3}]}]})",
       R"({"l":[{"id":"c","sub":[{"id":"a","x":2}]}]})", {{"l", "c", "sub", "a"}}},
      {"an object in a row merges member by member", R"({"l":[{"id":"c","at":{"a":1,"b":1}}]})",
       R"({"l":[{"id":"c","at":{"a":2,"b":1}}]})", R"({"l":[{"id":"c","at":{"a":1,"b":2}}]})",
       R"({"l":[{"id":"c","at":{"a":2,"b":2}}]})"},
      {"a checklist the base's card lacked", R"({"l":[{"id":"c"}]})", R"({"l":[{"id":"c","sub":[{"id":"m"}]}]})",
       R"({"l":[{"id":"c","sub":[{"id":"t"}]}]})", R"({"l":[{"id":"c","sub":[{"id":"t"},{"id":"m"}]}]})"},
      {"a whole list of rows", R"([{"id":"a"}])", R"([{"id":"a"},{"id":"m"}])", R"([{"id":"a"},{"id":"t"}])",
       R"([{"id":"a"},{"id":"t"},{"id":"m"}])"},
  };
  for (const Case& c : cases) {
    // The arguments are temporaries that end with this statement, so the result has to own the
    // data read from it below.
    auto merged = factory::merge_tool_data(json_of(c.base), json_of(c.mine), json_of(c.theirs));
    // Stops the test at a refusal, since the checks below read a result that would not be there.
    ASSERT_TRUE(merged.has_value()) << c.what << ": " << merged.error().reason;
    // The expected text is parsed and written out again the same way, so its spacing does not
    // matter, while the order of rows does.
    EXPECT_EQ(json::to_text(merged->data).value(), json::to_text(json_of(c.merged)).value()) << c.what;
    // Compared for every case, so one that names no path also proves that nothing was reported.
    EXPECT_EQ(merged->kept_later, c.later) << c.what;
    EXPECT_EQ(merged->kept_removed, c.removed) << c.what;
  }
}

// A refusal comes when both sides changed the same place and there is no way to pair or choose
// between the results. The error has to name the exact place, however deep.
TEST(DataMerge, WhereNoMergeIsSoundItIsRefused) {
  struct Case {
    const char* what;
    std::string base, mine, theirs;
    // List keys and row ids alternate on the way down: l, c, sub, i, steps is the steps of item i
    // in the sub list of row c. It is empty when the data as a whole is what cannot be merged.
    DataPath path;
    const char* reason;
  };
  // Ids are compared as text, so 5 and "5" in one list are a duplicate. One row without an id, on
  // one side alone, is enough to refuse the list once both sides have changed it; a list without
  // ids that only one side changed merges in the test above.
  const Case cases[] = {
      {"a list without ids changed on both sides", R"({"tags":["x"]})", R"({"tags":["x","m"]})",
       R"({"tags":["x","t"]})", {"tags"}, "its rows do not each have an id of their own to match them by"},
      {"rows of which one has no id", R"({"l":[{"id":"a"}]})", R"({"l":[{"id":"a"},{"v":1}]})",
       R"({"l":[{"id":"a"},{"id":"t"}]})", {"l"}, "its rows do not each have an id of their own to match them by"},
      {"one id twice (5 and \"5\" are one id)", R"({"l":[]})", R"({"l":[{"id":5},{"id":"5"}]})",
       R"({"l":[{"id":"t"}]})", {"l"}, "its rows do not each have an id of their own to match them by"},
      {"a value turned into a list and an object", R"({"v":1})", R"({"v":[1]})", R"({"v":{"a":1}})", {"v"},
       "it was turned into values of different kinds"},
      {"the whole data of another kind on each side", R"({"a":1})", "[1]", "7", {},
       "it was turned into values of different kinds"},
      {"a card's list without ids changed on both sides", R"({"cards":[{"id":"c1","tags":["x"]}]})",
       R"({"cards":[{"id":"c1","tags":["x","m"]}]})", R"({"cards":[{"id":"c1","tags":["x","t"]}]})",
       {"cards", "c1", "tags"}, "its rows do not each have an id of their own to match them by"},
      {"items two lists down without ids", R"({"l":[{"id":"c","sub":[{"id":"i","steps":[1]}]}]})",
       R"({"l":[{"id":"c","sub":[{"id":"i","steps":[1,2]}]}]})", R"({"l":[{"id":"c","sub":[{"id":"i","steps":[]}]}]})",
       {"l", "c", "sub", "i", "steps"}, "its rows do not each have an id of their own to match them by"},
      {"a row's value turned into a list and an object", R"({"l":[{"id":"c","v":1}]})",
       R"({"l":[{"id":"c","v":[1]}]})", R"({"l":[{"id":"c","v":{"a":1}}]})", {"l", "c", "v"},
       "it was turned into values of different kinds"},
  };
  for (const Case& c : cases) {
    const json::Value base = json_of(c.base);
    auto merged = factory::merge_tool_data(base, json_of(c.mine), json_of(c.theirs));
    // An error can be read only from a refused merge, so a case that merges after all ends the
    // test here.
    ASSERT_FALSE(merged.has_value()) << c.what;
    EXPECT_EQ(merged.error().path, c.path) << c.what;
    EXPECT_EQ(merged.error().reason, c.reason) << c.what;
  }
}

}  // namespace
}  // namespace store_test
