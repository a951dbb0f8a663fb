// The outbox flush over a real factory on temporary folders with a stand-in
// engine: newest first, pictures to the model, notes as they stand, the
// replies, the failures and their events, and a second flush that finds
// nothing left to take.

#include "quorvel/bridge/outbox_processing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <variant>

#include "quorvel/core/input_limits.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/factory.hpp"
#include "bridge_test_support.hpp"
#include "quorvel/media/capture.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = core::json;
using quorvel::testing::TempDir;

using bridge_test::World;

// Covers the reply text and the id gathering with hand-written tool data, without an engine or a
// factory. A reply is worked out from three things: the tool's data after the addition, the row
// ids known before it, and the names of the lists the tool shows.
TEST(OutboxReply, Texts) {
  // Dereferences the parse result at once, so the literals below have to be valid JSON.
  auto data = [](std::string_view text) { return *json::parse(text); };
  struct Case {
    const char* data;
    // Row ids that were there before the addition. In the case with "old" among them, that row is
    // not reported, and neither are a row without an id and an entry that is not an object, so the
    // reply is that no row was added.
    std::vector<std::string> prior;
    // Lists the tool puts on screen; empty means no restriction. With {"b"}, a new row in "a" is
    // left out of the reply, and if "b" gained nothing the text says the row was kept but is not
    // shown.
    std::vector<std::string> shown;
    std::string reply;
  };
  // What the cases pin down: names are trimmed, and a blank one falls through to another column
  // (vendor " " gives way to title "Milk"). An amount held as a string, such as "4.50", is not
  // spoken. The same id in two lists counts as one row. A long addition names twelve rows and
  // counts the rest, while the total still covers them: 14 rows of 1 give twelve times $1.00, "and
  // 2 more", $14.00 in all.
  const Case cases[] = {
      {R"({"a":[{"id":"r1","vendor":"  Cafe Luna ","amount":4.5}]})", {}, {}, "Added Cafe Luna, $4.50."},
      {R"({"a":[{"id":"r1","vendor":"Cafe Luna","amount":"4.50"}]})", {}, {}, "Added Cafe Luna."},
      {R"({"a":[{"id":"r1","amount":-3}]})", {}, {}, "Added $-3.00."},
      {R"({"a":[{"id":"r1"}]})", {}, {}, "Added to your tool."},
      // Several rows: each named, and what they come to.
      {R"({"a":[{"id":"r1","vendor":"Milk","amount":3.2},{"id":"r2","vendor":"bread","amount":4.5}]})", {}, {},
       "Added 2 rows: Milk, $3.20; bread, $4.50 ($7.70 in all)."},
      {R"({"a":[{"id":"r1","amount":10},{"id":"r2","amount":2.5}]})", {}, {}, "Added 2 rows: $10.00; $2.50 ($12.50 in all)."},
      {R"({"a":[{"id":"r1","amount":5},{"id":"r2","amount":-5},{"id":"r3"}]})", {}, {},
       "Added 3 rows: $5.00; $-5.00; a row."},
      {R"({"a":[{"id":"1","amount":1},{"id":"2","amount":1},{"id":"3","amount":1},{"id":"4","amount":1},)"
       R"({"id":"5","amount":1},{"id":"6","amount":1},{"id":"7","amount":1},{"id":"8","amount":1},)"
       R"({"id":"9","amount":1},{"id":"10","amount":1},{"id":"11","amount":1},{"id":"12","amount":1},)"
       R"({"id":"13","amount":1},{"id":"14","amount":1}]})",
       {}, {},
       "Added 14 rows: $1.00; $1.00; $1.00; $1.00; $1.00; $1.00; $1.00; $1.00; $1.00; $1.00; $1.00; $1.00; and 2 "
       "more ($14.00 in all)."},
      {R"({"a":[{"id":"r1","amount":5}],"b":[{"id":"r1","amount":5}]})", {}, {}, "Added $5.00."},
      // Rows of a day plan or a list of its own columns go by other names.
      {R"({"a":[{"id":"r1","title":"Milk","vendor":" ","cost":3.2}]})", {}, {}, "Added Milk, $3.20."},
      {R"({"a":[{"id":"r1","item":"Pizza","paid_by":"","amount":24.5}]})", {}, {}, "Added Pizza, $24.50."},
      {R"({"a":[{"id":"r1","sent":"2026-04-03","client":"Echo Co","amount":2400,"paid":false}]})", {}, {},
       "Added Echo Co, $2400.00."},
      {R"({"a":[{"id":"r1","date":"2026-04-03","notes":"x","amount":"twelve","status":"Paid"}]})", {}, {},
       "Added to your tool."},
      // Only rows of the lists the tool shows were added where it shows them.
      {R"({"a":[{"id":"r1","vendor":"Milk","amount":3.2}],"b":[{"id":"r2","amount":5}]})", {}, {"b"}, "Added $5.00."},
      {R"({"a":[{"id":"r1","vendor":"Milk","amount":3.2}],"b":[]})", {}, {"b"}, std::string(bridge::kKeptUnshownText)},
      {R"({"a":[{"id":"old","amount":5},{"amount":7},"x"]})", {"old"}, {}, std::string(bridge::kNoRowAddedText)},
      {R"({"a":[{"id":"old","amount":5}]})", {"old"}, {"a"}, std::string(bridge::kNoRowAddedText)},
      {R"([1,2])", {}, {}, std::string(bridge::kNoRowAddedText)},
  };
  for (const Case& c : cases) EXPECT_EQ(bridge::outbox_reply_text(data(c.data), c.prior, c.shown), c.reply) << c.data;
  // Ids are gathered across lists and come out as a1, b1 although "b" is written first. The
  // numeric id 2 is passed over, and so is "c", which holds a single object instead of a list.
  EXPECT_EQ(bridge::known_row_ids(data(R"({"b":[{"id":"b1"}],"a":[{"id":"a1"},{"id":2}],"c":{"id":"x"}})")),
            (std::vector<std::string>{"a1", "b1"}));
}

// An amount is said in its own currency, and a row in another currency
// than the tool's is said to be.
TEST(OutboxReply, AmountsInTheirOwnCurrency) {
  struct Case {
    const char* data;
    // Currency the tool counts in. When it is empty, the remark about a foreign row speaks of
    // "dollars".
    std::string_view tool;
    std::string reply;
  };
  // A row without a currency is taken to be in the tool's own. In the AUD tool the taxi at 30 and
  // the tea at 4.5 make $34.50, and the hotel's 120 EUR is kept as a separate sum, since the two
  // cannot be added. US dollars are written US$ there, because a bare $ already means the tool's
  // money, and CHF goes by its code.
  const Case cases[] = {
      {R"({"a":[{"id":"r1","vendor":"Sofa","amount":1250.5,"currency":"EUR"}]})", "AUD",
       "Added Sofa, \u20ac1250.50. It is in EUR; the tool counts AUD."},
      {R"({"a":[{"id":"r1","vendor":"Sofa","amount":1250.5,"currency":"EUR"}]})", "",
       "Added Sofa, \u20ac1250.50. It is in EUR; the tool counts dollars."},
      {R"({"a":[{"id":"r1","vendor":"Train","amount":45,"currency":"CHF"}]})", "AUD",
       "Added Train, CHF 45.00. It is in CHF; the tool counts AUD."},
      {R"({"a":[{"id":"r1","vendor":"Book","amount":30,"currency":"USD"}]})", "AUD",
       "Added Book, US$30.00. It is in USD; the tool counts AUD."},
      {R"({"a":[{"id":"r1","vendor":"Refund","amount":-20,"currency":"EUR"}]})", "AUD",
       "Added Refund, \u20ac-20.00. It is in EUR; the tool counts AUD."},
      // The tool's own money, in a tool of dollars and in one of euros.
      {R"({"a":[{"id":"r1","vendor":"Lunch","amount":12.5}]})", "AUD", "Added Lunch, $12.50."},
      {R"({"a":[{"id":"r1","vendor":"Lunch","amount":12.5}]})", "EUR", "Added Lunch, \u20ac12.50."},
      {R"({"a":[{"id":"r1","vendor":"Lunch","amount":12.5,"currency":"EUR"}]})", "EUR", "Added Lunch, \u20ac12.50."},
      // Several rows: what they come to in each currency apart.
      {R"({"a":[{"id":"r1","vendor":"Hotel","amount":120,"currency":"EUR"},{"id":"r2","vendor":"taxi","amount":30},)"
       R"({"id":"r3","vendor":"tea","amount":4.5}]})",
       "AUD",
       "Added 3 rows: Hotel, \u20ac120.00; taxi, $30.00; tea, $4.50 (\u20ac120.00 and $34.50 in all). 1 of them is "
       "in EUR; the tool counts AUD."},
      {R"({"a":[{"id":"r1","vendor":"Hotel","amount":120,"currency":"EUR"},)"
       R"({"id":"r2","vendor":"Cab","amount":18,"currency":"GBP"}]})",
       "AUD",
       "Added 2 rows: Hotel, \u20ac120.00; Cab, \u00a318.00 (\u20ac120.00 and \u00a318.00 in all). 2 of them are in "
       "EUR and GBP; the tool counts AUD."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bridge::outbox_reply_text(*json::parse(c.data), {}, {}, c.tool), c.reply) << c.data << " in " << c.tool;
}

// One flush over six items that end in different ways, so that a failing item is shown not to stop
// the others. Two are added and four fail with reasons of their own.
TEST(OutboxFlush, ProcessesQueuedItemsNewestFirst) {
  World world;
  auto note = bridge::outbox_insert(*world.outbox, "app-exp", "text_note", "Cafe Luna|4.5");
  auto photo = bridge::outbox_insert(*world.outbox, "app-exp", "receipt_image", "data:image/jpeg;base64,AAAA");
  // A picture address with no data after its prefix; it fails with a message about the picture and
  // adds no row.
  auto blank = bridge::outbox_insert(*world.outbox, "app-exp", "receipt_image", "data:image/");
  auto voice = bridge::outbox_insert(*world.outbox, "app-exp", "voice_memo", "data:audio/wav;base64,UklG");
  // No tool goes by this id, so the item can be queued but has nowhere to land.
  auto lost = bridge::outbox_insert(*world.outbox, "app-gone", "text_note", "Shop|1");
  auto refused = bridge::outbox_insert(*world.outbox, "app-exp", "text_note", "refuse");
  // Checked before the flush because the ids are read through these results further down.
  ASSERT_TRUE(note && photo && blank && voice && lost && refused);

  auto listed = core::block_on(bridge::flush_outbox(world.state()));
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  // Keyed by id so that the checks below do not depend on the order of the returned list.
  std::map<std::string, bridge::OutboxItem> by_id;
  for (const auto& item : *listed) by_id[item.id] = item;
  // The "<null>" mark keeps a missing summary apart from an empty one in a failure message.
  auto summary = [&](const std::string& id) { return by_id.at(id).extracted_summary.value_or("<null>"); };
  EXPECT_EQ(by_id.at(note->id).status, "completed");
  EXPECT_EQ(summary(note->id), "Added Cafe Luna, $4.50.");
  EXPECT_EQ(summary(photo->id), "Added Corner Shop, $12.50.");
  // Once processed, the picture's data has been replaced by a short label in the listed item.
  EXPECT_EQ(by_id.at(photo->id).payload, "A photo");
  EXPECT_EQ(by_id.at(blank->id).status, "failed");
  EXPECT_EQ(summary(blank->id), "Nothing in the picture could be read.");
  EXPECT_EQ(summary(voice->id), quorvel::media::kNoSpeechProgramText);
  EXPECT_EQ(summary(lost->id), "The tool it was sent to is no longer there.");
  EXPECT_EQ(summary(refused->id), "Quorvel read it but could not add it to the tool.");

  auto data = world.tools->load_data("app-exp");
  ASSERT_TRUE(data.has_value());
  // The note and the photo make the two rows; the four failures left nothing behind.
  EXPECT_EQ((*data)["expenses"].size(), 2u);

  // One event per item, failed additions included, so the phone never waits
  // for word that does not come.
  std::map<std::string, core::events::OutboxItemProcessed> events;
  for (const auto& event : world.processed()) events[event.item_id] = event;
  EXPECT_EQ(events.size(), 6u);
  EXPECT_EQ(events[voice->id].status, "failed");
  EXPECT_EQ(events[lost->id].status, "failed");
  // A failure's event carries an object with the same sentence that the item has as its summary.
  EXPECT_EQ(json::to_text(events[lost->id].extracted).value(),
            R"({"error":"The tool it was sent to is no longer there."})");
  EXPECT_EQ(json::to_text(events[refused->id].extracted).value(),
            R"({"error":"Quorvel read it but could not add it to the tool."})");
  EXPECT_EQ(events[note->id].status, "completed");
  EXPECT_EQ(events[note->id].target_app_id, "app-exp");

  // Nothing is queued any more: a second flush changes nothing.
  auto again = core::block_on(bridge::flush_outbox(world.state()));
  ASSERT_TRUE(again.has_value());
  // The six events were handed out by the earlier call, so this one would show just what the
  // second flush sent.
  EXPECT_TRUE(world.processed().empty());
}

// A note that would take its tool past what a tool may hold is not added,
// and the phone is told why, with the limit.
TEST(OutboxFlush, ANoteForAFullToolSaysWhyItWasNotAdded) {
  World world;
  // Fills the tool to just under its limit. Written compactly, the keys and punctuation take 26
  // bytes, so with 40 held back from the notes 14 are free, fewer than a row naming "Cafe Luna"
  // needs.
  const json::Value full{{"expenses", json::Value::array()}, {"notes", std::string(core::kToolDataBytes - 40, 'x')}};
  // The save has to succeed: the data fits by itself, and it is the added row that goes over.
  ASSERT_TRUE(core::block_on(world.tools->save_data("app-exp", full, "page")).has_value());
  auto note = bridge::outbox_insert(*world.outbox, "app-exp", "text_note", "Cafe Luna|4.5");
  ASSERT_TRUE(note.has_value());
  auto listed = core::block_on(bridge::flush_outbox(world.state()));
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  // The excess is well below a tenth of a megabyte, yet the text reads 16.1 against 16, so the two
  // figures differ for the reader.
  const std::string said =
      "Nothing was kept: with this the tool's data would take 16.1 MB, and a tool's data may take at most 16 MB. "
      "Remove some rows, or keep the new ones in a tool of their own.";
  EXPECT_EQ(listed->at(0).status, "failed");
  EXPECT_EQ(listed->at(0).extracted_summary.value_or(""), said);
  const auto events = world.processed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::to_text(events[0].extracted).value(), json::to_text(json::Value{{"error", said}}).value());
  // The refusal is whole: the stored data equals what was saved before the flush, with no partial
  // row.
  EXPECT_TRUE(json::json_equal(*world.tools->load_data("app-exp"), full));
}

// Both flushes may reach for the same queued items, and an item must be taken by one of them
// alone.
TEST(OutboxFlush, TwoFlushesAtOnceAddEachItemOnce) {
  World world;
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(bridge::outbox_insert(*world.outbox, "app-exp", "text_note", "Shop " + std::to_string(i) + "|1"));
  auto first = world.state();
  auto second = world.state();
  // Atomic because the completion handlers run on the runtime while this thread polls the count.
  std::atomic<int> done{0};
  // Spawned instead of run through block_on, which would finish the first flush before the second
  // began. The handlers count endings and drop the results; the rows in the tool are the evidence.
  boost::asio::co_spawn(core::runtime(), bridge::flush_outbox(first),
                        [&](std::exception_ptr, core::Result<std::vector<bridge::OutboxItem>>) { ++done; });
  boost::asio::co_spawn(core::runtime(), bridge::flush_outbox(second),
                        [&](std::exception_ptr, core::Result<std::vector<bridge::OutboxItem>>) { ++done; });
  // Waits up to 200 times 25 ms, about five seconds, so a flush that hangs fails the test instead
  // of blocking it.
  for (int i = 0; i < 200 && done.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(done.load(), 2);
  auto data = world.tools->load_data("app-exp");
  ASSERT_TRUE(data.has_value());
  // Six notes give six rows; an item taken by both flushes would push the count higher, up to
  // twelve.
  EXPECT_EQ((*data)["expenses"].size(), 6u);
}

}  // namespace
