/*
 * Checks the frame cipher against a published vector, then the derivation of project keys, the
 * parsing of key settings and the refusal of data that does not open. The tests build
 * CipherSettings with parseBlock and pass plain bytes through encrypt and decrypt, so a fault in
 * parsing would show up in several of them.
 */
#include <gtest/gtest.h>

#include "cipher.h"

namespace boardsim {
namespace {

// NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt. An empty project identifier leaves the
// base key as it is, so this runs the same path as every frame.
TEST(BoardsimCipher, NistCbcAes128) {
  const CipherSettings settings{parseBlock("key", "2b7e151628aed2a6abf7158809cf4f3c"),
                                parseBlock("iv", "000102030405060708090a0b0c0d0e0f")};
  const Bytes plain = fromHex(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  const Bytes expected = fromHex(
      "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7");

  const Bytes cipher = encrypt(settings, "", plain);
  // The 64 plain bytes already fill four blocks, yet padding still adds a fifth, giving 80. The
  // published result has no padding, so the comparison stops at byte 64.
  ASSERT_EQ(cipher.size(), plain.size() + 16);  // a whole block of padding
  EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 64), expected);
  EXPECT_EQ(decrypt(settings, "", cipher), plain);
}

TEST(BoardsimCipher, ProjectKeyDerivation) {
  // The identifier's ASCII characters replace the front of the base key: "1001" becomes 31 30 30
  // 31 and the base continues from its fifth byte, 04. Sixteen characters replace it whole, and 24
  // make a longer key of 24 bytes.
  const Block base = parseBlock("base", "000102030405060708090a0b0c0d0e0f");
  const struct {
    std::string_view projectId;
    std::string_view key;
  } cases[] = {
      {"1001", "31303031 0405060708090a0b0c0d0e0f"},
      {"4200017", "34323030303137 0708090a0b0c0d0e0f"},
      {"1234567890123456", "31323334353637383930313233343536"},
      {"123456789012345678901234", "313233343536373839303132333435363738393031323334"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.projectId);
    EXPECT_EQ(projectKey(base, c.projectId), fromHex(c.key));
  }
  // Seventeen characters fit no AES key length, so the derivation has to throw.
  EXPECT_THROW(projectKey(base, "12345678901234567"), std::invalid_argument);
}

TEST(BoardsimCipher, SettingsMustBe32HexDigits) {
  // After the empty value come 30 digits, 34 digits, a letter outside hex and a space, which
  // fromHex accepts but a setting may not contain.
  for (const std::string_view bad :
       {"", "4b6f7276616e652d426173652d4b65", "4b6f7276616e652d426173652d4b657900",
        "zz6f7276616e652d426173652d4b6579", "4b 6f7276616e652d426173652d4b6579"}) {
    SCOPED_TRACE(bad);
    try {
      parseBlock("KORVANE_AES_KEY", bad);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("KORVANE_AES_KEY=\"" + std::string(bad) + "\""), std::string::npos)
          << e.what();
    }
  }
}

// A board keeps only what its own project key opens.
TEST(BoardsimCipher, OtherProjectsFramesDoNotOpen) {
  const CipherSettings settings{parseBlock("key", "4b6f7276616e652d426173652d4b6579"),
                                parseBlock("iv", "4b6f7276616e652d4672616d652d4956")};
  const Bytes heartbeat = makeFrame(type::kHeartbeat, 1, {});
  for (const std::string_view other : {"1002", "10010", "2"}) {
    SCOPED_TRACE(other);
    const auto plain = decrypt(settings, other, encrypt(settings, "1001", heartbeat));
    // Padding may look valid by chance under a wrong key, so the test demands only that no valid
    // frame comes out, not that decrypt fails.
    EXPECT_FALSE(plain && isFrame(*plain));
  }
  // Fifteen bytes are not a whole number of 16-byte blocks.
  EXPECT_FALSE(decrypt(settings, "1001", Bytes(15, 0)));
  EXPECT_FALSE(decrypt(settings, "1001", Bytes{}));
}

}  // namespace
}  // namespace boardsim
