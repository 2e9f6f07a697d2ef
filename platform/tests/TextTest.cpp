/*
 * Checks that a text up to the limit is shown whole and a longer one is cut with its full size
 * appended.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace kova::platform::text {
namespace {

TEST(Text, ShortenedTextsAreCutAtTheLimitWithTheirLength) {
    const std::string atLimit(kShortenedLimit, 'a');
    struct Case {
        std::string text;
        std::string shown;
    };
    // One byte past the limit gives 81, so the limit is 80; 50u << 20 is 52428800.
    const Case cases[] = {
        {"", ""},
        {"0x1g", "0x1g"},
        {atLimit, atLimit},
        {atLimit + "b", atLimit + "... (81 bytes)"},
        {std::string(50u << 20, 'z'), std::string(kShortenedLimit, 'z') + "... (52428800 bytes)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shortened(c.text), c.shown) << c.text.size() << " bytes";
    }
}

}  // namespace
}  // namespace kova::platform::text
