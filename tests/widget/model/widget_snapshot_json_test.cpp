/*
 * Pins down the JSON form of a widget snapshot by passing text through decodeWidgetSnapshot and,
 * for the round trips, back through encodeWidgetSnapshot. Small hand-built documents come first,
 * each accepted with exact values or refused with a coding path and a reason. Later tests compare
 * two decoded snapshots through their encoded text, check key order, feed raw bytes, and finally
 * apply thousands of random edits to one valid document. The tests share no mutable state, so they
 * can run in any order.
 */
#include "widget/model/widget_snapshot_json.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mossgate {
namespace {

// A complete, valid snapshot with one day; cases below replace one piece.
std::string snapshotJson(const std::string& selected = "12400000000", const std::string& lastScan = "788918400",
                         const std::string& days = R"([{"date":788832000,"bytes":0}])") {
  // Arguments are pasted in as raw JSON, without quoting or escaping. That lets a case pass null,
  // true or {} directly, but a JSON string must bring its own quotes, as R"("5")" does.
  return R"({"selectedBytes":)" + selected + R"(,"quickCleanBytes":5,"lastScan":)" + lastScan +
         R"(,"allTimeFreedBytes":312000000000,"days":)" + days + "}";
}

// One row of the decoding table. Whether selectedBytes holds a value decides which outcome is
// checked: with it, selectedBytes and lastScan are compared; without it, only the error is.
struct DecodeCase {
  const char* name;
  std::string json;
  // Set when the case decodes: the expected selectedBytes and lastScan.
  std::optional<std::int64_t> selectedBytes;
  // Matches the default lastScan of snapshotJson, so rows that keep that default can leave it out.
  // Failing rows write 0 here only to reach failingPath, since the fields are positional; it is
  // not compared for them.
  double lastScan = 788918400.0;
  // Set when the case fails: the coding path the error must name.
  const char* failingPath = "";
};

// Catches any rule of the JSON form read too loosely or too strictly: counts,
// dates, required keys, case, extra keys, nulls and wrong types, at both levels.
TEST(WidgetSnapshotJson, DecodesOrRejectsEachCase) {
  // Must equal the default selectedBytes of snapshotJson, because rows built from the defaults
  // expect it.
  constexpr std::int64_t kSample = 12400000000;
  // Counts are judged by value, not spelling: 1.0 and 1e3 decode to 1 and 1000, while 1.5 is
  // refused. The int64 limits are tested from both sides, so 9223372036854775807 decodes and
  // 9223372036854775808 does not. An empty path is expected when the text does not parse or the
  // top level is not an object, and also for 1e400, even though that number sits in lastScan.
  // Where a key is added, substr(1) drops the opening brace that the prefix already supplies.
  const DecodeCase cases[] = {
      {"valid", snapshotJson(), kSample},
      {"empty day list", snapshotJson("1", "0", "[]"), 1, 0.0},
      {"extra top-level key", R"({"extra":[1,{"x":null}],)" + snapshotJson().substr(1), kSample},
      {"extra day key", snapshotJson("7", "1", R"([{"date":1,"note":"x","bytes":2}])"), 7, 1.0},
      {"whole float count", snapshotJson("1.0"), 1},
      {"exponent count", snapshotJson("1e3"), 1000},
      {"largest count", snapshotJson("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
      {"smallest count", snapshotJson("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
      {"negative count", snapshotJson("-5"), -5},
      {"reference date", snapshotJson("1", "0"), 1, 0.0},
      {"half second kept", snapshotJson("1", "788918400.5"), 1, 788918400.5},
      {"date before reference", snapshotJson("1", "-1.25"), 1, -1.25},
      {"fractional count", snapshotJson("1.5"), std::nullopt, 0, "selectedBytes"},
      {"count past int64", snapshotJson("9223372036854775808"), std::nullopt, 0, "selectedBytes"},
      {"count below int64", snapshotJson("-9223372036854775809"), std::nullopt, 0, "selectedBytes"},
      {"float count past int64", snapshotJson("9.3e18"), std::nullopt, 0, "selectedBytes"},
      {"float count below int64", snapshotJson("-9.3e18"), std::nullopt, 0, "selectedBytes"},
      {"count as string", snapshotJson(R"("5")"), std::nullopt, 0, "selectedBytes"},
      {"count as bool", snapshotJson("true"), std::nullopt, 0, "selectedBytes"},
      {"null count", snapshotJson("null"), std::nullopt, 0, "selectedBytes"},
      {"ISO 8601 date", snapshotJson("1", R"("2026-01-01T00:00:00Z")"), std::nullopt, 0, "lastScan"},
      {"date out of double range", snapshotJson("1", "1e400"), std::nullopt, 0, ""},
      {"days missing",
       R"({"selectedBytes":1,"quickCleanBytes":1,"lastScan":0,"allTimeFreedBytes":1})", std::nullopt, 0, "days"},
      {"days null", snapshotJson("1", "0", "null"), std::nullopt, 0, "days"},
      {"days an object", snapshotJson("1", "0", "{}"), std::nullopt, 0, "days"},
      {"day without bytes", snapshotJson("1", "0", R"([{"date":1,"bytes":1},{"date":2}])"), std::nullopt, 0,
       "days[1].bytes"},
      {"day date as string", snapshotJson("1", "0", R"([{"date":"1","bytes":1}])"), std::nullopt, 0,
       "days[0].date"},
      {"day not an object", snapshotJson("1", "0", "[3]"), std::nullopt, 0, "days[0]"},
      {"day bytes fractional", snapshotJson("1", "0", R"([{"date":1,"bytes":0.5}])"), std::nullopt, 0,
       "days[0].bytes"},
      {"key differing in case",
       R"({"SelectedBytes":1,"quickCleanBytes":1,"lastScan":0,"allTimeFreedBytes":1,"days":[]})", std::nullopt, 0,
       "selectedBytes"},
      {"quickCleanBytes missing", R"({"selectedBytes":1,"lastScan":0,"allTimeFreedBytes":1,"days":[]})",
       std::nullopt, 0, "quickCleanBytes"},
      {"top level an array", "[" + snapshotJson() + "]", std::nullopt, 0, ""},
      {"top level null", "null", std::nullopt, 0, ""},
      {"not JSON", "{\"selectedBytes\":", std::nullopt, 0, ""},
      {"trailing garbage", snapshotJson() + "x", std::nullopt, 0, ""},
      {"empty input", "", std::nullopt, 0, ""},
  };
  for (const DecodeCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const SnapshotDecodeResult result = decodeWidgetSnapshot(testCase.json);
    if (testCase.selectedBytes) {
      // A failed ASSERT leaves the whole test, so the rows after it do not run; a failed EXPECT
      // lets the loop go on.
      ASSERT_TRUE(result.ok()) << result.error().description();
      EXPECT_EQ(result.snapshot().selectedBytes, *testCase.selectedBytes);
      // Exact comparison is fair here, since every expected date, such as 788918400.5 or -1.25, is
      // representable as a double.
      EXPECT_EQ(result.snapshot().lastScan.timeIntervalSinceReferenceDate, testCase.lastScan);
    } else {
      ASSERT_FALSE(result.ok());
      // The path must match in full, including the array index: a second day without bytes gives
      // days[1].bytes, not days or bytes.
      EXPECT_EQ(result.error().codingPath, testCase.failingPath) << result.error().description();
      EXPECT_FALSE(result.error().reason.empty());
    }
  }
}

// Catches an empty history refused, or filled with a made-up day.
TEST(WidgetSnapshotJson, AllFiveKeysWithAnEmptyDayListDecodeToNoDays) {
  const auto result = decodeWidgetSnapshot(snapshotJson("1", "0", "[]"));
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_TRUE(result.snapshot().days.empty());
}

// Catches an unknown key that changes anything: at the top level or in a
// day, the snapshot decodes exactly as it does without it.
TEST(WidgetSnapshotJson, ExtraKeysAtEitherLevelDecodeAsIfAbsent) {
  const auto plain = decodeWidgetSnapshot(snapshotJson("7", "1", R"([{"date":1,"bytes":2},{"date":3,"bytes":4}])"));
  ASSERT_TRUE(plain.ok()) << plain.error().description();
  // The first document adds "Days", which differs from the real key only in case and must not
  // replace the two stored days. The second puts unknown keys inside the days and also swaps date
  // and bytes in one of them.
  for (const std::string& json :
       {R"({"version":2,"Days":[],)" + snapshotJson("7", "1", R"([{"date":1,"bytes":2},{"date":3,"bytes":4}])").substr(1),
        snapshotJson("7", "1", R"([{"date":1,"note":"x","bytes":2},{"bytes":4,"when":[1],"date":3}])")}) {
    SCOPED_TRACE(json);
    const auto extra = decodeWidgetSnapshot(json);
    ASSERT_TRUE(extra.ok()) << extra.error().description();
    // Comparing the encoded text covers every field the encoder writes, days included, in one
    // step.
    EXPECT_EQ(encodeWidgetSnapshot(extra.snapshot()), encodeWidgetSnapshot(plain.snapshot()));
  }
}

// Catches fields decoded into the wrong member, or days reordered or dropped.
TEST(WidgetSnapshotJson, DecodesEveryFieldInPlace) {
  // Keys come in reverse field order and the values differ from one another, so a decoder that
  // relied on position or swapped two members would show up.
  const auto result = decodeWidgetSnapshot(
      R"({"days":[{"bytes":7,"date":10.5},{"date":-3,"bytes":-8}],"allTimeFreedBytes":4,"lastScan":3.25,)"
      R"("quickCleanBytes":2,"selectedBytes":1})");
  ASSERT_TRUE(result.ok()) << result.error().description();
  const WidgetSnapshot& snapshot = result.snapshot();
  EXPECT_EQ(snapshot.selectedBytes, 1);
  EXPECT_EQ(snapshot.quickCleanBytes, 2);
  EXPECT_EQ(snapshot.lastScan.timeIntervalSinceReferenceDate, 3.25);
  EXPECT_EQ(snapshot.allTimeFreedBytes, 4);
  // Has to stop the test on a wrong size, because the lines below index both days.
  ASSERT_EQ(snapshot.days.size(), 2u);
  EXPECT_EQ(snapshot.days[0].date.timeIntervalSinceReferenceDate, 10.5);
  EXPECT_EQ(snapshot.days[0].bytes, 7);
  EXPECT_EQ(snapshot.days[1].date.timeIntervalSinceReferenceDate, -3.0);
  EXPECT_EQ(snapshot.days[1].bytes, -8);
}

// Catches an encoder that writes keys out of field order, or loses precision
// or days on the way back through the decoder.
TEST(WidgetSnapshotJson, EncodesInFieldOrderAndRoundTrips) {
  WidgetSnapshot snapshot;
  snapshot.selectedBytes = 12400000000;
  snapshot.quickCleanBytes = std::numeric_limits<std::int64_t>::min();
  // Carries more digits than a double can hold; the nearest double is what must come back, so an
  // encoder that rounds to a few decimals fails.
  snapshot.lastScan = foundation::Date{788918400.123456789};
  snapshot.allTimeFreedBytes = std::numeric_limits<std::int64_t>::max();
  // Dates climb one day at a time: i = 0 lies 29 days before 788918400 and i = 29 on it, each plus
  // 0.1, which has no exact binary form. Using i as the byte count makes a dropped or reordered
  // day visible.
  for (int i = 0; i < 30; ++i) snapshot.days.push_back({foundation::Date{788918400.0 + 86400.0 * (i - 29) + 0.1}, i});

  const std::string json = encodeWidgetSnapshot(snapshot);
  // The quotes are part of each search text, so only a whole key matches and not a piece of a
  // longer one.
  const std::vector<std::string> order = {"\"selectedBytes\"", "\"quickCleanBytes\"", "\"lastScan\"",
                                          "\"allTimeFreedBytes\"", "\"days\""};
  std::size_t previous = 0;
  for (const std::string& key : order) {
    SCOPED_TRACE(key);
    const std::size_t position = json.find(key);
    ASSERT_NE(position, std::string::npos);
    // Each key's first occurrence must not come before that of the key preceding it in the list.
    EXPECT_GE(position, previous);
    previous = position;
  }
  // Both searches find the first day's keys; the quoted lower-case "bytes" does not match inside
  // "selectedBytes".
  EXPECT_LT(json.find("\"date\""), json.find("\"bytes\""));

  const auto decoded = decodeWidgetSnapshot(json);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description();
  EXPECT_EQ(decoded.snapshot().selectedBytes, snapshot.selectedBytes);
  EXPECT_EQ(decoded.snapshot().quickCleanBytes, snapshot.quickCleanBytes);
  // Dates are compared without tolerance, so the encoder must write enough digits to restore the
  // same double.
  EXPECT_EQ(decoded.snapshot().lastScan, snapshot.lastScan);
  EXPECT_EQ(decoded.snapshot().allTimeFreedBytes, snapshot.allTimeFreedBytes);
  ASSERT_EQ(decoded.snapshot().days.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(decoded.snapshot().days[i].date, snapshot.days[i].date);
    EXPECT_EQ(decoded.snapshot().days[i].bytes, snapshot.days[i].bytes);
  }
}

// Catches a decoder that reads past the given bytes or mishandles a byte span.
TEST(WidgetSnapshotJson, DecodesFromBytes) {
  const std::string json = snapshotJson();
  // Holds just the characters of the JSON, without the terminating null a std::string keeps, so a
  // decoder that relies on one would read past the end.
  const std::vector<std::uint8_t> bytes(json.begin(), json.end());
  const auto result = decodeWidgetSnapshot(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_EQ(result.snapshot().allTimeFreedBytes, 312000000000);
}

}  // namespace
}  // namespace mossgate

namespace mossgate {
namespace {

// Catches crashes, undefined behaviour or leaks (under the sanitizers) on
// damaged input, and any damaged input that decodes into something the
// encoder cannot reproduce. A fixed seed keeps failures repeatable.
TEST(WidgetSnapshotJson, SurvivesDamagedInput) {
  // Starts from a document rich in edge values: a negative count, a half second, the largest
  // int64, exponent numbers and an unknown nested key. A few edits can then reach many decoder
  // branches.
  const std::string valid =
      R"({"selectedBytes":12400000000,"quickCleanBytes":-1,"lastScan":788918400.5,"allTimeFreedBytes":0,)"
      R"("days":[{"date":788832000,"bytes":9223372036854775807},{"date":-1e3,"bytes":1e3}],"x":[{},null]})";
  // Mostly characters that mean something in JSON, plus a null byte and 0xff, which never occurs
  // in valid UTF-8.
  constexpr char kAlphabet[] = "{}[],:\"0123456789.eE+-nultrfase\\ \x00\xff";
  std::mt19937 random(20260101);
  for (int round = 0; round < 20000; ++round) {
    std::string damaged = valid;
    // Between one and four edits, few enough that some results still decode and reach the round
    // trip below.
    const int edits = 1 + static_cast<int>(random() % 4);
    // The emptiness check keeps the next line from taking a remainder by zero.
    for (int edit = 0; edit < edits && !damaged.empty(); ++edit) {
      const std::size_t at = random() % damaged.size();
      // Subtracting one leaves out only the literal's own terminator; the null byte written inside
      // it can still be drawn.
      const char byte = kAlphabet[random() % (sizeof kAlphabet - 1)];
      switch (random() % 3) {
        case 0: damaged[at] = byte; break;
        case 1: damaged.insert(at, 1, byte); break;
        // Removes one to eight bytes; erase stops at the end of the string, so a count larger than
        // what remains is fine.
        default: damaged.erase(at, 1 + random() % 8); break;
      }
    }
    const SnapshotDecodeResult result = decodeWidgetSnapshot(damaged);
    // Refusal is a valid outcome, provided the error gives a reason. Only input that still decodes
    // goes on to be encoded and decoded again.
    if (!result.ok()) {
      ASSERT_FALSE(result.error().reason.empty()) << damaged;
      continue;
    }
    const SnapshotDecodeResult again = decodeWidgetSnapshot(encodeWidgetSnapshot(result.snapshot()));
    ASSERT_TRUE(again.ok()) << damaged;
    EXPECT_EQ(again.snapshot().selectedBytes, result.snapshot().selectedBytes) << damaged;
    EXPECT_EQ(again.snapshot().lastScan, result.snapshot().lastScan) << damaged;
    EXPECT_EQ(again.snapshot().days.size(), result.snapshot().days.size()) << damaged;
  }
}

}  // namespace
}  // namespace mossgate
