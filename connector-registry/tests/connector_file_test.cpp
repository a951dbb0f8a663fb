// Reading connector description documents: what reads (with defaults, in
// either record form) and what refuses the whole document.

#include "quorvel/connectors/connector_file.hpp"
#include "connectors_support.hpp"

namespace connectors_test {
namespace {

// Holds down what connectors::parse_connector_file accepts, using documents written as text in the
// tests themselves. The first test runs a table of whole documents and asks only whether each one
// gives a value, so a single bad record has to cost the entire document. The second reads one
// accepted document and follows its values field by field, through defaults, the array form of an
// action and the order of maps. Together they show where a null or a repeated key is tolerated and
// where it refuses everything.
TEST(ConnectorFile, WhatReadsAndWhatRefusesTheWholeDocument) {
  struct Case {
    std::string_view name;
    std::string text;
    bool reads;
  };
  const std::string action = R"({"id":"a","name":"A","does":"d","path":"/x"})";
  // Complete by itself, so in the neighbour row the refusal can come only from the second
  // connector, which has no about.
  const std::string entry = R"({"id":"c","name":"C","about":"x","actions":[)" + action + "]}";
  // An action's body sits at level 6: 122 more levels make 127.
  const auto body_of_depth = [](int levels) {
    return "{\"connectors\":[{\"id\":\"c\",\"name\":\"C\",\"about\":\"x\",\"actions\":[{\"id\":\"a\",\"name\":\"A\","
           "\"does\":\"d\",\"path\":\"/\",\"body\":" +
           std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']') +
           "}]}]}";
  };
  // Under its key this makes 131 levels with the outer object, more than the 127 a body may reach.
  // The row must still read, so the depth limit does not apply to a value that is skipped.
  const std::string deeper = std::string(130, '[') + std::string(130, ']');
  const Case cases[] = {
      {"empty object", "{}", true},
      {"empty array", "[]", true},
      {"parts-library file", R"({"parts":[{"id":"x"}],"themes":[]})", true},
      {"skipped keys anywhere", R"({"about":"hi","connectors":[{"id":"c","name":"C","about":"x","extra":{"a":[1]}}]})",
       true},
      {"white space around", " \t\r\n{}\n ", true},
      {"a string", R"("connectors")", false},
      {"a number", "5", false},
      {"null", "null", false},
      {"empty text", "", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"connection without about", R"({"connectors":[{"id":"c","name":"C"}]})", false},
      {"action without path",
       R"({"connectors":[{"id":"c","name":"C","about":"x","actions":[{"id":"a","name":"A","does":"d"}]}]})", false},
      {"well-formed neighbour does not save it", R"({"connectors":[)" + entry + R"(,{"id":"d","name":"D"}]})", false},
      {"help of null", R"({"connectors":[{"id":"c","name":"C","about":"x","sign_in":{"label":"K","help":null}}]})",
       false},
      {"settings of null", R"({"connectors":[{"id":"c","name":"C","about":"x","settings":null}]})", false},
      {"id as a number", R"({"connectors":[{"id":5,"name":"C","about":"x"}]})", false},
      {"repeated record key", R"({"connectors":[{"id":"c","id":"d","name":"C","about":"x"}]})", false},
      {"setting value not a text", R"({"connectors":[{"id":"c","name":"C","about":"x","settings":{"a":1}}]})", false},
      {"options not lists",
       R"({"connectors":[{"id":"c","name":"C","about":"x","actions":[{"id":"a","name":"A","does":"d","path":"/","options":{"a":"x"}}]}]})",
       false},
      {"action of eleven values",
       R"({"connectors":[{"id":"c","name":"C","about":"x","actions":[["a","A","d","read","GET","/",null,{},{},{},1]]}]})",
       false},
      {"comma before a bracket", R"({"connectors":[],})", false},
      {"a comment", "{/* x */}", false},
      {"something after the document", "{} x", false},
      {"a skipped value of any depth", "{\"x\":" + deeper + "}", true},
      {"127 levels", body_of_depth(122), true},
      {"128 levels", body_of_depth(123), false},
  };
  for (const Case& c : cases) {
    // The row's name is printed on a mismatch, and EXPECT lets the remaining rows run.
    EXPECT_EQ(connectors::parse_connector_file(c.text).has_value(), c.reads) << c.name;
  }
}

TEST(ConnectorFile, DefaultsArrayFormsAndMapOrder) {
  auto file = connectors::parse_connector_file(R"({"about":"x","connectors":[
    {"id":"u","name":"U","about":"Reads.","url":"https://api.example.com/v1/{q}","settings":{"q":"Q"}},
    {"id":"k","name":"K","about":"x","sign_in":{"label":"Key"},"actions":[
      ["get","Get","Reads it.","read","get","/a"],
      {"id":"b","name":"B","does":"d","path":"/b","body":null,"settings":{"z":"last","a":"first","a":"again"},
       "gives":{"y":"[0].y","x":"x"}}]},
    {"id":"s","name":"S","about":"x","sign_in":null}]})");
  // ASSERT stops the test here, since the lines below dereference the result and index three
  // connectors.
  ASSERT_TRUE(file.has_value()) << file.error();
  ASSERT_EQ(file->connectors.size(), 3u);
  const auto& u = file->connectors[0];
  // The url names api.example.com, yet host stays empty: reading does not work the host out from
  // the url.
  EXPECT_EQ(u.host, "");
  EXPECT_FALSE(u.sign_in);
  EXPECT_TRUE(u.actions.empty());
  EXPECT_EQ(u.settings.at("q"), "Q");
  const auto& k = file->connectors[1];
  ASSERT_TRUE(k.sign_in);
  // Only a label was written, so these four values are the defaults of a sign-in.
  EXPECT_EQ(k.sign_in->kind, "key");
  EXPECT_EQ(k.sign_in->sent_as, "header");
  EXPECT_EQ(k.sign_in->name, "");
  EXPECT_EQ(k.sign_in->prefix, "");
  ASSERT_EQ(k.actions.size(), 2u);
  // Array form: values in key order; reading keeps texts as written.
  EXPECT_EQ(k.actions[0].id, "get");
  // The six values fill id, name, does, access, method and path in turn. A lower-case "get" stays
  // as it is, while the default method of the next action is "GET".
  EXPECT_EQ(k.actions[0].method, "get");
  // The array ends after path, so the body is simply absent.
  EXPECT_FALSE(k.actions[0].body);
  // Defaults, a null body, a later name in a map winning, maps in name order.
  EXPECT_EQ(k.actions[1].access, "read");
  EXPECT_EQ(k.actions[1].method, "GET");
  EXPECT_FALSE(k.actions[1].body);
  // "a" is written twice in this map and the second text wins. A key repeated in a record, such as
  // id, refuses the document instead.
  EXPECT_EQ(k.actions[1].settings.at("a"), "again");
  // "z" was written first, but iteration starts at "a".
  EXPECT_EQ(k.actions[1].settings.begin()->first, "a");
  EXPECT_EQ(k.actions[1].gives.begin()->first, "x");
  // A null sign_in counts as none at all, the same as for u, which leaves the key out. A null
  // settings or help is refused.
  EXPECT_FALSE(file->connectors[2].sign_in);
}

}  // namespace
}  // namespace connectors_test
