#pragma once
// The tool builder's one way to the model (builder::ModelAccess) over the
// engine's model side: JSON asks and streams as chat requests, decisions by
// the decision adapter.

#include <memory>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/engine/decide.hpp"
#include "quorvel/engine/model_access.hpp"

namespace quorvel::engine {

// `model` for chat requests and streams, `decisions` for the decision
// adapter (the engine's model side is both), every JSON answer held to its
// schema. Both must outlive the returned object.
std::unique_ptr<builder::ModelAccess> model_access_over(ModelAccess& model, DecisionEngine& decisions);

}  // namespace quorvel::engine
