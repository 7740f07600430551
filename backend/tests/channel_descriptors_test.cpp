// The descriptor limit is a POSIX resource: this test of the channel runs on Linux only.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include "support/channel_fixture.h"

namespace korvane {
namespace {

// CPU time this process has used, in seconds.
double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(ChannelTest, OutOfDescriptorsTheAcceptLoopBacksOffAndServesAgainLater) {
#ifdef __SANITIZE_ADDRESS__
  // UBSan (built together with ASan here) probes memory through a pipe of its own; with no
  // descriptor left that probe fails and it reports type errors that are not there.
  GTEST_SKIP() << "needs descriptors the sanitizers' own checks take";
#endif
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  // A connection waits in the backlog while the process has no descriptor left to accept it.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port_);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> filler;
  const int probe = ::dup(0);
  ::close(probe);
  const rlimit low{static_cast<rlim_t>(probe + 4), old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

  const double before = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = cpuSeconds() - before;

  for (const int fd : filler) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_LT(used, 0.2) << "the accept loop spun instead of waiting";
  // Once descriptors are free again the waiting connection is served.
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  timeval limit{5, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char answer[64] = {};
  EXPECT_GT(::recv(client, answer, sizeof answer - 1, 0), 0);
  EXPECT_EQ(std::string(answer).substr(0, 12), "HTTP/1.1 404");
  ::close(client);
}

}  // namespace
}  // namespace korvane
