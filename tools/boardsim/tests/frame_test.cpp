// The shared worked frames: every one must pass the check, rebuild byte for byte and
// read back its fields; every invalid one must fail.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <sstream>

#include "cipher.h"
#include "frame.h"

namespace boardsim {
namespace {
namespace json = boost::json;

// Reads and parses the file on the first call and keeps the result in a static, so the references
// and array views taken from it stay valid through all tests. An unreadable file gives empty text,
// which json::parse rejects by throwing.
const json::object& vectors() {
  static const json::value root = [] {
    std::ifstream in(BOARDSIM_VECTORS);
    std::ostringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
  }();
  return root.as_object();
}

std::string str(const json::value& value) {
  return std::string(value.as_string());
}

Bytes byteList(const json::value& value) {
  Bytes out;
  for (const json::value& v : value.as_array()) out.push_back(static_cast<std::uint8_t>(v.to_number<int>()));
  return out;
}

// A missing name marks the test as failed but does not stop it; the caller goes on with an empty
// run of bytes.
Bytes frameNamed(std::string_view name) {
  for (const json::value& frame : vectors().at("frames").as_array()) {
    if (frame.at("name").as_string() == name) return fromHex(str(frame.at("hex")));
  }
  ADD_FAILURE() << "no worked frame named " << name;
  return {};
}

TEST(BoardsimFrame, CrcCheckValue) {
  const json::object& check = vectors().at("crcCheck").as_object();
  const std::string ascii = str(check.at("ascii"));
  const Bytes bytes(ascii.begin(), ascii.end());
  // The checksum is stored as hex text, hence base 16.
  EXPECT_EQ(crc16(bytes), std::stoi(str(check.at("crc")), nullptr, 16));
}

TEST(BoardsimFrame, WorkedFramesCheckRebuildAndReadBack) {
  const json::array& frames = vectors().at("frames").as_array();
  ASSERT_FALSE(frames.empty());
  for (const json::value& vector : frames) {
    SCOPED_TRACE(str(vector.at("name")));
    const Bytes frame = fromHex(str(vector.at("hex")));
    // Must come before the accessors below, which expect a run that passed isFrame. A failed
    // ASSERT leaves the whole test, so the remaining vectors are not looked at.
    ASSERT_TRUE(isFrame(frame));
    // The length field is big-endian: bytes 01 02 would give 1 * 256 + 2 = 258. Widening the first
    // byte to size_t makes the sum the same type as the expected value.
    EXPECT_EQ(std::size_t{frame[2]} << 8 | frame[3], vector.at("length").to_number<std::size_t>());
    const auto messageType = vector.at("type").to_number<std::uint16_t>();
    const auto messageId = vector.at("messageId").to_number<std::uint32_t>();
    EXPECT_EQ(frameType(frame), messageType);
    EXPECT_EQ(frameId(frame), messageId);
    // Building the frame again from its parsed parts also proves the header, the length and the
    // CRC, since every byte is compared.
    EXPECT_EQ(makeFrame(messageType, messageId, frameBody(frame)), frame);

    const json::object& fields = vector.at("fields").as_object();
    // Counts the fields that the branch for this type compares. The check at the end of the loop
    // sets it against the number of fields in the vector, so a field added to the file fails here
    // until a branch covers it. Types with no branch must have an empty fields object.
    std::size_t checked = 0;
    if (messageType == type::kUnitCommand) {
      const auto command = parseUnitCommand(frame);
      // Guards the dereferences that follow, because the parser returns an empty optional for a
      // body it cannot read.
      ASSERT_TRUE(command);
      EXPECT_EQ(command->coreId, fields.at("coreId").to_number<std::uint32_t>());
      EXPECT_EQ(command->boardAddr, fields.at("boardAddr").to_number<int>());
      EXPECT_EQ(command->data, byteList(fields.at("data")));
      EXPECT_EQ(command->storageIndices, byteList(fields.at("storageIndices")));
      checked = 4;
    } else if (messageType == type::kStage) {
      const auto command = parseStageCommand(frame);
      ASSERT_TRUE(command);
      EXPECT_EQ(command->entryId, fields.at("entryId").to_number<std::uint32_t>());
      EXPECT_EQ(command->stage, fields.at("stage").to_number<int>());
      checked = 2;
    } else if (messageType == type::kDiscoveryAnswer) {
      EXPECT_EQ(makeDiscoveryAnswer(messageId, fields.at("coreId").to_number<std::uint32_t>(),
                                    str(fields.at("projectId"))),
                frame);
      checked = 2;
    } else if (messageType == type::kData) {
      // The answer a board gives; the console's reader checks the same vector.
      EXPECT_EQ(fields.at("kind").to_number<int>(), kStageKind);
      EXPECT_EQ(makeDataAnswer(messageId, fields.at("entryId").to_number<std::uint32_t>(),
                               fields.at("stage").to_number<std::uint8_t>()),
                frame);
      checked = 3;
    } else if (messageType == type::kUnitState) {
      // Relay and audio states share one layout: the unit's address, then its state bytes.
      const Bytes states = byteList(fields.at("states"));
      // makeRelayState serves for audio vectors as well: it takes the state bytes as a list, so
      // status, folder and file can be passed as three of them.
      EXPECT_EQ(makeRelayState(messageId, fields.at("boardAddr").to_number<std::uint8_t>(), states), frame);
      checked = 2;
    } else if (messageType == type::kAck) {
      // The vector names the frame it acknowledges, and the acknowledgement is rebuilt from that
      // frame. if_contains returns a null pointer when the entry is absent, so the next line has
      // to stop the test before the pointer is used.
      const auto* build = vector.at("build").as_object().if_contains("answers");
      ASSERT_NE(build, nullptr);
      EXPECT_EQ(makeAck(frameNamed(str(*build))), frame);
    }
    EXPECT_EQ(checked, fields.size()) << "a field of this vector is not checked here";
  }
}

TEST(BoardsimFrame, InvalidFramesFailTheCheck) {
  // Each vector is tested under its own name in the trace, and EXPECT lets the loop carry on after
  // a failure, so one run lists all the invalid frames that were accepted.
  for (const json::value& vector : vectors().at("invalid").as_array()) {
    SCOPED_TRACE(str(vector.at("name")));
    EXPECT_FALSE(isFrame(fromHex(str(vector.at("hex")))));
  }
}

// Each vector refers to a worked frame by name and gives the key and ciphertext expected for one
// project.
TEST(BoardsimFrame, EncryptionVectorsBothWays) {
  const json::object& encryption = vectors().at("encryption").as_object();
  const CipherSettings settings{parseBlock("baseKey", str(encryption.at("baseKey"))),
                                parseBlock("iv", str(encryption.at("iv")))};
  for (const json::value& vector : encryption.at("vectors").as_array()) {
    const std::string projectId = str(vector.at("projectId"));
    SCOPED_TRACE(str(vector.at("frame")) + " under project \"" + projectId + "\"");
    const Bytes frame = frameNamed(str(vector.at("frame")));
    const Bytes cipher = fromHex(str(vector.at("ciphertext")));
    // The derived key is compared by itself, so a wrong derivation can be told apart from a fault
    // in the encryption. The ciphertext can be compared byte for byte because the IV comes from
    // the settings and is not drawn at random.
    EXPECT_EQ(projectKey(settings.baseKey, projectId), fromHex(str(vector.at("key"))));
    EXPECT_EQ(encrypt(settings, projectId, frame), cipher);
    EXPECT_EQ(decrypt(settings, projectId, cipher), frame);
  }
}

}  // namespace
}  // namespace boardsim
