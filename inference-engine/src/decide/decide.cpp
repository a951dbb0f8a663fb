// Two completion passes over the option letters and the arithmetic that
// turns their log-probabilities into one decision.

#include "quorvel/engine/decide.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "llama_http/model_http.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/lora.hpp"
#include "quorvel/engine/server_notes.hpp"

namespace quorvel::engine {

namespace json = core::json;

namespace {

// The text carries its own closing <|im_end|>, so decision_prompt adds only a newline before it
// opens the user turn.
constexpr std::string_view kSystemLine =
    "You are a System One decision model. You read the Evidence and answer each Criterion by choosing exactly one "
    "of the listed options. You never explain. You answer with the single option label only.<|im_end|>";

// The logprob of a reported token whose value is missing or not a number.
constexpr double kMissingLogprob = -99.0;
// How far below the least likely reported token an unreported letter lies.
constexpr double kUnreportedMargin = 2.0;

// Index 0 gives 'A' and 3 gives 'D'. The prompt and the reading of the answer both label options
// through this function and both stop at kMaxDecisionOptions, so a letter means the same option on
// either side.
char letter_of(std::size_t index) {
  return static_cast<char>('A' + index);
}

// Every loaded adapter, this one at 1.0 and the others at 0; the adapter
// alone when the list at hand is another server's.
json::Value completion_adapters(std::uint64_t adapter_id) {
  if (auto list = lora_request_list(adapter_id)) {
    for (const json::Value& entry : *list)
      if (entry.at("id").get<std::uint64_t>() == adapter_id) return std::move(*list);
  }
  return json::Value::array({json::Value::object({{"id", adapter_id}, {"scale", 1.0}})});
}

std::string completion_body(std::string_view prompt, std::uint64_t adapter_id) {
  json::Value body = json::Value::object();
  // Lets the server keep the evaluated prompt, so the second pass pays only for the part that
  // differs from the first.
  body["cache_prompt"] = true;
  body["lora"] = completion_adapters(adapter_id);
  // One token is enough: option_logprobs reads the candidates reported for the first position and
  // ignores the token that was picked.
  body["n_predict"] = 1;
  body["n_probs"] = kDecisionTopTokens;
  body["prompt"] = std::string(prompt);
  body["temperature"] = 0;
  // A prompt that is not UTF-8 cannot be sent; the caller then decides alone.
  return json::to_text(body).value_or(std::string());
}

}  // namespace

// The options stand after the evidence and the criterion because the two passes differ only in
// option order; everything ahead of them is a common prefix the server can reuse. Moving them up
// would shorten that prefix.
std::string decision_prompt(std::string_view evidence, std::string_view criterion,
                            std::span<const DecisionOption> options) {
  std::string out;
  out.reserve(512 + evidence.size() + criterion.size() + options.size() * 48);
  out += "<|im_start|>system\n";
  out += kSystemLine;
  out += "\n<|im_start|>user\n# Evidence\n";
  out += evidence;
  out += "\n\n# Criterion\n";
  out += criterion;
  out += "\n\n# Options\n";
  // Options past the limit get no line, just as option_logprobs looks up no letter for them.
  const std::size_t shown = std::min(options.size(), kMaxDecisionOptions);
  for (std::size_t i = 0; i < shown; ++i) {
    out += letter_of(i);
    out += ". ";
    out += options[i].text;
    if (!options[i].detail.empty()) {
      out += ": ";
      out += options[i].detail;
    }
    out += '\n';
  }
  // The think block is already opened and closed here, so the very next token is where the letter
  // is expected. Text added after it would move the answer away from the position that is read.
  out +=
      "\nRespond with only the letter of the best option.\n"
      "<|im_end|>\n"
      "<|im_start|>assistant\n"
      "<think>\n"
      "\n"
      "</think>\n"
      "\n";
  return out;
}

// Gives exactly n values in letter order, or nullopt when the answer lacks the expected shape.
// With n = 3 and reported tokens A at -0.2 and C at -3.0, the floor is -3.0 - 2.0 = -5.0 and the
// result is -0.2, -5.0, -3.0.
std::optional<std::vector<double>> option_logprobs(const nlohmann::json& answer, std::size_t n) {
  if (!answer.is_object()) return std::nullopt;
  const auto probabilities = answer.find("completion_probabilities");
  if (probabilities == answer.end() || !probabilities->is_array() || probabilities->empty()) return std::nullopt;
  const json::Value& first = probabilities->front();
  if (!first.is_object()) return std::nullopt;
  const auto top = first.find("top_logprobs");
  if (top == first.end() || !top->is_array() || top->empty()) return std::nullopt;

  struct Pair {
    std::string_view token;
    double logprob;
  };
  // The tokens are views into `answer`, so the pairs must not outlive it; only plain numbers leave
  // the function.
  std::vector<Pair> pairs;
  pairs.reserve(top->size());
  for (const json::Value& element : *top) {
    // A malformed element still counts with the missing value, which pulls the floor down to -101.
    Pair pair{std::string_view(), kMissingLogprob};
    if (element.is_object()) {
      if (const auto token = element.find("token"); token != element.end() && token->is_string())
        pair.token = token->get_ref<const std::string&>();
      if (const auto logprob = element.find("logprob"); logprob != element.end() && logprob->is_number())
        pair.logprob = logprob->get<double>();
    }
    pairs.push_back(pair);
  }

  double smallest = pairs.front().logprob;
  for (const Pair& pair : pairs) smallest = std::min(smallest, pair.logprob);
  const double floor = smallest - kUnreportedMargin;

  // Every option starts at the floor, so a letter the server did not report ranks below all
  // reported tokens instead of failing the decision.
  std::vector<double> out(n, floor);
  for (std::size_t i = 0; i < n && i < kMaxDecisionOptions; ++i) {
    const char letter[1] = {letter_of(i)};
    const std::string_view wanted(letter, 1);
    for (const Pair& pair : pairs) {
      // The match is exact: a token with a leading space or in lower case does not count as the
      // letter. The first match wins.
      if (pair.token == wanted) {
        out[i] = pair.logprob;
        break;
      }
    }
  }
  return out;
}

// Eight options still take the temperature for few options; nine take the one for many.
double calibration_temperature(std::size_t n) {
  return n < 9 ? kFewOptionsTemperature : kManyOptionsTemperature;
}

// A softmax over logprobs divided by the temperature. Logprobs -1 and -3 at temperature 2 become
// -0.5 and -1.5, then 1 and 0.368 after the shift, and finally about 0.73 and 0.27.
std::vector<double> calibrated_probabilities(std::span<const double> logprobs, double temperature) {
  std::vector<double> out;
  out.reserve(logprobs.size());
  double largest = -std::numeric_limits<double>::infinity();
  for (double lp : logprobs) {
    const double scaled = lp / temperature;
    out.push_back(scaled);
    if (!std::isnan(scaled) && scaled > largest) largest = scaled;
  }
  double sum = 0.0;
  for (double& v : out) {
    // Subtracting the largest value makes the top exponent 0, so at least one term is 1 and the
    // sum cannot underflow to zero when all logprobs are very low.
    v = std::exp(v - largest);
    sum += v;
  }
  for (double& v : out) v /= sum;
  return out;
}

// `p2` comes from the reversed list, so option i of the first pass sits at n - 1 - i in the
// second. With p1 = 0.7, 0.2, 0.1 and p2 = 0.2, 0.2, 0.6 the averages are 0.65, 0.2 and 0.15, and
// option 0 wins. Averaging both orders evens out a pull towards a particular letter.
std::optional<Decision> combine_passes(std::span<const double> p1, std::span<const double> p2) {
  const std::size_t n = p1.size();
  if (n == 0 || p2.size() != n) return std::nullopt;
  std::vector<double> average(n);
  for (std::size_t i = 0; i < n; ++i) average[i] = (p1[i] + p2[n - 1 - i]) * 0.5;
  std::size_t best = 0;
  // Equal averages go to the later option, because the current best stays only while it is
  // strictly greater.
  for (std::size_t i = 0; i < n; ++i)
    if (!(average[best] > average[i])) best = i;
  return Decision{best, average[best]};
}

// Runs one pass. An unsendable prompt, a failed exchange and an unreadable answer all give
// nullopt, but only the last leaves a note about the server.
std::optional<std::vector<double>> decide_by_completion(const ModelEndpoint& endpoint, std::string_view prompt,
                                                        std::uint64_t adapter_id, std::size_t n,
                                                        std::function<bool()> stop_requested) {
  std::string body = completion_body(prompt, adapter_id);
  if (body.empty()) return std::nullopt;
  const auto answer = detail::model_json_exchange(endpoint, core::http::Method::Post, "/completion", std::move(body),
                                                  endpoint.request_timeout, std::move(stop_requested));
  if (!answer) return std::nullopt;
  auto logprobs = option_logprobs(*answer, n);
  if (!logprobs) {
    // An older or other server answers in a form the decision cannot read:
    // said once, rather than deciding without the model in silence.
    note_server_once(endpoint.base_url, "token probabilities",
                     "The model server at " + endpoint.base_url +
                         " does not give token probabilities in the form Quorvel reads "
                         "(completion_probabilities[].top_logprobs[]), so choices are made without the model. "
                         "llama-server build " +
                         std::to_string(kMinimumLlamaServerBuild) + " or newer gives them.");
  }
  return logprobs;
}

std::optional<Decision> decide_with_adapter(DecisionEngine& engine, std::string_view evidence,
                                            std::string_view criterion, std::span<const DecisionOption> options) {
  const std::size_t n = options.size();
  if (n < kMinDecisionOptions || n > kMaxDecisionOptions) return std::nullopt;

  // Held over both passes, so that no idle stop falls between them.
  const auto in_flight = engine.begin_request();
  // This comes ahead of the adapter lookup, which may have to ask the server for its adapter list.
  engine.start_sidecar(in_flight.get());
  const std::optional<std::uint64_t> adapter_id = decision_adapter_id(engine);
  if (!adapter_id) return std::nullopt;
  // Use is recorded only once an adapter is found, so a call that gives up earlier does not count.
  engine.store_last_use(detail::now_unix_seconds());
  const double temperature = calibration_temperature(n);

  // The passes run one after the other: the second reuses the prompt the
  // server evaluated for the first, up to the options. A stop closes the
  // pass in flight, and the next is not sent.
  const auto stopped = [&engine] { return engine.stop_requested(); };
  if (stopped()) return std::nullopt;
  const auto lp1 = decide_by_completion(engine.model_endpoint(), decision_prompt(evidence, criterion, options),
                                        *adapter_id, n, stopped);
  if (!lp1 || stopped()) return std::nullopt;
  // With three options, the one labelled A in the first pass is labelled C in this one.
  std::vector<DecisionOption> reversed(options.rbegin(), options.rend());
  const auto lp2 = decide_by_completion(engine.model_endpoint(), decision_prompt(evidence, criterion, reversed),
                                        *adapter_id, n, stopped);
  // One pass is not used alone; without the second there is no decision.
  if (!lp2) return std::nullopt;

  // Each pass is turned into probabilities before averaging, since combine_passes averages
  // probabilities and not logprobs. The resulting index follows the caller's order of options.
  return combine_passes(calibrated_probabilities(*lp1, temperature), calibrated_probabilities(*lp2, temperature));
}

}  // namespace quorvel::engine
