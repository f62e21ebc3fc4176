#include "link/config.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/errortrap.h"

std::vector<Text> readConfigLines(const char* path) {
    std::vector<Text> lines;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        raiseError();
        return lines;
    }
    Text content;
    char buf[4096];
    size_t n;
    while (content.size() < kMaxConfigBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        content.append(buf, n);
    }
    if (std::ferror(f)) raiseError();
    std::fclose(f);
    if (content.size() > kMaxConfigBytes) content.resize(kMaxConfigBytes);

    Text line;
    bool any = false;
    for (size_t i = 0; i < content.size(); ++i) {
        char ch = content[i];
        if (ch == '\r' || ch == '\n') {
            lines.push_back(line);
            line.clear();
            any = false;
            if (ch == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            line.push_back(ch);
            any = true;
        }
    }
    if (any) lines.push_back(line);
    return lines;
}

Text upperCase(const Text& text) {
    Text t = text;
    for (char& ch : t) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return t;
}

bool splitConfigLine(const Text& line, Text& key, Text& value) {
    Text up = upperCase(line);
    size_t blank = up.find(' ');
    if (blank == Text::npos) return false;
    key = up.substr(0, blank);
    size_t end = up.find(' ', blank + 1);
    value = up.substr(blank + 1, end == Text::npos ? Text::npos : end - blank - 1);
    return true;
}

bool readNumber(const Text& text, int16_t& value) {
    // Collect the number's characters, skipping blanks, tabs and line feeds.
    Text mantissa;
    Text exponent;
    enum { kSign, kInteger, kFraction, kExpSign, kExpDigits } state = kSign;
    bool digits = false;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\n') continue;
        bool isDigit = ch >= '0' && ch <= '9';
        if (state == kSign && (ch == '+' || ch == '-')) {
            mantissa.push_back(ch);
            state = kInteger;
        } else if ((state == kSign || state == kInteger) && isDigit) {
            mantissa.push_back(ch);
            digits = true;
            state = kInteger;
        } else if ((state == kSign || state == kInteger) && ch == '.') {
            mantissa.push_back(ch);
            state = kFraction;
        } else if (state == kFraction && isDigit) {
            mantissa.push_back(ch);
            digits = true;
        } else if ((state == kInteger || state == kFraction) && digits &&
                   (ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd')) {
            state = kExpSign;
        } else if (state == kExpSign && (ch == '+' || ch == '-')) {
            exponent.push_back(ch);
            state = kExpDigits;
        } else if ((state == kExpSign || state == kExpDigits) && isDigit) {
            exponent.push_back(ch);
            state = kExpDigits;
        } else {
            break;
        }
    }
    long double v = 0;
    if (digits) {
        Text number = mantissa;
        bool expDigits = exponent.find_first_of("0123456789") != Text::npos;
        if (expDigits) number += "e" + exponent;
        v = std::strtold(number.c_str(), nullptr);
    }
    if (!(v >= -32768.5L && v <= 32767.5L)) {
        raiseError();
        return false;
    }
    std::fesetround(FE_TONEAREST);
    long double r = std::nearbyintl(v);
    if (r < -32768 || r > 32767) {
        raiseError();
        return false;
    }
    value = static_cast<int16_t>(r);
    return true;
}
