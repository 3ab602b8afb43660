// The parser worker: a live one as the kernel shows it (needs root, to
// start it as another account), and the monitor's reading of what any
// worker, honest or not, sends back.

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/security/code_check_request.h"
#include "platform/security/parser_worker.h"
#include "platform/security/worker_wire.h"
#include "platform/xpc/message_frame.h"

namespace security {
namespace {

constexpr uid_t kWorkerUid = 64123;

// The fields of /proc/PID/status, by name.
std::map<std::string, std::string> statusOf(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

// Catches a worker that keeps root's ids or capabilities, can gain them
// back, runs without its system-call filter, or can be attached to by
// another process of its account.
TEST(ParserWorkerTest, LiveWorkerHasGivenUpEverything) {
  setParserWorkerSettings({.uid = kWorkerUid, .gid = kWorkerUid, .executable = {}});
  const std::optional<ParserWorker> worker = ParserWorker::start();
  ASSERT_TRUE(worker.has_value());
  // It answers only once it is in its sandbox: after this, the state is final.
  const auto kind = worker::Request::decodeFrame;
  const std::uint8_t notCbor[] = {0xff};
  ASSERT_TRUE(worker->send(std::span(reinterpret_cast<const std::uint8_t*>(&kind), sizeof kind), {}, notCbor));
  std::vector<std::uint8_t> buffer(64);
  ASSERT_EQ(worker->receive(buffer).outcome, ParserWorker::Outcome::packet);

  auto status = statusOf(worker->pid());
  const std::string ids = std::to_string(kWorkerUid);
  EXPECT_EQ(status["Uid"], ids + "\t" + ids + "\t" + ids + "\t" + ids);
  EXPECT_EQ(status["Gid"], ids + "\t" + ids + "\t" + ids + "\t" + ids);
  EXPECT_EQ(status["Groups"], "");
  EXPECT_EQ(status["CapEff"], "0000000000000000");
  EXPECT_EQ(status["CapPrm"], "0000000000000000");
  EXPECT_EQ(status["CapAmb"], "0000000000000000");
  EXPECT_EQ(status["NoNewPrivs"], "1");
  EXPECT_EQ(status["Seccomp"], "2");
  // Not dumpable: the kernel then shows its /proc files as root's, not its own account's.
  struct stat file {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(worker->pid()) + "/status").c_str(), &file), 0);
  EXPECT_EQ(file.st_uid, 0U);
}

// Catches a monitor that believes a verdict no check can reach, a running
// check that skipped the static one it was asked for, a static verdict it
// did not ask for, or a detail that writes control bytes into root's log.
TEST(ParserWorkerTest, HostileVerdictsAreRefused) {
  using Kind = CodeCheckOutcome::Kind;
  const struct {
    const char* name;
    worker::CodeVerdict verdict;
    bool checkStatic;
    Kind expected;
  } cases[] = {
      {"passed, no static check asked", {errSecSuccess, false, ""}, false, Kind::passed},
      {"passed without the static check asked for", {errSecSuccess, false, ""}, true, Kind::workerFailed},
      {"a running problem", {errSecCSGuestInvalid, false, "it is traced"}, true, Kind::runningProblem},
      {"a running status no check gives", {errSecCSTooBig, false, ""}, true, Kind::workerFailed},
      {"a static verdict", {errSecCSReqFailed, true, ""}, true, Kind::staticVerdict},
      {"a static success", {errSecSuccess, true, ""}, true, Kind::staticVerdict},
      {"a static verdict not asked for", {errSecSuccess, true, ""}, false, Kind::workerFailed},
      {"a static status no check gives", {errSecCSNoSuchCode, true, ""}, true, Kind::workerFailed},
      {"a made-up status", {12345, true, ""}, true, Kind::workerFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgeCodeVerdict(c.verdict, c.checkStatic).kind, c.expected);
  }
  const auto withControls = judgeCodeVerdict({errSecCSGuestInvalid, false, "line\nforged\x1b[2J"}, false);
  EXPECT_EQ(withControls.detail, "line?forged?[2J");
}

// Catches a reader of the worker's verdict packet that takes a length or a
// flag at the worker's word.
TEST(ParserWorkerTest, VerdictPacketsOutOfFormAreRefused) {
  const worker::Bytes good = worker::encode(worker::CodeVerdict{errSecCSGuestInvalid, false, "detail"});
  worker::Bytes longText = good;
  longText[4 + 4 + 1] = 0xff;  // the detail's length, far past the packet
  worker::Bytes badFlag = good;
  badFlag[4 + 4] = 2;
  worker::Bytes trailing = good;
  trailing.push_back(0);
  const struct {
    const char* name;
    worker::Bytes bytes;
    bool valid;
  } cases[] = {
      {"as sent", good, true},
      {"a detail longer than the packet", longText, false},
      {"a flag that is neither", badFlag, false},
      {"a byte after the end", trailing, false},
      {"cut short", worker::Bytes(good.begin(), good.end() - 1), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    worker::ByteReader reader(c.bytes);
    worker::Reply kind{};
    const bool read = reader.number(kind) && worker::decodeCodeVerdict(reader).has_value();
    EXPECT_EQ(read, c.valid);
  }
}

// Catches a worker's question, or the monitor's answer, taken at its word:
// counts that are not the bytes that follow, ranges that end before they
// start, answers about other ranges than those asked or in another order.
TEST(ParserWorkerTest, MappingQuestionsAndAnswersOutOfFormAreRefused) {
  const std::vector<worker::MappedRange> asked = {{0x1000, 0x2000}, {0x5000, 0x6000}};
  const auto question = [](const worker::Bytes& bytes) {
    worker::ByteReader reader(bytes);
    worker::Reply kind{};
    return reader.number(kind) && worker::decodeStatMappings(reader).has_value();
  };
  worker::Bytes good = worker::encodeStatMappings(asked);
  EXPECT_TRUE(question(good));
  worker::Bytes countTooHigh = good;
  countTooHigh[4] = 3;
  EXPECT_FALSE(question(countTooHigh));
  EXPECT_FALSE(question(worker::encodeStatMappings(std::vector<worker::MappedRange>{{0x2000, 0x1000}})));
  EXPECT_FALSE(question(worker::Bytes(good.begin(), good.end() - 1)));

  const auto answer = [&asked](const std::vector<worker::MappedFile>& files) {
    const worker::Bytes bytes = worker::encode(files);
    worker::ByteReader reader(bytes);
    worker::Request kind{};
    return reader.number(kind) && worker::decodeMappingStatuses(reader, asked).has_value();
  };
  const worker::MappedFile first{.start = 0x1000, .end = 0x2000, .error = 0, .file = {}};
  const worker::MappedFile second{.start = 0x5000, .end = 0x6000, .error = 0, .file = {}};
  EXPECT_TRUE(answer({first, second}));
  EXPECT_FALSE(answer({second, first}));
  EXPECT_FALSE(answer({first}));
  EXPECT_FALSE(answer({first, second, second}));
}

worker::Bytes frameOf(std::initializer_list<std::uint8_t> body) {
  worker::ByteWriter out;
  out.number(worker::Reply::frame);
  out.raw(std::vector<std::uint8_t>(body));
  return std::move(out.bytes());
}

// Catches a reader of decoded messages that allocates or reads at a
// worker's word: counts and lengths past the packet, lists nested deeper
// than any message may be, kinds that do not exist, a "well formed" flag
// that is not 1, bytes left over.
TEST(ParserWorkerTest, HostileMessageFramesAreRefused) {
  std::vector<std::uint8_t> deep = {1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1};  // id 1..8 (8 bytes), empty selector, 1 argument
  for (size_t i = 0; i <= xpc::kMaxMessageDepth; ++i) deep.push_back(1 << 3 | 5);  // a list of one, nested
  deep.push_back(0);  // null at the bottom
  worker::ByteWriter deepFrame;
  deepFrame.number(worker::Reply::frame);
  deepFrame.raw(deep);
  const struct {
    const char* name;
    worker::Bytes form;
  } cases[] = {
      {"not well formed", frameOf({0})},
      {"a flag that is neither", frameOf({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"cut in its id", frameOf({1, 0, 0})},
      {"a selector longer than the packet", frameOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0x7f})},
      {"more arguments than bytes", frameOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7f})},
      {"a string longer than the packet", frameOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x7c})},
      {"a kind of simple value that is none", frameOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9 << 3})},
      {"a float of no width", frameOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3})},
      {"a varint that never ends", frameOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                            0xff, 0xff, 0xff, 0xff, 0xff})},
      {"a byte after the end", frameOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"nested deeper than a message may be", std::move(deepFrame.bytes())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(xpc::readMessageFrame(c.form).has_value());
  }
}

// Catches a frame form that changes a message on its way from the worker:
// every kind of value, at its edges, comes back as it was decoded.
TEST(ParserWorkerTest, MessageFramesKeepEveryValue) {
  const xpc::XPCObject arguments = xpc::XPCObject::array(
      {nullptr, true, false, 0, 15, 16, std::uint64_t{1} << 61, std::numeric_limits<std::uint64_t>::max(), -1,
       std::numeric_limits<std::int64_t>::min(), 0.5, 0.1, "", std::string(300, 'p'),
       xpc::XPCObject::binary({1, 2, 3}), xpc::XPCObject::array({"a", xpc::XPCObject::array({1})}),
       xpc::XPCObject::object({{"key", xpc::XPCObject::array({})}})});
  const xpc::XPCObject message = {{"id", std::uint64_t{42}}, {"selector", "echo:withReply:"}, {"arguments", arguments}};
  const auto frame = xpc::readMessageFrame(xpc::encodeMessageFrame(message));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->id, 42U);
  EXPECT_EQ(frame->selector, "echo:withReply:");
  EXPECT_EQ(frame->arguments, arguments);
  // A message without the request's shape is said to be none.
  EXPECT_FALSE(xpc::readMessageFrame(xpc::encodeMessageFrame(xpc::XPCObject::array({1}))).has_value());
  EXPECT_FALSE(xpc::readMessageFrame(xpc::encodeMessageFrame(std::nullopt)).has_value());
}

}  // namespace
}  // namespace security
