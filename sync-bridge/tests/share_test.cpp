#include "quorvel/bridge/share.hpp"
#include "quorvel/bridge/qr.hpp"

#include <gtest/gtest.h>

namespace quorvel::bridge {
namespace {

TEST(Share, ValuesArePercentEncodedWhole) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"Trip plan", "Trip%20plan"},
      {"a&b=c", "a%26b%3Dc"},
      {"#?+%", "%23%3F%2B%25"},
      {"safe-._~AZaz09", "safe-._~AZaz09"},
      {"\xc3\xbc/\n", "%C3%BC%2F%0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_component(c.text), c.encoded) << c.text;
}

// The link's title keeps letters and digits of any script and plain spaces
// (as %20), at most 40 of them; everything else is dropped.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Share, TheLinksTitleIsShort) {
  struct Case {
    const char* what;
    std::string title;
    std::string short_title;
  };
  const std::string fifty(50, 'x');
  const Case cases[] = {
      {"punctuation, dash and marks go; é stays raw", "Mum's   Caf\u00e9 \u2014 2025!", "Mums%20%20%20Caf\u00e9%20%202025"},
      {"the first 40 of 50 letters", fifty, std::string(40, 'x')},
      {"spaces count toward the 40", std::string(39, 'a') + "  b", std::string(39, 'a') + "%20"},
      {"only punctuation", "!?&=#%+/.,", ""},
      {"empty", "", ""},
      {"digits and letters of other scripts", "\u0661\u0662 \u0915\u093e\u092e \u65c5\u884c", "\u0661\u0662%20\u0915\u093e\u092e%20\u65c5\u884c"},
      {"tabs, line ends and no-break spaces go", "a\tb\nc\u00a0d", "abcd"},
      {"symbols and emoji go", "Costs \u20ac\U0001F600 +1", "Costs%20%201"},
      {"bytes that are not UTF-8 go", "Tr\xffip\xc3", "Trip"},
      {"letters outside ASCII count as one character each", repeat("\u00e9", 45), repeat("\u00e9", 40)},
  };
  for (const Case& c : cases) EXPECT_EQ(share_title(c.title), c.short_title) << c.what;

  EXPECT_EQ(shared_tool_url("192.168.1.5", 4180, "trip", "Trip & plan", "ab"),
            "http://192.168.1.5:4180/shared?toolwindow=trip&title=Trip%20%20plan&token=ab");
  EXPECT_EQ(shared_tool_url("192.168.1.5", 4180, "trip", "!!!", "ab"),
            "http://192.168.1.5:4180/shared?toolwindow=trip&title=&token=ab");
}

TEST(Share, CodesAndTheSharedTest) {
  const std::string code = new_share_code();
  ASSERT_EQ(code.size(), 64u);
  EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(new_share_code(), code);

  core::AppBlueprint blueprint;
  blueprint.title = "T";
  EXPECT_FALSE(is_tool_shared(blueprint));
  blueprint.shared_on_network = true;
  EXPECT_FALSE(is_tool_shared(blueprint));  // no code yet
  EXPECT_EQ(core::json::to_text(share_info(blueprint, "t", 1, {})).value(), R"({"shared":false})");
  blueprint.share_code = code;
  const auto info = share_info(blueprint, "t", 1, {});
  EXPECT_EQ(info["url"], "http://127.0.0.1:1/shared?toolwindow=t&title=T&token=" + code);
  EXPECT_EQ(info["on_network"], false);
}

TEST(Share, NetworkAddressIsNeverALoopbackOne) {
  const LocalAddress found = local_network_address();
  if (found.on_network) {
    EXPECT_FALSE(found.host.starts_with("127.")) << found.host;
  } else {
    EXPECT_EQ(found.host, "127.0.0.1");
  }
}

}  // namespace
}  // namespace quorvel::bridge

namespace quorvel::bridge {
namespace {

TEST(Share, CompanionInfoInTheRecordsOrder) {
  SyncBridge bridge{"0f8c2d3e-5b6a-4c1d-9e2f-a1b2c3d4e5f6", {}, nullptr, nullptr, core::event_channel(4),
                    std::make_shared<std::atomic<std::uint16_t>>(4321)};
  const CompanionInfo info = companion_info(bridge);
  const std::string host = local_network_address().host;
  const std::string phone = "http://" + host + ":4321/companion?token=" + bridge.pairing_token;
  EXPECT_EQ(info.companion_url, phone);
  EXPECT_EQ(info.qr_svg, render_qr_svg(phone));
  const std::string text = companion_info_to_json(info).value();
  const std::string head = R"({"server_url":"http://127.0.0.1:4321","companion_url":")" + phone + R"(","ws_url":"ws://)" +
                           host + ":4321/ws?token=" + bridge.pairing_token + R"(","qr_payload":")" + phone +
                           R"(","pairing_token":")" + bridge.pairing_token + R"(","qr_svg":"<?xml version=\"1.0\")";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_TRUE(text.ends_with(R"(</svg>","port":4321})")) << text.substr(text.size() - 40);
  // The port cell is read at each call: the bound port once serving began.
  bridge.port->store(5000);
  EXPECT_EQ(companion_info(bridge).server_url, "http://127.0.0.1:5000");
}

}  // namespace
}  // namespace quorvel::bridge
