/*
 * Runs simulated boards behind UDP sockets, in one thread around a single ppoll loop. Datagrams
 * arrive on a board's own socket or on the wildcard one, and both paths meet in handle, which
 * decrypts, checks the frame, notes the sender and sends back what the board answers. Lines from
 * standard input go to control, which changes boards or makes them send unasked to the noted
 * sender. bind has to come before run, which copies the descriptors into its poll list once.
 * Frames are encrypted in send, while garbage goes straight to sendRaw.
 */
#include "simulator.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <system_error>

namespace boardsim {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int) {
  stopSignal = 1;
}

std::string text(const sockaddr_in& address) {
  std::array<char, INET_ADDRSTRLEN> dotted{};
  inet_ntop(AF_INET, &address.sin_addr, dotted.data(), dotted.size());
  return std::string(dotted.data()) + ":" + std::to_string(ntohs(address.sin_port));
}

sockaddr_in socketAddress(const std::string& dotted, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
  return address;
}

// SO_REUSEADDR on every socket lets the wildcard listener and the per-board sockets
// share the port.
int openSocket(const sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may overwrite errno, so the cause of the failed bind is saved first.
    const int error = errno;
    close(fd);
    throw std::system_error(error, std::generic_category(), "bind " + text(address));
  }
  return fd;
}

template <typename Integer>
std::optional<Integer> number(std::string_view word) {
  Integer value{};
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars stops at the first character it cannot use: "12x" yields 12 with end short of the
  // word, which the second test refuses. A value too large for Integer, such as 300 for a uint8_t,
  // sets error.
  if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// Board and game identifiers may be written signed or unsigned: the console reads them signed.
std::optional<std::uint32_t> identifier(std::string_view word) {
  // Unsigned goes first and covers 0 to 4294967295. It accepts no minus sign, so "-1" falls
  // through to the signed attempt and becomes 4294967295 in the cast.
  if (const auto value = number<std::uint32_t>(word)) return value;
  if (const auto value = number<std::int32_t>(word)) return static_cast<std::uint32_t>(*value);
  return std::nullopt;
}

std::optional<bool> onOff(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

constexpr std::size_t kMaxDatagram = 2048;

}  // namespace

Simulator::Simulator(std::vector<BoardConfig> boards, CipherSettings settings, SimulatorOptions options)
    : settings_(settings), options_(options) {
  for (BoardConfig& config : boards) {
    // The address has to be read before the next line moves config into the board. The descriptor
    // starts at -1, which the destructor takes as not open.
    const sockaddr_in self = socketAddress(config.address, options_.port);
    endpoints_.push_back({Board(std::move(config)), self, -1, std::nullopt});
  }
}

Simulator::~Simulator() {
  for (const Endpoint& endpoint : endpoints_) {
    if (endpoint.fd >= 0) close(endpoint.fd);
  }
  if (broadcastFd_ >= 0) close(broadcastFd_);
}

// Each descriptor is stored in a member as soon as it is open, so if a later bind throws, the
// destructor still closes the earlier ones.
void Simulator::bind() {
  broadcastFd_ = openSocket(socketAddress("0.0.0.0", options_.port));
  const int on = 1;
  // The destination tells a broadcast from a datagram meant for one board.
  setsockopt(broadcastFd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  for (Endpoint& endpoint : endpoints_) endpoint.fd = openSocket(endpoint.self);
}

void Simulator::run() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Signals stay blocked except inside ppoll, so none slips in between check and wait.
  sigset_t blocked;
  sigset_t waiting;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &waiting);
  // The inherited mask may already block these two; taking them out lets them interrupt ppoll in
  // any case.
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGTERM);

  // Slot 0 is standard input, slot 1 the wildcard socket and slot i + 2 belongs to endpoints_[i];
  // the dispatch below relies on this order.
  std::vector<pollfd> fds;
  fds.push_back({STDIN_FILENO, POLLIN, 0});
  fds.push_back({broadcastFd_, POLLIN, 0});
  for (const Endpoint& endpoint : endpoints_) fds.push_back({endpoint.fd, POLLIN, 0});

  std::string pending;
  while (!quit_ && stopSignal == 0) {
    // There is no timeout, so the loop sleeps until input or a signal. A stop signal ends the wait
    // with EINTR, and continue leads back to the loop condition, which then sees stopSignal set.
    if (ppoll(fds.data(), fds.size(), nullptr, &waiting) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "ppoll");
    }
    if (fds[0].revents != 0) {
      std::array<char, 4096> chunk{};
      // A closed pipe can report POLLHUP without POLLIN, and read then returns 0. Other events,
      // such as POLLERR alone, count as end of input through the -1.
      const ssize_t got =
          (fds[0].revents & (POLLIN | POLLHUP)) != 0 ? read(STDIN_FILENO, chunk.data(), chunk.size()) : -1;
      if (got <= 0) {
        // ppoll ignores a negative descriptor and sets its revents to 0, so the ended input does
        // not wake the loop again and again.
        fds[0].fd = -1;  // no more commands; keep serving until a signal
      } else {
        pending.append(chunk.data(), static_cast<std::size_t>(got));
        // A read may stop in the middle of a line, and the rest waits in pending for its newline.
        // Testing quit_ here keeps commands that follow `quit` in the same chunk from running.
        for (std::size_t end; !quit_ && (end = pending.find('\n')) != std::string::npos;) {
          const std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
          const std::string reply = control(line);
          if (!quit_) std::cout << reply << std::endl;
        }
      }
    }
    if ((fds[1].revents & POLLIN) != 0) receiveBroadcast();
    for (std::size_t i = 0; i < endpoints_.size(); ++i) {
      if ((fds[i + 2].revents & POLLIN) != 0) receiveOn(endpoints_[i]);
    }
  }
}

void Simulator::receiveOn(Endpoint& endpoint) {
  std::array<std::uint8_t, kMaxDatagram> buffer{};
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // MSG_DONTWAIT keeps the loop from hanging, since Linux can report a socket readable and then
  // discard the datagram for a bad checksum.
  const ssize_t got = recvfrom(endpoint.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (got >= 0) handle(endpoint, ByteView(buffer.data(), static_cast<std::size_t>(got)), from);
}

void Simulator::receiveBroadcast() {
  std::array<std::uint8_t, kMaxDatagram> buffer{};
  std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
  sockaddr_in from{};
  iovec data{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  const ssize_t got = recvmsg(broadcastFd_, &message, MSG_DONTWAIT);
  if (got < 0) return;

  in_addr destination{};
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(header), sizeof info);
      destination = info.ipi_addr;
    }
  }
  const ByteView datagram(buffer.data(), static_cast<std::size_t>(got));
  for (Endpoint& endpoint : endpoints_) {
    if (endpoint.self.sin_addr.s_addr == destination.s_addr) {
      handle(endpoint, datagram, from);
      return;
    }
  }
  // A broadcast reaches every board; each keeps only what its project key opens.
  for (Endpoint& endpoint : endpoints_) handle(endpoint, datagram, from);
}

void Simulator::handle(Endpoint& endpoint, ByteView datagram, const sockaddr_in& from) {
  Board& board = endpoint.board;
  // Returns before the sender is noted, so a silent board keeps the console it had.
  if (board.silent) return;
  const auto plain = decrypt(settings_, board.config().projectId, datagram);
  // Both tests are needed: a wrong key usually leaves bad padding, but garbled bytes can end in
  // valid padding by chance, and then isFrame has to turn them away.
  if (!plain || !isFrame(*plain)) {
    log(endpoint, "<- " + text(from) + " dropped " + std::to_string(datagram.size()) + " bytes: no frame");
    return;
  }
  log(endpoint, "<- " + text(from) + " " + describe(*plain));
  endpoint.console = from;
  for (const Bytes& frame : board.receive(*plain)) send(endpoint, frame, from);
}

void Simulator::send(Endpoint& endpoint, ByteView frame, const sockaddr_in& to) {
  log(endpoint, "-> " + text(to) + " " + describe(frame));
  sendRaw(endpoint, encrypt(settings_, endpoint.board.config().projectId, frame), to);
}

// A failed send is reported on standard error and goes no further, so control does not count it as
// a failure.
void Simulator::sendRaw(Endpoint& endpoint, ByteView bytes, const sockaddr_in& to) {
  if (sendto(endpoint.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
      0) {
    std::cerr << "boardsim: " << endpoint.board.config().coreId << ": send to " << text(to)
              << " failed: " << std::strerror(errno) << std::endl;
  }
}

// Frames a board sends on its own go to whoever spoke to it last.
std::string Simulator::sendOwn(Endpoint& endpoint, ByteView frame) {
  if (!endpoint.console) return std::to_string(endpoint.board.config().coreId) + " has heard no console yet";
  send(endpoint, frame, *endpoint.console);
  return {};
}

void Simulator::log(const Endpoint& endpoint, const std::string& line) const {
  if (options_.verbose) {
    std::cerr << endpoint.board.config().coreId << "@" << endpoint.board.config().address << " " << line
              << std::endl;
  }
}

// The pointers lead into endpoints_, which is not resized after the constructor, so they stay
// valid for the whole command. A word that is no number leaves coreId empty, which equals no
// board's identifier.
std::vector<Simulator::Endpoint*> Simulator::select(std::string_view who) {
  std::vector<Endpoint*> chosen;
  const auto coreId = identifier(who);
  for (Endpoint& endpoint : endpoints_) {
    if (who == "all" || coreId == endpoint.board.config().coreId) chosen.push_back(&endpoint);
  }
  return chosen;
}

std::string Simulator::control(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return "error empty command";
  const std::string& verb = words[0];
  if (verb == "quit" && words.size() == 1) {
    quit_ = true;
    return "ok";
  }

  const auto usage = [&]() -> std::string {
    return "error usage: ack|silent <board> on|off, reinit <board>, stage <board> <game> <stage>, "
           "garbage <board> [bytes], quit";
  };
  if (words.size() < 2) return usage();
  const std::vector<Endpoint*> boards = select(words[1]);
  if (boards.empty()) return "error no board " + words[1];

  std::string failures;
  // Gathers one message per failing board, joined by "; ", so a failure at one board does not keep
  // the others from being served. An empty string means success.
  const auto note = [&](const std::string& failure) {
    if (!failure.empty()) failures += (failures.empty() ? "" : "; ") + failure;
  };
  if ((verb == "ack" || verb == "silent") && words.size() == 3) {
    const auto on = onOff(words[2]);
    if (!on) return usage();
    for (Endpoint* endpoint : boards)
      (verb == "ack" ? endpoint->board.acknowledging : endpoint->board.silent) = *on;
  } else if (verb == "reinit" && words.size() == 2) {
    for (Endpoint* endpoint : boards) note(sendOwn(*endpoint, endpoint->board.reinit()));
  } else if (verb == "stage" && words.size() == 4) {
    const auto game = identifier(words[2]);
    const auto stage = number<std::uint8_t>(words[3]);
    if (!game || !stage) return usage();
    for (Endpoint* endpoint : boards) {
      // changeStage has altered the board before sendOwn looks for a console, so the new stage
      // shows in later data answers even if this command reports an error.
      if (auto answer = endpoint->board.changeStage(*game, *stage)) {
        note(sendOwn(*endpoint, *answer));
      } else {
        note(std::to_string(endpoint->board.config().coreId) + " has no game " + words[2]);
      }
    }
  } else if (verb == "garbage" && (words.size() == 2 || words.size() == 3)) {
    const auto count = words.size() == 3 ? number<std::uint16_t>(words[2]) : std::optional<std::uint16_t>(32);
    if (!count || *count == 0 || *count > 1024) return "error garbage takes 1..1024 bytes";
    static std::mt19937 random{std::random_device{}()};
    for (Endpoint* endpoint : boards) {
      if (!endpoint->console) {
        note(std::to_string(endpoint->board.config().coreId) + " has heard no console yet");
        continue;
      }
      Bytes junk(*count);
      for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(random());
      log(*endpoint, "-> " + text(*endpoint->console) + " garbage [" + toHex(junk) + "]");
      sendRaw(*endpoint, junk, *endpoint->console);
    }
  } else {
    return usage();
  }
  return failures.empty() ? "ok" : "error " + failures;
}

}  // namespace boardsim
