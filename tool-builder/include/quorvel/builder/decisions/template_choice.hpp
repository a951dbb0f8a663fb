#pragma once
// Whether one of the parts library's ready-made tools is the right start for
// a new tool, and which of its pages the person needs.
//
// The decision adapter picks first, among the ready-made tools the library
// search finds, or "none"; a pick at 0.6 or more decides and the model is
// not asked. Otherwise the model picks among at most eight offered tools
// ("template_choice"). A tool none of whose pages is needed counts as no
// choice.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"

namespace quorvel::library {
struct Part;
}  // namespace quorvel::library

namespace quorvel::builder {

// The chosen ready-made tool (an entry of the run's parts library, which
// lives for the whole run) and the positions of the pages to use, ascending,
// each once, never empty.
struct TemplateChoice {
  const library::Part* template_part = nullptr;
  std::vector<std::size_t> pages;
};

inline constexpr std::string_view kTemplateQuestion =
    "Which ready-made tool is the same kind of tool the user describes?";
inline constexpr std::string_view kNoTemplateText = "no ready-made tool is about the same thing";

// The "template_choice" and "template_pages" instructions, sent whole.
std::string_view template_choice_prompt();
std::string_view template_pages_prompt();

// The pages of the ready-made tool that the request needs, by the model
// ("template_pages"), narrowed to those that share a distinctive word with
// the request when any does; ascending, each once, possibly empty. Never
// fails.
boost::asio::awaitable<std::vector<std::size_t>> fit_template_pages(ModelAccess& engine, std::string_view request,
                                                                    const library::Part& template_part);

// Never fails; nothing means the build goes on without a ready-made tool.
// Only tools of at least `fewest_pages` pages are offered: a choice with
// fewer pages than the build needs would be asked for and then dropped.
boost::asio::awaitable<std::optional<TemplateChoice>> choose_template(ModelAccess& engine, std::string_view request,
                                                                      std::size_t fewest_pages = 2);

}  // namespace quorvel::builder
