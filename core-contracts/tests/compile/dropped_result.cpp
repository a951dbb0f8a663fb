// Compiled by the core's tests with -Werror=unused-result: dropping a
// Result must not compile, or errors could again go unheard.
#include "quorvel/core/error.hpp"

quorvel::core::Result<void> save();

void caller() { save(); }
