#pragma once
// Fixed-option decisions read from token probabilities.
//
// The model is shown a prompt that stops where the answer letter would begin
// and the server is asked for one token with the log-probabilities of the
// most likely ones. The letters' probabilities are read twice, the second
// time with the options reversed, so that a liking for a position cancels
// out. A dedicated LoRA adapter (its file name holds "tarvo") is switched on
// for exactly these requests.
//
// Nothing here reports an error: every failure is "no decision", and the
// caller then chooses in its own way. The functions block on the HTTP
// exchange; run them on the blocking pool.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quorvel/engine/adapter_cache.hpp"
#include "quorvel/engine/endpoint.hpp"
#include "quorvel/engine/model_access.hpp"

namespace quorvel::engine {

// One option of a fixed-option decision. Its position in the list is its
// index; its letter is the capital letter at that position ("A" for 0).
struct DecisionOption {
  std::string text;
  std::string detail;  // may be empty

  bool operator==(const DecisionOption&) const = default;
};

// The chosen option's index in the caller's list and the confidence in it,
// between 0 and 1.
struct Decision {
  std::size_t index = 0;
  double confidence = 0.0;

  bool operator==(const Decision&) const = default;
};

inline constexpr std::size_t kMinDecisionOptions = 2;
inline constexpr std::size_t kMaxDecisionOptions = 26;
// How many of the most likely tokens the server reports.
inline constexpr int kDecisionTopTokens = 120;

// Calibration temperatures, fitted for small (2 to 8) and large (9 to 26)
// option lists.
inline constexpr double kFewOptionsTemperature = 1.7897834509718;
inline constexpr double kManyOptionsTemperature = 1.6085685001662;

// The decision adapter's lookup on the last server asked.
using DecisionAdapterCache = AdapterCache;

// What a decision needs of the engine that runs it.
class DecisionEngine {
 public:
  virtual ~DecisionEngine() = default;
  // Marks a decision's requests as under way until the answer is dropped;
  // null when there is nothing to hold.
  virtual std::unique_ptr<InFlightRequest> begin_request() = 0;
  // Starts the managed server when it can, blocking until that start ends;
  // `own` is the decision's own hold. A decision ignores the outcome.
  virtual void start_sidecar(const InFlightRequest* own) = 0;
  // The server's base URL as it stands now, and the key to send it.
  virtual ModelEndpoint model_endpoint() = 0;
  // Replaces the last-use cell's value (whole Unix seconds) atomically.
  virtual void store_last_use(std::uint64_t unix_seconds) = 0;
  virtual DecisionAdapterCache& decision_adapter_cache() = 0;
  // Whether the work the decision is for was stopped: a pass in flight is
  // then closed at once, and the decision ends with no pick.
  virtual bool stop_requested() { return false; }
};

// The decisions of one piece of work that the person can stop: everything
// goes to `inner`, and once `stop` is set its passes are closed. Both must
// outlive it.
class StoppableDecisionEngine final : public DecisionEngine {
 public:
  StoppableDecisionEngine(DecisionEngine& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}

  std::unique_ptr<InFlightRequest> begin_request() override { return inner_.begin_request(); }
  // Work that was stopped waits for no server to start.
  void start_sidecar(const InFlightRequest* own) override {
    if (!stop_requested()) inner_.start_sidecar(own);
  }
  ModelEndpoint model_endpoint() override { return inner_.model_endpoint(); }
  void store_last_use(std::uint64_t unix_seconds) override { inner_.store_last_use(unix_seconds); }
  DecisionAdapterCache& decision_adapter_cache() override { return inner_.decision_adapter_cache(); }
  bool stop_requested() override { return stop_.load() || inner_.stop_requested(); }

 private:
  DecisionEngine& inner_;
  const std::atomic<bool>& stop_;
};

// Picks one of 2 to 26 options for the criterion, given the evidence; none
// when the adapter is not switched on ("QUORVEL_DECISIONS" = "adapter"), not
// loaded, or any request fails.
std::optional<Decision> decide_with_adapter(DecisionEngine& engine, std::string_view evidence,
                                            std::string_view criterion, std::span<const DecisionOption> options);

// The decision adapter's id on the current server, or none. Asks the server
// once per base URL; the adapter found is switched off for every other
// request.
std::optional<std::uint64_t> decision_adapter_id(DecisionEngine& engine);

// The prompt, ending where the model would write the answer letter. Options
// past the 26th have no letter and are left out.
std::string decision_prompt(std::string_view evidence, std::string_view criterion,
                            std::span<const DecisionOption> options);

// One pass: asks for a single token with the adapter on and answers one
// log-probability per option letter, in letter order, or none.
// A pass whose `stop_requested` turns true while it waits is closed at once
// and gives none.
std::optional<std::vector<double>> decide_by_completion(const ModelEndpoint& endpoint, std::string_view prompt,
                                                        std::uint64_t adapter_id, std::size_t n,
                                                        std::function<bool()> stop_requested = {});

// Reads the letters "A".. of the first n options from a /completion answer;
// a letter the server did not report gets the smallest reported value
// minus 2.
std::optional<std::vector<double>> option_logprobs(const nlohmann::json& answer, std::size_t n);

// The calibration temperature for a list of n options.
double calibration_temperature(std::size_t n);

// Softmax of the log-probabilities divided by the temperature.
std::vector<double> calibrated_probabilities(std::span<const double> logprobs, double temperature);

// Averages each option's probability over the first pass (p1) and the
// reversed pass (p2, where index n-1-i is option i); the highest average
// wins, the later option on a tie.
std::optional<Decision> combine_passes(std::span<const double> p1, std::span<const double> p2);


}  // namespace quorvel::engine
