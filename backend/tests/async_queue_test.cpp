#include "common/async_queue.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace asio = boost::asio;
using Queue = AsyncQueue<int>;
using namespace std::chrono_literals;

// Runs what is ready or becomes ready within d, also after an earlier run ran out of work.
void runFor(asio::io_context& io, std::chrono::milliseconds d) {
  io.restart();
  io.run_for(d);
}

// Takes every item until the queue ends, noting each in `seen`.
asio::awaitable<void> consume(Queue& queue, std::vector<std::string>& seen) {
  for (;;) {
    const bool more = co_await queue.waitForItem();
    if (!more) break;
    const int item = queue.front();
    queue.pop();
    seen.push_back("took " + std::to_string(item));
  }
  seen.push_back("ended");
}

asio::awaitable<void> produce(Queue& queue, std::vector<int> items, std::vector<std::string>& seen) {
  for (const int item : items) {
    const Queue::Push result = co_await queue.push(item);
    seen.push_back(result == Queue::Push::queued ? "queued " + std::to_string(item) : "refused " + std::to_string(item));
  }
}

TEST(AsyncQueue, HandsItemsOverInOrderAndAFullQueueHoldsItsProducer) {
  asio::io_context io;
  Queue queue(io.get_executor(), 2);
  std::vector<std::string> seen;
  asio::co_spawn(io, produce(queue, {1, 2, 3, 4}, seen), asio::detached);
  runFor(io, 50ms);
  // Nobody takes yet: the third item waits for room.
  EXPECT_EQ(seen, (std::vector<std::string>{"queued 1", "queued 2"}));

  asio::co_spawn(io, consume(queue, seen), asio::detached);
  runFor(io, 50ms);
  queue.close();
  runFor(io, 50ms);
  // The waiting side runs as soon as the other hands over, so the two interleave; each sees its
  // own items in order.
  std::vector<std::string> taken, queued;
  for (const auto& s : seen) (s.rfind("took", 0) == 0 ? taken : queued).push_back(s);
  EXPECT_EQ(taken, (std::vector<std::string>{"took 1", "took 2", "took 3", "took 4"}));
  EXPECT_EQ(queued, (std::vector<std::string>{"queued 1", "queued 2", "queued 3", "queued 4", "ended"}));
}

TEST(AsyncQueue, CloseRefusesProducersAndTheConsumerStillDrainsWhatWasQueued) {
  asio::io_context io;
  Queue queue(io.get_executor(), 1);
  std::vector<std::string> seen;
  asio::co_spawn(io, produce(queue, {1, 2}, seen), asio::detached);
  runFor(io, 20ms);
  queue.close();
  runFor(io, 20ms);
  EXPECT_EQ(seen, (std::vector<std::string>{"queued 1", "refused 2"})) << "the waiting producer is refused";

  asio::co_spawn(io, consume(queue, seen), asio::detached);
  runFor(io, 20ms);
  EXPECT_EQ(seen, (std::vector<std::string>{"queued 1", "refused 2", "took 1", "ended"}));
}

TEST(AsyncQueue, AProducerGivesUpOnlyOnceTheQueueStayedFullForTheWholeLimit) {
  asio::io_context io;
  Queue queue(io.get_executor(), 1);
  std::vector<Queue::Push> results;
  std::chrono::steady_clock::duration waited{};
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        results.push_back(co_await queue.push(1, 200ms));
        const auto start = std::chrono::steady_clock::now();
        results.push_back(co_await queue.push(2, 200ms));
        waited = std::chrono::steady_clock::now() - start;
      },
      asio::detached);
  runFor(io, 1s);
  EXPECT_EQ(results, (std::vector<Queue::Push>{Queue::Push::queued, Queue::Push::stuck}));
  EXPECT_GE(waited, 190ms);
  EXPECT_LT(waited, 900ms);

  // A consumer that takes in time keeps the producer going.
  Queue served(io.get_executor(), 1);
  std::vector<std::string> seen;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) results.push_back(co_await served.push(i, 200ms));
      },
      asio::detached);
  asio::co_spawn(io, consume(served, seen), asio::detached);
  runFor(io, 100ms);
  EXPECT_EQ(results.back(), Queue::Push::queued);
  EXPECT_EQ(seen, (std::vector<std::string>{"took 0", "took 1", "took 2"}));
}

}  // namespace
}  // namespace korvane
