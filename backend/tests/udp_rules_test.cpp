/*
 * Pins the pure rules behind the UDP link with tables of inputs and expected results: broadcast
 * targets, JSON commands turned into bytes, the hex text of bytes, the choice of local addresses,
 * and the reading of a device's address. No socket is opened; interfaces are handed in as plain
 * records, so the results do not depend on the machine's network.
 */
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
  // Fractions are cut toward zero, then the low byte is taken: 300 is 0x12C and gives 0x2C; -3.9
  // becomes -3 and gives 253. Numbers outside int32 give 0: clamping would make 2147483648 end in
  // 255, and wrapping would do so for -2147483649.
  const Case cases[] = {
      {"[126,231,1]", {0x7E, 0xE7, 0x01}},           {"[300,-2,3.9]", {0x2C, 0xFE, 0x03}},
      {"[257,-1,-3.9,0.5]", {1, 255, 253, 0}},       {"[2147483647,-2147483648]", {255, 0}},
      {"[2147483648,-2147483649,1e300]", {0, 0, 0}}, {"[]", {}},
  };
  for (const auto& c : cases) {
    const boost::json::value command = boost::json::parse(c.command);
    const Result<std::vector<uint8_t>> bytes = commandBytes(&command);
    ASSERT_TRUE(bytes.ok()) << c.command;
    EXPECT_EQ(bytes.value(), c.bytes) << c.command;
  }
}

TEST(CommandConversion, RefusesWhatIsNotAnArrayOfNumbers) {
  // One element that is not a number refuses the whole array, so no shortened command results.
  // Each refusal must carry a reason.
  for (const char* text : {"\"7E\"", "{}", "null", "[1,\"2\"]", "[1,null]", "[[1]]"}) {
    const boost::json::value command = boost::json::parse(text);
    const Result<std::vector<uint8_t>> bytes = commandBytes(&command);
    EXPECT_FALSE(bytes.ok()) << text;
    EXPECT_FALSE(bytes.status().reason().empty()) << text;
  }
  EXPECT_FALSE(commandBytes(nullptr).ok());
}

TEST(BytesTo16Hex, TwoUpperCaseDigitsAndABlankPerByte) {
  const std::vector<uint8_t> bytes = {0x7E, 0xE7, 0x01, 0xab};
  // The blank follows the last byte too. The second argument limits how many bytes are written.
  EXPECT_EQ(BytesTo16Hex(bytes, bytes.size()), "7E E7 01 AB ");
  EXPECT_EQ(BytesTo16Hex(bytes, 2), "7E E7 ");
  EXPECT_EQ(BytesTo16Hex({}, 0), "");
}

TEST(AddressRule, ListsQualifyingIpv4AddressesInInterfaceOrder) {
  using Family = InterfaceAddress::Family;
  const std::vector<InterfaceAddress> interfaces = {
      {"lo", Family::ipv4, {127, 0, 0, 1}, 8},
      {"eth0", Family::ipv4, {192, 168, 1, 23}, 24},
      {"eth0", Family::ipv6, {}, 64},
      {"wlan0", Family::ipv4, {10, 0, 5, 7}, 16},
  };
  // Loopback and IPv6 entries are left out of both lists, which otherwise keep the order of the
  // interfaces.
  const UDPUtils record = addressLists(interfaces);
  ASSERT_EQ(record.BroadcastIPList.size(), 2u);
  EXPECT_EQ(record.BroadcastIPList[0].text(), "192.168.1.255:8701");
  EXPECT_EQ(record.BroadcastIPList[1].text(), "10.0.255.255:8701");
  EXPECT_EQ(record.LocalIPList, (std::vector<Ipv4>{{192, 168, 1, 23}, {10, 0, 5, 7}}));
  EXPECT_TRUE(addressLists({}).BroadcastIPList.empty());
}

TEST(AddressRule, OnlyThisComputersOwnAddressesAreLocalSenders) {
  const UDPUtils record = addressLists({{"eth0", InterfaceAddress::Family::ipv4, {10, 0, 5, 7}, 16}});
  // The match is on the exact address: a neighbour in the same /16, loopback and the subnet's
  // broadcast address all count as remote.
  const std::pair<Ipv4, bool> cases[] = {
      {{10, 0, 5, 7}, true}, {{10, 0, 5, 8}, false}, {{127, 0, 0, 1}, false}, {{10, 0, 255, 255}, false}};
  for (const auto& [sender, local] : cases) EXPECT_EQ(remoteAddrIsLocal(record, sender), local) << ipv4Text(sender);
}

TEST(DeviceAddress, TheTextBeforeTheColonAtPort8701) {
  // A null target means the text is refused. A port in the text is replaced by 8701, while host
  // names, missing or extra octets, 256, a leading zero and a leading blank are not accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.50:8888", "192.168.1.50:8701"}, {"10.77.0.11", "10.77.0.11:8701"},
      {"0.0.0.0:1", "0.0.0.0:8701"},              {"board-1:8701", nullptr},
      {"", nullptr},                              {"10.0.0", nullptr},
      {"10.0.0.256", nullptr},                    {"10.0.0.01", nullptr},
      {"10.0.0.1.5", nullptr},                    {" 10.0.0.1", nullptr},
  };
  for (const auto& [text, target] : cases) {
    const auto parsed = deviceTarget(text);
    EXPECT_EQ(parsed ? parsed->text() : "none", target ? target : "none") << text;
  }
  // The first octet decides: 255 there means every board, whatever follows, while 255 in the last
  // octet does not.
  for (const auto& [text, every] : std::vector<std::pair<const char*, bool>>{
           {"255.255.255.255", true}, {"255", true}, {"255.1.2.3:9", true}, {"25", false}, {"10.0.0.255", false}}) {
    EXPECT_EQ(meansEveryBoard(text), every) << text;
  }
}

}  // namespace
}  // namespace korvane
