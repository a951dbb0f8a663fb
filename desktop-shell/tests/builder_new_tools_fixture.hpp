#pragma once
// A new tool built through the command compile_app_blueprint_patch and the
// real dispatcher, against the stand-in model server: the application state,
// the server's script made of answers keyed by each question's schema name,
// and readers of what the server was asked.

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/http_client.hpp"
#include "quorvel/engine/gbnf.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/shell/testing/stand_in_server_app.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace new_tools {

using FakeLlamaServer = engine::testing::FakeLlamaServer;

// A rule of the stand-in's script: the answer to one question, by its schema
// name and, when given, words of the user text.
inline std::string answer_rule(std::string_view schema, const json::Value& answer, std::string_view user = {},
                               int delay_ms = 0) {
  json::Value when{{"schema", "\"name\":\"" + std::string(schema) + "\""}};
  if (!user.empty()) when["user"] = std::string(user);
  json::Value entry{{"content", answer.dump()}};
  if (delay_ms > 0) entry["delay_ms"] = delay_ms;
  return json::Value{{"name", std::string(schema)}, {"when", std::move(when)}, {"answer", std::move(entry)}}.dump();
}

// One answer of the script, its answer written as JSON.
inline std::vector<std::string> says(std::string_view schema, std::string_view answer, std::string_view user = {}) {
  return {answer_rule(schema, j(answer), user)};
}

// The two questions a part's need asks: other words for it, then the part.
inline std::vector<std::string> part_for(std::string_view need, std::string_view kind, std::string_view title,
                                  std::string_view shows, std::string_view of, std::vector<std::string> words) {
  const std::string user = "The user wants: " + std::string(need);
  json::Value listed = json::Value::array();
  for (std::string& word : words) listed.push_back(std::move(word));
  return {
      answer_rule("search_words", json::Value{{"words", std::move(listed)}}, user),
      answer_rule("part_choice", json::Value{{"kind", kind}, {"of", of}, {"shows", shows}, {"title", title}}, user)};
}

// The icon's two questions: the pictures, then the one chosen.
inline std::vector<std::string> icon_for(std::string_view pictures, std::string_view picture) {
  return {answer_rule("icon_pictures", j(pictures)), answer_rule("icon_choice", json::Value{{"picture", picture}})};
}

inline std::vector<std::string> rules_of(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> rules;
  for (const auto& group : groups) rules.insert(rules.end(), group.begin(), group.end());
  return rules;
}

inline std::string script_of(const std::vector<std::string>& rules) {
  std::string text = R"({"rules":[)";
  for (std::size_t i = 0; i < rules.size(); ++i) text += (i ? "," : "") + rules[i];
  return text + "]}";
}

inline json::Value columns_of(std::initializer_list<std::pair<const char*, const char*>> columns) {
  json::Value out = json::Value::array();
  for (const auto& [name, holds] : columns) out.push_back(json::Value{{"holds", holds}, {"name", name}});
  return out;
}

inline json::Value outline(std::string about, std::string title, json::Value columns, json::Value needs,
                           json::Value pages = json::Value::array()) {
  return json::Value{{"about", std::move(about)}, {"columns", std::move(columns)}, {"data_kind", "costs"},
                     {"needs", std::move(needs)}, {"pages", std::move(pages)},     {"title", std::move(title)}};
}

class NewToolBuild : public shell::testing::StandInServerApp {
 protected:
  // The stand-in with the script, and the application over it.
  void start(const std::string& script, std::vector<std::string> server_args = {}) {
    start_server(script, std::move(server_args));
    if (HasFatalFailure()) return;
    shell::AppStateOptions options = state_options();
    // The outline's second try follows at once: the tests wait on nothing.
    options.engine_options.outline_retry_pause = std::chrono::milliseconds(0);
    build_state(std::move(options));
  }

  std::string new_tool() {
    auto made = call("create_mini_app", R"({"title":"Untitled tool","prompt":"","lifespan":"Project"})");
    EXPECT_TRUE(made.has_value()) << quorvel::core::shown_text(made.error());
    return made ? j(made->json_text())["app_id"].get<std::string>() : std::string();
  }

  shell::CommandReply build(const std::string& id, std::string_view prompt, json::Value files = json::Value::array(),
                            json::Value scope = json::Value{{"kind", "global"}}) {
    json::Value request{{"app_id", id},
                        {"scope", std::move(scope)},
                        {"prompt", std::string(prompt)},
                        {"attached_files", std::move(files)}};
    return call("compile_app_blueprint_patch", json::Value{{"request", std::move(request)}}.dump());
  }

  // The schema names the model was asked, in order.
  std::vector<std::string> asked() const {
    std::vector<std::string> names;
    for (const auto& request : server->requests()) {
      if (request.path != "/v1/chat/completions") continue;
      const json::Value body = json::Value::parse(request.body, nullptr, false);
      if (body.is_discarded()) continue;
      const json::Value* format = body.contains("response_format") ? &body["response_format"] : nullptr;
      if (format && format->contains("json_schema")) names.push_back((*format)["json_schema"].value("name", ""));
    }
    return names;
  }

  // One question the model was asked: its schema name, its user text and
  // the bytes of its two messages.
  struct Question {
    std::string schema;
    std::string user;
    std::size_t prompt_bytes = 0;
  };

  std::vector<Question> questions() const {
    std::vector<Question> out;
    for (const auto& request : server->requests()) {
      if (request.path != "/v1/chat/completions") continue;
      const json::Value body = json::Value::parse(request.body, nullptr, false);
      if (body.is_discarded()) continue;
      Question question;
      if (body.contains("response_format") && body["response_format"].contains("json_schema"))
        question.schema = body["response_format"]["json_schema"].value("name", "");
      for (const json::Value& message : body.value("messages", json::Value::array())) {
        const std::string content = message.value("content", "");
        question.prompt_bytes += content.size();
        if (message.value("role", "") == "user") question.user = content;
      }
      out.push_back(std::move(question));
    }
    return out;
  }

  // Every schema the model was asked with, as the grammar the engine's
  // second try would send for it, given to the stand-in's grammar check: the
  // log's verdict for each that is not "ok".
  std::vector<std::string> grammars_the_server_would_not_take() const {
    std::set<std::string> grammars;
    for (const auto& request : server->requests()) {
      if (request.path != "/v1/chat/completions") continue;
      const json::Value body = json::Value::parse(request.body, nullptr, false);
      if (body.is_discarded() || !body.contains("response_format")) continue;
      grammars.insert(engine::schema_to_gbnf(body["response_format"]["json_schema"]["schema"]));
    }
    std::vector<std::string> verdicts;
    for (const std::string& grammar : grammars) {
      namespace http = quorvel::core::http;
      http::Request req;
      req.method = http::Method::Post;
      req.url = server->url("/v1/chat/completions");
      req.body = json::Value{{"grammar", grammar}, {"max_tokens", 8}, {"messages", json::Value::array()}}.dump();
      req.headers.set("Content-Type", "application/json");
      req.timeout = std::chrono::seconds(5);
      if (!http::send(req)) {
        verdicts.push_back("no answer");
        continue;
      }
      const auto requests = server->requests();
      const std::string verdict = requests.empty() ? "" : requests.back().grammar.value_or("no grammar logged");
      if (verdict != "ok") verdicts.push_back(verdict + " in " + grammar.substr(0, grammar.find('\n')));
    }
    return verdicts;
  }
};

inline json::Value needs_of(std::initializer_list<const char*> needs) {
  json::Value out = json::Value::array();
  for (const char* need : needs) out.push_back(need);
  return out;
}

inline json::Value pages_of(std::initializer_list<const char*> pages) {
  return needs_of(pages);
}

inline json::Value file(std::string name, std::string content, std::string purpose) {
  return json::Value{{"content", std::move(content)},
                     {"filename", std::move(name)},
                     {"kind_label", "CSV"},
                     {"purpose", std::move(purpose)}};
}

inline std::string one_list(const char* name) {
  return answer_rule("lists_kept", json::Value{{"lists", json::Value::array({name})}});
}

inline std::string page_answer(const char* page, json::Value columns, json::Value needs) {
  return answer_rule("page_needs", json::Value{{"columns", std::move(columns)}, {"needs", std::move(needs)}},
                     std::string("This page: ") + page);
}

}  // namespace new_tools
}  // namespace shell_test
