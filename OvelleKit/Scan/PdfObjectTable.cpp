#include "Scan/PdfObjectTable.h"

#include <algorithm>
#include <cstring>
#include <string>

// The scan reads the bytes as a PDF lexer would where it matters and errs the other way
// everywhere else: a claim counts wherever MuPDF could meet it (an xref table it reaches
// through a damaged offset, a header its repair finds after skipping a stream by a false
// /Length), and nothing hides a claim from the scan (strings are not lexed; a comment is
// read both as one and as plain bytes). Real files name object numbers up to the count of
// their objects, far below the limit, so reading widely costs them nothing.
//
// Measured on a 22 MB copier scan of 30 pages: the scan takes 14 ms, once a run (the
// workers open the copy already looked over).

namespace {

constexpr qint64 saturation = qint64(1) << 62;
// Bytes handed to `passed` at a time.
constexpr qint64 stretch = qint64(1) << 20;

bool isWhite(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isEol(char c)
{
    return c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isDelimiter(char c)
{
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

bool isRegular(char c)
{
    return !isWhite(c) && !isDelimiter(c);
}

// The characters MuPDF's lexer reads into a number token: a number ends at any other.
bool isNumberChar(char c)
{
    return isDigit(c) || c == '+' || c == '-' || c == '.';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

qint64 add(qint64 a, qint64 b)
{
    return std::min(saturation, a + b);
}

class Scan {
public:
    explicit Scan(QByteArrayView bytes)
        : m_data(bytes.data())
        , m_size(bytes.size())
    {
    }

    qint64 run(const std::function<void(qint64)>& passed)
    {
        for (qint64 from = 0; from < m_size; from += stretch) {
            const qint64 to = std::min(m_size, from + stretch);
            objectHeaders(from, to);
            subsectionLines(from, to);
            names(from, to);
            if (passed)
                passed(to);
        }
        return m_claimed;
    }

private:
    void claim(qint64 length) { m_claimed = std::max(m_claimed, std::min(length, saturation)); }

    // The value of the digits from `at`, saturating; `at` moves past them.
    qint64 digitsAt(qint64& at) const
    {
        qint64 value = 0;
        for (; at < m_size && isDigit(m_data[at]); ++at)
            value = value > saturation / 10 ? saturation : std::min(saturation, value * 10 + (m_data[at] - '0'));
        return value;
    }

    // --- "N G obj" headers, read backwards from each "obj" keyword ---------------------

    void objectHeaders(qint64 from, qint64 to)
    {
        const qint64 end = std::min(m_size, to + 2);
        for (qint64 at = from; at < to;) {
            const void* found = memmem(m_data + at, size_t(end - at), "obj", 3);
            if (!found)
                break;
            const qint64 hit = static_cast<const char*>(found) - m_data;
            at = hit + 1;
            // The keyword is "obj" itself: not the end of "endobj" or the start of "objx".
            // A number before it may touch it ("0obj"): MuPDF's number ends where "obj" starts.
            if (hit + 3 < m_size && isRegular(m_data[hit + 3]))
                continue;
            if (hit > 0 && isRegular(m_data[hit - 1]) && !isNumberChar(m_data[hit - 1]))
                continue;
            // With comments read as comments, and with them read as plain bytes: a repair
            // that skips a stream by a false /Length can start reading after a '%'.
            claim(add(headerNumber(hit, true), 1));
            claim(add(headerNumber(hit, false), 1));
        }
    }

    // The object number of the header ending before `keyword`, or -1 when what stands
    // there is not two integers.
    qint64 headerNumber(qint64 keyword, bool comments) const
    {
        qint64 at = keyword;
        if (integerBefore(at, comments) < 0)
            return -1;
        return integerBefore(at, comments);
    }

    // Moves `at` back over white space (and comments on earlier lines) to just past the
    // token before it.
    void skipBack(qint64& at, bool comments) const
    {
        while (at > 0) {
            const char c = m_data[at - 1];
            if (!isWhite(c))
                return;
            --at;
            if (comments && isEol(c)) {
                // The line before this end of line: a '%' on it starts a comment that
                // runs to here.
                qint64 start = at;
                while (start > 0 && !isEol(m_data[start - 1]))
                    --start;
                if (const void* percent = std::memchr(m_data + start, '%', size_t(at - start)))
                    at = static_cast<const char*>(percent) - m_data;
            }
        }
    }

    // The integer token ending just before `at` (after white space), its magnitude; -1 when
    // the token there is no integer. `at` moves to its start.
    qint64 integerBefore(qint64& at, bool comments) const
    {
        skipBack(at, comments);
        qint64 start = at;
        while (start > 0 && isDigit(m_data[start - 1]))
            --start;
        if (start == at)
            return -1;
        qint64 token = start;
        if (token > 0 && (m_data[token - 1] == '+' || m_data[token - 1] == '-'))
            --token;
        // A real number ("1.0") or a keyword that ends in digits is no object number.
        if (token > 0 && isRegular(m_data[token - 1]))
            return -1;
        qint64 digits = start;
        const qint64 value = digitsAt(digits);
        at = token;
        return value;
    }

    // --- cross-reference subsections: "first count" at the start of a line ---------------
    //
    // MuPDF reads a subsection's line as two numbers split by spaces, and takes the rest of
    // the line, when there is any, for its first entry. An entry line ("0000012345 00000 n")
    // never counts: what follows its two numbers is a letter. MuPDF reads entries 20 bytes
    // at a time, not line by line, so a subsection may also start on an entry's line, right
    // after its type letter.

    void subsectionLines(qint64 from, qint64 to)
    {
        if (from == 0)
            subsectionAt(0);
        const auto find = [&](char eol, qint64 at) -> qint64 {
            const void* found = at < to ? std::memchr(m_data + at, eol, size_t(to - at)) : nullptr;
            return found ? static_cast<const char*>(found) - m_data : to;
        };
        qint64 feed = find('\n', from);
        qint64 carriage = find('\r', from);
        while (feed < to || carriage < to) {
            const qint64 eol = std::min(feed, carriage);
            subsectionAt(eol + 1);
            if (eol == feed)
                feed = find('\n', eol + 1);
            else
                carriage = find('\r', eol + 1);
        }
        for (const char type : {'n', 'f', 'o'}) {
            for (qint64 at = find(type, from); at < to; at = find(type, at + 1)) {
                // "… 00000 n  8388606 1": a type letter after a generation number, then white space.
                if (at >= 2 && m_data[at - 1] == ' ' && isDigit(m_data[at - 2]) && at + 1 < m_size
                    && isWhite(m_data[at + 1])) {
                    qint64 next = at + 1;
                    while (next < m_size && isWhite(m_data[next]))
                        ++next;
                    subsectionAt(next);
                }
            }
        }
    }

    void subsectionAt(qint64 at)
    {
        const auto spaces = [&] {
            while (at < m_size && (m_data[at] == ' ' || m_data[at] == '\t'))
                ++at;
        };
        spaces();
        if (at < m_size && (m_data[at] == '+' || m_data[at] == '-'))
            ++at;
        if (at >= m_size || !isDigit(m_data[at]))
            return;
        const qint64 first = digitsAt(at);
        if (at >= m_size || (m_data[at] != ' ' && m_data[at] != '\t'))
            return;
        spaces();
        if (at < m_size && (m_data[at] == '+' || m_data[at] == '-'))
            ++at;
        if (at >= m_size || !isDigit(m_data[at]))
            return;
        const qint64 count = digitsAt(at);
        spaces();
        if (at < m_size && !isEol(m_data[at]) && !isDigit(m_data[at]))
            return;
        claim(add(first, count));
    }

    // --- /Size and /Index, wherever a dictionary holds them ------------------------------

    void names(qint64 from, qint64 to)
    {
        for (qint64 at = from; at < to;) {
            const void* found = std::memchr(m_data + at, '/', size_t(to - at));
            if (!found)
                break;
            at = static_cast<const char*>(found) - m_data + 1;
            if (at >= m_size || (m_data[at] != 'S' && m_data[at] != 'I' && m_data[at] != '#'))
                continue;
            qint64 end = at;
            const std::string name = nameAt(end);
            if (name == "Size") {
                if (const qint64 size = numberAfter(end); size >= 0)
                    claim(size);
            } else if (name == "Index") {
                indexAfter(end);
            }
        }
    }

    // The name starting at `at` (just past its '/'), with #xx escapes decoded as MuPDF
    // decodes them; `at` moves past it. Only names that could be "Size" or "Index" are
    // read to the end.
    std::string nameAt(qint64& at) const
    {
        std::string name;
        while (at < m_size && isRegular(m_data[at]) && name.size() <= 5) {
            char c = m_data[at++];
            if (c == '#' && at + 1 < m_size && hexValue(m_data[at]) >= 0 && hexValue(m_data[at + 1]) >= 0) {
                c = char(hexValue(m_data[at]) * 16 + hexValue(m_data[at + 1]));
                at += 2;
            }
            name += c;
        }
        if (at < m_size && isRegular(m_data[at]))
            return {};
        return name;
    }

    // Moves `at` over white space and comments.
    void skipForward(qint64& at) const
    {
        while (at < m_size) {
            if (isWhite(m_data[at])) {
                ++at;
            } else if (m_data[at] == '%') {
                while (at < m_size && !isEol(m_data[at]))
                    ++at;
            } else {
                return;
            }
        }
    }

    // The magnitude of the whole part of the number at `at` (after white space): MuPDF
    // reads a real where it wants an integer by dropping its fraction. -1 when no number
    // stands there. `at` moves past it.
    qint64 numberAfter(qint64& at) const
    {
        skipForward(at);
        if (at < m_size && (m_data[at] == '+' || m_data[at] == '-'))
            ++at;
        if (at >= m_size || (!isDigit(m_data[at]) && m_data[at] != '.'))
            return -1;
        const qint64 value = digitsAt(at);
        while (at < m_size && isNumberChar(m_data[at]))
            ++at;
        return value;
    }

    // An /Index array: every two numbers side by side are a first and a count. Elements
    // that are no numbers read as 0 to MuPDF, which can shift its pairs; taking every
    // neighbouring two covers each way it pairs them.
    void indexAfter(qint64 at)
    {
        skipForward(at);
        if (at >= m_size || m_data[at] != '[')
            return;
        ++at;
        qint64 previous = 0;
        for (;;) {
            skipForward(at);
            if (at >= m_size || m_data[at] == ']')
                return;
            const qint64 number = numberAfter(at);
            if (number < 0) {
                // Any other token: stepped over, counting as 0.
                ++at;
                while (at < m_size && isRegular(m_data[at]))
                    ++at;
                previous = 0;
                continue;
            }
            claim(add(previous, number));
            previous = number;
        }
    }

    const char* m_data;
    qint64 m_size;
    qint64 m_claimed = 0;
};

} // namespace

namespace PdfObjectTable {

qint64 claimedLength(QByteArrayView bytes, const std::function<void(qint64)>& passed)
{
    return Scan(bytes).run(passed);
}

} // namespace PdfObjectTable
