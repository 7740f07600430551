/*
 * Checks the JSON layer with tables of texts: encodeJson is held to exact output bytes, and
 * appendAsciiJson must yield text that decodes to the same value as its input. Many decode tests
 * write the decoded value back with encodeJson and compare that text, so a change in the encoder's
 * rules shows up in them too. Refusals are read from the returned Result, whose status text has to
 * start with "json: ". The depth test runs decoding, encoding and release on a thread with a small
 * stack, because nesting is what could use that stack up.
 */
#include "core/json.h"
#include "core/json_ascii.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <boost/json/parse.hpp>
#include <functional>

namespace korvane {
namespace {

namespace json = boost::json;

// One row of the encoder table: encodeJson(value) must equal expected byte for byte, and name only
// labels a failure.
struct EncodeCase {
  const char* name;
  json::value value;
  std::string expected;
};

TEST(JsonEncode, FollowsTheOutboundRules) {
  // Numbers use the shortest digits that read back as the same double, without an exponent from
  // 1e-6 up to but not including 1e21. Places after those digits are filled with zeros, so 2^64,
  // exactly 18446744073709551616, is written 18446744073709552000. The row of other controls gives
  // std::string a length of 5, since its last byte is a NUL that a plain C string would drop.
  const std::vector<EncodeCase> cases = {
      {"sorted keys at every depth", json::parse(R"({"b":1,"a":{"z":true,"y":null},"A":[{"d":1,"c":2}]})"),
       R"({"A":[{"c":2,"d":1}],"a":{"y":null,"z":true},"b":1})"},
      {"keys in byte order", json::object{{"\xC3\xA9", 1}, {"z", 2}, {"Z", 3}},
       "{\"Z\":3,\"z\":2,\"\xC3\xA9\":1}"},
      {"quote and backslash", json::string("a\"b\\c"), R"("a\"b\\c")"},
      {"line controls", json::string("\n\r\t"), R"("\n\r\t")"},
      {"other controls", json::string(std::string("\x01\x08\x0c\x1f\x00", 5)),
       R"("\u0001\u0008\u000c\u001f\u0000")"},
      {"html characters", json::string("<a>&"), R"("\u003ca\u003e\u0026")"},
      {"line separators", json::string("\xE2\x80\xA8\xE2\x80\xA9"), R"("\u2028\u2029")"},
      {"chinese as utf-8", json::string("保存失败"), "\"保存失败\""},
      {"four-byte utf-8", json::string("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\""},
      {"invalid bytes one each", json::string("a\xFF\xE2\x82z"), R"("a\ufffd\ufffd\ufffdz")"},
      {"encoded surrogate is invalid", json::string("\xED\xA0\x80"), R"("\ufffd\ufffd\ufffd")"},
      {"overlong is invalid", json::string("\xC0\xAF"), R"("\ufffd\ufffd")"},
      {"integers", json::array{126, 231, 0, 255}, "[126,231,0,255]"},
      {"integral double", 3.0, "3"},
      {"half", 0.5, "0.5"},
      {"large integral double", 1234567.0, "1234567"},
      {"zero", 0.0, "0"},
      {"negative", -2.25, "-2.25"},
      {"shortest digits", 0.1, "0.1"},
      {"lower plain bound", 1e-6, "0.000001"},
      {"below plain range", 1e-7, "1e-7"},
      {"upper plain range", 1e20, "100000000000000000000"},
      {"from 1e21 exponent", 1e21, "1e+21"},
      {"exponent with digits", -1.5e300, "-1.5e+300"},
      {"small exponent", 1.25e-10, "1.25e-10"},
      {"big integer keeps its shortest digits", 1234567890123456800.0, "1234567890123456800"},
      {"2^53 + 2", 9007199254740994.0, "9007199254740994"},
      {"2^64", 18446744073709551616.0, "18446744073709552000"},
      {"largest plain", 999999999999999868928.0, "999999999999999900000"},
      {"shortest of 1/3", 1.0 / 3, "0.3333333333333333"},
      {"smallest plain digits", 1.5e-6, "0.0000015"},
      {"negative zero", -0.0, "-0"},
      {"largest double", 1.7976931348623157e308, "1.7976931348623157e+308"},
      {"smallest subnormal", 5e-324, "5e-324"},
      {"literals", json::array{true, false, nullptr}, "[true,false,null]"},
      {"envelope", json::object{{"value", nullptr}, {"invokeMethod", "heartCheck"}},
       R"({"invokeMethod":"heartCheck","value":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJson(c.value), c.expected) << c.name;
}

TEST(JsonDecode, ReadsEnvelopesAsTheConsoleMeantThem) {
  const Result<Envelope> d = decodeEnvelope(R"({"a":1,"a":{"n":2,"m":[3,-4,5.5]},"s":"x"})");
  ASSERT_TRUE(d.ok()) << d.status().text();
  // A successful Result can still hold no envelope, which is how null is reported, so this second
  // check has to pass before the value is dereferenced.
  ASSERT_TRUE(d.value());
  // The last of a duplicate key wins, and every number is a double.
  const json::value& a = d.value()->at("a");
  // Looking up a member throws on a value that is not an object, so the test stops here if the
  // earlier a, the number 1, had won.
  ASSERT_TRUE(a.is_object());
  EXPECT_TRUE(a.at("n").is_double());
  EXPECT_EQ(a.at("n").get_double(), 2.0);
  EXPECT_TRUE(a.at("m").at(1).is_double());
  EXPECT_EQ(encodeJson(*d.value()), R"({"a":{"m":[3,-4,5.5],"n":2},"s":"x"})");
}

TEST(JsonDecode, NullIsAbsentAndNonObjectsAreFailures) {
  for (const char* text : {"null", " null "}) {
    const Result<Envelope> d = decodeEnvelope(text);
    ASSERT_TRUE(d.ok()) << text;
    EXPECT_FALSE(d.value()) << text;
  }
  // Some of these are valid JSON, such as [1,2] and 12, and fail only because they are not
  // objects; others, like the empty text, do not parse at all.
  for (const char* text : {"hello", "[1,2]", "\"text\"", "12", "{\"a\":", ""}) {
    const Result<Envelope> d = decodeEnvelope(text);
    EXPECT_FALSE(d.ok()) << text;
    EXPECT_TRUE(d.status().text().starts_with("json: ")) << text;
  }
}

TEST(JsonDecode, InvalidUtf8InStringsComesBackAsReplacementCharacters) {
  const Result<Envelope> d = decodeEnvelope("{\"s\":\"a\xFFz\"}");
  ASSERT_TRUE(d.ok() && d.value());
  // The encoder writes a genuine U+FFFD as its three bytes, as the surrogate rows further down
  // show. The escape here therefore means that the decoded string still held the raw FF byte and
  // that encodeJson replaced it.
  EXPECT_EQ(encodeJson(*d.value()), R"({"s":"a\ufffdz"})");
}

// Each text decoded as any JSON value and written back by the outbound rules.
struct RoundTripCase {
  const char* name;
  std::string text;
  // Output of encodeJson, so it has the encoder's spelling and not the input's: 1E2 comes back as
  // 100.
  std::string written;
};

TEST(JsonDecode, NumbersAreCorrectlyRoundedFromTheirText) {
  // 9007199254740993 lies exactly between the doubles ending in 992 and 994, and the tie goes to
  // the even one, 992. Underflow is accepted and gives a zero that keeps its sign, whereas
  // overflow is refused in a later test.
  const std::vector<RoundTripCase> cases = {
      {"17 digits, one in ten went one unit off", "0.36995516654807925", "0.36995516654807925"},
      {"24-digit integer", "123456789012345678901234", "1.2345678901234569e+23"},
      {"big integer", "1234567890123456800", "1234567890123456800"},
      {"2^53 + 1 ties to even", "9007199254740993", "9007199254740992"},
      {"halfway below 1", "0.1000000000000000055511151231257827", "0.1"},
      {"near the smallest normal", "2.2250738585072011e-308", "2.225073858507201e-308"},
      {"largest double", "1.7976931348623157e308", "1.7976931348623157e+308"},
      {"subnormal", "4.9e-324", "5e-324"},
      {"below the smallest subnormal rounds to zero", "1e-400", "0"},
      {"negative underflow keeps its sign", "-1e-400", "-0"},
      {"zero with a huge exponent", "0e999999999999", "0"},
      {"exponent letter and signs", "[1E2,1e+2,-1.5e-3]", "[100,100,-0.0015]"},
      {"integers become doubles", "[-0,0,1,-1]", "[-0,0,1,-1]"},
  };
  for (const auto& c : cases) {
    const Result<json::value> d = decodeJson(c.text);
    // A failed Result has no value to encode, so the test ends here and shows the decoder's own
    // message.
    ASSERT_TRUE(d.ok()) << c.name << ": " << d.status().text();
    EXPECT_EQ(encodeJson(d.value()), c.written) << c.name;
  }
}

TEST(JsonDecode, StringEscapesAndLoneSurrogates) {
  const std::vector<RoundTripCase> cases = {
      {"a name cut inside an emoji", R"("\ud83d")", "\"\xEF\xBF\xBD\""},
      {"surrogate pair", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {"lone low surrogate", R"("a\ude00b")", "\"a\xEF\xBF\xBD" "b\""},
      {"high surrogate before text", R"("\ud83dx")", "\"\xEF\xBF\xBDx\""},
      {"high surrogate before another escape", R"("\ud83d\u0041")", "\"\xEF\xBF\xBD" "A\""},
      {"two highs then a low", R"("\ud83d\ud83d\ude00")", "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
      {"high surrogate at the end of a key", R"({"\udbff":1})", "{\"\xEF\xBF\xBD\":1}"},
      {"plain escapes", R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\u0008\u000c\n\r\t")"},
      {"escaped NUL", R"("\u0000")", R"("\u0000")"},
      {"upper-case hex", R"("\u00E9\u4FDD")", "\"\xC3\xA9\xE4\xBF\x9D\""},
      {"escaped html characters", R"("\u003c")", R"("\u003c")"},
  };
  for (const auto& c : cases) {
    const Result<json::value> d = decodeJson(c.text);
    ASSERT_TRUE(d.ok()) << c.name << ": " << d.status().text();
    EXPECT_EQ(encodeJson(d.value()), c.written) << c.name;
  }
}

TEST(JsonAscii, EscapesEveryCharacterPastAsciiAndKeepsTheValue) {
  struct Case {
    const char* name;
    std::string text;
    std::string ascii;
  };
  const std::vector<Case> cases = {
      {"ASCII as it is", R"({"a":"b \u00e9","n":[1.5,null]})", R"({"a":"b \u00e9","n":[1.5,null]})"},
      {"two bytes", "{\"a\":\"\xC3\xA9\"}", R"({"a":"\u00e9"})"},
      {"three bytes, in a key too", "{\"\xE9\x80\x9A\xE5\x85\xB3\":\"\xE8\xB0\x9C x\"}", R"({"\u901a\u5173":"\u8c1c x"})"},
      {"four bytes become a pair", "{\"a\":\"\xF0\x9F\x98\x80!\"}", R"({"a":"\ud83d\ude00!"})"},
      {"the last code points of each length", "{\"a\":\"\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"}", R"({"a":"\u07ff\uffff\udbff\udfff"})"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(checkJsonObject(c.text).ok()) << c.name;
    // Starting with a bracket proves that the function appends to the string and leaves its
    // earlier content alone.
    std::string out = "[";
    appendAsciiJson(out, c.text);
    EXPECT_EQ(out, "[" + c.ascii) << c.name;
    // Decoding both spellings shows that the escapes change only the text and not the value it
    // stands for.
    const Result<json::value> before = decodeJson(c.text);
    const Result<json::value> after = decodeJson(c.ascii);
    ASSERT_TRUE(before.ok() && after.ok()) << c.name;
    EXPECT_EQ(before.value(), after.value()) << c.name;
  }
}

TEST(JsonDecode, RefusesWhatIsNotJsonAndNumbersOutOfRange) {
  // The largest double is about 1.79769313486231571e308; 1.7976931348623159e308 is more than half
  // a step above it, so it would round to infinity and is refused. JSON has no \x escape, and the
  // raw string passes that backslash on to the decoder.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"overflow is no infinity", "1e400"},
      {"negative overflow", "-1e400"},
      {"just above the largest double", "1.7976931348623159e308"},
      {"inside a document", R"({"fileContent":{"a":[1,1e400]}})"},
      {"huge exponent", "1e99999999999999999999"},
      {"short escape", R"("\ud83")"},
      {"bad escape", R"("\x41")"},
      {"raw control character", "\"a\x01z\""},
      {"unterminated string", "\"abc"},
      {"leading zero", "01"},
      {"no fraction digits", "1."},
      {"no exponent digits", "1e+"},
      {"lone minus", "-"},
      {"plus sign", "+1"},
      {"trailing comma", "[1,]"},
      {"trailing member comma", R"({"a":1,})"},
      {"missing colon", R"({"a" 1})"},
      {"number key", "{1:2}"},
      {"bad literal", "tru"},
      {"text after the value", "[1] x"},
      {"two values", "{} {}"},
      {"unclosed", "[[1]"},
      {"mismatched", "[1}"},
      {"nothing", "   "},
      {"byte order mark", "\xEF\xBB\xBF{}"},
  };
  for (const auto& [name, text] : cases) {
    const Result<json::value> d = decodeJson(text);
    EXPECT_FALSE(d.ok()) << name;
    EXPECT_TRUE(d.status().text().starts_with("json: ")) << name << ": " << d.status().text();
  }
  // As an envelope the whole message counts as no object.
  const Result<Envelope> e = decodeEnvelope(R"({"invokeMethod":"initConfig","value":{"fileContent":1e400}})");
  ASSERT_FALSE(e.ok());
  // The envelope error keeps the cause found deep inside the message.
  EXPECT_NE(e.status().text().find("out of range"), std::string::npos) << e.status().text();
}

// Runs work on a thread with the given stack size (the default of a Windows thread is 1 MiB).
void onThreadWithStack(size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  // The thread gets its own heap copy of the work through the single void pointer that
  // pthread_create passes on.
  auto* task = new std::function<void()>(work);
  ASSERT_EQ(pthread_create(&thread, &attr,
                           [](void* arg) -> void* {
                             // Takes over the copy, so it is deleted when the thread function
                             // ends.
                             std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(arg));
                             (*f)();
                             return nullptr;
                           },
                           task),
            0);
  // Waiting here is what lets the work capture the caller's locals by reference.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Wraps inner in depth pairs: depth 2 with "[", "1" and "]" gives [[1]].
std::string nested(size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonDepth, TheDeepestAcceptedDocumentIsSafeOnAOneMebibyteStack) {
  // One unit of the mixed row opens an array and an object, so half the repetitions reach the same
  // depth.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"arrays", nested(kMaxJsonDepth, "[", "1", "]")},
      {"objects", nested(kMaxJsonDepth, R"({"b":1,"a":)", "null", "}")},
      {"mixed", nested(kMaxJsonDepth / 2, R"([{"k":)", "\"x\"", "}]")},
  };
  for (const auto& [name, text] : cases) {
    std::string written;
    // Stays false if the thread never starts, which then fails the assertion after the call.
    bool decoded = false;
    onThreadWithStack(1 << 20, [&] {
      Result<json::value> d = decodeJson(text);
      decoded = d.ok();
      if (!decoded) return;
      written = encodeJson(d.value());
      // The value is moved out and handed over on this thread, so the release also has to manage
      // with the small stack.
      releaseJson(std::move(d).value());
    });
    ASSERT_TRUE(decoded) << name;
    // Members come out sorted: "a" before "b".
    std::string expected = text;
    // The input has b first at every level, so sorting moves each b behind the nested a: two
    // levels give {"a":{"a":null,"b":1},"b":1}.
    if (std::string(name) == "objects") expected = nested(kMaxJsonDepth, R"({"a":)", "null", R"(,"b":1})");
    EXPECT_EQ(written, expected) << name;
  }
  // One bracket more than the accepted arrays row, with nothing inside, so the containers alone
  // pass the limit.
  const Result<json::value> tooDeep = decodeJson(nested(kMaxJsonDepth + 1, "[", "", "]"));
  EXPECT_FALSE(tooDeep.ok());
  EXPECT_NE(tooDeep.status().text().find("too deep"), std::string::npos) << tooDeep.status().text();
}

}  // namespace
}  // namespace korvane
