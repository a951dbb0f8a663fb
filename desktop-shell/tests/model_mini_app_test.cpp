// The application's own engine with a model (the stand-in server as an
// outside server): a mini app made from a prompt by the model through the
// dispatcher, then items from the phone's outbox folded into it by the
// model, and by the rule twin when the model cannot.

#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/core/row_place.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/shown_lists.hpp"
#include "quorvel/shell/testing/stand_in_server_app.hpp"
#include "quorvel/testing/support.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace bridge = quorvel::bridge;

std::string json_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// Answers by the call's system prompt and, for the state updates, by the
// item's words; a receipt from "Corner shop" the model cannot take.
std::string model_script() {
  const auto rule = [](std::string_view system, std::string_view user, std::string_view answer) {
    std::string out = R"({"when":{"system":)" + json_text(system);
    if (!user.empty()) out += R"(,"user":)" + json_text(user);
    return out + "},\"answer\":" + std::string(answer) + "}";
  };
  const auto content = [](std::string_view text) { return R"({"content":)" + json_text(text) + "}"; };
  const std::string plan = R"({"title":"Cafe spend","description":"What I spend on coffee.","app_concept":"A list.",)"
                           R"("data_shape_description":"vendor, amount","ui_and_feature_spec":"Cards.",)"
                           R"("places_to_geocode":[]})";
  // A plan written in a code fence that its token limit cuts: the server
  // cannot read it and says so in the stream.
  const std::string fenced = "```json\n{\"title\": \"" + std::string(8000, 'a');
  return R"({"rules":[)" + rule("Lead Application Architect", "in a fence", content(fenced)) + "," +
         rule("Lead Application Architect", "", content(plan)) + "," +
         rule("Data Extraction & Structuring Engineer", "",
              content(R"({"items":[{"vendor":"Bean Bar","amount":3.5}]})")) +
         "," +
         rule("Full-Stack Frontend Engineer", "",
              content("<!DOCTYPE html><html><head><title>Cafe</title></head><body>spend</body></html>")) +
         "," + rule("State Update & Data Extraction Engineer", "Corner shop", R"({"status":500,"body":"busy"})") + "," +
         rule("State Update & Data Extraction Engineer", "Cafe Luna",
              content(R"({"new_items":[{"vendor":"Cafe Luna","amount":4.5}]})")) +
         "," +
         rule("State Update & Data Extraction Engineer", "Sofa",
              content(R"j({"new_items":[{"vendor":"Sofa","amount":"1.250,50 \u20ac"},)j"
                      R"j({"vendor":"Lamp","amount":"(15.00)"},{"vendor":"Vase","amount":"about twenty"}]})j")) +
         "]}";
}

class ModelMiniAppTest : public shell::testing::StandInServerApp {
 protected:
  void SetUp() override {
    start_server(model_script());
    if (HasFatalFailure()) return;
    build_state();
  }

  bridge::OutboxItem flushed(const std::string& id) {
    auto listed = core::block_on(bridge::flush_outbox(state->bridge));
    EXPECT_TRUE(listed.has_value()) << listed.error().text();
    for (const bridge::OutboxItem& item : listed.value_or(std::vector<bridge::OutboxItem>{}))
      if (item.id == id) return item;
    ADD_FAILURE() << "no outbox item " << id;
    return {};
  }
};

TEST_F(ModelMiniAppTest, TheModelMakesTheAppAndFoldsInTheOutboxOrTheRuleTwinDoes) {
  auto made = call("create_mini_app", R"({"title":"","prompt":"track my coffee spending","lifespan":"Project"})");
  ASSERT_TRUE(made.has_value()) << quorvel::core::shown_text(made.error());
  const json::Value meta = j(made->json_text());
  EXPECT_EQ(meta["title"], "Cafe spend");
  const std::string id = meta["app_id"].get<std::string>();
  // Its id follows the name the model gave it.
  EXPECT_TRUE(id.starts_with("app-cafe-spend-")) << id;
  auto data = state->factory->load_data(id);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ((*data)["expenses"], j(R"([{"amount":3.5,"vendor":"Bean Bar"}])"));
  auto page = state->factory->load_page(id);
  ASSERT_TRUE(page.has_value());
  // The model's page, its data block, then the app script, in its head.
  const std::size_t block = page->find("window.__APP_DATA__ = ");
  const std::size_t script = page->find("window.AppAPI = ");
  ASSERT_NE(block, std::string::npos);
  ASSERT_NE(script, std::string::npos);
  EXPECT_LT(block, script);
  EXPECT_LT(script, page->find("</head>"));
  EXPECT_NE(page->find("<body>spend</body>"), std::string::npos);

  // The model's page is the app the person sees: no parts laid out by rule
  // (its `activities` list is no trip), in use as it was made.
  const auto blueprint = state->factory->load_blueprint(id);
  ASSERT_TRUE(blueprint.has_value());
  EXPECT_TRUE(blueprint->widgets.empty());
  EXPECT_EQ(blueprint->mode, core::BlueprintMode::Committed);
  EXPECT_EQ(blueprint->title, "Cafe spend");
  EXPECT_EQ(blueprint->description, "What I spend on coffee.");
  // A save of its blueprint (a new name) keeps the model's page.
  core::AppBlueprint renamed = *blueprint;
  renamed.title = "Coffee";
  ASSERT_TRUE(core::block_on(state->factory->save_blueprint(id, renamed)).has_value());
  EXPECT_EQ(state->factory->load_page(id).value_or(""), *page);

  // A receipt the model reads: its row in each list the model's data keeps
  // (the model's page may read any of them).
  const std::string shown = quorvel::core::place_or_default(quorvel::factory::row_place(*blueprint, *data), *data).list;
  ASSERT_EQ(shown, "expenses");
  auto by_model = bridge::outbox_insert(*state->bridge.outbox, id, "text_note", "Cafe Luna 4.50");
  ASSERT_TRUE(by_model.has_value());
  const bridge::OutboxItem folded = flushed(by_model->id);
  EXPECT_EQ(folded.status, "completed");
  EXPECT_EQ(folded.extracted_summary.value_or(""), "Added Cafe Luna, $4.50.");
  data = state->factory->load_data(id);
  ASSERT_TRUE(data.has_value());
  for (const char* list : {"items", "activities", "expenses"}) {
    ASSERT_EQ((*data)[list].size(), 2u) << list;
    EXPECT_EQ((*data)[list][1]["vendor"], "Cafe Luna") << list;
  }
  EXPECT_FALSE(data->contains("last_ingested_at"));

  // A receipt the model fails on: the rule twin folds it in, nothing is lost.
  auto by_rule = bridge::outbox_insert(*state->bridge.outbox, id, "text_note", "Corner shop 12.50");
  ASSERT_TRUE(by_rule.has_value());
  const bridge::OutboxItem ruled = flushed(by_rule->id);
  EXPECT_EQ(ruled.status, "completed");
  // The phone is told that the rules read it, and so is a file dropped.
  const std::string by_rule_note(quorvel::engine::kReadByRuleAfterModelNote);
  EXPECT_EQ(ruled.extracted_summary.value_or(""), "Added Corner shop, $12.50. " + by_rule_note);
  auto dropped = call("ingest_into_mini_app",
                      json::Value{{"appId", id}, {"filename", "corner.txt"}, {"content", "Corner shop 9.00"}}.dump());
  ASSERT_TRUE(dropped.has_value()) << quorvel::core::shown_text(dropped.error());
  EXPECT_EQ(j(dropped->json_text())["__added"]["note"], "Added 1 row from corner.txt. " + by_rule_note);
  data = state->factory->load_data(id);
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->contains("last_ingested_at"));
  ASSERT_EQ((*data)[shown].size(), 4u);
  EXPECT_FALSE(data->contains(std::string(quorvel::core::kUpdateNotesMember)));
  const std::string expenses = json::to_text((*data)[shown]).value_or("");
  for (const char* kept : {"Bean Bar", "Cafe Luna", "12.5", "9.0"})
    EXPECT_NE(expenses.find(kept), std::string::npos) << expenses;
}

// The model's amounts written as text are read as the rules read them
// before they are kept: the amount a total counts, in its own currency, and
// what cannot be read as the model wrote it.
TEST_F(ModelMiniAppTest, TheModelsAmountsWrittenAsTextAreKeptAsAmounts) {
  auto made = call("create_mini_app", R"({"title":"","prompt":"track my coffee spending","lifespan":"Project"})");
  ASSERT_TRUE(made.has_value()) << quorvel::core::shown_text(made.error());
  const std::string id = j(made->json_text())["app_id"].get<std::string>();
  auto sent = bridge::outbox_insert(*state->bridge.outbox, id, "text_note", "Sofa 1.250,50 EUR, lamp back 15");
  ASSERT_TRUE(sent.has_value());
  const bridge::OutboxItem folded = flushed(sent->id);
  EXPECT_EQ(folded.status, "completed");
  EXPECT_EQ(folded.extracted_summary.value_or(""),
            "Added 3 rows: Sofa, \u20ac1250.50; Lamp, $-15.00; Vase (\u20ac1250.50 and $-15.00 in all). 1 of them is "
            "in EUR; the tool counts dollars.");
  const auto data = state->factory->load_data(id);
  ASSERT_TRUE(data.has_value());
  const json::Value& rows = (*data)["expenses"];
  ASSERT_EQ(rows.size(), 4u) << rows.dump();
  const auto without_id = [](json::Value row) {
    row.erase("id");
    return row;
  };
  EXPECT_EQ(without_id(rows[1]), j(R"({"amount":1250.5,"currency":"EUR","vendor":"Sofa"})"));
  EXPECT_EQ(without_id(rows[2]), j(R"({"amount":-15.0,"vendor":"Lamp"})"));
  EXPECT_EQ(without_id(rows[3]), j(R"({"amount":"about twenty","vendor":"Vase"})"));
}

// A mini app the rules make in the model's place says why in the answer's
// notes; the long plan is asked once.
TEST_F(ModelMiniAppTest, AnAppMadeByRuleAfterTheModelFailedSaysWhy) {
  auto made = call("create_mini_app", R"({"title":"","prompt":"a coffee list in a fence","lifespan":"Project"})");
  ASSERT_TRUE(made.has_value()) << quorvel::core::shown_text(made.error());
  const json::Value meta = j(made->json_text());
  EXPECT_EQ(meta["notes"], j(R"(["Made by rule, because the model's answer was cut off before it was complete. It )"
                             R"(may not be what you asked for: make it again, perhaps with shorter words, to have )"
                             R"(the model read them."])"));
  std::size_t plans = 0;
  for (const auto& request : server->requests())
    if (request.body.find("Lead Application Architect") != std::string::npos) ++plans;
  EXPECT_EQ(plans, 1u);

  // The model's own app has no notes.
  made = call("create_mini_app", R"({"title":"","prompt":"track my coffee spending","lifespan":"Project"})");
  ASSERT_TRUE(made.has_value()) << quorvel::core::shown_text(made.error());
  EXPECT_FALSE(j(made->json_text()).contains("notes"));
}

}  // namespace
}  // namespace shell_test
