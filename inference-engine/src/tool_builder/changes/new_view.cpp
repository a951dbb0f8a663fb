// A second table over a list the tool keeps, added by a change.

#include "quorvel/builder/changes/new_lists.hpp"

namespace quorvel::builder {

boost::asio::awaitable<bool> plan_new_view(ModelAccess&, std::string_view, ToolBuildResult&) {
  co_return false;
}

}  // namespace quorvel::builder
