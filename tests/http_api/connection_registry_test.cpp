// Who gives way at the connection cap, decided by the registry alone: the oldest connection
// whose request is not complete, never a complete one, never the one admitted last.
#include "http_api/connection_registry.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <vector>

namespace quillark {
namespace {

class RegistryTest : public testing::Test {
  protected:
    std::shared_ptr<ConnectionSlot> admit(bool complete = false) {
        return registry_->admit(io_.get_executor(), complete);
    }
    boost::asio::io_context io_;  // never run: a slot told to give way only sees its flag here
    std::shared_ptr<ConnectionRegistry> registry_ = std::make_shared<ConnectionRegistry>(3);
};

TEST_F(RegistryTest, TheOldestIncompleteConnectionGivesWay) {
    auto first = admit();
    auto second = admit();
    auto third = admit();
    ASSERT_TRUE(first && second && third);
    // Completing the oldest's request takes it out of reach; the next oldest goes instead.
    EXPECT_TRUE(first->request_complete());
    auto fourth = admit();
    ASSERT_TRUE(fourth);
    EXPECT_FALSE(first->evicted());
    EXPECT_TRUE(second->evicted());
    EXPECT_FALSE(third->evicted());
    EXPECT_EQ(registry_->live(), 3u);
    // Told to give way, it can no longer complete: it leaves without a reply.
    EXPECT_FALSE(second->request_complete());

    auto fifth = admit();
    ASSERT_TRUE(fifth);
    EXPECT_TRUE(third->evicted());
    EXPECT_FALSE(fourth->evicted());
}

TEST_F(RegistryTest, TheNewestAndCompleteOnesNeverGiveWay) {
    auto first = admit(true);  // its whole request was there when it was accepted
    auto second = admit();
    EXPECT_TRUE(second->request_complete());
    auto newest = admit();
    ASSERT_TRUE(first && second && newest);
    // Nobody may give way: the newcomer gets no place.
    EXPECT_EQ(admit(), nullptr);
    EXPECT_EQ(admit(true), nullptr);
    for (const auto& slot : {first, second, newest}) EXPECT_FALSE(slot->evicted());
    // A place freed by a connection that ended is taken without anyone giving way.
    second.reset();
    auto later = admit();
    ASSERT_TRUE(later);
    EXPECT_FALSE(newest->evicted());
    EXPECT_EQ(registry_->live(), 3u);
    // Now `newest` is no longer the newest, and the oldest incomplete one.
    auto latest = admit();
    ASSERT_TRUE(latest);
    EXPECT_TRUE(newest->evicted());
    EXPECT_FALSE(later->evicted());
}

}  // namespace
}  // namespace quillark
