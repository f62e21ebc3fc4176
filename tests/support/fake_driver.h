// A driver for tests: received characters are queued by the test, sent
// characters recorded, ready answers scripted, connection boundaries placed.
#pragma once

#include <deque>
#include <vector>

#include "console/text.h"
#include "link/driver.h"

class FakeDriver : public DriverBackend {
  public:
    bool isPresent = true;
    std::deque<uint8_t> incoming;   // what the driver has received
    std::deque<bool> readyAnswers;  // scripted ready answers; true once empty
    Text sent;                      // every character sent, in order
    std::vector<Text> texts;        // sent characters grouped by ready answer
    int readyQueries = 0;
    int sendCalls = 0;
    int statusCalls = 0;
    int shutdowns = 0;

    // Queues text as received characters.
    void receive(const Text& text) {
        for (char ch : text) incoming.push_back(static_cast<uint8_t>(ch));
    }
    // A connection boundary after what is queued so far (the link dropped,
    // came back or changed there).
    void boundary() {
        if (incoming.empty()) {
            ++passed;
        } else {
            marks.push_back(taken + incoming.size());
        }
    }
    uint16_t boundaries() override { return passed; }
    uint16_t connection() override { return static_cast<uint16_t>(passed + marks.size()); }

    bool present() override { return isPresent; }
    bool status() override {
        ++statusCalls;
        return !incoming.empty();
    }
    uint8_t getCharacter() override {
        if (incoming.empty()) return 0;
        uint8_t c = incoming.front();
        incoming.pop_front();
        ++taken;
        while (!marks.empty() && marks.front() <= taken) {
            marks.pop_front();
            ++passed;
        }
        return c;
    }
    void sendCharacter(uint8_t code) override {
        ++sendCalls;
        sent.push_back(static_cast<char>(code));
        if (texts.empty()) texts.emplace_back();
        texts.back().push_back(static_cast<char>(code));
    }
    bool ready() override {
        ++readyQueries;
        bool answer = true;
        if (!readyAnswers.empty()) {
            answer = readyAnswers.front();
            readyAnswers.pop_front();
        }
        if (answer) texts.emplace_back();
        return answer;
    }
    void shutdown() override { ++shutdowns; }

  private:
    uint64_t taken = 0;
    std::deque<uint64_t> marks;
    uint16_t passed = 0;

  public:
    // The texts handed over by driverSend, one per ready answer, empty ones
    // (a driverSend of the empty text) included.
    const std::vector<Text>& sentTexts() const { return texts; }
};

// A driver whose `late` text turns up right after a status call has found it
// empty-handed: text that reaches the driver while the program reads a key.
struct LateTextDriver : FakeDriver {
    Text late;
    bool status() override {
        const bool waiting = FakeDriver::status();
        receive(late);
        late.clear();
        return waiting;
    }
};

// Installs a driver for one scope of a test and puts the previous one back.
class ScopedDriver {
  public:
    explicit ScopedDriver(DriverBackend* driver) : previous_(currentDriver()) { useDriver(driver); }
    ~ScopedDriver() { useDriver(previous_); }
    ScopedDriver(const ScopedDriver&) = delete;
    ScopedDriver& operator=(const ScopedDriver&) = delete;

  private:
    DriverBackend* previous_;
};
