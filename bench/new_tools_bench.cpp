// A new-tool build apart from the model: the whole request pipeline with a
// model that answers each question at once from a script (by schema name),
// so the time is the builder's own. Counters: model requests per build, the
// answer tokens they allow, and the prompt size in bytes / 4 as a rough
// count of the tokens sent.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <map>
#include <string>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/fallback/widget_choice.hpp"
#include "quorvel/library/library.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
namespace json = quorvel::core::json;

// Runs complete tool builds on one thread, with a scripted class in the model's place. A request
// pairs a prompt with the answers to give, keyed by schema name, and the benchmark argument picks
// the request. A pass makes a new model and tool, starts the build as a coroutine on a local
// io_context, runs that context until the build is done and then adds the model's tallies to
// running sums. After the loop the sums are divided by the number of builds.
class ScriptedModel final : public builder::ModelAccess {
 public:
  explicit ScriptedModel(std::map<std::string, json::Value> answers) : answers_(std::move(answers)) {}
  bool has_model() const override { return true; }
  boost::asio::awaitable<core::Result<json::Value>> ask_model_json(std::string_view system, std::string_view user,
                                                                   std::string_view schema_name, const json::Value&,
                                                                   std::uint32_t max_tokens) override {
    // Counted before the lookup, so an ask the script has no answer for is included.
    ++requests;
    // Adds the limit the builder allows for the answer, not the length of the scripted one.
    answer_tokens += max_tokens;
    sent_bytes += system.size() + user.size();
    const auto found = answers_.find(std::string(schema_name));
    // An unscripted schema gets an empty object as a successful result, not an error.
    if (found == answers_.end()) co_return json::Value::object();
    // Copies the answer out, so the same schema can be asked about again within a build and gets
    // the same reply.
    co_return found->second;
  }
  // This and the next method answer with nothing, meaning no adapter and no decision. Neither adds
  // to the tallies.
  boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override { co_return std::nullopt; }
  boost::asio::awaitable<std::optional<builder::AdapterDecision>> decide_with_adapter(
      std::string_view, std::string_view, std::span<const builder::AdapterOption>) override {
    co_return std::nullopt;
  }
  boost::asio::awaitable<core::Result<std::string>> stream_chat(const builder::StreamedChat&) override {
    // A fixed empty JSON object as text; streamed chats are left out of the tallies too.
    co_return std::string("{}");
  }
  std::size_t requests = 0;
  std::size_t answer_tokens = 0;
  std::size_t sent_bytes = 0;

 private:
  std::map<std::string, json::Value> answers_;
};

// Turns pairs of name and kind into column objects, keeping their order: {"cups", "number"}
// becomes {"holds": "number", "name": "cups"}.
json::Value cols(std::initializer_list<std::pair<const char*, const char*>> columns) {
  json::Value out = json::Value::array();
  for (const auto& [name, holds] : columns) out.push_back(json::Value{{"holds", holds}, {"name", name}});
  return out;
}

struct Request {
  const char* prompt;
  std::map<std::string, json::Value> answers;
};

// The three scripts answer different sets of schemas: the first adds "lists_kept" to the outline,
// the second "page_needs", the third a template choice and its pages. A key has to match the
// schema name the builder sends, or the ask falls through to the empty object.
const std::vector<Request>& requests() {
  static const std::vector<Request> all = {
      {"count how many coffees I drink each day",
       {{"tool_outline",
         {{"about", "Coffees each day."},
          {"columns", cols({{"date", "date"}, {"cups", "number"}})},
          {"data_kind", "costs"},
          {"needs", json::Value::array({"a table of coffees", "how many coffees today"})},
          {"pages", json::Value::array()},
          {"title", "Coffees"}}},
        {"lists_kept", {{"lists", json::Value::array({"Coffees"})}}}}},
      {"My bees: each hive with where it stands, and every inspection with the date, the hive and what I saw",
       {{"tool_outline",
         {{"about", "Bee hives and inspections."},
          {"columns", cols({{"hive", "text"}, {"where_it_stands", "text"}})},
          {"data_kind", "costs"},
          {"needs", json::Value::array()},
          {"pages", json::Value::array({"Hives", "Inspections"})},
          {"title", "Bee hives"}}},
        {"page_needs",
         {{"columns", cols({{"date", "date"}, {"hive", "text"}, {"what_i_saw", "text"}})},
          {"needs", json::Value::array({"a table of inspections", "how many inspections"})}}}}},
      {"Dog walks for my clients: the clients and each walk with the date and the fee",
       {{"tool_outline",
         {{"about", "Dog walks for clients."},
          {"columns", cols({{"client", "text"}, {"date", "date"}, {"fee", "money"}})},
          {"data_kind", "costs"},
          {"needs", json::Value::array({"a table of walks"})},
          {"pages", json::Value::array({"Clients", "Walks"})},
          {"title", "Dog walks"}}},
        {"template_choice", {{"template", "template.dog_walking_round"}}},
        {"template_pages", {{"use", json::Value::array({"Clients", "Walks"})}}}}},
  };
  return all;
}

void BM_NewToolBuild(benchmark::State& state) {
  // The index is unchecked, so the registered range must match the number of scripts. The
  // reference stays valid because the list is a static.
  const Request& request = requests()[static_cast<std::size_t>(state.range(0))];
  (void)quorvel::library::parts_library();
  boost::asio::io_context io;
  std::size_t asked = 0;
  std::size_t tokens = 0;
  std::size_t sent = 0;
  std::size_t builds = 0;
  for (auto _ : state) {
    // A new model for every build starts its tallies at zero, so adding them up afterwards counts
    // nothing twice. Copying the script into it is part of the measured time.
    ScriptedModel model(request.answers);
    core::AppBlueprint tool;
    tool.app_id = "bench-tool";
    tool.title = "Untitled tool";
    core::CompilePatchRequest patch;
    patch.app_id = tool.app_id;
    patch.prompt = request.prompt;
    // The coroutine keeps references to its arguments until io.run() ends:
    // each one lives here, never as a temporary of this statement.
    const json::Value data = json::Value::object();
    auto build = builder::build_tool_request(tool, patch, data, {}, quorvel::fallback::fallback_choose_widgets, model, {},
                                             std::chrono::milliseconds(0));
    // This only queues the coroutine; its body starts running inside io.run() below.
    auto future = boost::asio::co_spawn(io, std::move(build), boost::asio::use_future);
    // run() leaves the context stopped once it is out of work. Without the restart, the second
    // pass would return from run() at once and future.get() would wait forever.
    io.restart();
    io.run();
    // The build has finished by now, so this does not wait; an exception thrown in the coroutine
    // comes out here.
    auto built = future.get();
    benchmark::DoNotOptimize(built);
    asked += model.requests;
    tokens += model.answer_tokens;
    sent += model.sent_bytes;
    ++builds;
  }
  state.counters["requests"] = static_cast<double>(asked) / static_cast<double>(builds);
  state.counters["answer_tokens"] = static_cast<double>(tokens) / static_cast<double>(builds);
  // The conversion to double comes first, so fractions survive: 4,002 bytes in one build give
  // 1,000.5.
  state.counters["sent_tokens"] = static_cast<double>(sent) / 4.0 / static_cast<double>(builds);
}
// Both ends are included, so this gives three runs; a fourth script needs the 2 raised.
BENCHMARK(BM_NewToolBuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
