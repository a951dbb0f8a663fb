// The store's failures that callers act on are told by the mark their maker
// gave them, so the same words from anywhere else (a connector, a model, a
// file a person wrote) are not taken for them.

#include <string>
#include <vector>

#include "quorvel/core/input_limits.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using FailureMarks = StoreFixture;

// The same kind and words, made by someone other than the store.
core::CoreError same_words(const core::CoreError& error) {
  switch (error.kind()) {
    case core::CoreError::Kind::Validation: return core::CoreError::validation(error.text());
    case core::CoreError::Kind::Sync: return core::CoreError::sync(error.text());
    default: return core::CoreError::storage(error.text());
  }
}

TEST_F(FailureMarks, EachIsToldByItsMakersMarkNotByItsWords) {
  make("taken");
  make("rows", core::LifespanTier::Project, json::Value{{"tags", json::Value::array({"x"})}});
  // A data file that cannot be read at all: a save may not replace it, a
  // removal may not lose it.
  make("unreadable");
  fs::remove(folders().project_apps / "unreadable" / "data.json");
  fs::create_directory(folders().project_apps / "unreadable" / "data.json");
  // A save made on a copy read before another save it cannot be put
  // together with.
  json::Value stale = store->load_revised_data("rows").value();
  stale["tags"].push_back("here");
  ASSERT_TRUE(run(store->save_data("rows", json::Value{{"tags", json::Value::array({"x", "elsewhere"})}}, "window")));

  struct Case {
    const char* made_by;
    core::Result<json::Value> failed;
    bool taken, over_limit, refusal, worded;
  };
  const auto answer = [](auto result) -> core::Result<json::Value> {
    if (result) return json::Value();
    return std::unexpected(result.error());
  };
  std::vector<Case> cases;
  cases.push_back({"a new tool in a folder that is there",
                   answer(store->create_app("taken", core::LifespanTier::Project, draft("Again"))), true, false,
                   false, false});
  cases.push_back({"a save past the most a tool may hold",
                   answer(run(store->save_data(
                       "rows", json::Value{{"notes", std::string(core::kToolDataBytes, 'x')}}, "page"))),
                   false, true, false, true});
  cases.push_back({"a save of what is not a tool's data", answer(run(store->save_data("rows", json::Value(), "page"))),
                   false, false, false, true});
  cases.push_back({"a save that cannot be put together", answer(run(store->save_data("rows", stale, "main"))), false,
                   false, true, true});
  cases.push_back({"a save over a data file that cannot be read",
                   answer(factory::write_data_file(folders(), "unreadable", json::Value::object())), false, false,
                   false, true});
  cases.push_back({"a removal of a tool whose data cannot be read", answer(run(store->archive_app("unreadable"))),
                   false, false, false, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.made_by);
    ASSERT_FALSE(c.failed.has_value());
    const core::CoreError& made = c.failed.error();
    EXPECT_EQ(factory::is_app_folder_taken(made), c.taken);
    EXPECT_EQ(factory::is_over_size_limit(made), c.over_limit);
    EXPECT_EQ(factory::is_save_refusal(made), c.refusal);
    EXPECT_EQ(factory::is_worded_for_person(made), c.worded);
    EXPECT_EQ(factory::failure_text(made), c.worded ? made.text() : core::format_core_error(made));

    const core::CoreError elsewhere = same_words(made);
    ASSERT_EQ(elsewhere.kind(), made.kind());
    EXPECT_FALSE(factory::is_app_folder_taken(elsewhere));
    EXPECT_FALSE(factory::is_over_size_limit(elsewhere));
    EXPECT_FALSE(factory::is_save_refusal(elsewhere));
    EXPECT_FALSE(factory::is_worded_for_person(elsewhere));
    EXPECT_EQ(factory::failure_text(elsewhere), core::format_core_error(elsewhere));
  }
  // Nothing of the tools was changed by any of it.
  EXPECT_TRUE(fs::is_directory(folders().project_apps / "unreadable" / "data.json"));
  EXPECT_EQ(store->load_data("rows").value(), (json::Value{{"tags", json::Value::array({"x", "elsewhere"})}}));
}

}  // namespace
}  // namespace store_test
