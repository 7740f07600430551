// The built simulator on loopback: real sockets, real encryption, control over stdin.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "cipher.h"
#include "frame.h"

namespace boardsim {
namespace {

using namespace std::chrono_literals;

// The address must be numeric IPv4, since inet_pton looks up no names. The port comes in host byte
// order and is swapped here.
sockaddr_in loopback(const char* dotted, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, dotted, &address.sin_addr);
  return address;
}

// Takes a reference because getsockname and recvfrom write their result back into the caller's
// variable.
sockaddr* raw(sockaddr_in& address) {
  return reinterpret_cast<sockaddr*>(&address);
}

// A port nobody holds on the wildcard address, so the simulator can serve it there too.
std::uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // Binding to port 0 makes the kernel choose an unused UDP port, and getsockname reads back which
  // one. The socket is closed so the simulator can bind that number itself.
  sockaddr_in address = loopback("0.0.0.0", 0);
  socklen_t length = sizeof address;
  bind(fd, raw(address), sizeof address);
  getsockname(fd, raw(address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The sender is kept as "address:port" text, so a test can check both with one string comparison.
struct Datagram {
  std::string from;
  Bytes bytes;
};

// Each test gets its own simulator process, config file and port, so relay and stage changes do
// not carry over from one test to the next.
class BoardsimLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = freePort();
    config_ = testing::TempDir() + "boardsim-loopback-" + std::to_string(getpid()) + ".json";
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the fork.
    std::ofstream(config_) << R"({"boards": [
      {"coreId": 258, "projectId": "1001", "address": "127.0.0.2", "relays": [{"boardAddr": 1, "ports": 4}]},
      {"coreId": 777, "projectId": "42", "address": "127.0.0.3", "games": [{"id": 5, "stage": 2}]}]})";

    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const std::string portText = std::to_string(port_);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      // Dies with the test, also when the test is killed before its TearDown.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      // If the child kept its copy of the write end, its stdin would never reach end of file.
      close(toChild[1]);
      close(fromChild[0]);
      execl(BOARDSIM_EXE, BOARDSIM_EXE, "--port", portText.c_str(), config_.c_str(), nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and buffered output copied
      // from the test process.
      _exit(127);
    }
    // With the child's ends closed here, a simulator that dies early gives end of file on replies_
    // at once instead of a full timeout.
    close(toChild[0]);
    close(fromChild[1]);
    commands_ = toChild[1];
    replies_ = fromChild[0];
    // A datagram sent before the simulator has bound its port would be lost, so nothing is sent
    // until this line arrives.
    ASSERT_EQ(readLine(), "ready");

    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self = loopback("127.0.0.1", 0);
    ASSERT_EQ(bind(socket_, raw(self), sizeof self), 0);
  }

  void TearDown() override {
    // TearDown also runs after a failed SetUp. child_ is then still -1 if no fork succeeded, and
    // kill(-1) would signal every process this user may signal.
    if (child_ > 0) {
      close(commands_);  // end of commands alone does not stop it; SIGTERM does
      kill(child_, SIGTERM);
      int status = 0;
      waitpid(child_, &status, 0);
      // Being killed by the signal counts as a failure: the simulator has to handle SIGTERM and
      // exit with 0.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    if (socket_ >= 0) close(socket_);
    close(replies_);
    std::remove(config_.c_str());
  }

  // Reads byte by byte so that nothing of a following line is consumed. The 5 second limit applies
  // to each byte; on timeout, end of file or error the partial text comes back behind "(no reply)
  // ", which fails the caller's comparison.
  std::string readLine() {
    std::string line;
    for (char c; line.empty() || line.back() != '\n';) {
      pollfd fd{replies_, POLLIN, 0};
      if (poll(&fd, 1, 5000) <= 0 || read(replies_, &c, 1) != 1) return "(no reply) " + line;
      line += c;
    }
    line.pop_back();
    return line;
  }

  std::string command(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(commands_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return readLine();
  }

  // The body is given in hex. The project chooses the key independently of the board, so a test
  // can address a board under the wrong one.
  void send(const char* board, std::string_view projectId, std::uint16_t messageType, std::uint32_t messageId,
            std::string_view body = "") {
    const Bytes cipher = encrypt(settings_, projectId, makeFrame(messageType, messageId, fromHex(body)));
    sockaddr_in to = loopback(board, port_);
    ASSERT_EQ(sendto(socket_, cipher.data(), cipher.size(), 0, raw(to), sizeof to),
              static_cast<ssize_t>(cipher.size()));
  }

  std::optional<Datagram> receive(std::chrono::milliseconds wait = 2s) {
    pollfd fd{socket_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    std::array<std::uint8_t, 2048> buffer{};
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(socket_, buffer.data(), buffer.size(), 0, raw(from), &length);
    if (got < 0) return std::nullopt;
    std::array<char, INET_ADDRSTRLEN> dotted{};
    inet_ntop(AF_INET, &from.sin_addr, dotted.data(), dotted.size());
    return Datagram{std::string(dotted.data()) + ":" + std::to_string(ntohs(from.sin_port)),
                    Bytes(buffer.begin(), buffer.begin() + got)};
  }

  // The next datagram must come from `board` and open under `projectId` to a valid frame.
  Bytes receiveFrame(const char* board, std::string_view projectId) {
    const auto datagram = receive();
    if (!datagram) {
      // ASSERT macros need a void function, so the failure is recorded here and an empty frame is
      // returned, which bodyOf and typeOf accept.
      ADD_FAILURE() << "nothing from " << board;
      return {};
    }
    EXPECT_EQ(datagram->from, std::string(board) + ":" + std::to_string(port_));
    const auto plain = decrypt(settings_, projectId, datagram->bytes);
    if (!plain || !isFrame(*plain)) {
      ADD_FAILURE() << "no frame under project " << projectId << ": " << toHex(datagram->bytes);
      return {};
    }
    return *plain;
  }

  // Body in hex and type of a received frame; a failed receive reads as nothing.
  static std::string bodyOf(const Bytes& frame) { return frame.empty() ? "(none)" : toHex(frameBody(frame)); }
  static int typeOf(const Bytes& frame) { return frame.empty() ? -1 : frameType(frame); }

  // The expected ack is built from a heartbeat whatever was really sent, so only the message id
  // may make a difference to it.
  void expectAck(const char* board, std::string_view projectId, std::uint32_t messageId) {
    const Bytes frame = receiveFrame(board, projectId);
    EXPECT_EQ(frame, makeAck(makeFrame(type::kHeartbeat, messageId, {}))) << toHex(frame);
  }

  // Unread datagrams fail this too, so a test must first receive every answer it has caused.
  // Success costs the full 300 ms.
  void expectNothing() {
    const auto datagram = receive(300ms);
    EXPECT_FALSE(datagram) << "got " << toHex(datagram->bytes) << " from " << datagram->from;
  }

  // execl hands the same environment to the simulator.
  CipherSettings settings_ = settingsFromEnvironment();
  std::uint16_t port_ = 0;
  std::string config_;
  pid_t child_ = -1;
  int commands_ = -1;
  int replies_ = -1;
  int socket_ = -1;
};

TEST_F(BoardsimLoopback, EachBoardAnswersFromItsOwnAddressUnderItsProjectKey) {
  send("127.0.0.2", "1001", type::kDiscovery, 1);
  expectAck("127.0.0.2", "1001", 1);
  const Bytes answer = receiveFrame("127.0.0.2", "1001");
  EXPECT_EQ(typeOf(answer), type::kDiscoveryAnswer);
  // 258 is 0x0102, hence 01 02; 31 30 30 31 is "1001" in ASCII.
  EXPECT_EQ(bodyOf(answer), "00 00 01 02 31 30 30 31");

  send("127.0.0.2", "1001", type::kUnitCommand, 2, "00000102 01 02 03FF 02 FF02");
  expectAck("127.0.0.2", "1001", 2);
  const Bytes state = receiveFrame("127.0.0.2", "1001");
  EXPECT_EQ(typeOf(state), type::kUnitState);
  // Relay board 1 from the config, then one byte for each of its 4 ports, with the third one on.
  EXPECT_EQ(bodyOf(state), "01 00 00 FF 00");

  send("127.0.0.3", "42", type::kData, 3);
  expectAck("127.0.0.3", "42", 3);
  EXPECT_EQ(bodyOf(receiveFrame("127.0.0.3", "42")), "00 00 00 05 00 04 02");

  // What reaches the wildcard listener (a subnet broadcast; on loopback, an address with no
  // board) goes to every board, and only the board of that project answers, from its own address.
  send("127.0.0.9", "42", type::kDiscovery, 5);
  expectAck("127.0.0.3", "42", 5);
  // 777 is 3 * 256 + 9, hence 03 09, followed by "42" in ASCII.
  EXPECT_EQ(bodyOf(receiveFrame("127.0.0.3", "42")), "00 00 03 09 34 32");
  expectNothing();

  // Under another project's key the board hears nothing.
  send("127.0.0.2", "42", type::kHeartbeat, 4);
  expectNothing();
}

TEST_F(BoardsimLoopback, ControlCommands) {
  send("127.0.0.2", "1001", type::kHeartbeat, 1);
  expectAck("127.0.0.2", "1001", 1);

  ASSERT_EQ(command("ack 258 off"), "ok");
  send("127.0.0.2", "1001", type::kHeartbeat, 2);
  expectNothing();
  send("127.0.0.2", "1001", type::kUnitCommand, 3, "00000102 01 02 01FF 02 FF00");
  EXPECT_EQ(bodyOf(receiveFrame("127.0.0.2", "1001")), "01 FF 00 00 00");  // applied, not acknowledged
  ASSERT_EQ(command("ack 258 on"), "ok");
  send("127.0.0.2", "1001", type::kHeartbeat, 4);
  expectAck("127.0.0.2", "1001", 4);

  ASSERT_EQ(command("silent all on"), "ok");
  // Discovery normally brings an ack and an answer; silence must hold back both, while "ack off"
  // above still let the unit state through.
  send("127.0.0.2", "1001", type::kDiscovery, 5);
  expectNothing();
  ASSERT_EQ(command("silent all off"), "ok");

  ASSERT_EQ(command("reinit 258"), "ok");
  EXPECT_EQ(typeOf(receiveFrame("127.0.0.2", "1001")), type::kReinit);
  EXPECT_EQ(command("reinit 777"), "error 777 has heard no console yet");
  EXPECT_EQ(command("stage 258 5 1"), "error 258 has no game 5");

  // Board 777 has to hear this socket first, as the reinit error above shows; the stage change
  // then arrives unasked, with 09 in place of the configured 02.
  send("127.0.0.3", "42", type::kHeartbeat, 6);
  expectAck("127.0.0.3", "42", 6);
  ASSERT_EQ(command("stage 777 5 9"), "ok");
  EXPECT_EQ(bodyOf(receiveFrame("127.0.0.3", "42")), "00 00 00 05 00 04 09");

  ASSERT_EQ(command("garbage 258 20"), "ok");
  // Uses receive() because these bytes need not decrypt to a frame; only sender and length are
  // checked.
  const auto garbage = receive();
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->from, "127.0.0.2:" + std::to_string(port_));
  EXPECT_EQ(garbage->bytes.size(), 20u);
  EXPECT_EQ(command("ack 999 off"), "error no board 999");
}

}  // namespace
}  // namespace boardsim
