#pragma once
// The person's "stop" for a tool build. Every build holds a flag of its own,
// registered under the tool it builds for as long as it runs: a stop
// reaches the builds of that one tool and no other, and a build that starts
// later starts with a fresh flag, never already stopped.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::builder {

// One running build of a tool (its app id), registered while it lives. The
// window label, when given, is the window the build was asked from, so that
// a stop from that window can find the tool.
class ToolBuild {
 public:
  explicit ToolBuild(std::string tool, std::string window = {});
  ~ToolBuild();
  ToolBuild(const ToolBuild&) = delete;
  ToolBuild& operator=(const ToolBuild&) = delete;

  // This build's stop flag, set when the person stops a build of its tool.
  const std::atomic<bool>& build_stop_flag() const { return *flag_; }
  bool stop_requested() const { return flag_->load(); }
  const std::string& tool() const { return tool_; }

 private:
  std::string tool_;
  std::string window_;
  std::shared_ptr<std::atomic<bool>> flag_;
};

// Stops every build of the tool running now. True when one of them had been
// asked to stop already; false also when none runs, and then nothing is
// kept: a build started afterwards is not stopped.
bool request_build_stop(std::string_view tool);

// At the program's end: stops every build running now, so that none waits
// on (a pause before it asks the model again) once the model's requests are
// stopped. A build started afterwards is not stopped.
void stop_every_build();

// The tool a build asked from that window is running for (the most recent
// when there are several); empty when none runs.
std::string tool_built_from_window(std::string_view window);

// Whether a running build of the tool has been asked to stop (for the steps
// of a build that know its tool but not its ToolBuild).
bool build_stop_requested(std::string_view tool);

}  // namespace quorvel::builder
