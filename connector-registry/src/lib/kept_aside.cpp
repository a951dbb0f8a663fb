/*
 * Moves a file that could not be read to a free name beside it, so that new contents can be
 * written without losing the old ones.
 */
#include "kept_aside.hpp"

#include <chrono>
#include <memory>

#include <spdlog/spdlog.h>

#include "quorvel/core/error.hpp"

namespace quorvel::connectors::detail {

namespace fs = std::filesystem;

std::expected<std::optional<fs::path>, std::string> keep_file_aside(const fs::path& file, std::string_view what) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string stem = file.filename().string() + ".unreadable-" + std::to_string(ms);
  // At 1700 ms, "a.json" becomes "a.json.unreadable-1700", then "a.json.unreadable-1700-2" and so
  // on up to "-99".
  for (int n = 1; n < 100; ++n) {
    const fs::path aside = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    // A rename can replace an existing file without an error, so taken names, dangling links
    // included, are skipped first.
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(file, aside, ec);
    if (ec) return std::unexpected(core::io_error_text(ec));
    static const std::shared_ptr<spdlog::logger> log = spdlog::default_logger()->clone("connector_registry");
    log->warn("{} could not be read; it was kept as {}", what, aside.filename().string());
    return aside;
  }
  return std::unexpected(std::string("there is no free name beside it"));
}

}  // namespace quorvel::connectors::detail
