#pragma once

#include <QtGlobal>

namespace text {

// One multi-byte UTF-8 sequence, read strictly: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF.
struct Utf8Sequence {
    int length = 0; // what the lead byte asks for; 0 when it is no lead byte
    int valid = 0;  // how many bytes from the lead on fit that sequence
    bool complete() const { return length > 0 && valid == length; }
};

// p points at a byte of 0x80 or above, with `available` bytes from p on.
inline Utf8Sequence utf8_sequence_at(const unsigned char* p, qsizetype available)
{
    const unsigned char lead = p[0];
    // The lead byte fixes the length and the range of the second byte; the
    // narrowed ranges shut out overlong forms (E0, F0), surrogates (ED) and
    // everything above U+10FFFF (F4).
    Utf8Sequence s;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        s.length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        s.length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        s.length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return s;
    }
    s.valid = 1;
    while (s.valid < s.length && s.valid < available) {
        const unsigned char next = p[s.valid];
        if (next < (s.valid == 1 ? low : 0x80) || next > (s.valid == 1 ? high : 0xBF))
            break;
        ++s.valid;
    }
    return s;
}

} // namespace text
