// The development bridge's own rules: which file answers a path (never one
// outside the built front end), which origins may call it, and the
// companion answer that points the page at it.

#include <gtest/gtest.h>

#include "dev_bridge.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = quorvel::core::json;
using quorvel::dev_bridge::companion_info_here;
using quorvel::dev_bridge::dist_asset;
using quorvel::dev_bridge::dist_file_for;
using quorvel::dev_bridge::loopback_origin;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

TEST(DevBridgeTest, PathsAnswerTheirFileOrTheEntryPageButNeverLeaveTheFolder) {
  TempDir dir;
  const fs::path dist = dir / "dist";
  fs::create_directories(dist / "assets");
  fs::create_directories(dist / "guide");
  write_file(dist / "index.html", "entry");
  write_file(dist / "assets" / "index-ABCDEFGH.js", "script");
  write_file(dist / "help.html", "help");
  write_file(dist / "guide" / "index.html", "guide");
  write_file(dir / "secret.txt", "secret");
  struct Case {
    const char* target;
    const char* file;  // relative to dist; "" for no answer
  };
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/?bridge=4000", "index.html"},
      {"/assets/index-ABCDEFGH.js", "assets/index-ABCDEFGH.js"},
      {"/assets/index-ABCDEFGH.js?v=1#x", "assets/index-ABCDEFGH.js"},
      {"/assets/missing.js", "index.html"},
      {"/help", "help.html"},
      {"/guide/", "guide/index.html"},
      {"/assets/%69ndex-ABCDEFGH.js", "assets/index-ABCDEFGH.js"},
      {"/../secret.txt", ""},
      {"/assets/%2e%2e/%2e%2e/secret.txt", ""},
      {"/assets\\..\\..\\secret.txt", ""},
      {"/bad%zzescape", ""},
      {"/nul%00byte", ""},
  };
  for (const Case& c : cases) {
    const auto found = dist_file_for(dist, c.target);
    if (*c.file == '\0') {
      EXPECT_FALSE(found.has_value()) << c.target << " answered " << (found ? found->string() : "");
    } else {
      ASSERT_TRUE(found.has_value()) << c.target;
      EXPECT_EQ(*found, dist / c.file) << c.target;
    }
  }
  EXPECT_FALSE(dist_file_for(dir / "empty", "/").has_value());

  // The companion bridge's pages take an asset by its exact path, or none.
  for (const char* path : {"index.html", "assets/index-ABCDEFGH.js"}) {
    const auto asset = dist_asset(dist, path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_EQ(*asset, dist / path);
  }
  for (const char* path : {"", "assets/missing.js", "assets", "../secret.txt", "assets/../../secret.txt", "/etc/passwd",
                           "assets\\..\\..\\secret.txt"}) {
    EXPECT_FALSE(dist_asset(dist, path).has_value()) << path;
  }
}

TEST(DevBridgeTest, OnlyLoopbackOriginsMayCallIt) {
  for (const char* origin : {"http://127.0.0.1", "http://127.0.0.1:5173", "http://localhost:8080"}) {
    EXPECT_TRUE(loopback_origin(origin)) << origin;
  }
  for (const char* origin : {"http://127.0.0.1.evil.example", "http://localhost:", "http://localhost:80x",
                             "https://127.0.0.1:1", "http://192.168.1.2:4180", "null", ""}) {
    EXPECT_FALSE(loopback_origin(origin)) << origin;
  }
}

TEST(DevBridgeTest, TheCompanionAnswerNamesThisBridge) {
  const json::Value made = companion_info_here(nullptr, 4321, "tok");
  EXPECT_EQ(made["server_url"], "http://127.0.0.1:4321");
  EXPECT_EQ(made["pairing_token"], "tok");
  const json::Value answered =
      json::Value{{"server_url", "http://127.0.0.1:9"}, {"pairing_token", "real"}, {"qr_svg", "<svg/>"}};
  const json::Value kept = companion_info_here(&answered, 4321, "tok");
  EXPECT_EQ(kept["server_url"], "http://127.0.0.1:4321");
  EXPECT_EQ(kept["pairing_token"], "real");
  EXPECT_EQ(kept["qr_svg"], "<svg/>");
}

}  // namespace
