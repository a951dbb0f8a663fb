#include "quorvel/bridge/share.hpp"
#include "quorvel/bridge/qr.hpp"
#include "quorvel/bridge/request_gate.hpp"

#include <gtest/gtest.h>

namespace quorvel::bridge {
namespace {

// The link carries the title with every character it has: nothing is
// dropped, everything outside the unreserved characters is percent-encoded.
TEST(Share, TheLinkKeepsTheWholeTitle) {
  EXPECT_EQ(shared_tool_url("192.168.1.5", 4180, "trip", "Home renovation & receipts", "ab"),
            "http://192.168.1.5:4180/shared?toolwindow=trip&title=Home%20renovation%20%26%20receipts&token=ab");
  EXPECT_EQ(shared_tool_url("192.168.1.5", 4180, "a b", "Mum's Caf\u00e9 \u2014 2025!", "c&d"),
            "http://192.168.1.5:4180/shared?toolwindow=a%20b&title=Mum%27s%20Caf%C3%A9%20%E2%80%94%202025%21&token=c%26d");
  const std::string long_title(60, 'x');
  EXPECT_EQ(shared_tool_url("h", 1, "t", long_title, "c"), "http://h:1/shared?toolwindow=t&title=" + long_title + "&token=c");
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
  // The phone's addresses carry the phone's own token, never the pairing
  // token, which is there for the front end on this computer only.
  const std::string token = phone_token(bridge.pairing_token);
  ASSERT_TRUE(token.starts_with("phone-"));
  const std::string phone = "http://" + host + ":4321/companion?token=" + token;
  EXPECT_EQ(info.companion_url, phone);
  EXPECT_EQ(info.qr_svg, render_qr_svg(phone));
  for (const std::string* handed : {&info.companion_url, &info.ws_url, &info.qr_payload})
    EXPECT_EQ(handed->find(bridge.pairing_token), std::string::npos) << *handed;
  const std::string text = companion_info_to_json(info).value();
  const std::string head = R"({"server_url":"http://127.0.0.1:4321","companion_url":")" + phone +
                           R"(","ws_url":"ws://)" + host + ":4321/ws?token=" + token + R"(","qr_payload":")" + phone +
                           R"(","pairing_token":")" + bridge.pairing_token + R"(","qr_svg":"<?xml version=\"1.0\")";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_TRUE(text.ends_with(R"(</svg>","port":4321})")) << text.substr(text.size() - 40);
  // The port cell is read at each call: the bound port once serving began.
  bridge.port->store(5000);
  EXPECT_EQ(companion_info(bridge).server_url, "http://127.0.0.1:5000");
}

}  // namespace
}  // namespace quorvel::bridge
