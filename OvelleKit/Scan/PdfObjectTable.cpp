#include "Scan/PdfObjectTable.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

// The scan reads the bytes as MuPDF reads them where it matters and errs the other way
// everywhere else: a claim counts wherever MuPDF could meet it (a cross-reference section
// it reaches through a damaged offset, a header its repair finds after skipping a stream by
// a false /Length), and nothing hides a claim from the scan (strings are not lexed; a
// comment is read both as one and as plain bytes). Real files name object numbers up to
// the count of their objects, far below the limit, so reading widely costs them nothing.
//
// Subsections are read only where MuPDF reads them: in a cross-reference section at an
// offset a file gives it (after "startxref", in a /Prev or an /XRefStm), from its "xref"
// keyword, a line of two numbers split by a space, then `count` entries of 20 bytes, then
// the next line, which must start with a digit right there. Read anywhere else, a content
// stream's "100000 100000 200000 200000 re f" took a valid page for a claim of 200,000
// objects. Every offset a file gives is taken, wherever it stands.
//
// Measured on a 22 MB copier scan of 30 pages: the scan takes 10 ms in memory, 15-23 ms
// read from the file a stretch at a time (a mapping of the file took 30-38 ms, most of it
// in page faults), once a run: the workers open the copy already looked over.

namespace {

constexpr qint64 saturation = qint64(1) << 62;
// Bytes scanned, and read from a file, at a time.
constexpr qint64 stretch = qint64(1) << 20;
// MuPDF reads a subsection's line into a buffer of 64 KB: a longer line is read short,
// and its entries are counted from inside it.
constexpr qint64 lineLimit = 65535;
// What a stretch read from a file keeps of the one before it: every subsection line (and
// every name, keyword and header cut at the stretch's end) is then read whole in one of
// the two. What runs on further is carried from one stretch to the next.
constexpr qint64 overlap = qint64(128) << 10;

// MuPDF's white space: its lexer's, and what it skips before a cross-reference section.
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

// `value` with the decimal digit `digit` written after it, saturating.
qint64 withDigit(qint64 value, char digit)
{
    return value > saturation / 10 ? saturation : std::min(saturation, value * 10 + (digit - '0'));
}

// What a header read backwards finds before the bytes scanned: read once off the stretch
// before, so that a header whose numbers lie any distance apart is read whole. Indexed by
// whether comments are read as comments.
struct Behind {
    bool fileStart = true;  // nothing lies before
    char previous = '\n';   // the byte just before
    // The object number a header takes from what lies before, when its reading reaches the
    // bytes' start still needing its generation and number (two) or its number (one); -1
    // when what lies there is no header's.
    qint64 two[2] = {-1, -1};
    qint64 one[2] = {-1, -1};
    // The line the bytes start in holds a '%' before them, and a reading that takes the
    // line for a comment goes on from there, with these results.
    bool percent = false;
    qint64 twoBeforePercent = -1;
    qint64 oneBeforePercent = -1;
};

// A value still being read after its name when a stretch ended, read on in the next.
struct Pending {
    enum Kind { size, index, widths, offset };
    int kind = size;
    qint64 at = 0;           // the file offset to read on from
    bool inComment = false;  // `at` is inside a comment
    bool inToken = false;    // `at` is inside a token that is no number, being stepped over
    int elements = -1;       // an array's elements read so far; -1 before its '['
    qint64 previous = 0;     // /Index: the number before
    friend bool operator<(const Pending& a, const Pending& b)
    {
        return std::tie(a.kind, a.at, a.inComment, a.inToken, a.elements, a.previous)
            < std::tie(b.kind, b.at, b.inComment, b.inToken, b.elements, b.previous);
    }
    friend bool operator==(const Pending&, const Pending&) = default;
};

// What one stretch hands the next.
struct Carried {
    Behind behind;
    std::vector<Pending> values;
    qint64 indexReadTo = -1;  // the file offset an /Index array has been read to
    // Where the file sends MuPDF for cross-reference sections, as file offsets.
    std::vector<qint64> offsets;
};

class Scan {
public:
    // `base`: the file offset of the bytes' first byte. `fileEnd`: the bytes end where the
    // file does, so that what is cut at their end ends there too; otherwise what runs on
    // past them is left to the next stretch, or carried to it.
    Scan(QByteArrayView bytes, qint64 base, bool fileEnd, Carried& carried)
        : m_data(bytes.data())
        , m_size(bytes.size())
        , m_base(base)
        , m_fileEnd(fileEnd)
        , m_carried(carried)
        , m_behind(carried.behind)
    {
    }

    PdfObjectTable::Claims run()
    {
        std::vector<Pending> values;
        values.swap(m_carried.values);
        for (Pending& value : values)
            readValue(value);
        for (qint64 from = 0; from < m_size; from += stretch) {
            const qint64 to = std::min(m_size, from + stretch);
            objectHeaders(from, to);
            startOffsets(from, to);
            names(from, to);
        }
        return m_claims;
    }

    // Where the next stretch should start, near `overlap` bytes before the end, with what
    // lies before it carried: a line's start where there is one, so that no comment is
    // cut, else a byte after which no number runs on.
    qint64 handOver()
    {
        const qint64 ideal = m_size - overlap;
        const qint64 lowest = std::max<qint64>(1, ideal - 65536);
        qint64 start = ideal;
        while (start > lowest && !isEol(m_data[start - 1]))
            --start;
        if (start == lowest) {
            start = ideal;
            while (start > lowest && isNumberChar(m_data[start - 1]))
                --start;
            if (start == lowest)
                start = ideal;
        }
        Behind next;
        next.fileStart = false;
        next.previous = m_data[start - 1];
        for (const bool comments : {false, true}) {
            next.two[comments] = numberBefore(start, comments, 2);
            next.one[comments] = numberBefore(start, comments, 1);
        }
        qint64 lineStart = start;
        while (lineStart > 0 && !isEol(m_data[lineStart - 1]))
            --lineStart;
        if (const void* found = std::memchr(m_data + lineStart, '%', size_t(start - lineStart))) {
            const qint64 percent = static_cast<const char*>(found) - m_data;
            next.percent = true;
            next.twoBeforePercent = numberBefore(percent, true, 2);
            next.oneBeforePercent = numberBefore(percent, true, 1);
        } else if (lineStart == 0) {
            next.percent = m_behind.percent;
            next.twoBeforePercent = m_behind.twoBeforePercent;
            next.oneBeforePercent = m_behind.oneBeforePercent;
        }
        m_carried.behind = next;
        std::sort(m_carried.values.begin(), m_carried.values.end());
        m_carried.values.erase(std::unique(m_carried.values.begin(), m_carried.values.end()), m_carried.values.end());
        return start;
    }

private:
    void claim(qint64 length) { m_claims.length = std::max(m_claims.length, std::min(length, saturation)); }

    // The value of the digits from `at`, saturating; `at` moves past them.
    qint64 digitsAt(qint64& at) const
    {
        qint64 value = 0;
        for (; at < m_size && isDigit(m_data[at]); ++at)
            value = withDigit(value, m_data[at]);
        return value;
    }

    // --- "N G obj" headers, read backwards from each "obj" keyword ---------------------

    // Each 'o' is looked at rather than each "obj" searched for: glibc's memchr runs five
    // times as fast as its memmem does over a scan's image data.
    void objectHeaders(qint64 from, qint64 to)
    {
        eachOf('o', from, to, [this](qint64 hit) {
            if (hit + 2 >= m_size || m_data[hit + 1] != 'b' || m_data[hit + 2] != 'j')
                return;
            // The keyword is "obj" itself: not the end of "endobj" or the start of "objx".
            // A number before it may touch it ("0obj"): MuPDF's number ends where "obj" starts.
            if (hit + 3 < m_size ? isRegular(m_data[hit + 3]) : !m_fileEnd)
                return;
            const char before = hit > 0 ? m_data[hit - 1] : m_behind.previous;
            if (isRegular(before) && !isNumberChar(before))
                return;
            // With comments read as comments, and with them read as plain bytes: a repair
            // that skips a stream by a false /Length can start reading after a '%'.
            claim(add(numberBefore(hit, true, 2), 1));
            claim(add(numberBefore(hit, false, 2), 1));
        });
    }

    // Calls `look` with the offset of each `byte` from `from` to `to`.
    template <typename Look>
    void eachOf(char byte, qint64 from, qint64 to, const Look& look) const
    {
        for (qint64 at = from; at < to;) {
            const void* found = std::memchr(m_data + at, byte, size_t(to - at));
            if (!found)
                break;
            const qint64 hit = static_cast<const char*>(found) - m_data;
            at = hit + 1;
            look(hit);
        }
    }

    enum class Back { stopped, ranOff, percentBehind };

    // Moves `at` back over white space (and comments on earlier lines) to just past the
    // token before it. Whether a token stopped it, or the bytes' start did (in a comment
    // that started before them: percentBehind).
    Back skipBack(qint64& at, bool comments) const
    {
        while (at > 0) {
            const char c = m_data[at - 1];
            if (!isWhite(c))
                return Back::stopped;
            --at;
            if (comments && isEol(c)) {
                // The line before this end of line: a '%' on it starts a comment that
                // runs to here.
                qint64 start = at;
                while (start > 0 && !isEol(m_data[start - 1]))
                    --start;
                if (const void* percent = std::memchr(m_data + start, '%', size_t(at - start)))
                    at = static_cast<const char*>(percent) - m_data;
                else if (start == 0 && m_behind.percent)
                    return Back::percentBehind;
            }
        }
        return Back::ranOff;
    }

    // The object number of a header whose reading stands at `at`, reading back for its
    // generation and number (`needed` 2) or its number (1); -1 when what stands there is
    // not that many integers.
    qint64 numberBefore(qint64 at, bool comments, int needed) const
    {
        for (;;) {
            switch (skipBack(at, comments)) {
            case Back::ranOff:
                return needed == 2 ? m_behind.two[comments] : m_behind.one[comments];
            case Back::percentBehind:
                return needed == 2 ? m_behind.twoBeforePercent : m_behind.oneBeforePercent;
            case Back::stopped:
                break;
            }
            const qint64 value = integerBefore(at);
            if (value < 0 || --needed == 0)
                return value;
        }
    }

    // The integer token ending just before `at`, its magnitude; -1 when the token there is
    // no integer. `at` moves to its start.
    qint64 integerBefore(qint64& at) const
    {
        qint64 start = at;
        while (start > 0 && isDigit(m_data[start - 1]))
            --start;
        if (start == at)
            return -1;
        // A run of number characters that goes on before the bytes is longer than the
        // stretch kept before them: as large as a number gets.
        if (start == 0 && !m_behind.fileStart && isNumberChar(m_behind.previous))
            return saturation;
        qint64 token = start;
        if (token > 0 && (m_data[token - 1] == '+' || m_data[token - 1] == '-'))
            --token;
        // A real number ("1.0") or a keyword that ends in digits is no object number.
        const char before = token > 0 ? m_data[token - 1] : m_behind.previous;
        if (isRegular(before))
            return -1;
        qint64 digits = start;
        const qint64 value = digitsAt(digits);
        at = token;
        return value;
    }

    // --- "startxref" and the offset after it ---------------------------------------------

    // MuPDF reads the offset after white space, as atoi does.
    void startOffsets(qint64 from, qint64 to)
    {
        eachOf('x', from, to, [this](qint64 hit) {
            if (hit < 5 || hit + 3 >= m_size || std::memcmp(m_data + hit - 5, "startxref", 9) != 0)
                return;
            qint64 next = hit + 4;
            while (next < m_size && isWhite(m_data[next]))
                ++next;
            const qint64 start = next;
            const qint64 offset = digitsAt(next);
            if (next >= m_size && !m_fileEnd)
                return;  // read whole in the next stretch
            if (next > start)
                m_carried.offsets.push_back(offset);
        });
    }

    // --- /Size, /Index and /W, wherever a dictionary holds them --------------------------

    void names(qint64 from, qint64 to)
    {
        eachOf('/', from, to, [this](qint64 slash) {
            const qint64 at = slash + 1;
            if (at >= m_size || m_data[at] == '\0' || !std::strchr("SIWPX#", m_data[at]))
                return;
            qint64 end = at;
            const std::string name = nameAt(end);
            if (end >= m_size && !m_fileEnd)
                return;  // cut at the stretch's end: read whole in the next
            Pending value;
            value.at = m_base + end;
            if (name == "Size") {
                value.kind = Pending::size;
            } else if (name == "Index" && m_base + at > m_carried.indexReadTo) {
                // One inside an /Index array already read was read with it: each byte is
                // read by one array at most.
                value.kind = Pending::index;
            } else if (name == "W") {
                value.kind = Pending::widths;
            } else if (name == "Prev" || name == "XRefStm") {
                value.kind = Pending::offset;
            } else {
                return;
            }
            readValue(value);
        });
    }

    // The name starting at `at` (just past its '/'), with #xx escapes decoded as MuPDF
    // decodes them; `at` moves past it. Only names that could be one looked for are read
    // to the end.
    std::string nameAt(qint64& at) const
    {
        std::string name;
        while (at < m_size && isRegular(m_data[at]) && name.size() <= 7) {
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

    // Moves `at` over white space and comments, however many: MuPDF's lexer skips them all
    // between a key and its value (a /Size behind a 300-byte comment cost 445 MB a copy).
    // False when they run on past the bytes, `inComment` then telling how they end.
    //
    // Every name starts a reading, and names inside comments too ("%/Size" lines, each
    // followed by the others): a reading that starts inside a gap read before, just past a
    // token that gap read as part of a comment, meets the same end as soon as it reaches
    // that comment's end of line or a comment of its own, and takes it from there.
    bool skipGap(qint64& at, bool& inComment)
    {
        if (!inComment && at > m_gapFrom && at < m_gapTo && !isWhite(m_data[at - 1])) {
            qint64 on = at;
            while (on < m_size && isWhite(m_data[on]) && !isEol(m_data[on]))
                ++on;
            if (on < m_size && (isEol(m_data[on]) || m_data[on] == '%')) {
                at = m_gapTo;
                inComment = m_gapEndsInComment;
                return at < m_size || m_fileEnd;
            }
            at = on;
            return at < m_size || m_fileEnd;
        }
        const qint64 from = at;
        while (at < m_size) {
            const char c = m_data[at];
            if (inComment) {
                inComment = !isEol(c);
                ++at;
            } else if (isWhite(c)) {
                ++at;
            } else if (c == '%') {
                inComment = true;
                ++at;
            } else {
                break;
            }
        }
        m_gapFrom = from;
        m_gapTo = at;
        m_gapEndsInComment = inComment;
        return at < m_size || m_fileEnd;
    }

    // The magnitude of the whole part of the number at `at`: MuPDF reads a real where it
    // wants an integer by dropping its fraction. -1 when no number stands there; `at`
    // moves past it. `cut` when it may go on past the bytes.
    qint64 numberAt(qint64& at, bool& cut) const
    {
        qint64 on = at;
        if (on < m_size && (m_data[on] == '+' || m_data[on] == '-'))
            ++on;
        if (on >= m_size || (!isDigit(m_data[on]) && m_data[on] != '.')) {
            cut = on >= m_size && !m_fileEnd;
            return -1;
        }
        const qint64 value = digitsAt(on);
        while (on < m_size && isNumberChar(m_data[on]))
            ++on;
        cut = on >= m_size && !m_fileEnd;
        at = on;
        return value;
    }

    // Reads the value after a name, on from where `value` stands:
    // - /Size: a number, the length it claims;
    // - /Index: an array in which every two numbers side by side are a first and a count.
    //   Elements that are no numbers read as 0 to MuPDF, which can shift its pairs; taking
    //   every neighbouring two covers each way it pairs them;
    // - /W: an array whose first three elements are the widths of an entry's fields;
    // - /Prev and /XRefStm: a number, the offset of a cross-reference section.
    // What runs on past the bytes is carried to the next stretch.
    void readValue(Pending value)
    {
        qint64 at = value.at - m_base;
        const auto later = [&] {
            value.at = m_base + at;
            m_carried.values.push_back(value);
        };
        if (at < 0) {
            // A number begun more than a stretch's overlap before these bytes.
            if (value.kind == Pending::offset)
                return;  // an offset past any file's end
            if (value.kind == Pending::widths)
                m_claims.fieldBytes = saturation;
            else
                claim(saturation);
            return;
        }
        for (;;) {
            if (value.kind == Pending::index)
                m_carried.indexReadTo = std::max(m_carried.indexReadTo, m_base + at);
            if (value.inToken) {
                while (at < m_size && isRegular(m_data[at]))
                    ++at;
                if (at >= m_size && !m_fileEnd)
                    return later();
                value.inToken = false;
            }
            if (!skipGap(at, value.inComment))
                return later();
            if (at >= m_size)
                return;
            const bool single = value.kind == Pending::size || value.kind == Pending::offset;
            if (!single && value.elements < 0) {
                if (m_data[at] != '[')
                    return;
                ++at;
                value.elements = 0;
                continue;
            }
            if (!single && m_data[at] == ']') {
                if (value.kind == Pending::index)
                    m_carried.indexReadTo = std::max(m_carried.indexReadTo, m_base + at);
                return;
            }
            const qint64 start = at;
            bool cut = false;
            const qint64 number = numberAt(at, cut);
            if (cut) {
                at = start;
                return later();
            }
            if (value.kind == Pending::size) {
                claim(number);
                return;
            }
            if (value.kind == Pending::offset) {
                if (number >= 0)
                    m_carried.offsets.push_back(number);
                return;
            }
            if (number < 0) {
                // Any other token: stepped over, counting as 0.
                ++at;
                value.inToken = true;
                value.previous = 0;
            } else if (value.kind == Pending::index) {
                claim(add(value.previous, number));
                value.previous = number;
            } else {
                m_claims.fieldBytes = std::max(m_claims.fieldBytes, number);
            }
            if (value.kind == Pending::widths && ++value.elements == 3)
                return;
        }
    }

    const char* m_data;
    qint64 m_size;
    qint64 m_base;
    bool m_fileEnd;
    Carried& m_carried;
    const Behind m_behind;
    PdfObjectTable::Claims m_claims;
    // The last gap read through: from, to, and whether it ends in a comment.
    qint64 m_gapFrom = 0;
    qint64 m_gapTo = 0;
    bool m_gapEndsInComment = false;
};

// --- cross-reference sections, read at each offset a file gives, as MuPDF reads them --------
//
// MuPDF seeks to the offset, passes white space, and reads a section when "xref" stands
// there (a digit there starts a cross-reference stream, whose /Size and /Index are read
// wherever they are). It reads a subsection's line up to its end of line (at most 64 KB),
// splits it at spaces (only), and reads its first two parts as numbers the way atoi does
// ("1x" is 1). When the line holds more, its first entry starts inside it: MuPDF steps
// back two bytes and the length of the rest. Each subsection's entries take 20 bytes, and
// the next line must start with a digit right after them (measured: one after blank space
// is not read, and the section fails).

// The bytes scanned, from an offset on.
class Window {
public:
    virtual ~Window() = default;
    // The bytes from `at` on: at least `wanted` of them, or all there are to the end.
    virtual QByteArrayView from(qint64 at, qint64 wanted) = 0;
    // Whether reading stopped short of what was asked, having read as much as it may.
    virtual bool exhausted() const { return false; }
};

class MemoryWindow : public Window {
public:
    explicit MemoryWindow(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    QByteArrayView from(qint64 at, qint64) override
    {
        return at < m_bytes.size() ? m_bytes.sliced(at) : QByteArrayView();
    }

private:
    QByteArrayView m_bytes;
};

// Reads ahead of what is asked, so that the lines of a section read one after another come
// from one read, and keeps the two reads made last. Sections are read in the order of their
// offsets, and one's entries can send the reading a megabyte on before the next section
// sends it back: with one read kept, every such turn was read again, a megabyte each time,
// 32 GB for 20,000 sections. Whatever the turns, it reads no more than a few times the file
// (real files are read once or less); then it is exhausted.
class FileWindow : public Window {
public:
    FileWindow(QIODevice& file, qint64 size)
        : m_file(file)
        , m_size(size)
    {
    }
    QByteArrayView from(qint64 at, qint64 wanted) override
    {
        if (at >= m_size)
            return {};
        for (std::size_t slot = 0; slot < m_reads.size(); ++slot) {
            if (m_reads[slot].holds(at, wanted, m_size)) {
                m_last = slot;
                return m_reads[slot].from(at);
            }
        }
        m_last = 1 - m_last;
        Read& read = m_reads[m_last];
        read.start = at;
        read.bytes.clear();
        const qint64 size = std::max(readAhead, wanted);
        if (m_spent + size > m_allowed) {
            m_exhausted = true;
            return {};
        }
        m_spent += size;
        if (m_file.seek(at))
            read.bytes = m_file.read(size);
        return read.from(at);
    }
    bool exhausted() const override { return m_exhausted; }

private:
    struct Read {
        qint64 start = -1;
        QByteArray bytes;
        // Whether `wanted` bytes from `at` are here, or all there are to the file's end.
        bool holds(qint64 at, qint64 wanted, qint64 size) const
        {
            const qint64 end = start + bytes.size();
            return start >= 0 && at >= start && at <= end && (at + wanted <= end || end >= size);
        }
        QByteArrayView from(qint64 at) const
        {
            return QByteArrayView(bytes).sliced(std::min<qint64>(at - start, bytes.size()));
        }
    };
    // More than a line may be long (lineLimit), so that the lines after a first are there.
    static constexpr qint64 readAhead = qint64(256) << 10;
    QIODevice& m_file;
    qint64 m_size;
    std::array<Read, 2> m_reads;
    std::size_t m_last = 0;
    qint64 m_spent = 0;
    const qint64 m_allowed = 4 * m_size + (qint64(64) << 20);
    bool m_exhausted = false;
};

// What C's atoi makes of the bytes: white space, a sign, digits (saturating); none when
// negative.
std::optional<qint64> atoiValue(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size() && (bytes[at] == '\t' || bytes[at] == '\v' || bytes[at] == '\f'))
        ++at;
    bool negative = false;
    if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-'))
        negative = bytes[at++] == '-';
    qint64 value = 0;
    for (; at < bytes.size() && isDigit(bytes[at]); ++at)
        value = withDigit(value, bytes[at]);
    if (negative && value > 0)
        return std::nullopt;
    return value;
}

// Where white space from `at` ends.
qint64 pastWhite(Window& window, qint64 at)
{
    for (;;) {
        const QByteArrayView bytes = window.from(at, 4096);
        qsizetype white = 0;
        while (white < bytes.size() && isWhite(bytes[white]))
            ++white;
        at += white;
        if (white < bytes.size() || bytes.isEmpty())
            return at;
    }
}

// Claims the subsections of the section at `offset`. `visited`: the subsection lines
// read, by offset: readings that meet go on once.
void readSection(Window& window, qint64 offset, std::unordered_set<qint64>& visited, qint64& claimed)
{
    qint64 at = pastWhite(window, offset);
    if (!window.from(at, 4).startsWith("xref"))
        return;
    at = pastWhite(window, at + 4);
    while (visited.insert(at).second) {
        const QByteArrayView line = window.from(at, lineLimit + 2);
        if (line.isEmpty() || !isDigit(line[0]))
            return;
        const qsizetype limit = std::min<qsizetype>(line.size(), lineLimit);
        qsizetype eol = 0;
        while (eol < limit && !isEol(line[eol]))
            ++eol;
        qsizetype next = eol;  // where reading the line leaves MuPDF
        if (eol < limit) {
            next = eol + 1;
            if (line[eol] == '\r' && next < line.size() && line[next] == '\n')
                ++next;
        }
        // The line as the C string MuPDF splits: up to its first NUL.
        const qsizetype nul = line.first(eol).indexOf('\0');
        const qsizetype end = nul < 0 ? eol : nul;
        const QByteArrayView text = line.first(end);
        const qsizetype firstSpace = text.indexOf(' ');
        if (firstSpace < 0)
            return;  // MuPDF: "xref subsection length missing"
        qint64 first = 0;
        for (qsizetype digit = 0; digit < firstSpace && isDigit(text[digit]); ++digit)
            first = withDigit(first, text[digit]);
        qsizetype secondSpace = text.indexOf(' ', firstSpace + 1);
        if (secondSpace < 0)
            secondSpace = end;
        const std::optional<qint64> count = atoiValue(text.sliced(firstSpace + 1, secondSpace - firstSpace - 1));
        if (!count)
            return;  // negative: MuPDF refuses the section
        claimed = std::max(claimed, add(first, *count));
        qint64 entries = next;
        if (secondSpace + 1 < end)
            entries = next - 2 - (end - (secondSpace + 1));
        if (*count > (saturation - at - entries) / 20)
            return;
        at += entries + 20 * *count;
    }
}

// The most distinct offsets a file may give: real files give one for each update they
// have had, a few hundred at most. Each costs a read or two of the window's few kilobytes.
constexpr std::size_t maximumOffsets = std::size_t(1) << 16;

void keepDistinct(std::vector<qint64>& offsets)
{
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
}

void readSections(Window& window, std::vector<qint64> offsets, qint64& claimed)
{
    keepDistinct(offsets);
    if (offsets.size() > maximumOffsets) {
        claimed = saturation;
        return;
    }
    std::unordered_set<qint64> visited;
    for (const qint64 offset : offsets)
        readSection(window, offset, visited, claimed);
    // Sections not read to their end may claim anything.
    if (window.exhausted())
        claimed = saturation;
}

void include(PdfObjectTable::Claims& into, const PdfObjectTable::Claims& more)
{
    into.length = std::max(into.length, more.length);
    into.fieldBytes = std::max(into.fieldBytes, more.fieldBytes);
}

} // namespace

namespace PdfObjectTable {

Claims claims(QByteArrayView bytes)
{
    Carried carried;
    Claims found = Scan(bytes, 0, true, carried).run();
    MemoryWindow window(bytes);
    readSections(window, std::move(carried.offsets), found.length);
    return found;
}

std::optional<Claims> claims(QIODevice& file, qint64* size)
{
    if (!file.seek(0))
        return std::nullopt;
    QByteArray buffer;
    qint64 kept = 0;
    qint64 base = 0;
    Carried carried;
    Claims found;
    *size = 0;
    for (;;) {
        if (buffer.size() < kept + stretch)
            buffer.resize(kept + stretch);
        qint64 got = 0;
        bool end = false;
        while (got < stretch && !end) {
            const qint64 read = file.read(buffer.data() + kept + got, stretch - got);
            if (read < 0)
                return std::nullopt;
            got += read;
            end = read == 0 || file.atEnd();
        }
        *size += got;
        Scan scan(QByteArrayView(buffer.constData(), kept + got), base, end, carried);
        include(found, scan.run());
        if (end)
            break;
        const qint64 start = scan.handOver();
        std::memmove(buffer.data(), buffer.constData() + start, size_t(kept + got - start));
        kept += got - start;
        base += start;
        if (carried.offsets.size() > maximumOffsets)
            keepDistinct(carried.offsets);
    }
    FileWindow window(file, *size);
    readSections(window, std::move(carried.offsets), found.length);
    return found;
}

} // namespace PdfObjectTable
