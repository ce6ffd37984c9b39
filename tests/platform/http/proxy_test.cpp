/*
 * Tests that perform_post follows the usual proxy environment variables. Plain http goes through
 * HTTP_PROXY or ALL_PROXY, in upper or lower case, with the absolute URL in the request line.
 * NO_PROXY or no_proxy sends listed hosts direct. https goes through HTTPS_PROXY with a CONNECT
 * tunnel. Each loop pass makes a fresh ProxyEnvironment and FakeEndpoint and sets variables only
 * through that environment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/http_client.hpp"
#include "support/fake_endpoint.hpp"
#include "support/proxy_env.hpp"

namespace quillark {
namespace {

using test::FakeEndpoint;
using test::http_reply;
using test::send;
using ::testing::HasSubstr;
using ::testing::StartsWith;

HttpRequest post_to(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{}";
    request.timeout_seconds = 30;  // only ends a test whose proxy never answers
    return request;
}

// Each variable alone sends a plain-http request through the proxy, the absolute URL in the
// request line.
TEST(Proxy, EachVariableForPlainHttpIsHonoured) {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
        test::ProxyEnvironment environment;
        FakeEndpoint proxy({send(http_reply(200, "OK", "application/json", "{\"via\":1}"))});
        environment.set(name, proxy.base_url());
        // model.test never has to be reached. The proxy receives the request and answers it
        // itself.
        auto response = perform_post(post_to("http://model.test:8080/v1/chat/completions"));
        ASSERT_TRUE(response.ok()) << name << ": " << response.error();
        EXPECT_EQ(response->body, "{\"via\":1}") << name;
        ASSERT_EQ(proxy.requests().size(), 1u) << name;
        EXPECT_THAT(proxy.requests()[0],
                    StartsWith("POST http://model.test:8080/v1/chat/completions HTTP/1.1\r\n"))
            << name;
    }
}

TEST(Proxy, NoProxyBypassesTheProxy) {
    for (const char* proxy_name : {"HTTP_PROXY", "http_proxy"}) {
        for (const char* bypass_name : {"NO_PROXY", "no_proxy"}) {
            test::ProxyEnvironment environment;
            FakeEndpoint proxy({send(http_reply(200, "OK", "", "proxy"))});
            FakeEndpoint target({send(http_reply(200, "OK", "", "direct"))});
            environment.set(proxy_name, proxy.base_url());
            // The reply can only be "direct" if the target endpoint is reached under one of these
            // listed names.
            environment.set(bypass_name, "localhost,127.0.0.1");
            auto response = perform_post(post_to(target.base_url() + "/x"));
            ASSERT_TRUE(response.ok()) << response.error();
            EXPECT_EQ(response->body, "direct") << proxy_name << " " << bypass_name;
            EXPECT_TRUE(proxy.requests().empty());
        }
    }
}

TEST(Proxy, HttpsGoesThroughItsProxyWithConnect) {
    for (const char* name : {"HTTPS_PROXY", "https_proxy"}) {
        test::ProxyEnvironment environment;
        // The proxy refuses the tunnel with 403, so the request fails. Only the CONNECT it
        // received is checked.
        FakeEndpoint proxy({send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")});
        environment.set(name, proxy.base_url());
        auto response = perform_post(post_to("https://model.test/v1/messages"));
        EXPECT_FALSE(response.ok()) << name;
        ASSERT_EQ(proxy.requests().size(), 1u) << name;
        // 443 is added because the https URL names no port.
        EXPECT_THAT(proxy.requests()[0], StartsWith("CONNECT model.test:443 HTTP/1.1\r\n"));
        // The key headers stay inside the tunnel; the proxy never sees them.
        EXPECT_THAT(proxy.requests()[0], ::testing::Not(HasSubstr("Content-Type")));
    }
}

}  // namespace
}  // namespace quillark
