// A tool's data.json changed beside the program, through the development
// bridge (the program's own command dispatcher over the real application
// state, in a process of its own): what a page's save would put out that
// nobody in the program wrote is kept aside first and the answer says
// where; a data.json made read-only is not written over, and that is said;
// a copy kept of one its owner could not open is theirs to open (0600).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dev_bridge_process.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"

namespace outside_changes_test {
namespace {

namespace fs = std::filesystem;
namespace json = quorvel::core::json;
using program_test::DevBridge;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

json::Value rows(std::initializer_list<std::pair<const char*, const char*>> items) {
  json::Value list = json::Value::array();
  for (const auto& [id, vendor] : items) list.push_back(json::Value{{"id", id}, {"vendor", vendor}});
  return json::Value{{"expenses", list}};
}

TEST(ProgramOutsideChanges, WhatASaveWouldPutOutIsKeptAsideAndSaid) {
  TempDir dir;
  DevBridge dev(dir.path());
  ASSERT_NE(dev.port, 0u);
  const auto [made_status, made] =
      dev.invoke("create_mini_app", json::Value{{"title", "Costs"}, {"prompt", ""}, {"lifespan", "Project"}});
  ASSERT_EQ(made_status, 200) << made.dump();
  const std::string id = made["app_id"].get<std::string>();
  const fs::path file = fs::path(made["storage_dir"].get<std::string>()) / "data.json";
  const auto save = [&](const json::Value& data) {
    return dev.invoke("save_mini_app_data", json::Value{{"appId", id}, {"data", data}});
  };
  ASSERT_EQ(save(rows({{"a", "Corner Hardware"}})).first, 200);

  // A page holds the data while another program changes the same row.
  json::Value page = dev.invoke("load_mini_app_data", json::Value{{"appId", id}}).second;
  const std::string by_hand = R"({"expenses": [{"id": "a", "vendor": "Changed by hand"}]})";
  write_file(file, by_hand);
  page["expenses"][0]["vendor"] = "Changed on the page";
  const auto [merged_status, merged] = save(page);
  ASSERT_EQ(merged_status, 200) << merged.dump();
  ASSERT_TRUE(merged.contains("__kept_aside")) << merged.dump();
  const std::string kept = merged["__kept_aside"]["file"].get<std::string>();
  EXPECT_EQ(read_file(kept), by_hand);
  EXPECT_NE(merged["__merged"]["note"].get<std::string>().find(kept), std::string::npos) << merged.dump();

  // A save that names no revision (a mini app's page) over a row added from
  // outside.
  const std::string added =
      R"({"expenses": [{"id": "a", "vendor": "Changed on the page"}, {"id": "b", "vendor": "Script"}]})";
  write_file(file, added);
  const auto [fresh_status, fresh] = save(rows({{"a", "Fresh object"}}));
  ASSERT_EQ(fresh_status, 200) << fresh.dump();
  ASSERT_TRUE(fresh.contains("__kept_aside")) << fresh.dump();
  EXPECT_EQ(read_file(fresh["__kept_aside"]["file"].get<std::string>()), added);
  // The program's own bytes are its own: the next save keeps nothing.
  const auto [next_status, next] = save(rows({{"a", "Again"}}));
  ASSERT_EQ(next_status, 200);
  EXPECT_FALSE(next.contains("__kept_aside")) << next.dump();

  // Made read-only by the person: not written over, and said.
  const std::string before = read_file(file);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const auto [refused_status, refused] = save(rows({{"a", "Over a read-only file"}}));
  EXPECT_NE(refused_status, 200);
  EXPECT_EQ(refused.value("error", std::string()),
            "The tool's data file (data.json) is read-only, so the tool's data was not saved: Quorvel does not write "
            "over a file that was made read-only. To save here, let " +
                file.string() + " be written again. Nothing was changed.")
      << refused.dump();
  EXPECT_EQ(read_file(file), before);

  // Mode 000 and changed from outside: the copy kept is the owner's.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  write_file(file, by_hand);
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const auto [closed_status, closed] = save(rows({{"a", "Over a closed file"}}));
  ASSERT_EQ(closed_status, 200) << closed.dump();
  ASSERT_TRUE(closed.contains("__kept_aside")) << closed.dump();
  struct stat st {};
  ASSERT_EQ(::stat(closed["__kept_aside"]["file"].get<std::string>().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace outside_changes_test
