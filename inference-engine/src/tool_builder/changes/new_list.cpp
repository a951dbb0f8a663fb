// A second list with a table of its own, added by a change.

#include "quorvel/builder/changes/new_lists.hpp"

namespace quorvel::builder {

boost::asio::awaitable<bool> plan_new_list(ModelAccess&, std::string_view, std::string_view, ToolBuildResult&, bool) {
  co_return false;
}

}  // namespace quorvel::builder
