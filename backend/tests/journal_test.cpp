// The journal through the console channel (real sockets, the real dispatcher), its files after
// crashes, and its start-up tidying. HOME is this test's own (see CMakeLists).
#include "controller/journal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "common/paths.h"
#include "controller/dispatcher.h"
#include "support/channel_fixture.h"
#include "support/quiet_log.h"
#include "support/test_home.h"
#include "utils/udp.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program. The kill test hands it to posix_spawn, so the
// child runs with the same environment as the test.
extern char** environ;
#endif

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Milliseconds of the system clock, the unit of an event's "ts", so that a reading before and one
// after an append can bracket its stamp.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Binary, so that line ends and stray bytes compare as they lie on the disk. A file that does not
// exist reads as an empty string: a comparison with "" does not prove that the file is there.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the missing parent folders and replaces old content. The stream is a temporary, closed at
// the end of the statement, so the next line of a test already finds the whole text on the disk.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The "value" of a journal answer as the channel sends it.
json::object valueOf(const Outbound& answer) {
  // Parsing throws on malformed JSON and at() on an absent member, so an answer of the wrong shape
  // ends the test as a failure without a check of its own.
  return json::parse(answer.bytes).as_object().at("value").as_object();
}

// Gives the pieces closed by a line end and drops an unfinished last one: "a\nb" yields just "a",
// and "\n" yields one empty line. The kill test relies on this for cut journal lines and cut
// acknowledgements alike.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Actions whose link has no socket; the journal is the process's, under this test's HOME.
boost::asio::io_context linkIo;
// The order of these three definitions matters: objects in one source file are built from top to
// bottom, and the link needs the io_context as the action needs the link. The forward callback
// drops whatever it is given.
UdpLink link(linkIo, [](Envelope) -> boost::asio::awaitable<void> { co_return; });
Action action{link};

// The real dispatcher behind a channel on a free loopback port, and an empty journal.
class JournalChannel : public ::testing::Test {
 protected:
  // The journal belongs to the whole process, so events of an earlier test would show up in this
  // one: it is reset and its folder removed before the channel starts. Port 0 lets the system
  // choose, and the port it gave is kept for the clients.
  void SetUp() override {
    journal().reset();
    std::error_code ec;
    fs::remove_all(pathFromUtf8(journal().directory()), ec);
    io_ = std::make_unique<IoThread>(Dispatch{
        [](const Envelope& envelope) { return invokeActionMethod(action, envelope); }, &actionBlocks});
    io_->channel().setToken(kToken);
    const Result<uint16_t> started = io_->start(0);
    ASSERT_TRUE(started.ok()) << started.status().text();
    port_ = started.value();
  }
  // The channel stops first, so that no question is still being answered while the journal is
  // reset. This also runs when SetUp failed at its assertion; io_ is set by then.
  void TearDown() override {
    io_->stop();
    journal().reset();
  }

  // Two consoles, both connected before the first question.
  void connectTwo() {
    a_ = std::make_unique<WsClient>(port_, kTarget);
    b_ = std::make_unique<WsClient>(port_, kTarget);
    // A client can be through its handshake before the server lists the connection. Without this
    // wait the first answer might be broadcast to one console, and the read on the other would
    // have nothing to take.
    ASSERT_TRUE(eventually([&] { return io_->channel().connectionIds().size() == 2; }));
  }

  // Console a asks; both consoles receive the same answer, which is given back.
  std::string ask(const std::string& envelope) {
    // Takes exactly one message from each console, which keeps the two in step. A test that sends
    // on a_ or b_ directly has to read all the resulting answers from both before it calls this
    // again.
    a_->send(envelope);
    const std::string answer = a_->read();
    EXPECT_EQ(b_->read(), answer) << envelope;
    return answer;
  }

  json::object askValue(const std::string& envelope) {
    return json::parse(ask(envelope)).as_object().at("value").as_object();
  }

  // The name follows from the stamp's day, whether or not the file exists yet.
  fs::path dayFile(int64_t ts) const {
    return pathFromUtf8(journal().directory()) / journalFileName(ts);
  }

  std::unique_ptr<IoThread> io_;
  uint16_t port_ = 0;
  std::unique_ptr<WsClient> a_;
  std::unique_ptr<WsClient> b_;
};

// The value is pasted in as JSON text, not quoted or checked, so that rows can carry wrong types
// as easily as good events.
std::string appendEnvelope(const std::string& value) {
  return R"({"invokeMethod":"appendJournal","value":)" + value + "}";
}

// The rows run in order against one day's file, and after each the whole file is compared with the
// lines expected so far. A refusal that left even one byte behind would therefore fail at its own
// row.
TEST_F(JournalChannel, AppendsStoreGoodEventsAndRefuseBadOnesWritingNothing) {
  connectTwo();
  // One string as long as the whole event may be, so the members around it push the event over the
  // limit.
  const std::string big(kJournalEventLimit, 'x');
  struct Row {
    std::string envelope;
    std::string error;   // empty: stored
    std::string stored;  // the line without its "ts" member: {...,"theme":"..."}
  };
  const Row rows[] = {
      {appendEnvelope(R"({"theme":"12","kind":"clockStart"})"), "", R"({"kind":"clockStart","theme":"12")"},
      // Keys sorted at every depth, the channel's escapes, text outside ASCII as it is.
      {appendEnvelope(R"({"kind":"stage","theme":"7","data":{"to":"<通关>","from":2,"a":[1.5,null]}})"), "",
       R"({"data":{"a":[1.5,null],"from":2,"to":"\u003c通关\u003e"},"kind":"stage","theme":"7")"},
      // The whole shop's events have the empty theme; "request" comes back but is not stored.
      {appendEnvelope(R"({"theme":"","kind":"config.saved","data":{},"request":"q1"})"), "",
       R"({"data":{},"kind":"config.saved","theme":"")"},
      {R"({"invokeMethod":"appendJournal","value":[1,2]})", kJournalInvalid, ""},
      {R"({"invokeMethod":"appendJournal","value":"text"})", kJournalInvalid, ""},
      {R"({"invokeMethod":"appendJournal"})", kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":"1","kind":"a","fileContent":1})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"kind":"a"})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":"1"})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":12,"kind":"a"})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":null,"kind":"a"})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":")" + std::string(65, 't') + R"(","kind":"a"})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":"1","kind":"two words"})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":"1","kind":""})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":"1","kind":")" + std::string(33, 'k') + R"("})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":"1","kind":"a","data":[1]})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":"1","kind":"a","request":5})"), kJournalInvalid, ""},
      {appendEnvelope(R"({"theme":"1","kind":"a","data":{"s":")" + big + R"("}})"), kJournalTooLarge, ""},
  };
  std::string expectedFile;
  int64_t lastTs = 0;
  for (const Row& row : rows) {
    const int64_t before = nowMs();
    const std::string text = ask(row.envelope);
    const json::object answer = json::parse(text).as_object();
    EXPECT_EQ(answer.at("invokeMethod").as_string(), "appendJournal");
    const json::object& value = answer.at("value").as_object();
    if (row.error.empty()) {
      ASSERT_TRUE(value.at("success").as_bool()) << row.envelope << " -> " << text;
      const json::object& event = value.at("event").as_object();
      const int64_t ts = event.at("ts").as_int64();
      EXPECT_GE(ts, before);
      EXPECT_LE(ts, nowMs());
      EXPECT_GE(ts, lastTs);
      lastTs = ts;
      // The stored text in the table has no closing brace, because "ts" sorts after "theme" and
      // comes last. For the first row, {"kind":"clockStart","theme":"12" is completed by
      // ,"ts":<stamp>} into the expected line.
      const std::string line = row.stored + ",\"ts\":" + std::to_string(ts) + "}";
      EXPECT_EQ(encodeJson(event), line);
      expectedFile += line + "\n";
    } else {
      EXPECT_FALSE(value.at("success").as_bool()) << row.envelope;
      EXPECT_EQ(value.at("error").as_string(), row.error) << row.envelope << " -> " << text;
      EXPECT_FALSE(value.at("message").as_string().empty());
    }
    // The first row is a stored one, so lastTs already names a real day when the first comparison
    // is made. Refused rows leave it alone and look at the same file again.
    EXPECT_EQ(readText(dayFile(lastTs)), expectedFile) << row.envelope;
  }
  // These come after the table because the first of them stores an event that expectedFile does
  // not hold. The second is refused for its numeric theme and must still return "request", by
  // which a console finds its own answer among the broadcasts.
  EXPECT_EQ(askValue(appendEnvelope(R"({"theme":"1","kind":"a","request":"mine"})")).at("request").as_string(), "mine");
  EXPECT_EQ(askValue(appendEnvelope(R"({"theme":1,"kind":"a","request":"mine"})")).at("request").as_string(), "mine");
}

TEST_F(JournalChannel, TheDayBoundRefusesWhatWouldPassItAndWritesNothing) {
  connectTwo();
  // Today's file 50 bytes short of 64 MiB (sparse; its last line complete).
  const fs::path file = dayFile(nowMs());
  // resize_file needs an existing file, hence the empty write. The size is set 51 bytes short of
  // the limit and the line end added below takes one of them, which leaves 50.
  writeText(file, "");
  fs::resize_file(file, kJournalDayLimit - 51);
  std::ofstream(file, std::ios::binary | std::ios::app) << '\n';
  // {"kind":"<word>","theme":"","ts":<13 digits>} and a line end: 42 bytes and the word's.
  struct Row {
    std::string value;
    std::string error;
  };
  // The order matters: the refused 51 bytes must leave all 50 free for the second row, which fills
  // the day exactly. After that even the shortest event, 43 bytes, finds no room.
  const Row rows[] = {
      {R"({"theme":"","kind":"abcdefghi"})", kJournalDayFull},  // 51 bytes
      {R"({"theme":"","kind":"abcdefgh"})", ""},                // 50: up to the last byte
      {R"({"theme":"","kind":"a"})", kJournalDayFull},
  };
  uint64_t size = fs::file_size(file);
  for (const Row& row : rows) {
    const json::object value = askValue(appendEnvelope(row.value));
    if (row.error.empty()) {
      EXPECT_TRUE(value.at("success").as_bool()) << row.value;
      // The expected growth is taken from the answered event, plus one byte for its line end. A
      // refused row adds nothing, so the check below also catches a partial write.
      size += encodeJson(value.at("event")).size() + 1;
    } else {
      EXPECT_EQ(value.at("error").as_string(), row.error) << row.value;
    }
    EXPECT_EQ(fs::file_size(file), size) << row.value;
  }
  EXPECT_EQ(size, kJournalDayLimit);
}

TEST_F(JournalChannel, ReadsPageThroughADayInAnswersOfAtMostTheirBound) {
  connectTwo();
  // About 8.6 MiB of events stored, 10.8 MiB once their Chinese is escaped: three answers. The
  // day's lines are written as the journal writes them: 900 appends through the channel took a
  // minute and more under ThreadSanitizer on a busy machine, and the reads are what is tested.
  static_assert(kJournalAnswerLimit == 4 << 20);
  const int count = 900;
  std::string chinese;
  for (int i = 0; i < 1000; ++i) chinese += "谜";
  const int64_t ts = nowMs();
  const std::string date = journalFileName(ts).substr(0, 8);
  std::vector<std::string> stored;
  std::string day;
  for (int i = 0; i < count; ++i) {
    stored.push_back(encodeJson(json::object{{"theme", "3"},
                                             {"kind", "n"},
                                             {"ts", ts},
                                             {"data", {{"i", i}, {"pad", std::string(6000, 'p') + chinese}}}}));
    day += stored.back() + "\n";
  }
  const uint64_t complete = day.size();
  // What a crash or a write in progress leaves at the end is not an event yet.
  writeText(dayFile(ts), day + R"({"kind":"half","th)");

  std::vector<std::string> seen;
  uint64_t from = 0;
  int answers = 0;
  for (bool more = true; more; ++answers) {
    ASSERT_LT(answers, 10);
    const std::string text = ask(R"({"invokeMethod":"readJournal","value":{"date":")" + date +
                                 R"(","from":)" + std::to_string(from) + R"(,"request":"page"}})");
    EXPECT_LE(text.size(), kJournalAnswerLimit);
    const json::object value = json::parse(text).as_object().at("value").as_object();
    EXPECT_TRUE(value.at("success").as_bool());
    EXPECT_EQ(value.at("request").as_string(), "page");
    EXPECT_EQ(value.at("date").as_string(), date);
    EXPECT_EQ(value.at("from").to_number<uint64_t>(), from);
    for (const auto& event : value.at("events").as_array()) seen.push_back(encodeJson(event));
    more = value.at("more").as_bool();
    const uint64_t next = value.at("next").to_number<uint64_t>();
    EXPECT_GT(next, from);
    from = next;
  }
  EXPECT_EQ(answers, 3);
  EXPECT_EQ(seen, stored);
  EXPECT_EQ(from, complete);
  // From the end: nothing new yet, the same place to continue.
  const json::object atEnd = askValue(R"({"invokeMethod":"readJournal","value":{"date":")" + date +
                                      R"(","from":)" + std::to_string(from) + "}}");
  EXPECT_TRUE(atEnd.at("events").as_array().empty());
  EXPECT_EQ(atEnd.at("next").to_number<uint64_t>(), from);
  EXPECT_FALSE(atEnd.at("more").as_bool());
}

TEST_F(JournalChannel, ReadsRefuseWhatNamesNoPlaceInADay) {
  connectTwo();
  const json::object first = askValue(appendEnvelope(R"({"theme":"1","kind":"a"})"));
  const int64_t ts = first.at("event").at("ts").as_int64();
  const std::string date = journalFileName(ts).substr(0, 8);
  const uint64_t size = fs::file_size(dayFile(ts));
  struct Row {
    std::string value;
    std::string error;  // empty: read
    size_t events;
  };
  // The file holds a single line, so "from" has two valid values: 0, its start, and the file's
  // size, where the next line will begin. One byte further is refused, as is 1, which lies inside
  // the line. An unknown member such as "day" is refused too, not taken as a question about today.
  const Row rows[] = {
      {"{}", "", 1},  // today
      {R"({"date":")" + date + R"("})", "", 1},
      {R"({"date":"19991231"})", "", 0},  // no file that day: nothing yet
      {R"({"date":")" + date + R"(","from":)" + std::to_string(size) + "}", "", 0},
      {R"({"date":")" + date + R"(","from":1})", kJournalInvalid, 0},  // not a line's start
      {R"({"date":")" + date + R"(","from":)" + std::to_string(size + 1) + "}", kJournalInvalid, 0},
      {R"({"date":")" + date + R"(","from":-1})", kJournalInvalid, 0},
      {R"({"date":")" + date + R"(","from":0.5})", kJournalInvalid, 0},
      {R"({"date":")" + date + R"(","from":"0"})", kJournalInvalid, 0},
      {R"({"date":"2026-1-01"})", kJournalInvalid, 0},
      {R"({"date":20261215})", kJournalInvalid, 0},
      {R"({"day":")" + date + R"("})", kJournalInvalid, 0},
  };
  for (const Row& row : rows) {
    const json::object value = askValue(R"({"invokeMethod":"readJournal","value":)" + row.value + "}");
    if (row.error.empty()) {
      ASSERT_TRUE(value.at("success").as_bool()) << row.value << " -> " << encodeJson(value);
      EXPECT_EQ(value.at("events").as_array().size(), row.events) << row.value;
    } else {
      EXPECT_EQ(value.at("error").as_string(), row.error) << row.value << " -> " << encodeJson(value);
    }
  }
}

TEST_F(JournalChannel, TwoConsolesAppendingAtOnceKeepEveryEventWholeAndInStampOrder) {
  connectTwo();
  constexpr int kEach = 150;
  // Each console sends its appends without waiting, then reads every answer (both get them all).
  std::vector<std::string> received[2];
  // Each thread uses its own client and its own list, so the two share nothing that needs a lock.
  // The padding grows from 0 to 149 * 7 = 1043 bytes, which gives the lines many different
  // lengths. Every answer goes to both consoles, hence twice kEach reads.
  auto console = [&](int c) {
    WsClient& me = c == 0 ? *a_ : *b_;
    for (int i = 0; i < kEach; ++i) {
      me.send(appendEnvelope(R"({"theme":"4","kind":"k","data":{"c":)" + std::to_string(c) + R"(,"i":)" +
                             std::to_string(i) + R"(,"pad":")" + std::string(static_cast<size_t>(i) * 7, 'p') +
                             R"("}})"));
    }
    for (int i = 0; i < 2 * kEach; ++i) received[c].push_back(me.read());
  };
  std::thread first(console, 0);
  std::thread second(console, 1);
  first.join();
  second.join();

  std::multiset<std::string> answered;
  // Pairs of console and event number. 300 distinct pairs in 300 answers mean that no append was
  // lost or answered twice.
  std::set<std::pair<int, int>> numbers;
  int64_t ts = 0;
  for (const std::string& text : received[0]) {
    const json::object value = json::parse(text).as_object().at("value").as_object();
    ASSERT_TRUE(value.at("success").as_bool()) << text;
    const json::value& event = value.at("event");
    answered.insert(encodeJson(event));
    numbers.emplace(static_cast<int>(event.at("data").at("c").to_number<double>()),
                    static_cast<int>(event.at("data").at("i").to_number<double>()));
    ts = event.at("ts").as_int64();
  }
  // Compared as multisets, which ignore the order of arrival but still notice an answer that came
  // twice.
  EXPECT_EQ(std::multiset<std::string>(received[0].begin(), received[0].end()),
            std::multiset<std::string>(received[1].begin(), received[1].end()));
  EXPECT_EQ(numbers.size(), 2u * kEach);
  // The file holds exactly the answered events, each line whole, stamped in the order written.
  const std::vector<std::string> lines = linesOf(readText(dayFile(ts)));
  EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), answered);
  int64_t last = 0;
  for (const std::string& line : lines) {
    const int64_t stamp = json::parse(line).at("ts").as_int64();
    // Equal stamps are fine, since several events can fall into one millisecond; a smaller one
    // would mean that events were stamped in one order and written in another.
    EXPECT_GE(stamp, last) << line;
    last = stamp;
  }
}

TEST_F(JournalChannel, AnswersAreLoggedAsOneSummaryLinePerConsoleNotTheirEvents) {
  // Stored before the consoles connect: their content reaches the log only if an answer does.
  const std::string marker = "only-in-the-journal-" + std::to_string(nowMs());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(valueOf(journal().append(json::object{{"theme", "2"}, {"kind", "k"}, {"data", {{"m", marker}}}}))
                    .at("success")
                    .as_bool());
  }
  test::CapturedLog log(fs::temp_directory_path() / ("korvane-journal-log-" + marker));
  connectTwo();
  const std::string read = ask(R"({"invokeMethod":"readJournal","value":{"request":"r9"}})");
  ASSERT_NE(read.find(marker), std::string::npos);
  const std::string appended = ask(appendEnvelope(R"({"theme":"2","kind":"seen"})"));
  const std::string readLine = "发送给客户端：[readJournal: 3 events, " + std::to_string(read.size()) +
                               " bytes, request \"r9\"]";
  // Differs from the line above in two ways: "event" is singular for one, and the request part is
  // left out because this append carried none. The byte counts are those of the messages as the
  // console received them.
  const std::string appendLine = "发送给客户端：[appendJournal: 1 event, " + std::to_string(appended.size()) + " bytes]";
  // Counts how often the part occurs, since the test needs exactly two lines, not at least one.
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // One line per console for each answer, written by the writer once the message went out.
  EXPECT_TRUE(eventually([&] {
    const std::string text = log.text();
    return count(text, readLine) == 2 && count(text, appendLine) == 2;
  })) << log.text();
  EXPECT_EQ(log.text().find(marker), std::string::npos) << "an event's content reached the log";
}

TEST(JournalDispatch, BothActionsRunOffTheIoThread) {
  for (const char* name : {"appendJournal", "readJournal"}) {
    // The method name alone decides, so no "value" is given. Both actions work on files, and a
    // slow disk would otherwise hold up every connection served by the io thread.
    EXPECT_TRUE(actionBlocks(json::object{{"invokeMethod", name}})) << name;
  }
}

// Gives each test a folder of its own for Journal objects built directly on it, without a channel.
// The tests can so lay out files first and pass their own day bound or clock. The clock reading in
// the name keeps one test's folder apart from the next.
class JournalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("korvane-journal-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir() const { return utf8FromPath(dir_); }
  fs::path dir_;
};

TEST_F(JournalFiles, APartialLastLineIsSkippedOnReadingAndCutAtTheNextStart) {
  const std::string whole = R"({"kind":"a","theme":"1","ts":1}
{"kind":"b","theme":"1","ts":2}
)";
  struct Row {
    std::string name;
    std::string content;
    std::string afterTidy;
  };
  // The days lie in 2099, far ahead of the clock, so no rule about old files can touch them and a
  // changed file shows the cut alone.
  const Row rows[] = {
      {"20991230.jsonl", whole + R"({"kind":"c","the)", whole},
      {"20991231.jsonl", R"({"kind":"c","the)", ""},  // nothing whole at all
      {"20991229.jsonl", whole, whole},
      {"20991228.jsonl", whole + std::string(200000, 'z'), whole},  // a tail longer than a read chunk
      {"notes.jsonl", "not a day", "not a day"},                    // not the journal's
  };
  for (const Row& row : rows) writeText(dir_ / row.name, row.content);
  // Read before tidying, while the cut line is still on the disk: the reader itself has to stop at
  // the last line end, and "next" must be the size of the two whole lines.
  Journal journal(dir());
  const json::object read = valueOf(journal.read(json::object{{"date", "20991230"}}));
  ASSERT_EQ(read.at("events").as_array().size(), 2u);
  EXPECT_EQ(read.at("next").to_number<uint64_t>(), whole.size());
  EXPECT_FALSE(read.at("more").as_bool());

  {
    test::QuietLog quiet;
    journal.tidy(std::time(nullptr));
  }
  for (const Row& row : rows) EXPECT_EQ(readText(dir_ / row.name), row.afterTidy) << row.name;
}

TEST_F(JournalFiles, AnAppendNeverRunsOnFromAPartialLine) {
  const int64_t ts = nowMs();
  writeText(dir_ / journalFileName(ts), "{\"kind\":\"a\",\"theme\":\"1\",\"ts\":1}\n{\"kind\":\"cut");
  Journal journal(dir());
  const json::object answer = valueOf(journal.append(json::object{{"theme", "1"}, {"kind", "b"}}));
  ASSERT_TRUE(answer.at("success").as_bool());
  const auto lines = linesOf(readText(dir_ / journalFileName(ts)));
  // The count alone would not show a run-on: {"kind":"cut followed directly by the new event also
  // makes two lines. The comparison of the second line below tells them apart, and a third line
  // would mean that the cut piece had been closed and kept.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], encodeJson(answer.at("event")));
}

TEST_F(JournalFiles, ReadsPassStoredLinesThroughAsTheyAreAndSkipWhatIsNoObject) {
  // Good lines, as stored or written by hand, go out byte for byte but for their characters past
  // ASCII, escaped; each bad one is skipped with one log line.
  const std::vector<std::string> good = {
      R"({"kind":"a","theme":"1","ts":1})",
      R"({ "theme" : "1", "kind" : "hand", "ts" : 2 })",
      R"({"data":{"s":"通关 \u003c \ud83d\ude00","n":[1.5,-2e-7,null,true]},"kind":"b","theme":"","ts":3})",
      std::string(300, '[').insert(0, R"({"deep":)") + std::string(300, ']') + "}",
  };
  const std::vector<std::string> bad = {
      "",
      "not json",
      "[1,2]",
      R"("text")",
      R"({"a":1}{"b":2})",
      R"({"a":1},{"b":2})",
      R"({"a":1e400})",
      "{\"a\":\"\xff\"}",
      R"({"a":"\ud83d"})",
      R"({"a":1,})",
      R"({"a":1} x)",
  };
  // Good and bad lines alternate, so a bad line must not take its neighbour with it. The first bad
  // one is the empty line, which puts it at byte 0, the position the log check at the end looks
  // for.
  std::string text;
  for (size_t i = 0; i < std::max(good.size(), bad.size()); ++i) {
    if (i < bad.size()) text += bad[i] + "\n";
    if (i < good.size()) text += good[i] + "\n";
  }
  writeText(dir_ / "20991230.jsonl", text);
  Journal journal(dir());
  std::string sent;
  std::string logged;
  {
    test::CapturedLog log(dir_ / "log.txt");
    sent = journal.read(json::object{{"date", "20991230"}}).bytes;
    logged = log.text();
  }
  std::vector<std::string> sentAs = good;
  // Only the two raw Chinese characters change. The escapes already there and the number -2e-7
  // stay as written, which decoding and encoding again would not ensure; the spaces in the second
  // line stay for the same reason.
  sentAs[2] = R"({"data":{"s":"\u901a\u5173 \u003c \ud83d\ude00","n":[1.5,-2e-7,null,true]},"kind":"b","theme":"","ts":3})";
  std::string events;
  for (const std::string& line : sentAs) events += (events.empty() ? "" : ",") + line;
  EXPECT_NE(sent.find(R"("events":[)" + events + "],"), std::string::npos) << sent;
  EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  // Our decoder: the deep line is past Boost's default depth.
  const Result<json::value> decoded = decodeJson(sent);
  ASSERT_TRUE(decoded.ok()) << decoded.status().text();
  const json::object& value = decoded.value().at("value").as_object();
  EXPECT_EQ(value.at("events").as_array().size(), good.size());
  // The offset counts bytes of the file, skipped lines included, and not bytes of the answer.
  // Otherwise a reader would come back to the bad lines.
  EXPECT_EQ(value.at("next").to_number<uint64_t>(), text.size());
  // One line end in the log for each bad line, so neither a good line nor the read itself may log
  // anything.
  EXPECT_EQ(static_cast<size_t>(std::count(logged.begin(), logged.end(), '\n')), bad.size()) << logged;
  EXPECT_NE(logged.find("journal line skipped: [20991230.jsonl at byte 0: json: "), std::string::npos) << logged;
}

// A page asks for its events as one zlib stream in Base64: the same text, the same paging.
TEST_F(JournalFiles, ADeflatedReadCarriesTheSameEventsAsOneZlibStream) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += R"({"data":{"name":"谜题 )" + std::to_string(i % 8) + R"("},"kind":"stage","theme":"7","ts":)" +
            std::to_string(1000 + i) + "}\n";
  }
  writeText(dir_ / "20991230.jsonl", text);
  writeText(dir_ / "20991231.jsonl", "");
  Journal journal(dir());
  const json::object plain = valueOf(journal.read(json::object{{"date", "20991230"}}));
  const Outbound answer = journal.read(json::object{{"date", "20991230"}, {"deflate", true}});
  const json::object deflated = valueOf(answer);
  EXPECT_LT(answer.bytes.size() * 4, encodeJson(plain).size()) << "not compressed";
  for (const char* key : {"date", "from", "more", "next", "success"}) EXPECT_EQ(deflated.at(key), plain.at(key)) << key;
  EXPECT_TRUE(deflated.at("events").as_array().empty());

  // Base64, then zlib: the stream holds the plain answer's events, joined by commas as sent.
  const std::string b64(deflated.at("deflated").as_string());
  std::string packed;
  uint32_t bits = 0;
  int held = 0;
  for (const char c : b64) {
    if (c == '=') break;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bits = (bits << 6) | static_cast<uint32_t>(std::strchr(alphabet, c) - alphabet);
    if ((held += 6) >= 8) packed += static_cast<char>((bits >> (held -= 8)) & 0xFFU);
  }
  std::string events(text.size() * 2, '\0');
  uLongf size = events.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(events.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       packed.size()),
            Z_OK);
  events.resize(size);
  EXPECT_EQ(json::parse("[" + events + "]").as_array(), plain.at("events").as_array());

  // A day without events has nothing to compress; a value that is no boolean is refused.
  const json::object empty = valueOf(journal.read(json::object{{"date", "20991231"}, {"deflate", true}}));
  EXPECT_FALSE(empty.contains("deflated"));
  EXPECT_TRUE(empty.at("events").as_array().empty());
  const json::object refused = valueOf(journal.read(json::object{{"date", "20991230"}, {"deflate", "yes"}}));
  EXPECT_EQ(refused.at("error"), "invalid");
}

TEST_F(JournalFiles, AtMidnightAppendsGoToTheNewDayWithAFreshBound) {
  // Local time is pinned for the test program (main): 15 December 2026, a second before midnight.
  std::tm evening{};
  // std::tm counts years from 1900 and months from 0, so 11 is December. With tm_isdst at -1
  // mktime works out summer time itself. The seconds become milliseconds, and the added 900 put
  // the clock at 23:59:59.900.
  evening.tm_year = 2026 - 1900;
  evening.tm_mon = 11;
  evening.tm_mday = 15;
  evening.tm_hour = 23;
  evening.tm_min = 59;
  evening.tm_sec = 59;
  evening.tm_isdst = -1;
  int64_t now = static_cast<int64_t>(std::mktime(&evening)) * 1000 + 900;
  const std::string line = R"({"kind":"k","theme":"1","ts":)" + std::to_string(now) + "}\n";
  // Room for one event a day.
  Journal journal(dir(), line.size(), [&now] { return now; });
  const json::object event{{"theme", "1"}, {"kind", "k"}};

  EXPECT_TRUE(valueOf(journal.append(event)).at("success").as_bool());
  EXPECT_EQ(valueOf(journal.append(event)).at("error").as_string(), kJournalDayFull);
  now += 200;  // 00:00:00.100 on the 16th
  const json::object next = valueOf(journal.append(event));
  ASSERT_TRUE(next.at("success").as_bool()) << encodeJson(next);
  // The stamp and the day's file have to come from the same reading of the clock; a stamp of the
  // 16th in the file of the 15th would break paging by date.
  EXPECT_EQ(next.at("event").at("ts").as_int64(), now);

  EXPECT_EQ(readText(dir_ / "20261215.jsonl"), line);
  EXPECT_EQ(linesOf(readText(dir_ / "20261216.jsonl")), std::vector<std::string>{encodeJson(next.at("event"))});
  // "Today" is the clock's day too.
  const json::object today = valueOf(journal.read(json::object{}));
  EXPECT_EQ(today.at("date").as_string(), "20261216");
  EXPECT_EQ(today.at("events").as_array().size(), 1u);
}

TEST_F(JournalFiles, WhereTheDiskRefusesNothingIsKeptAndTheAnswerSaysSo) {
  const int64_t ts = nowMs();
  const std::string day = journalFileName(ts);
  struct Row {
    const char* what;
    // Runs before the Journal is built on that path, and decides whether the path is a file, a
    // folder or not there at all.
    std::function<void(const fs::path& dir)> arrange;
    const char* appendError;
    const char* readError;  // nullptr: read, with no events
  };
  const Row rows[] = {
      {"the journal folder is a file", [](const fs::path& dir) { writeText(dir, "x"); }, kJournalNotStored, nullptr},
      {"the day's file is a folder", [&](const fs::path& dir) { fs::create_directories(dir / day); },
       kJournalNotStored, kJournalUnreadable},
#ifndef _WIN32
      {"the disk is full", [&](const fs::path& dir) {
         // Writes to the Linux device /dev/full fail as if no space were left, so the link stands
         // for a full disk without filling one.
         fs::create_directories(dir);
         fs::create_symlink("/dev/full", dir / day);
       },
       kJournalNotStored, nullptr},
#endif
  };
  for (const Row& row : rows) {
    const fs::path dir = dir_ / row.what;
    row.arrange(dir);
    // The clock is fixed at the stamp that named the prepared file, so the append meets that
    // obstacle even if midnight passes during the test.
    Journal journal(utf8FromPath(dir), kJournalDayLimit, [ts] { return ts; });
    json::object appended;
    {
      test::QuietLog quiet;
      appended = valueOf(journal.append(json::object{{"theme", "1"}, {"kind", "k"}, {"request", "w"}}));
    }
    EXPECT_FALSE(appended.at("success").as_bool()) << row.what;
    EXPECT_EQ(appended.at("error").as_string(), row.appendError) << row.what;
    // The request comes back with a failure too, so that the asking console can match it.
    EXPECT_EQ(appended.at("request").as_string(), "w") << row.what;
    const json::object read = valueOf(journal.read(json::object{}));
    if (row.readError != nullptr) {
      EXPECT_EQ(read.at("error").as_string(), row.readError) << row.what;
    } else {
      ASSERT_TRUE(read.at("success").as_bool()) << row.what << ": " << encodeJson(read);
      EXPECT_TRUE(read.at("events").as_array().empty()) << row.what;
    }
  }
}

TEST_F(JournalFiles, DaysOlderThanAYearArePrunedAndNothingElse) {
  // Noon, local time, 15 December 2026.
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 11;
  noon.tm_mday = 15;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const std::time_t now = std::mktime(&noon);
  // No 29 February lies between, so 15 December 2025 is exactly 365 days back and stays, while the
  // 14th is 366 back and goes. A day in the future stays. The last three names are no day files:
  // one has seven digits, the others a different ending.
  const std::pair<const char*, bool> rows[] = {
      {"20261215.jsonl", true},  {"20251215.jsonl", true},  // 365 days back: kept
      {"20251214.jsonl", false}, {"20240101.jsonl", false}, {"20270101.jsonl", true},
      {"2025121.jsonl", true},   {"20240101.log", true},    {"20240101.jsonl.tmp", true},
  };
  // All files are written at this moment and empty, so their age can be told from their names but
  // not from their time on the disk.
  for (const auto& [name, kept] : rows) writeText(dir_ / name, "");
  pruneJournal(dir(), now);
  for (const auto& [name, kept] : rows) EXPECT_EQ(fs::exists(dir_ / name), kept) << name;
}

#ifndef _WIN32
// The appending child: appends events numbered from its first argument on, as fast as it can, and
// writes each number to standard output once its append was answered with success.
int appendForever(const std::string& dir, long first) {
  Journal journal(dir);
  // As at a program start: cuts the partial line that the kill of the previous round may have
  // left, before anything is appended.
  journal.tidy(std::time(nullptr));
  // Seeded with the first number, so a given round uses the same sequence of lengths in every run.
  std::mt19937 random(static_cast<unsigned>(first));
  for (long n = first;; ++n) {
    // Up to 16 KiB: long writes, so that the kill lands inside some.
    const std::string pad(random() % 16000, 'p');
    const Outbound answer = journal.append(json::object{
        {"theme", "9"}, {"kind", "seq"}, {"data", json::object{{"n", n}, {"pad", pad}}}});
    if (answer.bytes.find("\"success\":true") == std::string::npos) return 1;
    const std::string ack = std::to_string(n) + "\n";
    // Written straight to the descriptor, with no buffer in the process that a kill could swallow,
    // and after the success answer. A number seen by the parent therefore stands for an event
    // already reported as stored.
    if (::write(1, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) return 1;
  }
}

// The journal's files as read so far: every line end closes an event, only the last piece of a
// file may be unfinished. Each check reads what was added since the last one.
struct FileChecker {
  // Checks the new whole lines; adds the event numbers found. False when a line is no event.
  bool check(const fs::path& dir, bool partialAllowed) {
    bool good = true;
    for (const auto& entry : fs::directory_iterator(dir)) {
      // Starts at 0 for a file not seen before. The reference lets the addition at the end of the
      // loop advance the stored offset directly.
      uint64_t& done = checked[entry.path().string()];
      std::ifstream in(entry.path(), std::ios::binary);
      in.seekg(static_cast<std::streamoff>(done));
      std::stringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      const size_t lastEnd = text.rfind('\n');
      // Length up to and including the last line end: 2 for "a\nb", 0 where there is none. What
      // follows it is the partial line, accepted while a kill may just have left one.
      const size_t wholeLength = lastEnd == std::string::npos ? 0 : lastEnd + 1;
      if (!partialAllowed && wholeLength != text.size()) {
        ADD_FAILURE() << entry.path() << " ends in a partial line";
        good = false;
      }
      for (const std::string& line : linesOf(text)) {
        const Result<boost::json::value> decoded = decodeJson(line);
        if (!decoded.ok() || !decoded.value().is_object()) {
          ADD_FAILURE() << entry.path() << ": " << line.substr(0, 80);
          good = false;
          continue;
        }
        // Read as a double, which holds numbers of this size exactly: the highest round starts at
        // 199 million.
        numbers.insert(static_cast<long>(decoded.value().at("data").at("n").to_number<double>()));
      }
      // Advances past whole lines alone, so a partial line is looked at again next time, when the
      // next start has cut it and written new events in its place.
      done += wholeLength;
    }
    return good;
  }
  std::map<std::string, uint64_t> checked;
  std::set<long> numbers;
};

TEST_F(JournalFiles, KilledDuringAppendsEveryFileStaysWholeWithEveryAnsweredEvent) {
  // The child is this same test program, started with --append-journal, which main handles before
  // any test runs.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::mt19937 random(18);
  std::set<long> answered;
  FileChecker files;
  // Up to 200 kills in a minute: the release build gets through them all; a sanitizer build on a
  // busy machine managed 18, so fewer count, but not under 10.
  const int kills = 200;
  const int fewestKills = 10;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int round = 0;
  for (; round < kills && std::chrono::steady_clock::now() < deadline; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and it closes the read end it has
    // no use for.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Each round numbers from its own million, round 3 from 3000000, so an event found in the
    // files belongs to one round for certain.
    const std::string first = std::to_string(round * 1000000L);
    // argv points into this string, so it has to outlive the spawn call; passing dir().c_str()
    // directly would leave a dangling pointer.
    const std::string dirText = dir();
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--append-journal"),
                    const_cast<char*>(dirText.c_str()), const_cast<char*>(first.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Killed after a few answered appends, while the next ones are being written.
    const size_t wanted = 1 + random() % 12;
    std::string received;
    size_t acks = 0;
    char buffer[4096];
    while (acks < wanted) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      // The parent has closed its own write end, so a child that ended by itself shows up here as
      // end of file instead of a read that waits forever. The assertions below then report it.
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
      acks = static_cast<size_t>(std::count(received.begin(), received.end(), '\n'));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Acknowledgements that reached the pipe before the kill count too.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    // Checks that the kill ended the child. One whose append was refused returns 1 by itself, and
    // that must not pass as a survived kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself";
    ASSERT_GE(acks, wanted) << "round " << round;
    // An acknowledgement cut short in the pipe has no line end and is dropped; its leading digits
    // would otherwise be taken for another number.
    for (const std::string& line : linesOf(received)) answered.insert(std::stol(line));

    // Comes before the search below, because it adds the events of this round to files.numbers. A
    // partial last line is allowed here, as no new start has cut it yet.
    ASSERT_TRUE(files.check(dir_, true)) << "round " << round;
    for (long n : answered) {
      ASSERT_TRUE(files.numbers.count(n)) << "answered event " << n << " lost, round " << round;
    }
  }
  // The next start cuts what the last kill left unfinished.
  Journal journal(dir());
  journal.tidy(std::time(nullptr));
  EXPECT_TRUE(files.check(dir_, false));
  // Inclusion and not equality: the kill can fall between storing an event and acknowledging it,
  // so the files may hold more than was answered. std::includes needs sorted ranges, which the two
  // sets provide.
  EXPECT_TRUE(std::includes(files.numbers.begin(), files.numbers.end(), answered.begin(), answered.end()));
  EXPECT_GE(round, fewestKills);
  // Every round waited for at least one acknowledgement, and no number repeats between rounds.
  EXPECT_GE(answered.size(), static_cast<size_t>(round));
}
#endif

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  // The tests that name dates read them in one zone, whatever the machine's: UTC+8, no summer time.
#ifdef _WIN32
  if (const auto code = korvane::test::rerunWithTestHome()) return *code;
  _putenv_s("TZ", "CST-8");
  _tzset();
#else
  // In a POSIX TZ value the sign is the reverse of the usual one: -8 means eight hours east of
  // Greenwich. tzset makes the C library take it up before a test converts a time.
  setenv("TZ", "CST-8", 1);
  tzset();
#endif
#ifndef _WIN32
  // Four arguments: program, flag, folder and first number. This stands after the zone is set, so
  // that the child names its day files as the parent does, and before GoogleTest, so that the
  // child runs no tests.
  if (argc == 4 && std::string(argv[1]) == "--append-journal") {
    return korvane::appendForever(argv[2], std::stol(argv[3]));
  }
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
