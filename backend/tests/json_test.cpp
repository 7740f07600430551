#include "core/json.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace korvane {
namespace {

namespace json = boost::json;

struct EncodeCase {
  const char* name;
  json::value value;
  std::string expected;
};

TEST(JsonEncode, FollowsTheOutboundRules) {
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
      {"literals", json::array{true, false, nullptr}, "[true,false,null]"},
      {"envelope", json::object{{"value", nullptr}, {"invokeMethod", "heartCheck"}},
       R"({"invokeMethod":"heartCheck","value":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJson(c.value), c.expected) << c.name;
}

TEST(JsonDecode, ReadsEnvelopesAsTheConsoleMeantThem) {
  const DecodedEnvelope d = decodeEnvelope(R"({"a":1,"a":{"n":2,"m":[3,-4,5.5]},"s":"x"})");
  ASSERT_TRUE(d.map);
  EXPECT_TRUE(d.error.empty());
  // The last of a duplicate key wins, and every number is a double.
  const json::value& a = d.map->at("a");
  ASSERT_TRUE(a.is_object());
  EXPECT_TRUE(a.at("n").is_double());
  EXPECT_EQ(a.at("n").get_double(), 2.0);
  EXPECT_TRUE(a.at("m").at(1).is_double());
  EXPECT_EQ(encodeJson(*d.map), R"({"a":{"m":[3,-4,5.5],"n":2},"s":"x"})");
}

TEST(JsonDecode, NullIsAbsentAndNonObjectsAreEmptyWithAnError) {
  EXPECT_FALSE(decodeEnvelope("null").map);
  EXPECT_FALSE(decodeEnvelope(" null ").map);
  for (const char* text : {"hello", "[1,2]", "\"text\"", "12", "{\"a\":", ""}) {
    const DecodedEnvelope d = decodeEnvelope(text);
    ASSERT_TRUE(d.map) << text;
    EXPECT_TRUE(d.map->empty()) << text;
    EXPECT_FALSE(d.error.empty()) << text;
  }
}

TEST(JsonDecode, InvalidUtf8InStringsComesBackAsReplacementCharacters) {
  const DecodedEnvelope d = decodeEnvelope("{\"s\":\"a\xFFz\"}");
  ASSERT_TRUE(d.map);
  EXPECT_EQ(encodeJson(*d.map), R"({"s":"a\ufffdz"})");
}

}  // namespace
}  // namespace korvane
