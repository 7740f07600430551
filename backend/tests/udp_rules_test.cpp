#include "utils/udp_rules.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace korvane {
namespace {

TEST(BroadcastRule, KeepsCoveredOctetsAndFillsHostOctetsWith255) {
  struct Case {
    Ipv4 address;
    int prefix;
    const char* target;
  };
  const Case cases[] = {
      {{192, 168, 1, 23}, 24, "192.168.1.255"}, {{10, 0, 5, 7}, 16, "10.0.255.255"},
      {{172, 16, 0, 5}, 16, "172.16.0.255"},    {{192, 168, 1, 5}, 25, "192.168.1.255"},
      {{192, 168, 2, 5}, 23, "192.168.2.255"},  {{169, 254, 12, 34}, 16, "169.254.255.255"},
      {{10, 77, 0, 1}, 24, "10.77.0.255"},      {{10, 1, 2, 3}, 32, "10.1.2.3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ipv4Text(broadcastTarget(c.address, c.prefix)), c.target)
        << ipv4Text(c.address) << "/" << c.prefix;
  }
}

TEST(CommandConversion, TruncatesToInt32AndKeepsTheLowByte) {
  struct Case {
    const char* command;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"[126,231,1]", {0x7E, 0xE7, 0x01}},           {"[300,-2,3.9]", {0x2C, 0xFE, 0x03}},
      {"[257,-1,-3.9,0.5]", {1, 255, 253, 0}},       {"[2147483647,-2147483648]", {255, 0}},
      {"[2147483648,-2147483649,1e300]", {0, 0, 0}}, {"[]", {}},
  };
  for (const auto& c : cases) {
    const boost::json::value command = boost::json::parse(c.command);
    std::string error;
    const auto bytes = commandBytes(&command, error);
    ASSERT_TRUE(bytes) << c.command;
    EXPECT_EQ(*bytes, c.bytes) << c.command;
  }
}

TEST(CommandConversion, RefusesWhatIsNotAnArrayOfNumbers) {
  for (const char* text : {"\"7E\"", "{}", "null", "[1,\"2\"]", "[1,null]", "[[1]]"}) {
    const boost::json::value command = boost::json::parse(text);
    std::string error;
    EXPECT_FALSE(commandBytes(&command, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string error;
  EXPECT_FALSE(commandBytes(nullptr, error));
}

TEST(BytesTo16Hex, TwoUpperCaseDigitsAndABlankPerByte) {
  const std::vector<uint8_t> bytes = {0x7E, 0xE7, 0x01, 0xab};
  EXPECT_EQ(BytesTo16Hex(bytes, bytes.size()), "7E E7 01 AB ");
  EXPECT_EQ(BytesTo16Hex(bytes, 2), "7E E7 ");
  EXPECT_EQ(BytesTo16Hex({}, 0), "");
}

}  // namespace
}  // namespace korvane
