// The page server's side of HTTP: request heads read as far as they have
// come, the answers it refuses with, and the bytes of an answer.
#include "board/web_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(RequestHead, ReadAsFarAsItHasCome) {
    // The rows give the bytes received so far and the state they must lead to. The second has a
    // complete request line and Host but no blank line yet, so it is partial with its target
    // already known. The last never ends its header line and passes the length limit.
    struct Case {
        std::string bytes;
        HeadState state;
        std::string target;
        std::optional<std::string> host;
    } cases[] = {
        {"", HeadState::partial, "", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", HeadState::partial, "/", "127.0.0.1"},
        {"GET /?prova=3 HTTP/1.1\r\nhOsT:  localhost:80 \r\nAccept: */*\r\n\r\n", HeadState::whole,
         "/?prova=3", "localhost:80"},
        {"GET / HTTP/1.0\n\n", HeadState::whole, "/", std::nullopt},  // LF alone, no Host
        {"\r\nGET / HTTP/1.1\nHost:x\n\nrest", HeadState::whole, "/", "x"},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", HeadState::bad, "/", "a"},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", HeadState::bad, "/", std::nullopt},
        {"GET / HTTP/1.1\r\n: x\r\n\r\n", HeadState::bad, "/", std::nullopt},
        {"GET /\r\n\r\n", HeadState::bad, "", std::nullopt},
        {"GET  / HTTP/1.1\r\n\r\n", HeadState::bad, "", std::nullopt},
        {"GET / FTP/1.1\r\n\r\n", HeadState::bad, "/", std::nullopt},
        {"GET / HTTP/1.1\r\rx\r\n\r\n", HeadState::bad, "", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", HeadState::bad, "/", std::nullopt},
        {"GET / HTTP/1.1\r\nX: " + std::string(kLongestRequestHead, 'x'), HeadState::tooLong, "/",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 60));
        RequestHead head;
        EXPECT_EQ(readRequestHead(c.bytes, head), c.state);
        // An empty target in a row means that it is not compared, as when no request line could be
        // taken apart.
        if (!c.target.empty()) {
            EXPECT_EQ(head.target, c.target);
        }
        // The host is settled only when the head is whole, so the host column of the other rows is
        // not compared.
        if (c.state == HeadState::whole) {
            EXPECT_EQ(head.host, c.host);
        }
    }
}

TEST(RequestHead, QueryValuesAreDecoded) {
    // The first of two equal names wins, "prov" does not match "prova", the part from "#" on is
    // cut, and names are decoded too: "%70" is "p". In the fourth row "%2F" becomes "/", while
    // "%zz" and the unfinished "%4" stay as typed.
    struct Case {
        const char* target;
        // None means the name is absent; an empty string means it is there without a value.
        std::optional<std::string> prova;
    } cases[] = {
        {"/", std::nullopt},
        {"/?prova=3", "3"},
        {"/?x=1&prova=%203&prova=4", " 3"},
        {"/?prova=a+b%2Fc%zz%4", "a b/c%zz%4"},
        {"/?prova", ""},
        {"/?prov=3&prova=TOTALE#top", "TOTALE"},
        {"/?%70rova=7", "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(queryValue(c.target, "prova"), c.prova) << c.target;
}

TEST(RequestHead, OnlyLoopbackHostsAreServed) {
    // The name must match as a whole, so a longer name that begins with a loopback one is refused.
    // A port is optional, but a colon must be followed by digits and nothing else.
    struct Case {
        const char* host;
        bool served;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"localhost", true},
        {"LocalHost:80", true},
        {"[::1]", true},
        {"[::1]:8080", true},
        {"", false},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"127.0.0.1.nip.io", false},
        {"localhost.evil", false},
        {"127.0.0.2", false},
        {"[::2]", false},
        {"[::1]x", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:80x", false},
        {"[::1", false},
        {"0.0.0.0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(loopbackHost(c.host), c.served) << c.host;
}

TEST(RequestHead, RefusedUnlessAGetOfThePageFromThisMachine) {
    // Each refused row breaks one rule only, so the expected status does not depend on the order
    // of the checks.
    struct Case {
        const char* method;
        const char* target;
        const char* version;
        std::optional<std::string> host;
        int status;  // 0: the page is served
    } cases[] = {
        {"GET", "/", "HTTP/1.1", "127.0.0.1:8080", 0},
        {"HEAD", "/?prova=3", "HTTP/1.0", "localhost", 0},
        {"GET", "/", "HTTP/1.1", "evil.example", 421},
        {"GET", "/", "HTTP/1.1", std::nullopt, 421},
        {"POST", "/", "HTTP/1.1", "127.0.0.1", 405},
        {"GET", "/index.html", "HTTP/1.1", "127.0.0.1", 404},
        {"GET", "/", "HTTP/2.0", "127.0.0.1", 505},
    };
    for (const Case& c : cases) {
        RequestHead head{c.method, c.target, c.version, c.host};
        std::optional<WebAnswer> refused = refusal(head);
        // Status 0 stands for no refusal.
        EXPECT_EQ(refused ? refused->status : 0, c.status) << c.method << " " << c.target;
    }
    WebAnswer head;
    head.body = "<p>12345</p>";
    // As for HEAD: the length must still be that of the body left out, 3 + 5 + 4 = 12 bytes.
    head.withBody = false;
    std::string bytes = answerBytes(head);
    // rfind from position 0 can only match at the very start, so this tests a prefix.
    EXPECT_EQ(bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(bytes.find("\r\nContent-Length: 12\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n") << "HEAD: no body";
}

}  // namespace
