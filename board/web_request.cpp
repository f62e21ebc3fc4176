// Reading a request head and writing an answer.
#include "board/web_request.h"

#include <algorithm>
#include <utility>

namespace {

// The next line of the head from `at`: up to LF, a CR before it dropped.
// None when no LF has come yet.
std::optional<std::string_view> nextLine(std::string_view bytes, size_t& at) {
    // `at` moves only when a full line is found, and the returned view points into `bytes`, which
    // must outlive it.
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = bytes.substr(at, end - at);
    // Only one CR is dropped. A second one stays in the line, and readRequestHead() then refuses
    // it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    return line;
}

std::string_view trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone gives an empty view; without this return the positions below would be
    // npos.
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last + 1 - first);
}

// Whether a and b are the same ASCII text but for the case of letters.
bool sameLetters(std::string_view a, std::string_view b) {
    // Written out so that the result does not depend on the locale, as tolower() does.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The form with both ends given is false for different lengths and never runs past the shorter
    // text.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

// "METHOD TARGET VERSION", each part without blanks.
bool readRequestLine(std::string_view line, RequestHead& head) {
    size_t first = line.find(' ');
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two blanks are allowed. "GET  / HTTP/1.1" has three and is refused before anything
    // is stored in head.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return false;
    }
    head.method = line.substr(0, first);
    head.target = line.substr(first + 1, second - first - 1);
    head.version = line.substr(second + 1);
    // The parts are stored even when this is false: "GET / FTP/1.1" leaves the target "/" behind.
    // Which HTTP versions are served is decided later, in refusal().
    return !head.method.empty() && !head.target.empty() && head.version.rfind("HTTP/", 0) == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded, "+" as a blank; a "%" not followed by two hexadecimal
// digits stays as it is.
std::string decoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the code of "/". The result is not decoded again, so
            // "%2541" becomes "%41".
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            // With the loop's own step this passes all three characters.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* reason(int status) {
    static const std::pair<int, const char*> kReasons[] = {
        {200, "OK"},
        {400, "Bad Request"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {421, "Misdirected Request"},
        {431, "Request Header Fields Too Large"},
        {505, "HTTP Version Not Supported"},
    };
    for (const auto& [code, text] : kReasons) {
        if (code == status) return text;
    }
    // A status missing from the table still gets a complete status line.
    return "Error";
}

WebAnswer plainAnswer(int status, std::string text) {
    WebAnswer a;
    a.status = status;
    a.type = "text/plain; charset=utf-8";
    a.body = std::move(text);
    return a;
}

}  // namespace

// Starts from the first byte on each call and keeps no position, so it can be called again with
// the same bytes and more. While the request line has not ended, head keeps its old method, target
// and version.
HeadState readRequestHead(std::string_view bytes, RequestHead& head) {
    size_t at = 0;
    std::optional<std::string_view> line = nextLine(bytes, at);
    // Blank lines before the request line are passed over, as HTTP allows.
    while (line && line->empty()) line = nextLine(bytes, at);
    // A CR is a line end's only: one inside a line makes the head no request.
    if (line && (line->find('\r') != std::string_view::npos || !readRequestLine(*line, head))) {
        return HeadState::bad;
    }
    // A head filled by an earlier, partial call may already hold a host. Left there, the same Host
    // line would be taken for a second one and the request refused.
    head.host.reset();
    while (line) {
        line = nextLine(bytes, at);
        if (!line) break;
        // The empty line ends the head; bytes after it are not looked at.
        if (line->empty()) return HeadState::whole;
        if (line->find('\r') != std::string_view::npos) return HeadState::bad;
        size_t colon = line->find(':');
        // A header needs a name, so a line with no colon or starting with one is refused.
        if (colon == 0 || colon == std::string_view::npos) return HeadState::bad;
        if (sameLetters(line->substr(0, colon), "host")) {
            // With two Host lines it would be unclear which one refusal() should judge.
            if (head.host) return HeadState::bad;
            head.host = std::string(trimmed(line->substr(colon + 1)));
        }
    }
    // Reached only when the empty line has not come. The limit therefore ends the wait for more
    // bytes and does not apply to a head already whole.
    return bytes.size() >= kLongestRequestHead ? HeadState::tooLong : HeadState::partial;
}

std::optional<std::string> queryValue(std::string_view target, std::string_view name) {
    size_t question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    size_t hash = query.find('#');
    if (hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // Moved on before the name is compared, so that `continue` goes to the next pair. Without
        // another "&" the query becomes empty and the loop ends.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        size_t equals = pair.find('=');
        // The pair is split before decoding, so an encoded "&" or "=" stays part of the name or
        // value.
        if (decoded(pair.substr(0, equals)) != name) continue;
        return equals == std::string_view::npos ? std::string{} : decoded(pair.substr(equals + 1));
    }
    return std::nullopt;
}

// Meant for tooLong and bad alone: any state other than tooLong is answered with 400.
WebAnswer answerToBadHead(HeadState state) {
    if (state == HeadState::tooLong) return plainAnswer(431, "crboard: richiesta troppo lunga\n");
    return plainAnswer(400, "crboard: richiesta non valida\n");
}

bool loopbackHost(std::string_view host) {
    bool bracketed = host.starts_with('[');
    // An IPv6 address has colons of its own, so in brackets the name ends at "]" and not at the
    // first colon.
    size_t nameEnd = bracketed ? host.find(']') : host.find(':');
    if (bracketed && nameEnd == std::string_view::npos) return false;
    // Keeps the "]" in the name, which is compared below as "[::1]".
    if (bracketed) ++nameEnd;
    std::string_view name = host.substr(0, nameEnd);
    // Without a port nameEnd is npos or the full length, and the port stays empty. For
    // "localhost:80" it is ":80", colon included.
    std::string_view port = nameEnd < host.size() ? host.substr(nameEnd) : std::string_view{};
    if (!port.empty() && (port[0] != ':' || port.size() == 1 ||
                          port.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
        return false;
    }
    return sameLetters(name, "127.0.0.1") || sameLetters(name, "localhost") || name == "[::1]";
}

// None means the page may be served. The first check that fails decides the status: a POST under a
// foreign host name gets 421, not 405.
std::optional<WebAnswer> refusal(const RequestHead& head) {
    if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0") {
        return plainAnswer(505, "crboard: solo HTTP/1.0 e HTTP/1.1\n");
    }
    // A page elsewhere that gets a browser to ask for this one under another
    // name (DNS rebinding) is refused: only the loopback names are served.
    if (!head.host || !loopbackHost(*head.host)) {
        return plainAnswer(421, "crboard: solo 127.0.0.1, localhost o [::1]\n");
    }
    if (head.method != "GET" && head.method != "HEAD") {
        return plainAnswer(405, "crboard: solo GET e HEAD\n");
    }
    // Only the path is compared, so "/?prova=3" is the page too; without a "?" the whole target is
    // taken.
    std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
    if (path != "/") return plainAnswer(404, "crboard: pagina inesistente\n");
    return std::nullopt;
}

std::string answerBytes(const WebAnswer& a) {
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
    out += "Content-Type: " + a.type + "\r\n";
    // Counted from the body even when it is not sent, since an answer to HEAD gives the length
    // that GET would have.
    out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    // HTTP requires a 405 to name the methods that are allowed.
    if (a.status == 405) out += "Allow: GET, HEAD\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out +=
        "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
        "frame-ancestors 'none'\r\n";
    // The second line end is the empty line that closes the headers, so no header may be added
    // after it.
    out += "Connection: close\r\n\r\n";
    if (a.withBody) out += a.body;
    return out;
}
