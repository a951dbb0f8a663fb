// The request gate against the real server: callers on this computer and on
// the local network (a second loopback address standing for a device),
// Host and Origin headers, every token source and kind of token, methods
// and routes, each with the exact answer the caller gets: a JSON error for a
// call, the same sentence as a page for a page a person opens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_bridge_support.hpp"
#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/core/html_text.hpp"

namespace bridge_test {
namespace {

// Expected bodies compare byte for byte, so a change of wording in the bridge must be made here
// too. In the table this one goes with callers whose token is absent or does not count where they
// call from, and with a Host or Origin that is turned away. A refused page is expected to carry
// the same sentence bare, so those rows spell it out without the JSON.
const std::string kNotAdmitted = R"({"error":"Scan the code in Quorvel's Phone capture page to connect."})";
// This answer goes with callers that got past the first question but ask for a route not open to
// them. Over the network an unfamiliar token of full length ends here as well: the phone token of
// another run expects this sentence, while the 15-byte token expects the one above.
const std::string kNotOpen = R"({"error":"That is done on the computer that keeps this tool."})";

// One bridge serves the whole table, so the rows share its state. That works because no row leaves
// a trace another would see: the successful share-code save writes back the same empty rows, and
// nothing adds to the outbox, which is why its listings expect "[]". A new row that stores
// something would have to keep to this or go into a test of its own.
TEST(GateMatrix, EveryCallerGetsItsAnswer) {
  // The hook goes in before the bridge is built. Of the tests here only this one posts to the
  // instance API, and it expects that call to succeed when it comes with the instance's own token.
  install_recording_instance_hook();
  LiveBridge live;
  // The pairing token is the root of the two tokens below: the page token is computed from it and
  // a tool's id, the phone token from it alone. The test computes them with the bridge's own
  // functions instead of reading them from an answer.
  const std::string pairing = live.state.pairing_token;
  const std::string page = bridge::tool_page_token(pairing, "app-exp");
  const std::string phone_token = bridge::phone_token(pairing);
  // The port as text, for rows that write a Host by hand, such as a name in place of the address.
  const std::string p = std::to_string(live.port);
  const std::string host = live.host();
  const std::string lan = live.lan_host();
  using H = std::map<std::string, std::string>;
  // The headers come in by value, so the shared base maps stay as they are and calls can be
  // nested. For example with(with(local, "x-quorvel-token", "nope"), "Cookie", ...) gives a map of
  // three headers: Host, the token and the cookie. A name already in the map is overwritten.
  auto with = [](H headers, const std::string& name, const std::string& value) {
    headers[name] = value;
    return headers;
  };
  // The base headers of the two kinds of caller. The address a call comes from and the Host it
  // names are set separately in a row, so a row can pair a local caller with a foreign Host.
  const H local{{"Host", host}};
  const H phone{{"Host", lan}};

  struct Case {
    // Printed with a failed expectation, and the only thing that tells which row failed, so it
    // should be distinct.
    const char* what;
    const char* from;
    http::verb method;
    std::string target;
    H headers;
    // Besides being the expected answer, this decides which body a POST sends; see the loop below.
    unsigned status;
    // For a refused page this holds the plain sentence, which is looked for inside the HTML;
    // otherwise it is the whole expected body. Leaving it empty on a refused page would search for
    // an empty paragraph, not skip the check.
    std::string body;  // empty: not compared
  };
  // The first rows fix which token counts when several come at once: a wrong header beats a right
  // cookie and is refused, and a right token in the address beats a stale cookie and is admitted.
  // The later groups repeat the same routes with other tokens and from the other address, so a
  // route's answer can be compared across callers.
  const std::vector<Case> cases = {
      // ---- this computer
      {"no token", kLocal, http::verb::get, "/api/apps", local, 403, kNotAdmitted},
      {"token in query", kLocal, http::verb::get, "/api/outbox?token=" + pairing, local, 200, "[]"},
      {"token in header", kLocal, http::verb::get, "/api/outbox", with(local, "x-quorvel-token", pairing), 200, "[]"},
      {"token in cookie", kLocal, http::verb::get, "/api/outbox",
       with(local, "Cookie", "theme=dark; quorvel_token=" + pairing), 200, "[]"},
      {"wrong token", kLocal, http::verb::get, "/api/outbox", with(local, "x-quorvel-token", pairing + "x"), 403,
       kNotAdmitted},
      {"header wins over the right cookie", kLocal, http::verb::get, "/api/outbox",
       with(with(local, "x-quorvel-token", "nope"), "Cookie", "quorvel_token=" + pairing), 403, kNotAdmitted},
      {"the address's token wins over a cookie left from before", kLocal, http::verb::get,
       "/api/outbox?token=" + pairing, with(local, "Cookie", "quorvel_token=0123456789abcdef-left-over"), 200, "[]"},
      {"token of another case", kLocal, http::verb::get,
       "/api/outbox?token=" +
           [&] {
             // The pairing token in capitals must not be accepted. The row means something only
             // while the token holds at least one lower-case letter; with digits alone the copy
             // would equal the original and be let in.
             std::string upper = pairing;
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values, which a plain char may have.
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
           }(),
       local, 403, kNotAdmitted},
      {"host that is a name",
       kLocal,
       http::verb::get,
       "/api/outbox?token=" + pairing,
       {{"Host", "evil.example:" + p}},
       403,
       kNotAdmitted},
      {"no host", kLocal, http::verb::get, "/api/outbox?token=" + pairing, {}, 403, kNotAdmitted},
      {"localhost and the front end's origin",
       kLocal,
       http::verb::get,
       "/api/outbox?token=" + pairing,
       {{"Host", "LocalHost:" + p}, {"Origin", "quorvel://localhost"}},
       200,
       "[]"},
      {"a web site's origin without token", kLocal, http::verb::get, "/api/outbox",
       with(local, "Origin", "https://evil.example"), 403, kNotAdmitted},
      {"the same origin without token", kLocal, http::verb::get, "/api/outbox", with(local, "Origin", "http://" + host),
       403, kNotAdmitted},
      {"the same origin with token", kLocal, http::verb::get, "/api/outbox?token=" + pairing,
       with(local, "Origin", "http://" + host), 200, "[]"},
      {"HEAD with token", kLocal, http::verb::head, "/api/outbox?token=" + pairing, local, 200, ""},
      {"HEAD of assets is gated", kLocal, http::verb::head, "/assets/app.js", local, 403, ""},
      {"assets are open (no asset route here)",
       kLocal,
       http::verb::get,
       "/assets/app.js",
       {{"Host", "evil.example"}},
       404,
       ""},
      {"OPTIONS without pre-flight", kLocal, http::verb::options, "/api/outbox", {}, 405, ""},
      {"unknown path after the gate", kLocal, http::verb::get, "/nothing?token=" + pairing, local, 404, ""},
      {"known path, other method", kLocal, http::verb::delete_, "/api/outbox?token=" + pairing, local, 405, ""},
      {"instance API with its own token", kLocal, http::verb::post, "/api/instance/ping",
       with(local, "x-quorvel-instance", kInstanceToken), 200, ""},
      {"instance API from a web page", kLocal, http::verb::post, "/api/instance/ping",
       with(with(local, "x-quorvel-instance", kInstanceToken), "Origin", "https://evil.example"), 403, kNotAdmitted},
      // ---- a tool's page on this computer
      {"page token: its data", kLocal, http::verb::get, "/api/apps/app-exp/data", with(local, "x-quorvel-token", page),
       200, data_answer(R"({"expenses":[]})")},
      {"page token from a sandbox", kLocal, http::verb::get, "/api/apps/app-exp/data?token=" + page,
       with(local, "Origin", "null"), 200, data_answer(R"({"expenses":[]})")},
      {"page token: its page", kLocal, http::verb::get, "/api/apps/app-exp/html?token=" + page, local, 200, ""},
      {"page token: another tool", kLocal, http::verb::get, "/api/apps/app-shared/data",
       with(local, "x-quorvel-token", page), 403, kNotAdmitted},
      {"page token: the tool list", kLocal, http::verb::get, "/api/apps", with(local, "x-quorvel-token", page), 403,
       kNotAdmitted},
      {"page token: its blueprint", kLocal, http::verb::get, "/api/apps/app-exp/blueprint",
       with(local, "x-quorvel-token", page), 403, kNotAdmitted},
      {"page token: a change", kLocal, http::verb::post, "/api/apps/app-exp/patch",
       with(local, "x-quorvel-token", page), 403, kNotAdmitted},
      {"page token: the outbox", kLocal, http::verb::get, "/api/outbox", with(local, "x-quorvel-token", page), 403,
       kNotAdmitted},
      {"page token: events of another tool", kLocal, http::verb::get, "/ws?tool=app-shared&token=" + page, local, 403,
       kNotAdmitted},
      {"page token with a foreign host",
       kLocal,
       http::verb::get,
       "/api/apps/app-exp/data?token=" + page,
       {{"Host", "evil.example:" + p}},
       403,
       kNotAdmitted},
      // ---- a phone on the local network, with the phone's token
      {"phone: outbox", kLan, http::verb::get, "/api/outbox?token=" + phone_token, phone, 200, "[]"},
      {"phone: tool list", kLan, http::verb::get, "/api/apps?token=" + phone_token, phone, 200, ""},
      {"phone: its capture page", kLan, http::verb::get, "/companion?token=" + phone_token, phone, 200, ""},
      // A phone that once opened a shared tool keeps that tool's cookie.
      {"phone: its capture page with a shared tool's cookie", kLan, http::verb::get, "/companion?token=" + phone_token,
       with(phone, "Cookie", "quorvel_token=" + live.share_code), 200, ""},
      {"phone: its capture page without the token", kLan, http::verb::get, "/companion", phone, 403,
       "Scan the code in Quorvel's Phone capture page to connect."},
      {"phone: flushing the outbox", kLan, http::verb::post, "/api/outbox/flush?token=" + phone_token, phone, 403,
       kNotOpen},
      {"phone: the front end's page", kLan, http::verb::get, "/shared?token=" + phone_token, phone, 403,
       std::string(bridge::kShareClosedText)},
      {"phone: a part's page", kLan, http::verb::get, "/ext/a-part?token=" + phone_token, phone, 403,
       "That is done on the computer that keeps this tool."},
      {"phone: shared tool's data", kLan, http::verb::get, "/api/apps/app-shared/data?token=" + phone_token, phone, 403,
       kNotOpen},
      {"phone: private tool's data", kLan, http::verb::get, "/api/apps/app-exp/data?token=" + phone_token, phone, 403,
       kNotOpen},
      {"phone: a change", kLan, http::verb::post, "/api/apps/app-shared/patch?token=" + phone_token, phone, 403,
       kNotOpen},
      {"phone: shared blueprint", kLan, http::verb::get, "/api/apps/app-shared/blueprint?token=" + phone_token, phone,
       403, kNotOpen},
      {"phone: a page", kLan, http::verb::get, "/api/apps/app-shared/html?token=" + phone_token, phone, 403,
       "That is done on the computer that keeps this tool."},
      {"phone: without token", kLan, http::verb::get, "/api/outbox", phone, 403, kNotAdmitted},
      {"phone: a name as host",
       kLan,
       http::verb::get,
       "/api/outbox?token=" + phone_token,
       {{"Host", "my-pc.lan:" + p}},
       403,
       kNotAdmitted},
      {"phone: the instance API", kLan, http::verb::post, "/api/instance/ping?token=" + phone_token,
       with(phone, "x-quorvel-instance", kInstanceToken), 403, kNotOpen},
      {"network: the instance API unpaired", kLan, http::verb::post, "/api/instance/ping",
       with(phone, "x-quorvel-instance", kInstanceToken), 403, kNotAdmitted},
      {"network: assets", kLan, http::verb::get, "/assets/app.js", phone, 404, ""},
      // The pairing token never leaves this computer: a device that offers
      // it (an address from before the phone had a token of its own) is
      // told to scan the code again, and reaches nothing.
      {"network: the pairing token for the capture page", kLan, http::verb::get, "/companion?token=" + pairing, phone,
       403, "Scan the code in Quorvel's Phone capture page to connect."},
      {"network: the pairing token for the outbox", kLan, http::verb::get, "/api/outbox?token=" + pairing, phone, 403,
       kNotAdmitted},
      {"network: the pairing token for the tool list", kLan, http::verb::get, "/api/apps",
       with(phone, "x-quorvel-token", pairing), 403, kNotAdmitted},
      {"network: the pairing token for a shared tool", kLan, http::verb::get, "/api/apps/app-shared/data",
       with(phone, "Cookie", "quorvel_token=" + pairing), 403, kNotAdmitted},
      // The phone's token on this computer: the phone's routes, no more.
      {"phone token here: its capture page", kLocal, http::verb::get, "/companion?token=" + phone_token, local, 200,
       ""},
      {"phone token here: the outbox", kLocal, http::verb::get, "/api/outbox?token=" + phone_token, local, 200, "[]"},
      {"phone token here: flushing the outbox", kLocal, http::verb::post, "/api/outbox/flush?token=" + phone_token,
       local, 403, kNotOpen},
      {"phone token here: a change", kLocal, http::verb::post, "/api/apps/app-exp/patch?token=" + phone_token, local,
       403, kNotOpen},
      {"phone token here: a tool's data", kLocal, http::verb::get, "/api/apps/app-exp/data?token=" + phone_token, local,
       403, kNotOpen},
      {"a phone token of another run", kLan, http::verb::get,
       "/api/outbox?token=" + bridge::phone_token("0f8c2d1e-5b7a-4c3d-9e2f-1a2b3c4d5e6f"), phone, 403, kNotOpen},
      // ---- a browser with a share code
      {"share code: its data", kLan, http::verb::get, "/api/apps/app-shared/data",
       with(phone, "Cookie", "quorvel_token=" + live.share_code), 200, data_answer(R"({"rows":[]})")},
      {"share code: saving its data", kLan, http::verb::post, "/api/apps/app-shared/data",
       with(with(phone, "Cookie", "quorvel_token=" + live.share_code), "Content-Type", "application/json"), 200,
       data_answer(R"({"rows":[]})")},
      {"share code: saving what is not the route's form", kLan, http::verb::post, "/api/apps/app-shared/data",
       with(with(phone, "Cookie", "quorvel_token=" + live.share_code), "Content-Type", "application/json"), 400, ""},
      {"share code: another tool", kLan, http::verb::get, "/api/apps/app-exp/data",
       with(phone, "Cookie", "quorvel_token=" + live.share_code), 403, kNotOpen},
      {"share code: events of every tool", kLan, http::verb::get, "/ws",
       with(phone, "Cookie", "quorvel_token=" + live.share_code), 403, kNotOpen},
      {"share code: events of another tool", kLan, http::verb::get, "/ws?tool=app-exp",
       with(phone, "Cookie", "quorvel_token=" + live.share_code), 403, kNotOpen},
      {"share code: outbox", kLan, http::verb::get, "/api/outbox?token=" + live.share_code, phone, 403, kNotOpen},
      {"share code from this computer", kLocal, http::verb::get, "/api/apps/app-shared/data?token=" + live.share_code,
       local, 403, kNotAdmitted},
      {"page token from the network", kLan, http::verb::get, "/api/apps/app-exp/data?token=" + page, phone, 403,
       kNotOpen},
      {"15-byte token", kLan, http::verb::get, "/api/apps/app-shared/data?token=123456789012345", phone, 403,
       kNotAdmitted},
  };
  // The checks inside are EXPECT, not ASSERT, so one failing row does not hide the results of the
  // rows after it.
  for (const Case& c : cases) {
    // The share-code saves post the tool's data, once in the route's form
    // and once bare.
    const bool post = c.method == http::verb::post;
    // The expected status picks the body: a POST that should give 200 sends the data wrapped in
    // "data", one that should give 400 sends the bare rows, and others send nothing. The instance
    // ping is a POST expecting 200, so it carries the wrapped data too. A new POST row that needs
    // another body must extend this line.
    const std::string body =
        post && c.status == 200 ? R"({"data":{"rows":[]}})" : post && c.status == 400 ? R"({"rows":[]})" : "";
    // Kept non-const because the header checks below index into its headers.
    Answer answer = send_from(c.from, live.port, c.method, c.target, c.headers, body);
    // The body is printed with the status, since a refusal's sentence usually tells which rule
    // answered.
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    // A page's refusal is a page that says the sentence (the case's body).
    const bool page = c.status == 403 && bridge::is_page_request(std::string(http::to_string(c.method)),
                                                                 bridge::target_path(c.target));
    // The bridge's own is_page_request splits the rows, so the test follows its idea of a page and
    // does not keep a second list of routes. Inside the loop this flag hides the page token of the
    // same name declared above.
    if (page) {
      EXPECT_EQ(answer.headers["content-type"], "text/html; charset=utf-8") << c.what;
      // The expected sentence goes through html_text because it may hold characters, such as the
      // apostrophe in "Quorvel's", that are written differently in HTML. Only the paragraph is
      // searched for, so the rest of the page may change freely.
      EXPECT_NE(answer.body.find("<p>" + core::html_text(c.body) + "</p>"), std::string::npos)
          << c.what << ": " << answer.body;
      // The refusal page must come with its own policy, not that of the route that was asked for.
      EXPECT_EQ(answer.headers["content-security-policy"], bridge::refusal_page_csp()) << c.what;
    } else if (!c.body.empty()) {
      // An empty body is skipped here, which suits HEAD answers, which carry none, and rows where
      // only the status matters.
      EXPECT_EQ(answer.body, c.body) << c.what;
    }
    // This also covers the refused HEAD of an asset, whose body is not compared.
    if (c.status == 403 && !page) {
      EXPECT_EQ(answer.headers["content-type"], "application/json") << c.what;
    }
    // Outside the branches on purpose: the header is expected on successes, refusals, 404 and 405
    // alike.
    EXPECT_EQ(answer.headers["x-content-type-options"], "nosniff") << c.what;
  }
}

// Starts a fresh bridge, so the outbox counts below begin at zero. The phone and this computer
// write to the same outbox; the test compares what each one's listing shows with what the store
// holds.
TEST(GateMatrix, APairedPhoneSeesTheToolsToSendToAndItsOwnItems) {
  LiveBridge live;
  // Both tokens carry the "?token=" in front, so they can be appended directly to a path that has
  // no query yet.
  const std::string token = "?token=" + bridge::phone_token(live.state.pairing_token);
  const std::string here = "?token=" + live.state.pairing_token;
  // One map per caller serves both the reads and the posts, which is why the reads carry a content
  // type as well.
  const std::map<std::string, std::string> local{{"Host", live.host()}, {"Content-Type", "application/json"}};
  const std::map<std::string, std::string> phone{{"Host", live.lan_host()}, {"Content-Type", "application/json"}};
  // Builds the JSON by joining strings without escaping, so the tool id and the text must hold no
  // quotes, backslashes or line breaks. note("app-exp", "milk") gives a text note with payload
  // "milk" and auto_flush false; the item is then expected to be listed as "saved".
  auto note = [](const std::string& tool, const std::string& text) {
    return R"({"target_app_id":")" + tool + R"(","media_type":"text_note","payload":")" + text +
           R"(","auto_flush":false})";
  };

  // Each tool's id and title, nothing more of it, in the order of the list.
  Answer tools = send_from(kLan, live.port, http::verb::get, "/api/apps" + token, phone);
  EXPECT_EQ(tools.status, 200u);
  // The opening bracket is part of the comma rule in the loop below: a length of 1 means no tool
  // has been added yet, so the first gets no comma and later ones do.
  std::string expected = "[";
  const std::vector<core::MiniAppMetadata> apps = live.world.tools->list_apps().value();
  // Id and title are put in unescaped, so this matches only while the test's tools have titles
  // that JSON writes as they are.
  for (const auto& app : apps)
    expected += (expected.size() > 1 ? "," : "") + std::string(R"({"app_id":")") + app.app_id + R"(","title":")" +
                app.title + R"("})";
  // Comparing the whole body is what shows that no further field of a tool reaches the phone; a
  // search for the id and title would let extra ones through.
  EXPECT_EQ(tools.body, expected + "]");
  // Names one known tool literally, so the comparison above cannot pass with an empty list on both
  // sides.
  EXPECT_NE(tools.body.find(R"({"app_id":"app-exp","title":"Expenses"})"), std::string::npos);

  // A note made on this computer, then one from the phone: the phone's
  // answers hold its own.
  ASSERT_EQ(send_from(kLocal, live.port, http::verb::post, "/api/outbox" + here, local, note("app-exp", "here")).status,
            200u);
  Answer sent = send_from(kLan, live.port, http::verb::post, "/api/outbox" + token, phone, note("app-exp", "milk"));
  EXPECT_EQ(sent.status, 200u);
  // Read straight from the store, past the gate and the route, so both notes are seen whoever made
  // them.
  const auto every = bridge::outbox_list(*live.state.outbox).value();
  // ASSERT, because the next line indexes two items and must not run on a shorter list.
  ASSERT_EQ(every.size(), 2u);
  // The two notes may have been made at nearly the same moment, so the phone's is found by its
  // payload and not by its place in the list.
  const bridge::OutboxItem& mine = every[0].payload == "milk" ? every[0] : every[1];
  // The time and id are made by the bridge and cannot be known ahead, so they are taken from the
  // stored item. The other values are literal, and since the whole text is compared, the order of
  // the keys counts too.
  const std::string own_list = R"([{"created_at":)" + std::to_string(mine.created_at) +
                               R"(,"extracted_summary":null,"id":")" + mine.id +
                               R"(","media_type":"text_note","payload":"milk","status":"saved","target_app_id":"app-exp"}])";
  // A post answers with the caller's list, not with the single new item. The note made on this
  // computer is already stored at this point, so the exact match shows it was left out.
  EXPECT_EQ(sent.body, own_list);
  EXPECT_EQ(send_from(kLan, live.port, http::verb::get, "/api/outbox" + token, phone).body, own_list);
  // The same route with the pairing token lists both notes, so the narrower answer above comes
  // from the token and not from the store.
  Answer listed_here = send_from(kLocal, live.port, http::verb::get, "/api/outbox" + here, local);
  EXPECT_NE(listed_here.body.find(R"("payload":"here")"), std::string::npos) << listed_here.body;
  EXPECT_NE(listed_here.body.find(R"("payload":"milk")"), std::string::npos) << listed_here.body;

  // A note for a tool that is not here is refused and nothing is kept.
  Answer elsewhere =
      send_from(kLan, live.port, http::verb::post, "/api/outbox" + token, phone, note("app-gone", "eggs"));
  // The phone's token passes the gate here; it is the unknown tool that is refused, hence 404 and
  // not 403.
  EXPECT_EQ(elsewhere.status, 404u);
  EXPECT_EQ(elsewhere.body, R"({"error":"There is no such tool on this computer."})");
  // Counted in the store itself, since the phone's own listing might leave out an item that was
  // kept all the same.
  EXPECT_EQ(bridge::outbox_list(*live.state.outbox).value().size(), 2u);
}

// A page of another site that holds the pairing token (or a shared tool's
// code) opens no event stream and runs nothing; the front end in the
// desktop window, which the browser also calls another site, still does.
TEST(GateMatrix, APageOfAnotherSiteGetsNothingWithAToken) {
  LiveBridge live;
  const std::string pairing = live.state.pairing_token;
  using H = std::map<std::string, std::string>;
  // The three sets separate two signals. This one has only a foreign Origin, the next only the
  // browser's cross-site mark, and the window has that same mark together with the front end's
  // Origin, so a refusal can be traced to one header.
  const H elsewhere = {{"Origin", "http://elsewhere.example"}};
  const H cross = {{"Sec-Fetch-Site", "cross-site"}};
  const H window = {{"Origin", "quorvel://localhost"}, {"Sec-Fetch-Site", "cross-site"}};
  // Whether the event stream opens from `from` with that Host, target and
  // headers.
  const auto stream_opens = [&](const char* from, const std::string& host, const std::string& target, const H& more) {
    // Each call has its own context and socket. The socket is declared later and so destroyed
    // first, as it must be, and leaving the function drops the connection, so streams do not pile
    // up between checks.
    boost::asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    // A browser sets Origin and cookies on the handshake itself, so they are added to the upgrade
    // request here. The decorator must be in place before the stream is opened, as it runs while
    // that request is built.
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
      for (const auto& [name, value] : more) request.set(name, value);
    }));
    // A refused handshake surfaces as a system_error and is turned into false. A plain connection
    // failure would give false as well, so the two checks below that expect true are needed to
    // show that the helper can open a stream at all.
    try {
      open_stream(ws, from, live.port, host, target);
      return true;
    } catch (const boost::system::system_error&) {
      return false;
    }
  };
  const std::string events = "/ws?token=" + pairing;
  EXPECT_FALSE(stream_opens(kLocal, live.host(), events, elsewhere));
  EXPECT_FALSE(stream_opens(kLocal, live.host(), events, cross));
  EXPECT_FALSE(stream_opens(kLan, live.lan_host(), "/ws?tool=app-shared",
                            {{"Origin", "http://elsewhere.example"}, {"Cookie", "quorvel_token=" + live.share_code}}));
  // The same Sec-Fetch-Site value that was refused above is accepted here; the front end's Origin
  // makes the difference.
  EXPECT_TRUE(stream_opens(kLocal, live.host(), events, window));
  // With neither header the token alone is enough, as for a client that is not a browser.
  EXPECT_TRUE(stream_opens(kLocal, live.host(), events, {}));

  // Takes the headers by value and adds the same Host, token and content type to each call, so the
  // three results below differ only through Origin and Sec-Fetch-Site.
  const auto flush = [&](H headers) {
    headers["Host"] = live.host();
    headers["x-quorvel-token"] = pairing;
    headers["Content-Type"] = "application/json";
    return send_from(kLocal, live.port, http::verb::post, "/api/outbox/flush", headers, "{}");
  };
  const Answer refused = flush(elsewhere);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, kNotAdmitted);
  // Without this header a browser keeps the answer from the asking page. Counting checks that it
  // is absent altogether, not merely empty.
  EXPECT_EQ(refused.headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(flush(cross).status, 403u);
  EXPECT_EQ(flush(window).status, 200u);
}

// Follows one tool's page from being opened to saving its data: the redirect to its own token, the
// policy it is served with, the frame around it in a browser, and the calls it makes from its
// sandbox. The policy read midway is used again for the framed request, so the order of the steps
// matters.
TEST(GateMatrix, ToolPagesAndSandboxedCalls) {
  LiveBridge live;
  const std::string pairing = live.state.pairing_token;
  const std::string page = bridge::tool_page_token(pairing, "app-exp");
  const std::map<std::string, std::string> local{{"Host", live.host()}};

  // Opened with the pairing token: sent on to the page's own token.
  Answer moved = send_from(kLocal, live.port, http::verb::get, "/api/apps/app-exp/html?token=" + pairing, local);
  // The redirect swaps the token before any of the page's code runs, so that code finds in its
  // address a token that reaches one tool's data and not the outbox or the tool list.
  EXPECT_EQ(moved.status, 303u);
  EXPECT_EQ(moved.headers["location"], "/api/apps/app-exp/html?token=" + page);

  // This is the full address with scheme and port, while the redirect above gives only the path.
  // Both must carry the same page token.
  EXPECT_EQ(bridge::tool_page_address(live.state, "app-exp"),
            "http://127.0.0.1:" + std::to_string(live.port) + "/api/apps/app-exp/html?token=" + page);
  Answer shown = send_from(kLocal, live.port, http::verb::get, "/api/apps/app-exp/html?token=" + page, local);
  EXPECT_EQ(shown.status, 200u);
  // Equality shows only that the bridge sends what its function returns. The literal checks that
  // follow fix what that policy has to say.
  EXPECT_EQ(shown.headers["content-security-policy"], bridge::tool_page_csp(live.port));
  EXPECT_TRUE(shown.headers["content-security-policy"].starts_with("sandbox allow-scripts "));
  // Code, style sheets and fonts only inline or from the bridge itself (the
  // libraries the program carries): a page the model wrote pulls in nothing
  // from the web.
  const std::string bridge_origins =
      "http://127.0.0.1:" + std::to_string(live.port) + " http://localhost:" + std::to_string(live.port);
  // The directives are std::string because "; " + directive would not compile with a plain
  // character pointer. With the separator in front and the semicolon behind, the match covers a
  // whole directive: "; script-src 'unsafe-inline' " plus the two bridge origins and ";" leaves no
  // room for a further source.
  for (const std::string directive : {"script-src 'unsafe-inline' ", "style-src 'unsafe-inline' ", "font-src data: "})
    EXPECT_NE(shown.headers["content-security-policy"].find("; " + directive + bridge_origins + ";"), std::string::npos)
        << directive;
  EXPECT_EQ(shown.headers["x-content-type-options"], "nosniff");
  EXPECT_NE(shown.body.find("quorvelTool"), std::string::npos);
  // Its sandbox opens no window and moves no page above it; only the app's
  // pages may hold it in a frame.
  const std::string policy = shown.headers["content-security-policy"];
  // The closing "; " ends the list of permissions, so none can be added unnoticed. As
  // allow-same-origin is not among them, the browser gives the page an opaque origin, which is why
  // its calls further down come with the Origin "null".
  EXPECT_TRUE(policy.starts_with("sandbox allow-scripts allow-forms allow-modals allow-downloads; ")) << policy;
  EXPECT_EQ(policy.find("allow-popups"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("allow-top-navigation"), std::string::npos) << policy;
  // Builds the list of permitted framers in the order the policy writes it: the bridge's two
  // origins, then each front-end origin with a space before it.
  std::string framers = bridge_origins;
  for (std::string_view origin : bridge::front_end_origins()) framers += " " + std::string(origin);
  // Names the desktop window's origin literally, so the comparison below still fails if it drops
  // out of front_end_origins.
  EXPECT_NE(framers.find(" quorvel://localhost"), std::string::npos);
  // Matching at the end of the policy shows that no other framer follows the expected ones.
  EXPECT_TRUE(policy.ends_with("; frame-ancestors " + framers)) << policy;

  // Opened as a browser's page of its own, it comes inside the bridge's
  // page, at the same address, in a frame sandboxed as its policy is.
  const std::string own_address = "/api/apps/app-exp/html?token=" + page + "&view=2";
  // The address is the same for the outer page and the framed one; Sec-Fetch-Dest tells them
  // apart. If "iframe" were answered like "document", the frame would load another wrapper in
  // place of the tool.
  Answer framed = send_from(kLocal, live.port, http::verb::get, own_address,
                            {{"Host", live.host()}, {"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Mode", "navigate"}});
  EXPECT_EQ(framed.status, 200u);
  EXPECT_EQ(framed.headers["content-security-policy"], bridge::tool_frame_page_csp());
  // The page's address holds a token, and a referrer would pass that address on to wherever a
  // request goes.
  EXPECT_EQ(framed.headers["referrer-policy"], "no-referrer");
  // The wrapper runs no code of its own; it is only a title and a frame.
  EXPECT_EQ(framed.body.find("<script"), std::string::npos) << framed.body;
  EXPECT_NE(framed.body.find("<title>Expenses</title>"), std::string::npos) << framed.body;
  // The permissions are the same four as in the page's policy, and the closing quote ends the
  // list. A browser applies both the attribute and the policy, so the stricter would win if they
  // drifted apart.
  EXPECT_NE(
      framed.body.find("<iframe src=\"" + core::html_text(own_address) +
                       "\" title=\"Expenses\" sandbox=\"allow-scripts allow-forms allow-modals allow-downloads\""),
      std::string::npos)
      << framed.body;
  // The wrapper may frame only addresses of the bridge itself.
  EXPECT_NE(bridge::tool_frame_page_csp().find("; frame-src 'self'; "), std::string::npos);
  // The frame's own request is the page itself.
  Answer inside = send_from(kLocal, live.port, http::verb::get, own_address,
                            {{"Host", live.host()},
                             {"Sec-Fetch-Dest", "iframe"},
                             {"Sec-Fetch-Mode", "navigate"},
                             {"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(inside.status, 200u);
  // The policy was taken from a request without any Sec-Fetch header, so this also shows that such
  // a request gets the page itself and not the wrapper.
  EXPECT_EQ(inside.headers["content-security-policy"], policy);

  // A sandboxed page's pre-flight and call may read their answers; a web
  // site's may not.
  auto preflight = [&](const std::string& origin, const std::string& path) {
    // A browser asks this first because a JSON content type and a custom header are not allowed
    // across origins without it. The pre-flight names the token header but carries no token, so
    // the bridge can decide only by origin and path.
    return send_from(kLocal, live.port, http::verb::options, path,
                     {{"Host", live.host()}, {"Origin", origin}, {"Access-Control-Request-Method", "POST"},
                      {"Access-Control-Request-Headers", "content-type,x-quorvel-token"}});
  };
  Answer allowed = preflight("null", "/api/apps/app-exp/data");
  EXPECT_EQ(allowed.headers["access-control-allow-origin"], "null");
  EXPECT_EQ(allowed.headers["access-control-allow-headers"], "content-type,x-quorvel-token");
  // The sandbox's origin is welcome on the tool's data but not on the route that changes the tool,
  // matching the refusal of the page token there in the table above.
  EXPECT_EQ(preflight("null", "/api/apps/app-exp/patch").headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(preflight("https://evil.example", "/api/apps/app-exp/data").headers.count("access-control-allow-origin"),
            0u);
  // The real call after the pre-flight, made as the sandbox would make it: opaque origin, the
  // page's token in the header, and the tool's id in both path and body.
  Answer saved = send_from(kLocal, live.port, http::verb::post, "/api/apps/app-exp/data",
                           {{"Host", live.host()}, {"Origin", "null"}, {"x-quorvel-token", page},
                            {"Content-Type", "application/json"}},
                           R"({"appId":"app-exp","data":{"expenses":[{"id":"r1"}]}})");
  EXPECT_EQ(saved.status, 200u);
  EXPECT_EQ(saved.body, data_answer(R"({"expenses":[{"id":"r1"}]})"));
  // The pre-flight's permission does not carry over: the browser checks this header again on the
  // answer itself before the page may read it.
  EXPECT_EQ(saved.headers["access-control-allow-origin"], "null");
  // With the pairing token a sandbox is not served at all, nor let read
  // the refusal.
  Answer paired = send_from(kLocal, live.port, http::verb::get, "/api/apps/app-exp/data?token=" + pairing,
                            {{"Host", live.host()}, {"Origin", "null"}});
  EXPECT_EQ(paired.status, 403u);
  EXPECT_EQ(paired.headers.count("access-control-allow-origin"), 0u);
}

}  // namespace
}  // namespace bridge_test
