#pragma once
// What the account, sign-in and catalogue tests share: their own folders, a
// stand-in account service on a loopback port answering by "METHOD path",
// tokens with a chosen expiry, and a fixed clock.

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "connectors_support.hpp"
#include "quorvel/connectors/account_record.hpp"
#include "quorvel/connectors/account_service.hpp"
#include "quorvel/testing/stub_service.hpp"

namespace connectors_test {

using quorvel::testing::StubAnswer;
using quorvel::testing::StubRequest;
using quorvel::testing::StubService;

inline constexpr std::int64_t kNow = 1'800'000'000;

inline std::string b64url(std::string_view bytes) {
  return connectors::encode_base64url(bytes);
}

// A token whose middle part holds `claims`.
inline std::string token_with(std::string_view claims) {
  return "h." + b64url(claims) + ".s";
}
inline std::string token_until(std::int64_t exp) {
  return token_with("{\"exp\":" + std::to_string(exp) + "}");
}

inline StubAnswer json_answer(int status, std::string body) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

inline unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Folders, a memory key, a fixed clock and a stand-in account service at
// QUORVEL_ACCOUNT_SERVICE whose answers are set per "METHOD path".
struct AccountFixture : FolderFixture {
  std::mutex routes_mutex;
  std::map<std::string, StubAnswer> routes;
  StubService service{[this](const StubRequest& r) {
    std::lock_guard lock(routes_mutex);
    const auto it = routes.find(r.method + " " + r.target);
    return it == routes.end() ? json_answer(404, R"({"error":"no such path"})") : it->second;
  }};
  std::optional<EnvGuard> base;

  void SetUp() override {
    FolderFixture::SetUp();
    base.emplace("QUORVEL_ACCOUNT_SERVICE", service.url());
    connectors::set_account_clock_for_tests([] { return kNow; });
  }
  void TearDown() override {
    connectors::set_account_clock_for_tests({});
    connectors::set_account_timings_for_tests({});
  }

  void route(const std::string& key, StubAnswer answer) {
    std::lock_guard lock(routes_mutex);
    routes[key] = std::move(answer);
  }

  fs::path record_file() const { return dir / "data" / "auth" / "wexlan_account.json"; }
  // Writes the record in the clear, as an older copy may have left it.
  void write_plain_record(std::string_view text) {
    fs::create_directories(record_file().parent_path());
    write_file(record_file(), std::string(text));
  }
  json::Value record() const { return connectors::load_account_auth().value_or(json::Value("<no record>")); }
  // A signed-in record with a token valid for an hour.
  void sign_in_locally(std::string_view extra = "") {
    write_plain_record(R"({"device":"dev-1","email":"ann@example.org","provider":"email","token":")" +
                       token_until(kNow + 3600) + "\"" + std::string(extra) + "}");
  }
  // The body of the n-th request, parsed.
  json::Value sent(std::size_t n) const { return j(service.requests().at(n).body); }
};

}  // namespace connectors_test
