// Archiving: the Markdown and HTML exports and the guarded folder removal.

#include <string>

#include "quorvel/factory/archive.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using Archive = StoreFixture;

constexpr const char* kHead = "# Saved Summary: T\n\n- **Saved on:** `S`\n\n";

TEST(ArchiveMarkdown, Sections) {
  struct Case {
    const char* name;
    const char* data;
    std::string expected;
  };
  const std::string items_head =
      "## Recorded Items\n\n| Date | Item / Supplier | Category | Amount | Notes |\n| :--- | :--- | :--- | :--- | :--- |\n";
  const std::string stops_head =
      "## Schedule & Stops\n\n| Day | Time | Activity | Location | Cost |\n| :--- | :--- | :--- | :--- | :--- |\n";
  const Case cases[] = {
      {"no lists", R"({"other": [1]})", kHead},
      {"not an object", R"([1, 2])", kHead},
      {"lists of another kind", R"({"expenses": {}, "activities": "x"})", kHead},
      {"empty expenses", R"({"expenses": []})", std::string(kHead) + items_head + "\n**Total:** **$0.00**\n\n"},
      {"expense values",
       R"({"expenses": [{"date": "2025-03-01", "vendor": "Hardware & Co", "category": "Tools", "amount": 12.5, "notes": "drill"},
                        {"amount": "12"}, {"amount": 7, "vendor": 5}, "not a row"]})",
       std::string(kHead) + items_head + "| 2025-03-01 | Hardware & Co | Tools | $12.50 | drill |\n" +
           "| - | - | - | $0.00 |  |\n| - | - | - | $7.00 |  |\n| - | - | - | $0.00 |  |\n" +
           "\n**Total:** **$19.50**\n\n"},
      {"activities",
       R"({"activities": [{"day": "Sat", "time": "09:00", "title": "Market", "location": "Queen Vic", "cost": 20}, {}]})",
       std::string(kHead) + stops_head + "| Sat | 09:00 | Market | Queen Vic | $20.00 |\n| - | - | - | - | $0.00 |\n\n"},
  };
  for (const auto& c : cases) {
    auto data = json::parse(c.data);
    ASSERT_TRUE(data.has_value()) << c.name;
    EXPECT_EQ(factory::archive_markdown("T", "S", *data), c.expected) << c.name;
  }
}

TEST_F(Archive, ExportsThenRemovesTheFolderOnce) {
  auto meta = make("arch", core::LifespanTier::Flash, json::Value{{"expenses", json::Value::array()}});
  store->page_maker = factory::default_page_maker();
  std::vector<std::string> removed;
  store->remove_tool_app = [&removed](std::string_view id) {
    removed.emplace_back(id);
    throw std::runtime_error("its shortcut is gone already");
  };
  auto archived = run(store->archive_app("arch"));
  ASSERT_TRUE(archived.has_value()) << core::format_core_error(archived.error());
  EXPECT_EQ(removed, (std::vector<std::string>{"arch"}));
  EXPECT_EQ(archived->markdown_path, folders().archives / "arch_archive.md");
  EXPECT_EQ(archived->html_path, folders().archives / "arch_archive.html");
  EXPECT_EQ(read_file(archived->markdown_path), archived->markdown_preview);
  EXPECT_FALSE(fs::exists(meta.storage_dir));
  auto text = factory::archived_app_to_json(*archived);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with(R"({"app_id":"arch","title":"Tool arch","markdown_path":")")) << *text;

  auto twice = run(store->archive_app("arch"));
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().kind(), core::CoreError::Kind::NotFound);
}

TEST_F(Archive, HtmlShowsMarkupAsText) {
  make("h", core::LifespanTier::Project, json::Value{{"note", "</pre><script>x()</script>"}});
  ASSERT_TRUE(run(store->save_blueprint("h", [&] {
                auto bp = *store->load_blueprint("h");
                bp.title = "A <b>bold</b> & plan";
                return bp;
              }())).has_value());
  auto archived = run(store->archive_app("h"));
  ASSERT_TRUE(archived.has_value());
  const std::string html = read_file(archived->html_path);
  EXPECT_NE(html.find("<title>Saved Summary \u2014 A &lt;b&gt;bold&lt;/b&gt; &amp; plan</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>A &lt;b&gt;bold&lt;/b&gt; &amp; plan</h1>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(Archive, OnlyTheFactorysOwnAppFoldersAreDeleted) {
  // Manifests whose storage_dir points elsewhere: the folder itself, its
  // parent, a folder outside, a link to a folder outside.
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "keep");
  write_file(outside / "keep" / "precious.txt", "x");
  fs::create_directory_symlink(outside / "keep", folders().project_apps / "link");
  struct Case {
    std::string id;
    fs::path storage_dir;
  };
  const Case cases[] = {
      {"root", folders().project_apps},
      {"parent", dir / "data"},
      {"outside", outside / "keep"},
      {"dotdot", folders().project_apps / ".." / ".." / "outside" / "keep"},
      {"link", folders().project_apps / "link"},
  };
  for (const auto& c : cases) {
    core::MiniAppMetadata meta;
    meta.app_id = c.id;
    meta.title = "T";
    meta.lifespan = core::LifespanTier::Project;
    meta.created_at = meta.updated_at = "2025-01-01T00:00:00+00:00";
    meta.storage_dir = c.storage_dir;
    fs::create_directories(folders().project_apps / ("m-" + c.id));
    write_file(folders().project_apps / ("m-" + c.id) / "manifest.json", *core::mini_app_metadata_to_json_pretty(meta));
    auto archived = run(store->archive_app(c.id));
    ASSERT_FALSE(archived.has_value()) << c.id;
    EXPECT_EQ(archived.error().kind(), core::CoreError::Kind::Storage) << c.id;
    EXPECT_TRUE(fs::exists(c.storage_dir)) << c.id;
    EXPECT_TRUE(fs::exists(folders().archives / (c.id + "_archive.md"))) << c.id;
  }
  EXPECT_EQ(read_file(outside / "keep" / "precious.txt"), "x");
  EXPECT_TRUE(fs::is_directory(folders().project_apps));
}

TEST_F(Archive, AnIdThatCannotNameAFileIsNotArchived) {
  core::MiniAppMetadata meta;
  meta.app_id = "../../escape";
  meta.title = "T";
  meta.created_at = meta.updated_at = "2025-01-01T00:00:00+00:00";
  meta.storage_dir = folders().flash_apps / "odd";
  fs::create_directories(meta.storage_dir);
  write_file(meta.storage_dir / "manifest.json", *core::mini_app_metadata_to_json_pretty(meta));
  auto archived = run(store->archive_app("../../escape"));
  ASSERT_FALSE(archived.has_value());
  EXPECT_EQ(archived.error().kind(), core::CoreError::Kind::Storage);
  EXPECT_TRUE(fs::exists(meta.storage_dir));
  EXPECT_TRUE(fs::is_empty(folders().archives));
}

}  // namespace
}  // namespace store_test
