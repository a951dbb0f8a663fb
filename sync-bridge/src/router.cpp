// The route table: each route's method and path pattern, matched piece by
// piece against a request's path.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/service_routes.hpp"

namespace quorvel::bridge {

namespace {

// The pieces of a request's path, borrowed from it.
std::vector<std::string_view> split_path_view(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

std::vector<std::string> split_path(std::string_view path) {
  const std::vector<std::string_view> pieces = split_path_view(path);
  return {pieces.begin(), pieces.end()};
}

// Whether the path fits the pattern; its parameters go to `params` when
// given (only for the route that is taken, so that trying the others
// allocates nothing).
bool pieces_match(const std::vector<std::string>& pattern, const std::vector<std::string_view>& path,
                  std::map<std::string, std::string>* params) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string& want = pattern[i];
    if (!want.empty() && want.front() == '*') {
      if (i >= path.size()) return false;
      std::string rest;
      for (std::size_t j = i; j < path.size(); ++j) {
        if (j != i) rest += '/';
        rest += path[j];
      }
      if (rest.empty()) return false;
      if (params != nullptr) (*params)[want.substr(1)] = percent_decode(rest);
      return true;
    }
    if (i >= path.size()) return false;
    if (!want.empty() && want.front() == ':') {
      if (path[i].empty()) return false;
      if (params != nullptr) (*params)[want.substr(1)] = percent_decode(path[i]);
    } else if (want != path[i]) {
      return false;
    }
  }
  return pattern.size() == path.size();
}

}  // namespace

void BridgeRouter::add(std::string method, std::string pattern, RouteHandler handler) {
  routes_.push_back(Route{std::move(method), split_path(pattern), std::move(handler), false});
}

void BridgeRouter::add_event_stream(std::string pattern) {
  routes_.push_back(Route{"GET", split_path(pattern), nullptr, true});
}

BridgeRouter::Lookup BridgeRouter::find(std::string_view method, std::string_view path, Match& match) const {
  const std::vector<std::string_view> pieces = split_path_view(path);
  bool path_known = false;
  for (const Route& route : routes_) {
    if (!pieces_match(route.pieces, pieces, nullptr)) continue;
    path_known = true;
    if (route.method != method) continue;
    match.handler = route.event_stream ? nullptr : &route.handler;
    match.event_stream = route.event_stream;
    match.params.clear();
    pieces_match(route.pieces, pieces, &match.params);
    return Lookup::Found;
  }
  return path_known ? Lookup::NoMethod : Lookup::NoPath;
}

BridgeRouter build_bridge_router(const SyncBridge&) {
  // In the order of the route table.
  BridgeRouter router;
  router.add("GET", "/companion", companion_route);
  router.add("GET", "/shared", shared_route);
  router.add("GET", "/shared/", shared_route);
  router.add("GET", "/assets/*path", assets_route);
  router.add("GET", "/ext/:part_id", part_page_route);
  router.add("POST", "/api/instance/:what", instance_route);
  router.add("GET", "/api/apps", apps_list_route);
  router.add("GET", "/api/apps/:app_id/html", app_html_route);
  router.add("GET", "/api/apps/:app_id/blueprint", app_blueprint_route);
  router.add("POST", "/api/apps/:app_id/blueprint", app_blueprint_save_route);
  router.add("POST", "/api/apps/:app_id/mode", app_mode_route);
  router.add("POST", "/api/apps/:app_id/patch", app_patch_route);
  router.add("POST", "/api/model/small-job", small_job_route);
  router.add("POST", "/api/service/:what", service_route);
  router.add("GET", "/api/apps/:app_id/data", app_data_route);
  router.add("POST", "/api/apps/:app_id/data", app_data_save_route);
  router.add("POST", "/api/apps/:app_id/ingest", ingest_route);
  router.add("POST", "/api/nolk/extract", nolk_extract_route);
  router.add("GET", "/api/outbox", outbox_list_route);
  router.add("POST", "/api/outbox", outbox_enqueue_route);
  router.add("POST", "/api/outbox/flush", outbox_flush_route);
  router.add_event_stream("/ws");
  return router;
}

}  // namespace quorvel::bridge
