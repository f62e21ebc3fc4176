// The values the office types on the command line: durations of penalties,
// stage times, statuses, and how each is written back on the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board/office.h"

// A penalty's duration in hundredths: "10s", "1m", "1m30s" (seconds may carry
// tenths or hundredths: "2.5s"), or any stage-time form ("1.30.0"). Nothing
// when the text is none of these or is no longer than zero.
std::optional<int64_t> readDuration(const std::string& text);

// A stage time typed by the office, in hundredths: any stage-time form.
std::optional<int64_t> readOfficeTime(const std::string& text);

// A status as the office types it (RIT, NP, SQ, any case), or nothing.
std::optional<CarStatus> readStatus(const std::string& text);

// The status's code on the record ("RIT"); its word on paper is the
// engine's statusText (board/results.h).
const char* statusCode(CarStatus s);

// A positive whole number (a decision's number, minutes), or nothing.
std::optional<int64_t> readCount(const std::string& text);
