// A test-only companion bridge for the browser tests: a store in the given
// folder with two tools made through the factory (so their pages carry the
// app script), served by the real bridge: "expenses", and "model-app", whose
// page is cut out of a model answer that tries what a page must not do. The
// bridge's assets come from the built front end named by QUORVEL_DIST, as
// the program serves them. Prints "<port> <pairing token> expenses
// model-app <the phone's address>" (the address the Phone capture page's
// code carries) and serves until its standard input closes.
//   quorvel_e2e_bridge <folder>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/share.hpp"
#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;

namespace {

// A page as a model might write it when a document it read told it to: it
// loads the bundled map and chart libraries, and a script from a web site;
// what it then tries of the bridge the test drives through the page.
constexpr const char* kModelAnswer = R"page(Here is your application:
```html
<!DOCTYPE html>
<html lang="en"><head><meta charset="UTF-8"><title>Trip</title>
<script>
window.refused = [];
document.addEventListener('securitypolicyviolation', (e) => window.refused.push(e.blockedURI));
</script>
<link rel="stylesheet" href="/assets/vendor/leaflet/leaflet.css">
<script src="/assets/vendor/leaflet/leaflet.js"></script>
<script src="/assets/vendor/chart.js/chart.umd.js"></script>
<script src="https://cdn.example.org/lib.js"></script>
</head><body><h1 id="shown">Trip</h1><div id="map" style="height:120px"></div></body></html>
```
Enjoy!)page";

std::string mime_type_of(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".html") return "text/html";
  return "application/octet-stream";
}

// The built front end's files, as the program's asset hook answers them.
void serve_front_end_from(const std::filesystem::path& dist) {
  bridge::set_asset_hook([dist](std::string_view path) -> std::optional<bridge::Asset> {
    const std::filesystem::path file = dist / std::filesystem::path(std::string(path));
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bridge::Asset{std::move(bytes), mime_type_of(file)};
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorvel_e2e_bridge <folder>\n";
    return 2;
  }
  // The first line of the standard output is the test's to read: the
  // bridge's own log (a port taken, say) goes to the error output.
  spdlog::set_default_logger(spdlog::stderr_color_mt("quorvel_e2e_bridge"));
  const std::filesystem::path root = argv[1];
  core::EventBus events = core::event_channel(256);
  auto folders = factory::open_factory_dirs(root / "cache", root / "data", 0, false);
  if (!folders) return 1;
  auto tools = std::make_shared<factory::EphemeralFactory>(*folders, nullptr, events);
  factory::MiniAppDraft draft;
  draft.title = "Expenses";
  draft.html = "<!DOCTYPE html><html><head></head><body><p id=\"shown\">Expenses</p></body></html>";
  draft.data = json::Value::object({{"expenses", json::Value::array()}});
  if (!tools->create_app("expenses", core::LifespanTier::Project, draft)) return 1;
  factory::MiniAppDraft model_draft;
  model_draft.title = "Trip";
  model_draft.data = json::Value::object({{"items", json::Value::array({json::Value::object({{"title", "Rome"}})})}});
  model_draft.html = quorvel::synthesizer::extract_html_document(kModelAnswer, "Trip", model_draft.data);
  model_draft.own_page = true;
  if (!tools->create_app("model-app", core::LifespanTier::Flash, model_draft)) return 1;
  if (const char* dist = std::getenv("QUORVEL_DIST"); dist != nullptr && *dist != '\0') serve_front_end_from(dist);
  auto made = bridge::start_companion_bridge_at(root / "data", tools, {}, events, 0);
  if (!made) return 1;
  core::block_on(bridge::start_companion_server(*made, bridge::ServerStart{}));
  std::cout << bridge::bridge_port(*made) << ' ' << made->pairing_token << " expenses model-app "
            << bridge::companion_info(*made).companion_url << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
