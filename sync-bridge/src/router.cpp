// The route table: each route's method and path pattern, matched piece by
// piece against a request's path.

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/service_routes.hpp"

namespace quorvel::bridge {

namespace {

// A pattern's pieces: what lies between its slashes, after the first.
std::vector<std::string> split_pattern(std::string_view pattern) {
  std::vector<std::string> pieces;
  std::size_t start = 1;
  while (start <= pattern.size()) {
    const std::size_t slash = pattern.find('/', start);
    pieces.emplace_back(pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

// A parameter of a path as it stands in it: its name (without the ':' or
// '*') and its piece, not yet decoded.
struct FoundParam {
  std::string_view name;
  std::string_view piece;
};
// The most parameters a pattern may have (a route has one at most now).
constexpr std::size_t kMostParams = 4;

// Whether the path fits the pattern, walking the path's pieces in place (no
// copy of them is made); its parameters go to `found`.
bool pieces_match(const std::vector<std::string>& pattern, std::string_view path,
                  std::array<FoundParam, kMostParams>& found, std::size_t& count) {
  count = 0;
  // Where the path's next piece starts, and whether there is one.
  std::size_t start = 1;
  bool more = !path.empty();
  for (const std::string& want : pattern) {
    if (!more) return false;
    if (!want.empty() && want.front() == '*') {
      // The rest of the path, its slashes included.
      const std::string_view rest = path.substr(start);
      if (rest.empty()) return false;
      found[count++] = {std::string_view(want).substr(1), rest};
      return true;
    }
    const std::size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!want.empty() && want.front() == ':') {
      if (piece.empty()) return false;
      found[count++] = {std::string_view(want).substr(1), piece};
    } else if (want != piece) {
      return false;
    }
    if (slash == std::string_view::npos) {
      more = false;
    } else {
      start = slash + 1;
    }
  }
  return !more;
}

std::size_t param_count(const std::vector<std::string>& pieces) {
  return static_cast<std::size_t>(std::count_if(pieces.begin(), pieces.end(), [](const std::string& piece) {
    return !piece.empty() && (piece.front() == ':' || piece.front() == '*');
  }));
}

// The parameters decoded into the match's map. A map that holds the same
// names already (a connection's match, from its request before) keeps its
// entries and their room.
void keep_params(std::map<std::string, std::string>& params, const std::array<FoundParam, kMostParams>& found,
                 std::size_t count) {
  bool same_names = params.size() == count;
  for (std::size_t i = 0; i < count && same_names; ++i) same_names = params.contains(std::string(found[i].name));
  if (!same_names) params.clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::string& value = params[std::string(found[i].name)];
    if (found[i].piece.find('%') == std::string_view::npos) {
      value.assign(found[i].piece);
    } else {
      value = percent_decode(found[i].piece);
    }
  }
}

bool ends_open(const std::vector<std::string>& pieces) {
  return !pieces.empty() && !pieces.back().empty() && pieces.back().front() == '*';
}

bool ends_plain(const std::vector<std::string>& pieces) {
  return !pieces.empty() && (pieces.back().empty() || (pieces.back().front() != ':' && pieces.back().front() != '*'));
}

// Whether a path of that many pieces could fit the route at all: the same
// number, or at least as many for a pattern that takes the rest of the path.
bool could_fit(const std::vector<std::string>& pattern, bool open_ended, std::size_t pieces) {
  return open_ended ? pieces >= pattern.size() : pieces == pattern.size();
}

}  // namespace

void BridgeRouter::add_route(std::string method, std::string pattern, RouteHandler handler, bool event_stream) {
  std::vector<std::string> pieces = split_pattern(pattern);
  if (param_count(pieces) > kMostParams) throw std::invalid_argument("a route pattern with too many parameters");
  const bool open_ended = ends_open(pieces);
  const bool plain_end = ends_plain(pieces);
  routes_.push_back(Route{std::move(method), std::move(pieces), std::move(handler), event_stream, open_ended, plain_end});
}

void BridgeRouter::add(std::string method, std::string pattern, RouteHandler handler) {
  add_route(std::move(method), std::move(pattern), std::move(handler), false);
}

void BridgeRouter::add_event_stream(std::string pattern) {
  add_route("GET", std::move(pattern), nullptr, true);
}

BridgeRouter::Lookup BridgeRouter::find(std::string_view method, std::string_view path, Match& match) const {
  // The first route of the method whose pattern the path fits; the number
  // of pieces, the last piece and the method are the cheaper tests, so they
  // come first.
  const std::size_t pieces = path.empty() ? 0 : 1 + std::count(path.begin() + 1, path.end(), '/');
  const std::string_view last_piece = path.empty() ? std::string_view() : path.substr(path.rfind('/') + 1);
  const auto may_fit = [&](const Route& route) {
    return could_fit(route.pieces, route.open_ended, pieces) && (!route.ends_plain || route.pieces.back() == last_piece);
  };
  std::array<FoundParam, kMostParams> found;
  std::size_t count = 0;
  for (const Route& route : routes_) {
    if (!may_fit(route) || route.method != method || !pieces_match(route.pieces, path, found, count)) continue;
    match.handler = route.event_stream ? nullptr : &route.handler;
    match.event_stream = route.event_stream;
    keep_params(match.params, found, count);
    return Lookup::Found;
  }
  // None: the path is known when a route of another method fits it.
  for (const Route& route : routes_)
    if (may_fit(route) && pieces_match(route.pieces, path, found, count)) return Lookup::NoMethod;
  return Lookup::NoPath;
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
