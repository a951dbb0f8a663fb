#pragma once
// Mini apps written by the local model: a request (with any attached
// document) becomes a plan, coordinates for the places it names, the data
// read chunk by chunk and one HTML page; later input is folded into an app's
// data by the model too. Every model call is one streamed chat answer, made
// one after another; the engine runs the rule twins when these fail.

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"
#include "quorvel/synthesizer/model_chat.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/row_place.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::synthesizer {

// Texts longer than this go to the model in pieces, cut at line ends.
inline constexpr std::size_t kSynthesisChunkBytes = 4200;
// How much of an attached document the plan sees, in characters.
inline constexpr std::size_t kPlanSampleChars = 3500;
// The most places one coordinates request names.
inline constexpr std::size_t kMaxGeocodedPlaces = 45;

inline constexpr std::string_view kDefaultMiniAppRequest =
    "Build a rich, interactive standalone application from the provided information.";

// The system prompts of the four kinds of call.
extern const std::string_view kPlanPrompt;
extern const std::string_view kGeocodingPrompt;
extern const std::string_view kExtractionPrompt;
extern const std::string_view kPagePrompt;
extern const std::string_view kStateUpdatePrompt;

// The JSON schemas the plan and the coordinates are held to.
const core::json::Value& app_build_plan_schema();
const core::json::Value& geo_batch_schema();
// The state schema every model-written app gets.
const core::json::Value& synthesized_state_schema();

// The model body of the mini-app operation; every request goes to
// `base_url`, read once by the caller. A failed plan or page call, or a plan
// that does not read, is the answer's error; a failed coordinates or data
// call is passed over. Arguments are borrowed until the task completes.
boost::asio::awaitable<core::Result<core::SynthesizedMiniApp>> synthesize_mini_app(ModelChat& model,
                                                                                   std::string_view base_url,
                                                                                   const core::MiniAppRequest& request);

// The model body of the state update: `current` with the rows and top-level
// values the model reads out of `new_text`, piece by piece. A blank text
// answers the data as it is without asking. When no piece was folded in
// (every call failed, or no answer read as an object whose rows could be
// kept), the answer is an Inference error, so the rule twin takes the input
// and nothing is lost while success is reported. The rows go into the list
// of `place` only, under its columns; with no place, into every row list
// the data holds, and data with no list for new rows gets an "items" list.
boost::asio::awaitable<core::Result<core::json::Value>> update_app_state(ModelChat& model,
                                                                         std::string_view new_text,
                                                                         const core::json::Value& current,
                                                                         const core::RowPlace& place);

}  // namespace quorvel::synthesizer
