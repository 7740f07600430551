/*
 * Drives BoundedQueue from two threads to check that a full queue holds its producer, that items
 * leave in order, and that close() ends both kinds of wait. The sleeps give the helper thread time
 * to reach its blocking call before the main thread acts.
 */
#include "core/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvane {
namespace {

TEST(BoundedQueue, AProducerWaitsWhileFullAndAConsumerMakesRoom) {
  BoundedQueue<int> queue(2);
  ASSERT_TRUE(queue.push(1));
  ASSERT_TRUE(queue.push(2));
  std::atomic<bool> pushed = false;
  std::thread producer([&] { pushed = queue.push(3); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pushed);
  EXPECT_EQ(queue.pop(), 1);
  producer.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(queue.pop(), 2);
  EXPECT_EQ(queue.pop(), 3);
}

TEST(BoundedQueue, CloseWakesWaitersAndOnlyPopRemainingDrains) {
  BoundedQueue<int> full(1);
  ASSERT_TRUE(full.push(1));
  std::thread blockedProducer([&] { EXPECT_FALSE(full.push(2)); });
  BoundedQueue<int> empty(1);
  std::thread blockedConsumer([&] { EXPECT_FALSE(empty.pop()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  full.close();
  empty.close();
  // Each join returns only once close() has woken its thread, so a lost wake-up hangs the test
  // here.
  blockedProducer.join();
  blockedConsumer.join();

  EXPECT_FALSE(full.pop()) << "a closed queue gives nothing to pop()";
  EXPECT_EQ(full.popRemaining(), 1) << "but keeps what arrived before the close";
  EXPECT_FALSE(full.popRemaining());
  EXPECT_FALSE(full.push(3));
}

}  // namespace
}  // namespace korvane
