/*
 * Runs perform_post against a scripted local FakeEndpoint and checks both directions. On the way
 * out it checks the exact request bytes sent. On the way back it checks the status, charset
 * decoding of the body, redirects being returned rather than followed, time-outs before and inside
 * the body, and the cap on body size. It also checks that bad URLs and header values are refused
 * before any connection, that user info stays out of error text, and that an abort flag ends a
 * stalled transfer. Each fixture test holds a test::ProxyEnvironment for its whole body.
 */
#include "platform/http/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/fake_endpoint.hpp"
#include "support/proxy_env.hpp"

namespace quillark {
namespace {

using namespace std::chrono_literals;
using test::FakeEndpoint;
using test::hold;
using test::http_reply;
using test::pause;
using test::send;
using ::testing::HasSubstr;
using ::testing::Not;

class HttpClient : public ::testing::Test {
  protected:
    // Built before each TEST_F body and destroyed after it, so it spans every perform_post call in
    // the test.
    test::ProxyEnvironment no_proxies_;
};

// The default time-out only ends a test whose endpoint never answers; the cases about
// time-outs give their own.
HttpRequest json_post(std::string url, std::int32_t timeout = 30) {
    HttpRequest request;
    request.url = std::move(url);
    // Authorization must stay at index 1: RefusesWhatMustNotBeSentWithoutConnecting overwrites
    // headers[1] to plant bad values.
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    request.body = R"({"a":1})";
    request.timeout_seconds = timeout;
    return request;
}

TEST_F(HttpClient, SendsThePostWithItsHeadersInOrderAndTheBodyUnchanged) {
    FakeEndpoint endpoint({send(http_reply(200, "OK", "application/json", "{}"))});
    auto request = json_post(endpoint.base_url() + "/v1/chat/completions");
    // A header with an empty value is still sent, as "x-empty:" with nothing after the colon.
    request.headers.push_back({"x-empty", ""});
    auto response = perform_post(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->content_type, "application/json");
    EXPECT_EQ(response->body, "{}");

    ASSERT_EQ(endpoint.requests().size(), 1u);
    // Order on the wire: the request line, Host, Accept, the caller's headers in the order given,
    // then Content-Length. Its 7 is the byte count of {"a":1}, and the body follows the blank line
    // unchanged.
    EXPECT_EQ(endpoint.requests()[0],
              "POST /v1/chat/completions HTTP/1.1\r\n"
              "Host: " +
                  endpoint.host() +
                  "\r\n"
                  "Accept: */*\r\n"
                  "Content-Type: application/json\r\n"
                  "Authorization: Bearer k\r\n"
                  "x-empty:\r\n"
                  "Content-Length: 7\r\n"
                  "\r\n"
                  "{\"a\":1}");
}

TEST_F(HttpClient, ReportsAnErrorStatusWithItsBodyAsText) {
    FakeEndpoint endpoint({send(http_reply(500, "Internal Server Error", "", "oops"))});
    auto response = perform_post(json_post(endpoint.base_url() + "/x"));
    // An error status is not a transport failure. The result is ok(), and the 500 shows only in
    // status.
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(status_text(response->status), "500 Internal Server Error");
    EXPECT_EQ(response_text(*response), "oops");
}

TEST_F(HttpClient, DecodesTheBodyByTheCharsetOfItsContentType) {
    FakeEndpoint endpoint(
        {send(http_reply(502, "Bad Gateway", "text/plain; charset=GBK", "\xD6\xD0\xCE\xC4"))});
    auto response = perform_post(json_post(endpoint.base_url() + "/x"));
    ASSERT_TRUE(response.ok()) << response.error();
    // The charset comes from the reply's Content-Type, so the GBK body comes back as UTF-8 text.
    EXPECT_EQ(response_text(*response), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST_F(HttpClient, ReplacesBytesThatAreNotUtf8WhenNoCharsetIsNamed) {
    FakeEndpoint endpoint({send(http_reply(400, "Bad Request", "text/plain", "bad\xFF"))});
    auto response = perform_post(json_post(endpoint.base_url() + "/x"));
    ASSERT_TRUE(response.ok()) << response.error();
    // With "text/plain" and no charset, the body is read as UTF-8, and 0xFF becomes one U+FFFD.
    EXPECT_EQ(response_text(*response), "bad\xEF\xBF\xBD");
}

TEST(StatusText, IsTheStandardPhraseOrUnknown) {
    EXPECT_EQ(status_text(200), "200 OK");
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(429), "429 Too Many Requests");
    // Codes inside the 1xx–5xx range that have no standard phrase, such as 599 and 299, get the
    // placeholder rather than an error.
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST_F(HttpClient, UnknownStatusCodesStillArrive) {
    FakeEndpoint endpoint({send(http_reply(599, "Whatever", "", "odd"))});
    auto response = perform_post(json_post(endpoint.base_url() + "/x"));
    ASSERT_TRUE(response.ok()) << response.error();
    // An unknown status code still yields a normal result with the body intact.
    EXPECT_EQ(response->status, 599);
    EXPECT_EQ(response_text(*response), "odd");
}

TEST_F(HttpClient, ARedirectIsReturnedNotFollowed) {
    FakeEndpoint elsewhere({send(http_reply(200, "OK", "", "{}"))});
    FakeEndpoint endpoint(
        {send("HTTP/1.1 301 Moved Permanently\r\nLocation: " + elsewhere.base_url() +
              "/steal\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")});
    auto response = perform_post(json_post(endpoint.base_url() + "/x"));
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 301);
    // The 301 itself is the result. The second endpoint never sees a request, so the Location
    // header was not followed.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(HttpClient, ATimeOutBeforeTheHeadIsAFailure) {
    FakeEndpoint endpoint({hold()});
    // A one-second time-out against an endpoint that never answers: with no head at all, the whole
    // result fails.
    auto response = perform_post(json_post(endpoint.base_url() + "/x", 1));
    ASSERT_FALSE(response.ok());
    EXPECT_THAT(response.error(), HasSubstr("timed out"));
}

TEST_F(HttpClient, ATimeOutInsideTheBodyKeepsTheHeadAndLosesTheBody) {
    FakeEndpoint endpoint({send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: 100\r\n\r\n{\"choi"),
                           hold()});
    // The head must arrive well inside the time-out, even on a busy machine; the body never
    // does.
    auto response = perform_post(json_post(endpoint.base_url() + "/x", 5));
    // Once the head has arrived, the result is ok() with status 200, and the time-out moves into
    // body_error.
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    ASSERT_TRUE(response->body_error.has_value());
    EXPECT_THAT(*response->body_error, HasSubstr("timed out"));
    // A body cut off by a time-out gives "" rather than the partial {"choi.
    EXPECT_EQ(response_text(*response), "");
}

// The body is held up to the request's cap and the transfer stops there, however the reply is
// framed and however much more the endpoint would send.
TEST_F(HttpClient, ABodyPastTheCapStopsTheTransferAndKeepsItsStart) {
    const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // One chunk is 0x4000 = 16384 bytes, with its size line in hex as chunked framing needs.
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
    struct Case {
        const char* what;
        std::vector<test::ScriptStep> script;
        std::size_t cap;
        // Example: in "chunked past the cap" four chunks are scripted (65536 bytes) against a cap
        // of three (49152). The body keeps exactly 49152 bytes and over is true.
        std::size_t kept;  // the body's length
        bool over;
    } cases[] = {
        {"length one past the cap",
         {send(http_reply(200, "OK", "", std::string(1001, 'l')))},
         1000,
         1000,
         true},
        {"length at the cap",
         {send(http_reply(200, "OK", "", std::string(1000, 'l')))},
         1000,
         1000,
         false},
        {"chunked past the cap",
         {send(chunked_head), test::stream(chunk, 4), send("0\r\n\r\n")},
         0x4000 * 3,
         0x4000 * 3,
         true},
        {"an error status too",
         {send(http_reply(500, "X", "", std::string(5000, 'e')))},
         1000,
         1000,
         true},
        // What the program uses: a gigabyte streamed without end-of-body would be held whole.
        {"a gigabyte at the default cap",
         {send(chunked_head), test::stream(chunk, std::uint64_t{1} << 16)},
         kMaxReplyBodyBytes,
         kMaxReplyBodyBytes,
         true},
    };
    for (Case& c : cases) {
        FakeEndpoint endpoint(c.script);
        auto request = json_post(endpoint.base_url() + "/x");
        request.max_body_bytes = c.cap;
        auto response = perform_post(request);
        ASSERT_TRUE(response.ok()) << c.what << ": " << response.error();
        EXPECT_EQ(response->body.size(), c.kept) << c.what;
        EXPECT_EQ(response->body_over_limit, c.over) << c.what;
        // When over the cap, body_error carries the cap in fixed wording, and response_text yields
        // "" rather than a truncated body.
        if (c.over) {
            EXPECT_EQ(response->body_error, "the reply body is longer than " +
                                                std::to_string(c.cap) +
                                                " bytes; reading stopped there")
                << c.what;
            EXPECT_EQ(response_text(*response), "") << c.what;
        } else {
            EXPECT_FALSE(response->body_error.has_value()) << c.what;
        }
    }
}

TEST_F(HttpClient, AnInterimContinueHeadIsNotTheReply) {
    FakeEndpoint endpoint({send("HTTP/1.1 100 Continue\r\n\r\n"),
                           send(http_reply(201, "Created", "text/plain", "made"))});
    auto response = perform_post(json_post(endpoint.base_url() + "/x"));
    ASSERT_TRUE(response.ok()) << response.error();
    // The interim 100 Continue head is skipped. Status, content type and body all come from the
    // 201 that follows it.
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->content_type, "text/plain");
    EXPECT_EQ(response->body, "made");
}

TEST_F(HttpClient, RefusesWhatMustNotBeSentWithoutConnecting) {
    FakeEndpoint endpoint({send(http_reply(200, "OK", "", "{}"))});
    struct Case {
        const char* what;
        HttpRequest request;
        const char* error;
    } cases[] = {
        {"zero time-out", json_post(endpoint.base_url() + "/x", 0), "Timeout"},
        {"no scheme", json_post(endpoint.host() + "/x"), "relative URL"},
        {"empty URL", json_post(""), "relative URL"},
        {"ftp", json_post("ftp://" + endpoint.host() + "/x"), "not allowed"},
        {"file", json_post("file:///etc/passwd"), "not allowed"},
    };
    for (Case& c : cases) {
        auto response = perform_post(c.request);
        ASSERT_FALSE(response.ok()) << c.what;
        EXPECT_THAT(response.error(), HasSubstr(c.error)) << c.what;
    }
    // CR/LF, which could inject a header, and the control bytes 0x01 and 0x7F are each refused.
    for (const char* bad : {"k\r\nX-Injected: 1", "k\n", "k\x01", "k\x7F"}) {
        auto request = json_post(endpoint.base_url() + "/x");
        request.headers[1].value = std::string("Bearer ") + bad;
        auto response = perform_post(request);
        ASSERT_FALSE(response.ok());
        EXPECT_THAT(response.error(), HasSubstr("Authorization"));
        // The error names the header but never echoes its value, so a key cannot leak into
        // messages.
        EXPECT_THAT(response.error(), Not(HasSubstr("Bearer")));
    }
    // None of the refused requests reached the endpoint, so the checks happen before connecting.
    EXPECT_TRUE(endpoint.requests().empty());

    auto tab = json_post(endpoint.base_url() + "/x");
    // A tab is allowed inside a header value. This request is sent and uses the endpoint's single
    // scripted reply.
    tab.headers[1].value = "Bearer a\tb";
    EXPECT_TRUE(perform_post(tab).ok());
}

TEST_F(HttpClient, ConnectionFailuresKeepUserInfoOutOfTheText) {
    // A port that was listening a moment ago and no longer is.
    std::string url;
    {
        // An endpoint with an empty script, scoped so its port stops listening before the request
        // is made.
        FakeEndpoint gone({});
        url = "http://alice:s3cr3t@" + gone.host() + "/x";
    }
    auto response = perform_post(json_post(url));
    ASSERT_FALSE(response.ok());
    EXPECT_THAT(response.error(), Not(HasSubstr("s3cr3t")));
    EXPECT_THAT(response.error(), Not(HasSubstr("alice")));
    // The error is not empty, yet it holds neither the user name nor the password from the URL.
    EXPECT_FALSE(response.error().empty());
}

TEST_F(HttpClient, AnAbortFlagStopsAStalledTransfer) {
    FakeEndpoint endpoint({hold()});
    std::atomic<bool> abort{false};
    // The flag is set only after the endpoint has the request, so the abort lands on a transfer
    // already in progress. With time-out -1, only the flag can end it.
    std::thread stopper([&] {
        endpoint.wait_for_requests(1);
        abort = true;
    });
    auto response = perform_post(json_post(endpoint.base_url() + "/x", -1), &abort);
    stopper.join();
    EXPECT_FALSE(response.ok());
}

TEST_F(HttpClient, ANegativeTimeOutDoesNotFireAtOnce) {
    // The reply comes after a 50 ms pause. If a negative time-out counted as already elapsed, the
    // request would fail before "late" arrived.
    FakeEndpoint endpoint({pause(50ms), send(http_reply(200, "OK", "", "late"))});
    auto response = perform_post(json_post(endpoint.base_url() + "/x", -1));
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body, "late");
}

}  // namespace
}  // namespace quillark
