// Start-up's later notices reach each listener exactly once, whether they came before it listened
// or after, and each listener hears that no more will come after the notices themselves.
#include "app/later_notices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillark {
namespace {

TEST(LaterNotices, EachListenerHearsEachNoticeOnceThenThatNoneWillFollow) {
    LaterNotices notices;
    std::vector<std::string> early, late;
    notices.listen([&](const std::string& text) { early.push_back(text); },
                   [&] { early.push_back("settled"); });
    notices.post("first");
    notices.listen([&](const std::string& text) { late.push_back(text); },
                   [&] { late.push_back("settled"); });
    notices.post("second");
    EXPECT_EQ(early, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(late, (std::vector<std::string>{"first", "second"}));

    notices.settle();
    std::vector<std::string> after;
    notices.listen([&](const std::string& text) { after.push_back(text); },
                   [&] { after.push_back("settled"); });
    EXPECT_EQ(early, (std::vector<std::string>{"first", "second", "settled"}));
    EXPECT_EQ(late, (std::vector<std::string>{"first", "second", "settled"}));
    EXPECT_EQ(after, (std::vector<std::string>{"first", "second", "settled"}));
}

}  // namespace
}  // namespace quillark
