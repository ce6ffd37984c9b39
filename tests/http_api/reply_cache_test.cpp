// The kept replies on their own: which reply a request finds, and what is dropped when.
#include "http_api/reply_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillark {
namespace {

const DataVersion kV1{1, 10};
const DataVersion kV2{1, 11};

ReplyCache::Reply bytes(std::size_t size, char fill = 'x') {
    return std::make_shared<const std::string>(size, fill);
}

TEST(ReplyCache, ARequestFindsOnlyItsOwnReplyAndOnlyAtTheVersionItWasReadAt) {
    ReplyCache cache;
    const RoutedRequest search_a{ApiRoute::search, 0, "a"};
    ASSERT_EQ(cache.find(kV1, search_a), nullptr);
    auto reply = bytes(3);
    cache.store(kV1, search_a, reply);
    EXPECT_EQ(cache.find(kV1, search_a), reply);

    const RoutedRequest others[] = {{ApiRoute::search, 0, "b"},
                                    {ApiRoute::search, 0, "A"},
                                    {ApiRoute::tag_prompts, 0, "a"},
                                    {ApiRoute::one_prompt, 1, ""},
                                    {ApiRoute::category_prompts, 1, ""}};
    for (const auto& other : others) EXPECT_EQ(cache.find(kV1, other), nullptr) << other.text;

    // Another version drops everything, and going back does not bring it back.
    EXPECT_EQ(cache.find(kV2, search_a), nullptr);
    EXPECT_EQ(cache.find(kV1, search_a), nullptr);
}

TEST(ReplyCache, AReplyReadBeforeAChangeIsNotKeptOnceTheChangeHasBeenSeen) {
    ReplyCache cache;
    const RoutedRequest tags{ApiRoute::tags, 0, ""};
    cache.find(kV1, tags);                  // a first request reads at V1 ...
    cache.find(kV2, tags);                  // ... a write happens, a second request reads at V2 ...
    cache.store(kV1, tags, bytes(1, 'o'));  // ... and the first one finishes last
    EXPECT_EQ(cache.find(kV2, tags), nullptr);
    auto fresh = bytes(1, 'n');
    cache.store(kV2, tags, fresh);
    EXPECT_EQ(cache.find(kV2, tags), fresh);
}

TEST(ReplyCache, BeyondItsBoundsTheLeastRecentlyUsedRepliesGo) {
    ReplyCache cache(3, 100);
    auto request = [](int i) { return RoutedRequest{ApiRoute::one_prompt, i, ""}; };
    cache.find(kV1, request(0));
    for (int i = 0; i < 3; ++i) cache.store(kV1, request(i), bytes(10));
    ASSERT_NE(cache.find(kV1, request(0)), nullptr);  // 0 is now the most recently used
    cache.store(kV1, request(3), bytes(10));          // the fourth entry pushes out 1
    EXPECT_EQ(cache.find(kV1, request(1)), nullptr);
    for (int i : {0, 2, 3}) EXPECT_NE(cache.find(kV1, request(i)), nullptr) << i;

    cache.store(kV1, request(4), bytes(85));  // 10 + 85 fit: only 0 and 2 must go
    EXPECT_NE(cache.find(kV1, request(3)), nullptr);
    EXPECT_NE(cache.find(kV1, request(4)), nullptr);
    for (int i : {0, 2}) EXPECT_EQ(cache.find(kV1, request(i)), nullptr) << i;

    cache.store(kV1, request(5), bytes(101));  // larger than the whole cache: not kept
    EXPECT_EQ(cache.find(kV1, request(5)), nullptr);
    EXPECT_NE(cache.find(kV1, request(4)), nullptr);
}

}  // namespace
}  // namespace quillark
