#pragma once
// The synthesizer's way to the model (synthesizer::ModelChat) over the
// engine's model side: streamed chat requests and the engine's progress log.

#include <memory>

#include "quorvel/engine/model_access.hpp"
#include "quorvel/synthesizer/model_chat.hpp"

namespace quorvel::engine {

// `model` must outlive the returned object.
std::unique_ptr<synthesizer::ModelChat> model_chat_over(ModelAccess& model);

}  // namespace quorvel::engine
