// Where Node and the reader's script are found, and what is said when they
// are not.

#include "quorvel/ingest/locate.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quorvel/testing/support.hpp"

namespace quorvel::ingest {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;

void make_file(const fs::path& file) {
  fs::create_directories(file.parent_path());
  quorvel::testing::write_file(file, "#!/bin/sh\n");
  ::chmod(file.c_str(), 0755);
}

class Locate : public ::testing::Test {
 protected:
  // Only the variables of a test count: none of the machine's.
  EnvGuard node_path{"QUORVEL_NODE_PATH", std::nullopt};
  EnvGuard native_node{"WEXLAN_NATIVE_NODE", std::nullopt};
  EnvGuard nolk_path{"QUORVEL_NOLK_PATH", std::nullopt};
  EnvGuard native_nolk{"WEXLAN_NATIVE_NOLK", std::nullopt};
  TempDir dir;
};

TEST_F(Locate, NodeComesFromTheFirstCandidateThatIsAFile) {
  make_file(dir / "named" / "node");
  make_file(dir / "native" / "node");
  make_file(dir / "third" / "node");
  make_file(dir / "fourth" / "node");
  fs::create_directories(dir / "first");
  {
    // A variable naming a folder is passed over for the next.
    EnvGuard a("QUORVEL_NODE_PATH", (dir / "named").string());
    EnvGuard b("WEXLAN_NATIVE_NODE", (dir / "native" / "node").string());
    EXPECT_EQ(find_node_exe(), dir / "native" / "node");
  }
  {
    EnvGuard a("QUORVEL_NODE_PATH", (dir / "named" / "node").string());
    EnvGuard b("WEXLAN_NATIVE_NODE", (dir / "native" / "node").string());
    EXPECT_EQ(find_node_exe(), dir / "named" / "node");
  }
  {
    // On PATH: an entry without node and a relative entry are passed over.
    EnvGuard path("PATH",
                  (dir / "first").string() + ":relative:" + (dir / "third").string() + ":" + (dir / "fourth").string());
    EXPECT_EQ(find_node_exe(), dir / "third" / "node");
  }
}

TEST_F(Locate, TheScriptIsInTheReadersFolder) {
  make_file(dir / "node");
  EnvGuard node("QUORVEL_NODE_PATH", (dir / "node").string());
  make_file(dir / "reader" / "src" / "ingest" / "worker.js");
  {
    EnvGuard folder("QUORVEL_NOLK_PATH", (dir / "reader").string());
    const auto found = find_nolk_script();
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(found->node, dir / "node");
    EXPECT_EQ(found->script, dir / "reader" / "src" / "ingest" / "worker.js");
  }
  {
    // A variable naming the script itself is not the reader's folder.
    EnvGuard folder("QUORVEL_NOLK_PATH", (dir / "reader" / "src" / "ingest" / "worker.js").string());
    EnvGuard other("WEXLAN_NATIVE_NOLK", (dir / "reader").string());
    const auto found = find_nolk_script();
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(found->script, dir / "reader" / "src" / "ingest" / "worker.js");
  }
  {
    EnvGuard folder("QUORVEL_NOLK_PATH", (dir / "elsewhere").string());
    const auto missing = find_nolk_script();
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), core::CoreError::not_found("Nolk Viewer's src/ingest/worker.js was not found"));
  }
}

}  // namespace
}  // namespace quorvel::ingest
