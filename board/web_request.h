// The page server's side of HTTP: a request head as it comes from a
// connection, read as far as it has come, and the whole answer to it. No
// sockets here: board_web.cpp feeds the bytes and sends the answer.
//
// Served: GET and HEAD of "/" with an optional query (only "prova" counts),
// from a client that names this machine's loopback in Host. Every answer
// closes its connection (Connection: close): a page refreshed every few
// seconds gains nothing from a kept connection, and a connection held open is
// one a slow client could hold too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr size_t kLongestRequestHead = 8 * 1024;

enum class HeadState {
    partial,  // no blank line yet: more is to come
    whole,    // the head up to its blank line, read into the record
    bad,      // not a request line, a header line without a colon, two Host lines,
              // a CR inside a line
    tooLong,  // no blank line within kLongestRequestHead bytes
};

// A request head: what the answer depends on.
struct RequestHead {
    std::string method;               // as sent: "GET"
    std::string target;               // as sent: "/?prova=3"
    std::string version;              // "HTTP/1.1"
    std::optional<std::string> host;  // the Host line's value, blanks around it taken off
};

// Reads the head at the start of bytes (what a connection sent so far): its
// request line and header lines, each ended by CR LF or LF alone, up to the
// blank line.
HeadState readRequestHead(std::string_view bytes, RequestHead& head);

// The value of the query parameter `name` of a target ("/?prova=3&x=1"),
// percent-decoded ("+" a blank); the first when there are more; none when the
// target has no such parameter.
std::optional<std::string> queryValue(std::string_view target, std::string_view name);

// An answer: status, body and its type.
struct WebAnswer {
    int status = 200;
    std::string type = "text/html; charset=utf-8";
    std::string body;
    bool withBody = true;  // false for HEAD: the headers alone
};

// The answer to a head that is not `whole`: 400 or 431.
WebAnswer answerToBadHead(HeadState state);

// Whether a Host header names this machine's loopback: 127.0.0.1, localhost
// (any letter case) or [::1], each with or without a port.
bool loopbackHost(std::string_view host);

// The answer to a whole head, the page itself aside: 421 for a Host that is
// not this machine's loopback, 405 for a method other than GET or HEAD, 404
// for a path other than "/", 505 for a version other than HTTP/1.x. None when
// the page is to be served.
std::optional<WebAnswer> refusal(const RequestHead& head);

// The bytes that go out: status line, headers (length, type, no caching, no
// sniffing, a content policy that allows no scripts and no framing, Connection:
// close), then the body.
std::string answerBytes(const WebAnswer& answer);
