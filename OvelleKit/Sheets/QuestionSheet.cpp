#include "QuestionSheet.h"

#include "Sheets/PDFMaker.h"
#include "Sheets/SheetRenderer.h"

#include <QColor>
#include <QHash>
#include <QHashFunctions>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace QuestionSheet {

size_t qHash(const Line& line, size_t seed)
{
    return qHashMulti(seed, line.text, line.x, line.y, line.size, line.bold, line.gray);
}

namespace {

constexpr double margin = 54;        // left edge of the text, and the header's offset on page 1
constexpr double textLeft = 80;      // question texts, choices and key answers
constexpr double hangingLeft = 102;  // further lines of a stacked choice
constexpr double explanationLeft = 124;
constexpr double pageTop = 60;       // where the blocks of every page after the first start
constexpr double bodySize = 11;
constexpr double lineStep = 14.5;

// The measured width of a text (SheetRenderer::textWidth), remembered per thread: the
// same booklet is laid out for its PDF, its page count and the preview, in up to four
// versions whose lines are mostly the same texts.
double measuredWidth(const QString& text, double size, bool bold)
{
    thread_local QHash<std::pair<QString, int>, double> widths;
    const std::pair<QString, int> key{text, qRound(size * 100) * 2 + (bold ? 1 : 0)};
    if (const auto it = widths.constFind(key); it != widths.constEnd())
        return *it;
    if (widths.size() > 50000)
        widths.clear();
    const double width = SheetRenderer::textWidth(text, size, bold);
    widths.insert(key, width);
    return width;
}

// A text's width as the sum of its characters' widths, each measured once per thread:
// close to the measured width (kerning and ligatures aside), for guessing only.
double estimatedWidth(const QString& text, double size, bool bold)
{
    thread_local QHash<quint64, double> widths;
    const quint64 font = (static_cast<quint64>(qRound(size * 100)) << 1) | (bold ? 1 : 0);
    double sum = 0;
    for (const QChar c : text) {
        const quint64 key = (static_cast<quint64>(c.unicode()) << 40) | font;
        auto it = widths.constFind(key);
        if (it == widths.constEnd())
            it = widths.insert(key, measuredWidth(QString(c), size, bold));
        sum += *it;
    }
    return sum;
}

// Lines that share one baseline (a question's number and its first text line, a row of
// choices in columns): a block is only ever broken between rows, never inside one.
struct Row {
    double y = 0;  // relative to the block
    std::vector<Line> lines;
};

// A block of rows (ascending y) and its height, the room it takes below its offset.
struct Block {
    std::vector<Row> rows;
    double height = 0;

    void add(const QString& text, double x, double y, double size, bool bold, double gray)
    {
        if (rows.empty() || rows.back().y != y)
            rows.push_back(Row{y, {}});
        rows.back().lines.push_back(Line{text, x, y, size, bold, gray});
    }
};

// Pages being filled, with the cursor: the y where the next block starts.
class Pages {
public:
    explicit Pages(double bottom)
        : m_bottom(bottom)
        , m_pages(1)
    {
    }

    void newPage()
    {
        m_pages.emplace_back();
        m_cursor = pageTop;
    }

    // The page-break rule: a block that doesn't fit below the cursor moves to a new page,
    // unless the page is still empty.
    void place(const Block& block)
    {
        if (m_cursor + block.height > m_bottom && !m_pages.back().empty())
            newPage();
        placeAt(block, m_cursor);
    }

    // Places a block at an offset on the current page and moves the cursor below it. A
    // block that fits lands whole. One that runs past the bottom limit (only a block
    // taller than a whole page, or a header with a title of dozens of lines) is broken
    // before the first row that would end past the limit, keeping the block's own room
    // below its last row (`tail`) above the limit; the rest continues on a new page as
    // if it were a block starting at the cursor 60, so its first row sits where the
    // first line of any block on such a page sits. Printed whole, it would run over the
    // footer and off the paper, and the teacher would not see the lost lines on screen.
    void placeAt(const Block& block, double offset)
    {
        if (block.rows.empty()) {
            m_cursor = offset + block.height;
            return;
        }
        const double tail = block.height - block.rows.back().y;
        double base = offset;
        bool rowOnThisPage = false;
        for (const Row& row : block.rows) {
            if (rowOnThisPage && base + row.y + tail > m_bottom) {
                newPage();
                base = pageTop + block.rows.front().y - row.y;
            }
            for (Line line : row.lines) {
                line.y += base;
                m_pages.back().push_back(std::move(line));
            }
            rowOnThisPage = true;
        }
        m_cursor = base + block.height;
    }

    double cursor() const { return m_cursor; }
    std::vector<std::vector<Line>> take() { return std::move(m_pages); }

private:
    double m_bottom;
    std::vector<std::vector<Line>> m_pages;
    double m_cursor = 0;
};

QString letter(int index)
{
    return Choices::letter(index);
}

// The header on page 1: the wrapped title, the Name/Date(/Version) line and the instruction.
Block headerBlock(const Exam& exam, int version, double contentWidth)
{
    Block block;
    const std::vector<QString> title = wrap(exam.title, true, contentWidth, 16);
    for (std::size_t k = 0; k < title.size(); ++k)
        block.add(title[k], margin, 14 + 19.0 * static_cast<double>(k), 16, true, 0.05);
    const double e = 19.0 * static_cast<double>(title.size() - 1);
    QString nameLine = QStringLiteral("Name ______________________________   Date ____________   ");
    if (exam.versionCount() >= 2)
        nameLine += QStringLiteral("Version ") + letter(version);
    block.add(nameLine, margin, 40 + e, 10.5, false, 0.2);
    block.add(QStringLiteral("Fill in one bubble for each question on your answer sheet."), margin, 60 + e, 9.5,
              false, 0.4);
    block.height = e + 78;
    return block;
}

// The block of printed position p: number, wrapped question text and the choices in the
// version's choice order, in 4, 2 or 1 columns by the widest label-plus-text.
Block questionBlock(const ExamQuestion& question, const ExamVersion& version, int position, double questionWidth)
{
    Block block;
    block.add(QString::number(position + 1) + QLatin1Char('.'), margin, 11, bodySize, true, 0.08);
    const std::vector<QString> text = wrap(question.text, false, questionWidth, bodySize);
    for (std::size_t k = 0; k < text.size(); ++k)
        block.add(text[k], textLeft, 11 + lineStep * static_cast<double>(k), bodySize, false, 0.08);
    const double y0 = 15 + lineStep * static_cast<double>(text.size());

    struct Printed {
        QString label;
        QString text;
    };
    std::vector<Printed> choices;
    double widest = 0;
    for (int j = 0; j < static_cast<int>(question.choices.size()); ++j) {
        const int master = version.masterChoice(j, position);
        const QString choice = master >= 0 && master < static_cast<int>(question.choices.size())
            ? question.choices[static_cast<std::size_t>(master)]
            : QString();
        choices.push_back({letter(j) + QStringLiteral(".  "), choice});
        widest = std::max(widest, measuredWidth(choices.back().label + choice, bodySize, false));
    }

    double lastY = y0;
    const int columns = widest <= questionWidth / 4 - 12 ? 4 : widest <= questionWidth / 2 - 12 ? 2 : 1;
    if (columns > 1) {
        for (int j = 0; j < static_cast<int>(choices.size()); ++j) {
            lastY = y0 + (j / columns) * lineStep;
            block.add(choices[static_cast<std::size_t>(j)].label + choices[static_cast<std::size_t>(j)].text,
                      textLeft + (j % columns) * questionWidth / columns, lastY, bodySize, false, 0.08);
        }
    } else {
        double y = y0;
        for (const Printed& choice : choices) {
            const std::vector<QString> wrapped = wrap(choice.text, false, questionWidth - 22, bodySize);
            for (std::size_t k = 0; k < wrapped.size(); ++k) {
                lastY = y;
                block.add(k == 0 ? choice.label + wrapped[k] : wrapped[k], k == 0 ? textLeft : hangingLeft, y,
                          bodySize, false, 0.08);
                y += lineStep;
            }
        }
    }
    // Without choices (a stored test may say 0) the block ends as if one empty choice
    // line were there.
    block.height = lastY + 16;
    return block;
}

// The title block of the answer-key page.
Block keyTitleBlock(const Exam& exam, int version, double contentWidth)
{
    Block block;
    const std::vector<QString> title = wrap(exam.title + QStringLiteral(": answer key"), true, contentWidth, 15);
    for (std::size_t k = 0; k < title.size(); ++k)
        block.add(title[k], margin, 14 + 18.0 * static_cast<double>(k), 15, true, 0.05);
    const double e = 18.0 * static_cast<double>(title.size() - 1);
    const QString note = exam.versionCount() >= 2
        ? QStringLiteral("For the teacher. Version ") + letter(version) + QStringLiteral(", as printed.")
        : QStringLiteral("For the teacher.");
    block.add(note, margin, 34 + e, 9.5, false, 0.4);
    block.height = e + 50;
    return block;
}

// One question's key line: number, printed letters (or "dropped" / "?") and explanation.
Block keyBlock(int position, const QString& answer, const QString& explanation, double contentWidth)
{
    Block block;
    block.add(QString::number(position + 1) + QLatin1Char('.'), margin, 11, bodySize, true, 0.08);
    block.add(answer, textLeft, 11, bodySize, true, 0.1);
    const std::vector<QString> wrapped = wrap(explanation, false, contentWidth - 70, 10);
    for (std::size_t k = 0; k < wrapped.size(); ++k)
        block.add(wrapped[k], explanationLeft, 11 + 13.0 * static_cast<double>(k), 10, false, 0.3);
    block.height = 13.0 * static_cast<double>(std::max<std::size_t>(1, wrapped.size())) + 8;
    return block;
}

// Whether the version's order names a question of the test at every position: a stored
// test is read without checks, and the booklet indexes its question texts with it.
bool hasUsableOrder(const Exam& exam, const ExamVersion& version)
{
    if (static_cast<int>(version.order.size()) != exam.questionCount)
        return false;
    return std::all_of(version.order.begin(), version.order.end(),
                       [&](int q) { return q >= 0 && q < exam.questionCount; });
}

} // namespace

std::vector<QString> wrap(const QString& text, bool bold, double width, double size)
{
    std::vector<QString> words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.push_back(std::exchange(word, QString()));
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.push_back(word);
    if (words.empty())
        return {QString()};

    // The greedy rule takes words while the line still fits, which is the longest run
    // of words that fits (a line only grows as words are added). Measuring every
    // candidate costs about 60 µs each (text is measured at 100 times its size, where
    // the font engine keeps no glyph cache), so the run is first estimated from the
    // widths of single characters and then settled by measuring at its edge: the lines
    // come out exactly as measuring every candidate would make them.
    const auto joined = [&](std::size_t from, std::size_t count) {
        QString line = words[from];
        for (std::size_t k = 1; k < count; ++k)
            line += QLatin1Char(' ') + words[from + k];
        return line;
    };
    const double space = estimatedWidth(QStringLiteral(" "), size, bold);
    std::vector<QString> lines;
    for (std::size_t from = 0; from < words.size();) {
        const std::size_t left = words.size() - from;
        std::size_t count = 1;
        double estimate = estimatedWidth(words[from], size, bold);
        while (count < left) {
            const double longer = estimate + space + estimatedWidth(words[from + count], size, bold);
            if (longer > width)
                break;
            estimate = longer;
            ++count;
        }
        const auto fits = [&](std::size_t n) { return measuredWidth(joined(from, n), size, bold) <= width; };
        if (fits(count)) {
            while (count < left && fits(count + 1))
                ++count;
        } else {
            while (count > 1 && !fits(count))
                --count;  // one word alone stays, too wide or not: words are never broken
        }
        lines.push_back(joined(from, count));
        from += count;
    }
    return lines;
}

std::optional<std::vector<std::vector<Line>>> lines(const Exam& exam, int version, bool includeKey)
{
    if (!exam.hasMatchingQuestions())
        return std::nullopt;
    const std::optional<ExamVersion> printed = exam.version(version);
    if (!printed || !hasUsableOrder(exam, *printed))
        return std::nullopt;

    const QSizeF page = pageSize(exam.paper);
    const double contentWidth = page.width() - 108;
    const double bottom = page.height() - 48;
    const double questionWidth = contentWidth - 26;
    const std::vector<ExamQuestion>& questions = *exam.questions;

    Pages pages(bottom);
    const Block header = headerBlock(exam, version, contentWidth);
    pages.placeAt(header, margin);
    for (int p = 0; p < exam.questionCount; ++p) {
        const int q = printed->order[static_cast<std::size_t>(p)];
        pages.place(questionBlock(questions[static_cast<std::size_t>(q)], *printed, p, questionWidth));
    }
    if (!includeKey)
        return pages.take();

    pages.newPage();
    pages.placeAt(keyTitleBlock(exam, version, contentWidth), pageTop);
    const std::vector<std::set<int>> key = exam.keyForVersion(version);
    for (int p = 0; p < exam.questionCount; ++p) {
        const auto q = static_cast<std::size_t>(printed->order[static_cast<std::size_t>(p)]);
        QString answer;
        if (q < exam.key.size() && exam.key[q].dropped)
            answer = QStringLiteral("dropped");
        else if (static_cast<std::size_t>(p) < key.size() && !key[static_cast<std::size_t>(p)].empty())
            answer = Choices::format(key[static_cast<std::size_t>(p)]);
        else
            answer = QStringLiteral("?");
        pages.place(keyBlock(p, answer, questions[q].explanation, contentWidth));
    }
    return pages.take();
}

void drawPage(const Exam& exam, int version, const std::vector<std::vector<Line>>& pages, int index,
              QPainter& painter)
{
    if (index < 0 || index >= static_cast<int>(pages.size()))
        return;
    for (const Line& line : pages[static_cast<std::size_t>(index)])
        if (!line.text.isEmpty())
            SheetRenderer::drawText(painter, line.text, QPointF(line.x, line.y), line.size, line.bold,
                                    SheetRenderer::gray(line.gray));
    const QSizeF size = pageSize(exam.paper);
    const QString footer = QStringLiteral("Ovelle \u00B7 Test ") + exam.shortCode() + QStringLiteral(" \u00B7 Version ")
        + letter(version) + QStringLiteral(" \u00B7 Page ") + QString::number(index + 1) + QStringLiteral(" of ")
        + QString::number(pages.size());
    SheetRenderer::drawText(painter, footer,
                            QPointF(size.width() / 2 - SheetRenderer::textWidth(footer, 8, false) / 2,
                                    size.height() - 28),
                            8, false, SheetRenderer::gray(0.5));
}

std::optional<QByteArray> pdf(const Exam& exam, int version, bool includeKey)
{
    const auto pages = lines(exam, version, includeKey);
    if (!pages)
        return std::nullopt;
    const QSizeF size = pageSize(exam.paper);
    return PDFMaker::makePDF(static_cast<int>(pages->size()), exam.title + QStringLiteral(" Questions"),
                             size.width(), size.height(), [&](int index, QPainter& painter) {
                                 drawPage(exam, version, *pages, index, painter);
                                 return true;
                             });
}

int pageCount(const Exam& exam, int version, bool includeKey)
{
    const auto pages = lines(exam, version, includeKey);
    return pages ? static_cast<int>(pages->size()) : 0;
}

} // namespace QuestionSheet
