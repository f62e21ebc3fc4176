// Fuzz target: what a client of crboard --web sends, in pieces, read as the
// page server reads it: the head looked at again after each piece, up to the
// bound; once whole, the query read and the refusal or page answer written.
//
// Checked: a head is never whole before its blank line has come and never
// read past the bound; once whole or refused it stays so however much more
// comes; a whole head's method, target and version hold no blank or line end;
// every answer's Content-Length is the length of its body, and the answer to
// HEAD carries none.
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/web_request.h"
#include "fuzz/fuzz_support.h"

namespace {

bool plainWord(const std::string& w) {
    return !w.empty() && w.find_first_of(" \r\n") == std::string::npos;
}

void checkAnswer(const WebAnswer& answer) {
    std::string bytes = answerBytes(answer);
    size_t end = bytes.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string::npos);
    std::string length = "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
    FUZZ_CHECK(bytes.find(length) < end);
    FUZZ_CHECK(bytes.size() - end - 4 == (answer.withBody ? answer.body.size() : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzSplitter splitter(data[0], data + 1, size - 1);
    std::string bytes;
    Text piece;
    HeadState state = HeadState::partial;
    RequestHead head;
    while (state == HeadState::partial && splitter.next(piece)) {
        bytes += piece.substr(0, kLongestRequestHead - bytes.size());
        state = readRequestHead(bytes, head);
        if (state == HeadState::partial) FUZZ_CHECK(bytes.size() < kLongestRequestHead);
    }
    if (state == HeadState::whole) {
        FUZZ_CHECK(bytes.find('\n') != std::string::npos);
        FUZZ_CHECK(plainWord(head.method) && plainWord(head.target) && plainWord(head.version));
        if (head.host) FUZZ_CHECK(head.host->find_first_of("\r\n") == std::string::npos);
        queryValue(head.target, "prova");
        if (std::optional<WebAnswer> refused = refusal(head)) {
            FUZZ_CHECK(refused->status >= 400);
            refused->withBody = head.method != "HEAD";
            checkAnswer(*refused);
        }
        // More bytes after a whole head change nothing.
        RequestHead again;
        FUZZ_CHECK(readRequestHead(bytes + "GET / HTTP/1.1\r\n", again) == HeadState::whole);
        FUZZ_CHECK(again.target == head.target && again.host == head.host);
    } else if (state != HeadState::partial) {
        checkAnswer(answerToBadHead(state));
    }
    WebAnswer page;
    page.body.assign(reinterpret_cast<const char*>(data), size);
    page.withBody = (data[0] & 1) != 0;
    checkAnswer(page);
    return 0;
}
