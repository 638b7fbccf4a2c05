#include "Scan/PdfObjectTable.h"

#include <QIODevice>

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
// Measured on a 22 MB copier scan of 30 pages: the scan takes 10 ms in memory, 15-23 ms
// read from the file a stretch at a time (a mapping of the file took 30-38 ms, most of it
// in page faults), once a run: the workers open the copy already looked over.

namespace {

constexpr qint64 saturation = qint64(1) << 62;
// Bytes scanned, and read from a file, at a time.
constexpr qint64 stretch = qint64(1) << 20;
// The most white space and comments read between a key and its value, or between two
// elements of an array; real files write one space.
constexpr qint64 maximumGap = 256;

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
    // `fileStart`, `fileEnd`: the bytes begin where the file does, so that their first byte
    // starts a line, and end where it does, so that what is cut at their end ends there
    // too. A stretch read from the middle of a file starts and ends in the middle of a line,
    // and what only its neighbour sees whole is left to the neighbour.
    Scan(QByteArrayView bytes, bool fileStart, bool fileEnd)
        : m_data(bytes.data())
        , m_size(bytes.size())
        , m_fileStart(fileStart)
        , m_fileEnd(fileEnd)
    {
    }

    qint64 run()
    {
        for (qint64 from = 0; from < m_size; from += stretch) {
            const qint64 to = std::min(m_size, from + stretch);
            objectHeaders(from, to);
            subsectionLines(from, to);
            names(from, to);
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

    // Each 'o' is looked at rather than each "obj" searched for: glibc's memchr runs five
    // times as fast as its memmem does over a scan's image data.
    void objectHeaders(qint64 from, qint64 to)
    {
        for (qint64 at = from; at < to;) {
            const void* found = std::memchr(m_data + at, 'o', size_t(to - at));
            if (!found)
                break;
            const qint64 hit = static_cast<const char*>(found) - m_data;
            at = hit + 1;
            afterEntryType(hit);
            if (hit + 2 >= m_size || m_data[hit + 1] != 'b' || m_data[hit + 2] != 'j')
                continue;
            // The keyword is "obj" itself: not the end of "endobj" or the start of "objx".
            // A number before it may touch it ("0obj"): MuPDF's number ends where "obj" starts.
            if (hit + 3 < m_size ? isRegular(m_data[hit + 3]) : !m_fileEnd)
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
        if (from == 0 && m_fileStart)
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
        // (An entry of type 'o' is looked at with the object headers.)
        for (const char type : {'n', 'f'}) {
            for (qint64 at = find(type, from); at < to; at = find(type, at + 1))
                afterEntryType(at);
        }
    }

    // "… 00000 n  8388606 1": a subsection after an entry's type letter, which stands after
    // a generation number and before white space.
    void afterEntryType(qint64 at)
    {
        if (at >= 2 && m_data[at - 1] == ' ' && isDigit(m_data[at - 2]) && at + 1 < m_size && isWhite(m_data[at + 1])) {
            qint64 next = at + 1;
            while (next < m_size && isWhite(m_data[next]))
                ++next;
            subsectionAt(next);
        }
    }

    void subsectionAt(qint64 at)
    {
        const auto spaces = [&] {
            while (at < m_size && (m_data[at] == ' ' || m_data[at] == '\t'))
                ++at;
        };
        // A number after spaces, its sign passed over as MuPDF's reading of it does; -1 where
        // there is none.
        const auto number = [&]() -> qint64 {
            spaces();
            if (at < m_size && (m_data[at] == '+' || m_data[at] == '-'))
                ++at;
            return at < m_size && isDigit(m_data[at]) ? digitsAt(at) : -1;
        };
        const qint64 first = number();
        if (first < 0 || at >= m_size || (m_data[at] != ' ' && m_data[at] != '\t'))
            return;
        const qint64 count = number();
        if (count < 0)
            return;
        spaces();
        if (at < m_size ? !isEol(m_data[at]) && !isDigit(m_data[at]) : !m_fileEnd)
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
            } else if (name == "Index" && at > m_indexReadTo) {
                // One inside an /Index array already read was read with it: each byte is
                // read by one array at most.
                m_indexReadTo = indexAfter(end);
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

    // Moves `at` over white space and comments, by at most `maximumGap` bytes: every name
    // starts a search, and a file of "%/Size" lines would otherwise have each search the
    // lines after it. False when the gap is longer (a value that far from its key is left
    // to the check of MuPDF's own table once open).
    bool skipForward(qint64& at) const
    {
        const qint64 limit = std::min(m_size, at + maximumGap);
        while (at < limit) {
            if (isWhite(m_data[at])) {
                ++at;
            } else if (m_data[at] == '%') {
                while (at < limit && !isEol(m_data[at]))
                    ++at;
            } else {
                return true;
            }
        }
        return at >= m_size;
    }

    // The magnitude of the whole part of the number at `at` (after white space): MuPDF
    // reads a real where it wants an integer by dropping its fraction. -1 when no number
    // stands there. `at` moves past it.
    qint64 numberAfter(qint64& at) const
    {
        if (!skipForward(at))
            return -1;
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
    // neighbouring two covers each way it pairs them. Where the reading ended.
    qint64 indexAfter(qint64 at)
    {
        if (!skipForward(at) || at >= m_size || m_data[at] != '[')
            return at;
        ++at;
        qint64 previous = 0;
        for (;;) {
            if (!skipForward(at) || at >= m_size || m_data[at] == ']')
                return at;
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
    bool m_fileStart;
    bool m_fileEnd;
    qint64 m_claimed = 0;
    qint64 m_indexReadTo = 0;
};

} // namespace

namespace PdfObjectTable {

qint64 claimedLength(QByteArrayView bytes)
{
    return Scan(bytes, true, true).run();
}

std::optional<qint64> claimedLength(QIODevice& file, qint64* size)
{
    // Each stretch is read after the last `overlap` bytes of the one before, so that every
    // claim no longer than that lies whole within one of them; a claim cut at either end
    // of a stretch only reads shorter there (a number losing digits), never longer.
    constexpr qint64 overlap = qint64(64) << 10;
    if (!file.seek(0))
        return std::nullopt;
    QByteArray buffer(stretch + overlap, Qt::Uninitialized);
    qint64 kept = 0;
    qint64 claimed = 0;
    *size = 0;
    for (bool first = true;; first = false) {
        const qint64 got = file.read(buffer.data() + kept, stretch);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        *size += got;
        const QByteArrayView stretchRead(buffer.constData(), kept + got);
        claimed = std::max(claimed, Scan(stretchRead, first, file.atEnd()).run());
        const qint64 tail = std::min(overlap, kept + got);
        std::memmove(buffer.data(), buffer.constData() + kept + got - tail, size_t(tail));
        kept = tail;
    }
    return claimed;
}

} // namespace PdfObjectTable
