// Where a build's progress goes.

#include "quorvel/builder/changes/build_context.hpp"

namespace quorvel::builder {

void BuildContext::report(std::string_view app_id, std::uint32_t done, std::uint32_t total,
                          std::string_view label) const {
  if (progress) progress(app_id, done, total, label);
}

}  // namespace quorvel::builder
