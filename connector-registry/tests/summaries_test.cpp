// Action connectors as they describe themselves (their level and sign-in
// state of the moment), their schemas and notes, and the listed forms the
// front end and tools' pages are given.

#include "quorvel/connectors/summaries.hpp"
#include "connectors_support.hpp"
#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/connectors/sign_ins.hpp"

namespace connectors_test {
namespace {

using Level = connectors::ConnectionLevel;

// The stray spaces are there to be trimmed. "latest" names no access and counts as reading, "pin"
// declares a change, and the sign-in names no kind, which makes it a key.
constexpr std::string_view kBoard = R"({"id":"notes.board","name":" Note board ","about":"Notes.",
  "host":"https://board.example","sign_in":{"label":" Board key ","help":" From your profile. ","name":"X-Key"},
  "actions":[{"id":"latest","name":"Latest note","does":" Reads the newest note. ","path":"/b/{board}",
              "settings":{"board":"The board's name.","country_code":"Where."},"options":{"board":["home","work"]},
              "gives":{"note":"[0].text","at":"[0].at"}},
             {"id":"pin","name":"Pin a note","does":"Pins a note.","access":"change","method":"POST","path":"/p"}]})";

class Described : public FolderFixture {};

TEST_F(Described, ActionConnectorsShowTheirLevelAndSignIn) {
  auto board = connection(kBoard);
  ASSERT_EQ(board.size(), 2u);
  // A descriptor is a snapshot taken at the call: access and sign-in stored later show up in a new
  // one, which is why it is asked for again below.
  auto latest = board[0]->descriptor();
  EXPECT_EQ(latest.connector_id, "notes.board.latest");
  EXPECT_EQ(latest.display_name, "Note board: Latest note");
  EXPECT_EQ(latest.description, "Reads the newest note.");
  EXPECT_EQ(latest.permissions_required, (std::vector<std::string>{"network:board.example"}));
  ASSERT_TRUE(latest.outside);
  const core::ConnectorOutside& o = *latest.outside;
  // Made from the settings' names, with underscores as spaces, since this connection has no
  // "sends" of its own.
  EXPECT_EQ(o.sends, "board, country code");
  EXPECT_FALSE(o.allowed);
  EXPECT_EQ(o.allowed_level, "none");
  EXPECT_EQ(o.connection_name, "Note board");
  EXPECT_EQ(o.settings,
            (std::vector<std::vector<std::string>>{{"board", "The board's name."}, {"country_code", "Where."}}));
  // The names come sorted, "at" before "note", though the entry gives them the other way round.
  EXPECT_EQ(o.gives, (std::vector<std::string>{"at", "note"}));
  // The scope covers both actions of the connection, not just the one described.
  EXPECT_EQ(o.scope.size(), 2u);
  ASSERT_TRUE(o.sign_in);
  // The two flags, have and kept, are false before anything is stored, and the last two fields,
  // the page's host and what it grants, stay empty for a key.
  EXPECT_EQ(*o.sign_in, (core::OutsideSignIn{"Board key", "From your profile.", false, false, "key", "", ""}));

  // The level is stored for the connection: read is enough for "latest" but not for "pin", which
  // changes something.
  ASSERT_TRUE(connectors::store_connection_access("notes.board", Level::read));
  ASSERT_TRUE(connectors::store_connection_sign_in("notes.board", "k", true));
  latest = board[0]->descriptor();
  const auto pin = board[1]->descriptor();
  EXPECT_TRUE(latest.outside->allowed);
  EXPECT_FALSE(pin.outside->allowed);
  EXPECT_EQ(pin.outside->allowed_level, "read");
  EXPECT_TRUE(latest.outside->sign_in->have);
  EXPECT_TRUE(latest.outside->sign_in->kept);

  EXPECT_EQ(board[0]->planner_note(),
            "It only looks something up at board.example; it cannot send, post or change anything there.");
  EXPECT_EQ(board[1]->planner_note(),
            "It changes something at board.example: Pins a note. Use it only when the goal asks for exactly that.");
  // Both settings are required and no others are taken; "board" has options and so gets an enum,
  // "country_code" has none and stays free text.
  EXPECT_EQ(text_of(board[0]->input_schema()),
            R"({"additionalProperties":false,"properties":{"board":{"description":"The board's name.","enum":["home",)"
            R"("work"],"type":"string"},"country_code":{"description":"Where.","type":"string"}},"required":["board",)"
            R"("country_code"],"type":"object"})");
  EXPECT_EQ(text_of(board[1]->input_schema()),
            R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
  EXPECT_TRUE(json::json_equal(board[0]->schema_for_goal("whatever"), board[0]->input_schema()));

  // A connection given by one address: its own words, its sends line.
  auto tides = connection(R"({"id":"tides","name":" Tides ","about":" Tide times. ","sends":" The harbour. ",
      "url":"https://tides.example/now/{harbour}","settings":{"harbour":"H"}})");
  // The one-address form has no action part: its id is the connection's own, and name and
  // description keep the spaces that the action form trims; "sends" is trimmed even here.
  const auto t = tides[0]->descriptor();
  EXPECT_EQ(t.connector_id, "tides");
  EXPECT_EQ(t.display_name, " Tides ");
  EXPECT_EQ(t.description, " Tide times. ");
  EXPECT_EQ(t.outside->sends, "The harbour.");
  EXPECT_FALSE(t.outside->sign_in);
}

TEST_F(Described, TheCommandsListAndTheToolsList) {
  auto registry = std::make_shared<connectors::SharedConnectorRegistry>();
  for (auto& c : connectors::builtin_connectors(nullptr)) connectors::register_connector(*registry, c);
  for (auto& c : connection(R"({"id":"pages","name":"Pages","about":"x","host":"https://p.example",
      "sign_in":{"label":"P","kind":"page","authorize":"https://login.example/a?x=1","token":"https://login.example/t",
      "client_id":"id","grants":"Reads \"quoted\"\nthings é."},
      "actions":[{"id":"read","name":"Read","does":"Reads.","path":"/r"}]})"))
    connectors::register_connector(*registry, c);

  const auto summaries = connectors::connector_summaries(*registry);
  // The 8 built-ins and "pages.read".
  ASSERT_EQ(summaries.size(), 9u);
  EXPECT_EQ(summaries[0].summary.connector_id, "app.mutate_state");
  EXPECT_EQ(summaries[8].summary.connector_id, "pages.read");
  EXPECT_FALSE(summaries[0].gbnf_grammar.empty());
  const std::string text = connectors::connector_summary_list_json(summaries);
  // This entry sorts last, so cutting from its start to the end of the text leaves nothing of the
  // others in front. The long prefix below fixes the order of keys and the escaping, with "é" left
  // as it is.
  const std::string pages_entry = text.substr(text.find(R"({"summary":{"connector_id":"pages.read")"));
  EXPECT_TRUE(pages_entry.starts_with(
      R"({"summary":{"connector_id":"pages.read","display_name":"Pages: Read","description":"Reads.",)"
      R"("permissions_required":["network:p.example"],"sample_only":false,"outside":{"host":"p.example","sends":"",)"
      R"("allowed":false,"connection_id":"pages","connection_name":"Pages","does":"Reads.","access":"read",)"
      R"("allowed_level":"none","settings":[],"gives":[],"scope":[{"does":"Reads.","access":"read"}],"sign_in":)"
      R"({"label":"P","help":"","have":false,"kept":false,"kind":"page","at":"login.example",)"
      R"("grants":"Reads \"quoted\"\nthings é."}}},"parameter_schema":{"additionalProperties":false,)"))
      << pages_entry;
  // A built-in writes "outside" as null rather than leaving the key out.
  EXPECT_TRUE(text.starts_with(R"([{"summary":{"connector_id":"app.mutate_state","display_name":"Your tools",)"
                               R"("description":"Add a row to one of your tools, filled in from the goal or from )"
                               R"(earlier steps.","permissions_required":["app:mutate_data_json"],"sample_only":)"
                               R"(false,"outside":null},"parameter_schema":{)"));

  const json::Value tools = connectors::connector_summaries_for_tools(*registry);
  ASSERT_EQ(tools.size(), 9u);
  // The tools' form keeps the two keys but empties them, so a reader of either form finds the same
  // keys.
  for (const auto& entry : tools) {
    EXPECT_EQ(text_of(entry["parameter_schema"]), "{}");
    EXPECT_EQ(entry["gbnf_grammar"], "");
  }
  // This form is a JSON value, whose keys print sorted, so "access" comes first; the written text
  // above puts "does" first.
  EXPECT_EQ(text_of(tools[8]["summary"]["outside"]["scope"]), R"([{"access":"read","does":"Reads."}])");
  EXPECT_EQ(connectors::connector_summary_list_json({}), "[]");
}

}  // namespace
}  // namespace connectors_test
