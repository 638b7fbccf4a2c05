/*
 * Runs pairs of addresses through WebAddress::redirectProblem and compares the verdict. Nothing is
 * fetched, so the addresses need not exist.
 */
#include "Support/WebAddress.h"

#include <gtest/gtest.h>

namespace {

// Each hop of a redirect is judged before it is followed.
TEST(WebAddressTest, ARedirectStaysOnTheHostAndOnHttps)
{
    using WebAddress::RedirectProblem;
    struct Case {
        const char* from;
        const char* to;
        // Empty means the redirect may be followed.
        std::optional<RedirectProblem> problem;
    };
    const Case cases[] = {
        {"https://updates.example.com/feed.json", "https://updates.example.com/v2/feed.json", std::nullopt},
        {"https://updates.example.com/feed.json", "https://UPDATES.example.com/feed.json", std::nullopt},
        {"https://updates.example.com/feed.json", "https://updates.example.com:8443/feed.json", std::nullopt},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", std::nullopt},
        {"http://127.0.0.1:8080/a", "https://127.0.0.1:8443/b", std::nullopt},
        {"https://updates.example.com/feed.json", "http://updates.example.com/feed.json", RedirectProblem::lessSecure},
        {"https://updates.example.com/feed.json", "ftp://updates.example.com/feed.json", RedirectProblem::lessSecure},
        {"https://updates.example.com/feed.json", "file:///etc/passwd", RedirectProblem::otherHost},
        {"https://updates.example.com/feed.json", "https://mirror.example.net/feed.json", RedirectProblem::otherHost},
        {"https://updates.example.com/feed.json", "https://updates.example.com.evil.net/", RedirectProblem::otherHost},
        {"https://updates.example.com/feed.json", "http://mirror.example.net/feed.json", RedirectProblem::otherHost},
        {"http://127.0.0.1:8080/a", "http://localhost:8080/b", RedirectProblem::otherHost},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebAddress::redirectProblem(QUrl(c.from), QUrl(c.to)), c.problem) << c.from << " → " << c.to;
}

} // namespace
