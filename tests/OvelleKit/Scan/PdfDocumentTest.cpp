#include "Scan/Grader.h"

#include "PdfFixture.h"
#include "ReadingFixtures.h"
#include "Scan/PdfDocument.h"
#include "TestSupport.h"
#include "TiffFixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stop_token>

// Page trees written by hand, damaged the ways fuzzing found, over pages that are real
// answer sheets as a copier scans them: whether a sheet was graded is read off the
// sheet itself (its code and its bubbled student ID), not off a count.

namespace {

using namespace std::chrono_literals;

using PdfFixture::HandMadePdf;

QByteArray ref(int number)
{
    return QByteArray::number(number) + " 0 R";
}

QByteArray refs(const std::vector<int>& numbers)
{
    QByteArray list;
    for (const int number : numbers)
        list += ref(number) + ' ';
    return list.trimmed();
}

QByteArray pagesNode(const QByteArray& kids, int count, int parent = 0)
{
    const QByteArray up = parent > 0 ? " /Parent " + ref(parent) : QByteArray();
    return "<< /Type /Pages" + up + " /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
}

const Exam& sheetExam()
{
    static const Exam exam = Reading::exam(20, 4, 6);
    return exam;
}

QString studentID(int sheet)
{
    return QStringLiteral("1000%1").arg(sheet + 1, 2, 10, QLatin1Char('0'));
}

// Six students' filled-in first pages, scanned at 200 dpi and stored as a copier stores
// them: one gray JPEG each.
const std::vector<QByteArray>& sheetJpegs()
{
    static const std::vector<QByteArray> jpegs = [] {
        std::vector<QByteArray> made;
        for (int s = 0; s < 6; ++s) {
            SimulatedSheet sheet = Reading::solidSheet(sheetExam(), std::uint64_t(40 + s), 0, studentID(s));
            sheet.name.reset();
            const GrayImage page = ScanSimulator::renderPage(sheetExam(), sheet, 1, Reading::copier(std::uint64_t(s)),
                                                             Reading::gradingDpi);
            made.push_back(page.jpegData(0.85).value());
        }
        return made;
    }();
    return jpegs;
}

// Adds student `sheet`'s page (with its own media box and resources, so that it draws
// the same wherever the tree puts it) under `parent`; its page object's number.
int addSheet(HandMadePdf& pdf, int sheet, int parent = 2)
{
    const QByteArray& jpeg = sheetJpegs()[std::size_t(sheet)];
    const int image = pdf.add("<< /Type /XObject /Subtype /Image /Width 1700 /Height 2200 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8 /Filter /DCTDecode /Length "
                              + QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
    const QByteArray draw = "q 612 0 0 792 0 0 cm /Scan Do Q";
    const int contents = pdf.add("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    return pdf.add("<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 612 792] /Resources << /XObject << /Scan "
                   + ref(image) + " >> >> /Contents " + ref(contents) + " >>");
}

// The student ID a graded page's bubbles read, or why the page wasn't graded.
QString whatWasRead(const PageOutcome& outcome)
{
    if (outcome.problem)
        return outcome.problem->title();
    if (!outcome.identity)
        return QStringLiteral("no identity");
    QString id;
    for (const MarkRead& column : outcome.idColumns)
        id += column.choice ? QString::number(*column.choice) : QStringLiteral("?");
    return id;
}

struct TreeCase {
    const char* name;
    // Writes the tree into the file (its root is object 2) and gives the students whose
    // sheets it holds, each once, in the order the tree first lists them.
    std::function<std::vector<int>(HandMadePdf&)> build;
    QString message;  // what the grading result says about the file; empty for nothing
};

} // namespace

TEST(PageTree, EveryIntactSheetOfADamagedTreeIsGradedAndTheDamageSaid)
{
    const QString broken4 = QStringLiteral("That PDF is damaged: its list of pages is broken, though all 4 pages it "
                                           "lists were found and read.");
    const std::vector<TreeCase> cases = {
        {"the root lists itself before its four pages",
         [](HandMadePdf& pdf) {
             std::vector<int> pages;
             for (int s = 0; s < 4; ++s)
                 pages.push_back(addSheet(pdf, s));
             pdf.set(2, pagesNode(ref(2) + ' ' + refs(pages), 4));
             return std::vector<int>{0, 1, 2, 3};
         },
         broken4},
        {"a node lists itself before the third of six pages",
         [](HandMadePdf& pdf) {
             const int node = pdf.add();
             std::vector<int> pages;
             for (int s = 0; s < 6; ++s)
                 pages.push_back(addSheet(pdf, s, node));
             pdf.set(2, pagesNode(ref(node), 6));
             pdf.set(node, pagesNode(refs({pages[0], pages[1], node, pages[2], pages[3], pages[4], pages[5]}), 6, 2));
             return std::vector<int>{0, 1, 2, 3, 4, 5};
         },
         QStringLiteral("That PDF is damaged: its list of pages is broken, though all 6 pages it lists were found "
                        "and read.")},
        {"a page-tree node with no kids claims seven pages before the four",
         [](HandMadePdf& pdf) {
             const int hollow = pdf.add("<< /Type /Pages /Parent 2 0 R /Count 7 >>");
             std::vector<int> pages{hollow};
             for (int s = 0; s < 4; ++s)
                 pages.push_back(addSheet(pdf, s));
             pdf.set(2, pagesNode(refs(pages), 4));
             return std::vector<int>{0, 1, 2, 3};
         },
         broken4},
        {"a node typed as a page lists three of the pages",
         [](HandMadePdf& pdf) {
             const int node = pdf.add();
             std::vector<int> below;
             for (int s = 0; s < 3; ++s)
                 below.push_back(addSheet(pdf, s, node));
             const int last = addSheet(pdf, 3);
             pdf.set(node, "<< /Type /Page /Parent 2 0 R /Kids [" + refs(below) + "] /Count 3 >>");
             pdf.set(2, pagesNode(refs({node, last}), 4));
             return std::vector<int>{0, 1, 2, 3};
         },
         broken4},
        {"an untyped node with a media box lists three of the pages",
         [](HandMadePdf& pdf) {
             const int node = pdf.add();
             std::vector<int> below;
             for (int s = 0; s < 3; ++s)
                 below.push_back(addSheet(pdf, s, node));
             const int last = addSheet(pdf, 3);
             pdf.set(node, "<< /Parent 2 0 R /MediaBox [0 0 612 792] /Kids [" + refs(below) + "] /Count 3 >>");
             pdf.set(2, pagesNode(refs({node, last}), 4));
             return std::vector<int>{0, 1, 2, 3};
         },
         // A node without its type is still plainly a node: nothing was lost or overruled.
         QString()},
        {"entries that are no dictionaries before the pages",
         [](HandMadePdf& pdf) {
             std::vector<int> pages;
             for (int s = 0; s < 4; ++s)
                 pages.push_back(addSheet(pdf, s));
             pdf.set(2, pagesNode("null 7 (a page) 99 0 R " + refs(pages), 4));
             return std::vector<int>{0, 1, 2, 3};
         },
         broken4},
        {"a node the cross-reference table misplaces, read in the middle of the walk",
         [](HandMadePdf& pdf) {
             std::vector<int> pages;
             for (int s = 0; s < 2; ++s)
                 pages.push_back(addSheet(pdf, s));
             const int node = pdf.add();
             std::vector<int> below;
             for (int s = 2; s < 4; ++s)
                 below.push_back(addSheet(pdf, s, node));
             pdf.set(node, pagesNode(refs(below), 2, 2));
             pdf.misplace(node);
             pdf.set(2, pagesNode(refs({pages[0], pages[1], node}), 4));
             return std::vector<int>{0, 1, 2, 3};
         },
         QString()},
        {"the catalog's page tree is a page itself",
         [](HandMadePdf& pdf) {
             const int page = addSheet(pdf, 0, 2);
             pdf.set(1, "<< /Type /Catalog /Pages " + ref(page) + " >>");
             return std::vector<int>{0};
         },
         QStringLiteral("That PDF is damaged: it lists no pages but holds 1, which was read.")},
        {"one page listed twice",
         [](HandMadePdf& pdf) {
             std::vector<int> pages;
             for (int s = 0; s < 3; ++s)
                 pages.push_back(addSheet(pdf, s));
             pdf.set(2, pagesNode(refs({pages[0], pages[1], pages[1], pages[2]}), 4));
             return std::vector<int>{0, 1, 2};
         },
         // Nothing is missing: the count took the repeat for a page of its own.
         QStringLiteral("That PDF is damaged: its list of pages is broken, though all 3 pages it lists were found "
                        "and read.")},
        {"a deep tree: the pages 15, 30, 45 and 60 levels down",
         [](HandMadePdf& pdf) {
             std::vector<int> nodes{2};
             for (int level = 1; level <= 60; ++level)
                 nodes.push_back(pdf.add());
             std::vector<QByteArray> kids(nodes.size());
             int sheet = 0;
             for (int level = 0; level < 60; ++level) {
                 if ((level + 1) % 15 == 0)
                     kids[std::size_t(level)] = ref(addSheet(pdf, sheet++, nodes[std::size_t(level)])) + ' ';
                 kids[std::size_t(level)] += ref(nodes[std::size_t(level) + 1]);
             }
             for (int level = 0; level <= 60; ++level) {
                 // The sheets hang off the nodes at 14, 29, 44 and 59.
                 int below = 0;
                 for (const int at : {14, 29, 44, 59})
                     below += at >= level ? 1 : 0;
                 pdf.set(nodes[std::size_t(level)],
                         pagesNode(kids[std::size_t(level)], below, level == 0 ? 0 : nodes[std::size_t(level) - 1]));
             }
             return std::vector<int>{0, 1, 2, 3};
         },
         QString()},
        {"a wide tree: the pages among 3000 empty nodes",
         [](HandMadePdf& pdf) {
             QByteArray kids;
             for (int s = 0; s < 4; ++s) {
                 for (int i = 0; i < 750; ++i)
                     kids += ref(pdf.add(pagesNode({}, 0, 2))) + ' ';
                 kids += ref(addSheet(pdf, s)) + ' ';
             }
             pdf.set(2, pagesNode(kids, 4));
             return std::vector<int>{0, 1, 2, 3};
         },
         QString()},
        {"nodes ten deep, each listing the next ten times, before the pages",
         [](HandMadePdf& pdf) {
             std::vector<int> chain;
             for (int level = 0; level < 10; ++level)
                 chain.push_back(pdf.add());
             for (int level = 0; level < 10; ++level) {
                 QByteArray kids;
                 for (int i = 0; level < 9 && i < 10; ++i)
                     kids += ref(chain[std::size_t(level) + 1]) + ' ';
                 pdf.set(chain[std::size_t(level)], pagesNode(kids, 0, level == 0 ? 2 : chain[std::size_t(level) - 1]));
             }
             std::vector<int> pages{chain[0]};
             for (int s = 0; s < 4; ++s)
                 pages.push_back(addSheet(pdf, s));
             pdf.set(2, pagesNode(refs(pages), 4));
             return std::vector<int>{0, 1, 2, 3};
         },
         broken4},
    };

    TestSupport::TemporaryFolder folder;
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadePdf pdf;
        const std::vector<int> students = c.build(pdf);
        const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("tree.pdf"), pdf.bytes());

        Grader::PageTally tally;
        const auto started = std::chrono::steady_clock::now();
        const auto outcomes = Grader::grade(path, sheetExam(), {}, {}, 2, &tally);
        ASSERT_TRUE(outcomes.ok()) << Grader::text(outcomes.error()).toStdString();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

        QStringList read, expected;
        for (const PageOutcome& outcome : *outcomes)
            read << whatWasRead(outcome);
        for (const int student : students)
            expected << studentID(student);
        EXPECT_EQ(read.join(QStringLiteral(", ")).toStdString(), expected.join(QStringLiteral(", ")).toStdString());
        EXPECT_EQ(Grader::pageTallyText(tally).toStdString(), c.message.toStdString());
        EXPECT_EQ(Grader::pageCount(path), int(students.size()));
    }
}

namespace {

// A blank page: only the tree around it costs anything.
QByteArray blankPage(int parent)
{
    return "<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 200 300] >>";
}

} // namespace

TEST(PageTree, TheWalkStopsAtItsBounds)
{
    struct Case {
        const char* name;
        std::function<void(HandMadePdf&)> build;
        int pages;
    };
    const std::vector<Case> cases = {
        {"one page listed past the bound on entries",
         [](HandMadePdf& pdf) {
             const QByteArray page = ref(pdf.add(blankPage(2))) + ' ';
             pdf.set(2, pagesNode(page.repeated(PdfDocument::maximumTreeEntries + 10), 1));
         },
         1},
        {"more pages than the bound",
         [](HandMadePdf& pdf) {
             QByteArray kids;
             for (int i = 0; i <= PdfDocument::maximumPages; ++i)
                 kids += ref(pdf.add(blankPage(2))) + ' ';
             pdf.set(2, pagesNode(kids, PdfDocument::maximumPages + 1));
         },
         PdfDocument::maximumPages},
        {"a chain of more nodes than the bound, a page at each end",
         [](HandMadePdf& pdf) {
             const int first = pdf.add(blankPage(2));
             int parent = 2;
             QByteArray kids = ref(first) + ' ';
             for (int i = 0; i < PdfDocument::maximumTreeNodes; ++i) {
                 const int node = pdf.add();
                 pdf.set(parent, pagesNode(kids + ref(node), 2, parent == 2 ? 0 : parent - 1));
                 kids.clear();
                 parent = node;
             }
             pdf.set(parent, pagesNode(ref(pdf.add(blankPage(parent))), 1, parent - 1));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadePdf pdf;
        c.build(pdf);
        const auto started = std::chrono::steady_clock::now();
        const auto document = PdfDocument::open(pdf.bytes());
        ASSERT_TRUE(document.ok());
        EXPECT_EQ(document->pageCount(), c.pages);
        EXPECT_TRUE(document->pageTreeDamage().cutShort);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        // The last page found is the one drawn at its place.
        const auto box = document->pageBox(c.pages - 1);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->mediaSize, QSizeF(200, 300));
    }
}

// Lists of kids that are objects of their own bring back the entries written inline in
// them wherever they are listed again: each is walked once, however it is reached.
TEST(PageTree, WhatTheWalkHasEnteredIsEnteredOnce)
{
    const QByteArray inlinePage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>";
    struct Case {
        const char* name;
        std::function<void(HandMadePdf&)> build;
        std::vector<double> widths;  // of the pages found, in order
        QString message;
    };
    const std::vector<Case> cases = {
        {"a list of kids of its own holding a page and a node that lists that list again",
         [&](HandMadePdf& pdf) {
             const int list = pdf.add();
             pdf.set(list, "[" + inlinePage + " << /Type /Pages /Parent 2 0 R /Kids " + ref(list) + " /Count 1 >>]");
             pdf.set(2, "<< /Type /Pages /Kids " + ref(list) + " /Count 2 >>");
         },
         {200},
         QStringLiteral("That PDF is damaged: its list of pages is broken, though the 1 page it lists was found and "
                        "read.")},
        {"two nodes sharing one list of kids, its pages written inline",
         [&](HandMadePdf& pdf) {
             const int list = pdf.add("[" + inlinePage + " << /Type /Page /Parent 2 0 R /MediaBox [0 0 250 300] >>]");
             const int first = pdf.add("<< /Type /Pages /Parent 2 0 R /Kids " + ref(list) + " /Count 2 >>");
             const int second = pdf.add("<< /Type /Pages /Parent 2 0 R /Kids " + ref(list) + " /Count 2 >>");
             pdf.set(2, pagesNode(refs({first, second}), 4));
         },
         {200, 250},
         QStringLiteral("That PDF is damaged: its list of pages is broken, though all 2 pages it lists were found "
                        "and read.")},
        {"a page listed itself and through an object that refers to it",
         [&](HandMadePdf& pdf) {
             const int page = pdf.add(blankPage(2));
             const int alias = pdf.add(ref(page));
             pdf.set(2, pagesNode(refs({page, alias}), 2));
         },
         {200},
         QStringLiteral("That PDF is damaged: its list of pages is broken, though the 1 page it lists was found and "
                        "read.")},
        {"nodes listing one list of kids within it, its page written inline, and a page missing",
         [&](HandMadePdf& pdf) {
             const int list = pdf.add();
             const int node = pdf.add("<< /Type /Pages /Parent 2 0 R /Kids " + ref(list) + " /Count 1 >>");
             pdf.set(list, "[" + inlinePage + " " + ref(node) + " << /Type /Pages /Kids " + ref(list) + " >>]");
             pdf.set(2, pagesNode(refs({node, node}) + " 99 0 R", 5));
         },
         {200},
         QStringLiteral("That PDF is damaged: 1 of the pages it lists couldn’t be found.")},
        {"references to objects far past the end of the object table, listed again",
         [&](HandMadePdf& pdf) {
             const int page = pdf.add(blankPage(2));
             pdf.set(2, pagesNode("2000000000 0 R 2000000000 0 R " + ref(page) + " 2147483647 0 R", 1));
         },
         {200},
         QStringLiteral("That PDF is damaged: its list of pages is broken, though the 1 page it lists was found and "
                        "read.")},
    };
    TestSupport::TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadePdf pdf;
        c.build(pdf);
        const auto started = std::chrono::steady_clock::now();
        const auto document = PdfDocument::open(pdf.bytes());
        ASSERT_TRUE(document.ok());
        ASSERT_EQ(document->pageCount(), int(c.widths.size()));
        EXPECT_FALSE(document->pageTreeDamage().cutShort);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        for (int i = 0; i < document->pageCount(); ++i)
            EXPECT_EQ(document->pageBox(i)->mediaSize, QSizeF(c.widths[std::size_t(i)], 300)) << "page " << i + 1;

        int reads = 0;
        Grader::PageTally tally;
        const auto outcomes = Grader::grade(
            TestSupport::writeFile(folder.path(), QStringLiteral("tree.pdf"), pdf.bytes()),
            [&](const GrayImage&, int) { ++reads; return PageOutcome{}; }, {}, {}, 2, &tally);
        ASSERT_TRUE(outcomes.ok());
        EXPECT_EQ(reads, int(c.widths.size()));
        EXPECT_EQ(Grader::pageTallyText(tally).toStdString(), c.message.toStdString());
    }
}

TEST(PageTree, AStopRequestedBeforeTheWalkEndsTheRunWithNothingRead)
{
    HandMadePdf pdf;
    std::vector<int> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back(pdf.add(blankPage(2)));
    pdf.set(2, pagesNode(refs(pages), 3));
    std::stop_source stop;
    stop.request_stop();

    // The page tree is walked as the file is opened: a stop before it leaves nothing open.
    const auto document = PdfDocument::open(pdf.bytes(), stop.get_token());
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error(), PdfDocument::OpenFailure::cancelled);

    TestSupport::TemporaryFolder folder;
    const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("three.pdf"), pdf.bytes());
    int reads = 0;
    Grader::PageTally tally;
    const auto outcomes = Grader::grade(
        path, [&](const GrayImage&, int) { ++reads; return PageOutcome{}; }, {}, stop.get_token(), 2, &tally);
    // A cancelled run: no outcome, and no verdict on a file whose tree was never walked.
    ASSERT_TRUE(outcomes.ok());
    EXPECT_TRUE(outcomes->empty());
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(Grader::pageTallyText(tally), QString());
    EXPECT_EQ(PdfDocument::open(pdf.bytes())->pageCount(), 3);
}

TEST(PageTree, AWalkStoppedBeforeItsFirstPageSaysTheListIsTooLong)
{
    // 100,001 nested nodes, one page at the bottom: the walk stops at its bound on nodes
    // having met no page, which says nothing of whether the file has any.
    for (const int count : {1, 0}) {
        SCOPED_TRACE(count);
        HandMadePdf pdf;
        int parent = 2;
        for (int i = 0; i < PdfDocument::maximumTreeNodes; ++i) {
            const int node = pdf.add();
            pdf.set(parent, pagesNode(ref(node), count, parent == 2 ? 0 : parent - 1));
            parent = node;
        }
        pdf.set(parent, pagesNode(ref(pdf.add(blankPage(parent))), count, parent - 1));

        TestSupport::TemporaryFolder folder;
        const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("nested.pdf"), pdf.bytes());
        int reads = 0;
        const auto outcomes = Grader::grade(path, [&](const GrayImage&, int) { ++reads; return PageOutcome{}; }, {});
        ASSERT_FALSE(outcomes.ok());
        EXPECT_EQ(Grader::text(outcomes.error()).toStdString(),
                  "That PDF is damaged: its list of pages is too long to follow to the end; no page was found.");
        EXPECT_EQ(reads, 0);
        EXPECT_EQ(Grader::pageCount(path), std::nullopt);
    }
}

// --- Object numbers past what the bytes hold ----------------------------------------------

namespace {

// The highest resident memory of this process since the last reset, in bytes.
std::size_t peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return std::size_t(line.mid(6).trimmed().split(' ').first().toULongLong()) * 1024;
    }
    return 0;
}

// Starts the peak over from the present; false where the system doesn't let it.
bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A PDF written byte by byte: its objects, then `tail` (a cross-reference table and
// trailer, or none at all).
QByteArray objectsThen(const std::vector<std::pair<int, QByteArray>>& objects, const QByteArray& tail,
                       std::vector<qsizetype>* offsets = nullptr)
{
    QByteArray pdf("%PDF-1.7\n");
    for (const auto& [number, body] : objects) {
        if (offsets)
            offsets->push_back(pdf.size());
        pdf += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    return pdf + tail;
}

const std::vector<std::pair<int, QByteArray>>& onePage()
{
    static const std::vector<std::pair<int, QByteArray>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
    };
    return objects;
}

QByteArray entry(qsizetype offset, char type = 'n')
{
    return QByteArray::number(offset).rightJustified(10, '0') + (type == 'f' ? " 65535 f \n" : " 00000 n \n");
}

// `objects` (numbered 1 on) with a cross-reference table whose last subsection is `extra`,
// and `keys` added to its trailer.
QByteArray withTable(const std::vector<std::pair<int, QByteArray>>& objects, const QByteArray& extra = {},
                     const QByteArray& keys = {})
{
    std::vector<qsizetype> offsets;
    const QByteArray body = objectsThen(objects, {}, &offsets);
    const QByteArray size = QByteArray::number(qsizetype(objects.size()) + 1);
    QByteArray table = "xref\n0 " + size + "\n" + entry(0, 'f');
    for (const qsizetype offset : offsets)
        table += entry(offset);
    return body + table + extra + "trailer\n<< /Size " + size + " /Root 1 0 R" + keys + " >>\nstartxref\n"
        + QByteArray::number(body.size()) + "\n%%EOF\n";
}

// The one page above with a cross-reference table whose last subsection is `extra`.
QByteArray withSubsection(const QByteArray& extra)
{
    return withTable(onePage(), extra);
}

// A cross-reference stream's rows, fields of 1 and 3 bytes: object 0 free, then each
// object at its offset.
QByteArray xrefRows(const std::vector<qsizetype>& offsets)
{
    QByteArray rows("\x00\x00\x00\xff", 4);
    for (const qsizetype offset : offsets)
        rows += '\x01' + QByteArray::fromHex(QByteArray::number(offset, 16).rightJustified(6, '0'));
    return rows;
}

// `objects` (numbered 1 on) with a cross-reference stream after them whose dictionary adds
// `keys`.
QByteArray withXrefStream(const std::vector<std::pair<int, QByteArray>>& objects, const QByteArray& keys)
{
    std::vector<qsizetype> offsets;
    const QByteArray body = objectsThen(objects, {}, &offsets);
    offsets.push_back(body.size());
    const QByteArray rows = xrefRows(offsets);
    return body + QByteArray::number(qsizetype(objects.size()) + 1) + " 0 obj\n<< /Type /XRef /W [1 3 0] /Root 1 0 R "
        + keys + " /Length " + QByteArray::number(rows.size()) + " >>\nstream\n" + rows
        + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(body.size()) + "\n%%EOF\n";
}

// The one page above with a cross-reference stream whose dictionary adds `keys`.
QByteArray withXrefStream(const QByteArray& keys)
{
    return withXrefStream(onePage(), keys);
}

} // namespace

TEST(PdfDocument, FilesAskingForTablesPastTheirBytesAreRefusedWithinTheHelpersBounds)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each a few hundred bytes but one: MuPDF made a table of 8,388,607 objects for each, in
    // every copy the run opened (up to 2.1 GB), or read fields of 2 GB a byte at a time.
    std::vector<std::pair<int, QByteArray>> repaired = onePage();
    repaired.emplace_back(8388606, "<< >>");
    // A header's number just before the first megabyte's end and its "0 obj" 200 KB after.
    QByteArray spread = objectsThen(onePage(), {});
    spread += "%" + QByteArray((1 << 20) - (100 << 10) - spread.size() - 2, 'p') + "\n8388606" + QByteArray(200 << 10, ' ')
        + "0 obj\n<< >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const std::vector<Case> cases = {
        {"an object numbered 8388606, and no table: repaired on opening",
         objectsThen(repaired, "trailer\n<< /Root 1 0 R >>\n%%EOF\n")},
        {"a subsection at 8388606 that nothing uses", withSubsection("8388606 1\n" + entry(0, 'f'))},
        {"a subsection reached only by reading entries 20 bytes at a time",
         withSubsection("").replace("00000 n \nt", "00000 n  8388606 1\n0000000000 00000 f \nt")},
        {"a subsection whose count has a letter after it", withSubsection("8388606 1x\n" + entry(0, 'f'))},
        {"a cross-reference stream of 8,388,607 objects", withXrefStream("/Size 8388607")},
        {"a cross-reference stream of 8,388,607 objects, behind a comment",
         withXrefStream("/Size %" + QByteArray(300, 'x') + "\n8388607")},
        {"a cross-reference stream indexing object 8388600", withXrefStream("/Size 5 /Index [0 5 8388600 1]")},
        {"a cross-reference stream whose entries' offsets are 2 GB wide",
         withXrefStream("/Size 5").replace("/W [1 3 0]", "/W [1 2147483647 2]")},
        {"a header's number 200 KB from its keyword, and no table: repaired on opening", spread},
    };

    TestSupport::TemporaryFolder folder;
    const bool measured = resetPeakResident();
    const std::size_t before = peakResident();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("claims.pdf"), c.bytes);
        int reads = 0;
        const auto outcomes = Grader::grade(path, [&](const GrayImage&, int) { ++reads; return PageOutcome{}; }, {},
                                            {}, 4);
        // Whatever MuPDF makes of it inside the helper, within its memory cap and the opening's
        // ceiling: the one page drawn, or the file refused.
        if (outcomes.ok()) {
            EXPECT_LE(reads, 1);
        } else {
            EXPECT_TRUE(outcomes.error() == Grader::Failure::unreadablePDF
                        || outcomes.error() == Grader::Failure::tooComplexPDF)
                << Grader::text(outcomes.error()).toStdString();
            EXPECT_EQ(reads, 0);
        }
        // Within the opening's ceiling (the 2 GB fields meet it), and what starting a helper takes.
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(PageHelper::openingCeilingMilliseconds(c.bytes.size())) * 3 / 2);
    }
    // This process holds none of what they asked for (graded here before, each alone took
    // 140 MB to 1.5 GB).
    if (measured) {
        EXPECT_LT(double(peakResident()) - double(before), 64e6);
    }
}

TEST(PdfDocument, ADenseFileEditedOnceOpens)
{
    // 70,000 objects in one object stream (past the floor the limit starts from), with a
    // cross-reference stream, and an incremental update that adds a second page with a
    // table of its own: as a long document edited once is written.
    QByteArray header;
    QByteArray members;
    constexpr int held = 70000;
    for (int i = 0; i < held; ++i) {
        header += QByteArray::number(6 + i) + ' ' + QByteArray::number(members.size()) + ' ';
        members += "[" + QByteArray::number(i) + "] ";
    }
    const QByteArray packed = qCompress(header + members, 9).mid(4);
    const QByteArray square = "0 g 0 0 100 100 re f";
    std::vector<qsizetype> offsets;
    QByteArray pdf = objectsThen(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>"},
         {4, "<< /Length " + QByteArray::number(square.size()) + " >>\nstream\n" + square + "\nendstream"},
         {5, "<< /Type /ObjStm /N " + QByteArray::number(held) + " /First " + QByteArray::number(header.size())
                 + " /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + " >>\nstream\n" + packed
                 + "\nendstream"}},
        {}, &offsets);
    const int xrefNumber = 6 + held;
    const qsizetype xrefOffset = pdf.size();
    QByteArray rows;
    const auto row = [&rows](int type, qint64 field, int index) {
        rows += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            rows += char((field >> shift) & 0xff);
        rows += char(index >> 8);
        rows += char(index & 0xff);
    };
    row(0, 0, 0xffff);
    for (const qsizetype offset : offsets)
        row(1, offset, 0);
    for (int i = 0; i < held; ++i)
        row(2, 5, i);
    row(1, xrefOffset, 0);
    const QByteArray packedRows = qCompress(rows, 9).mid(4);
    pdf += QByteArray::number(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(xrefNumber + 1)
        + " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " + QByteArray::number(packedRows.size())
        + " >>\nstream\n" + packedRows + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xrefOffset)
        + "\n%%EOF\n";
    const int added = xrefNumber + 1;
    const qsizetype treeOffset = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [3 0 R " + QByteArray::number(added) + " 0 R] /Count 2 >>\nendobj\n";
    const qsizetype pageOffset = pdf.size();
    pdf += QByteArray::number(added) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 250 300] >>\nendobj\n";
    const qsizetype updateOffset = pdf.size();
    pdf += "xref\n2 1\n" + entry(treeOffset) + QByteArray::number(added) + " 1\n" + entry(pageOffset)
        + "trailer\n<< /Size " + QByteArray::number(added + 1) + " /Root 1 0 R /Prev " + QByteArray::number(xrefOffset)
        + " >>\nstartxref\n" + QByteArray::number(updateOffset) + "\n%%EOF\n";
    // Denser than any real file (documents hold 200 to 600 bytes an object).
    ASSERT_LT(pdf.size(), qsizetype(10) * added);

    TestSupport::TemporaryFolder folder;
    const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("edited.pdf"), pdf);
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "from the file" : "from memory");
        const auto document = fromFile ? PdfDocument::open(path) : PdfDocument::open(pdf);
        ASSERT_TRUE(document.ok());
        EXPECT_FALSE(document->wasRepaired());
        ASSERT_EQ(document->pageCount(), 2);
        EXPECT_EQ(document->pageBox(1)->mediaSize, QSizeF(250, 300));
        const auto page = document->render(0, 200, 300);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pixel(10, 290), 0);   // the square, at the page's bottom left
        EXPECT_EQ(page->pixel(150, 10), 255);
    }
}

// Valid files whose bytes hold what reads like a claim where MuPDF never reads one: each
// opens, draws and is graded. A page drawn in thousandths of a point holds a content line
// "100000 100000 200000 200000 re f", which the look over the bytes once took for a
// cross-reference subsection and refused the file for. Written every way a file's
// sections are: one table, a cross-reference stream, an update after the first table, a
// table with a stream beside it (a hybrid), none at all (repaired on opening).
TEST(PdfDocument, ValidFilesWhosePagesDrawWhatLooksLikeATableOpen)
{
    const auto page = [](const QByteArray& content) {
        std::vector<std::pair<int, QByteArray>> objects = onePage();
        objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";
        objects.emplace_back(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                                    + "\nendstream");
        return objects;
    };
    // A square 200 points wide from (100, 100), drawn in thousandths.
    const QByteArray thousandths = "0.001 0 0 0.001 0 0 cm\n100000 100000 200000 200000 re f";
    const auto thousandthsPage = page(thousandths);

    // An update: the page written again, with a section of its own that sends MuPDF back
    // to the first.
    QByteArray updated = withTable(thousandthsPage);
    const QByteArray firstTable = QByteArray::number(updated.indexOf("xref\n"));
    const qsizetype pageAgain = updated.size();
    updated += "3 0 obj\n" + thousandthsPage[2].second + "\nendobj\n";
    const qsizetype update = updated.size();
    updated += "xref\n3 1\n" + entry(pageAgain) + "trailer\n<< /Size 5 /Root 1 0 R /Prev " + firstTable
        + " >>\nstartxref\n" + QByteArray::number(update) + "\n%%EOF\n";

    // A hybrid: the table, and a cross-reference stream beside it that a reader of streams
    // takes instead.
    std::vector<qsizetype> offsets;
    QByteArray hybrid = objectsThen(thousandthsPage, {}, &offsets);
    const qsizetype streamAt = hybrid.size();
    const QByteArray rows = xrefRows({offsets[0], offsets[1], offsets[2], offsets[3], streamAt});
    hybrid += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 3 0] /Length " + QByteArray::number(rows.size()) + " >>\nstream\n"
        + rows + "\nendstream\nendobj\n";
    const qsizetype tableAt = hybrid.size();
    hybrid += "xref\n0 5\n" + entry(0, 'f');
    for (const qsizetype offset : offsets)
        hybrid += entry(offset);
    hybrid += "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + QByteArray::number(streamAt) + " >>\nstartxref\n"
        + QByteArray::number(tableAt) + "\n%%EOF\n";

    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"one table", withTable(thousandthsPage)},
        {"a cross-reference stream", withXrefStream(thousandthsPage, "/Size 6")},
        {"an update", updated},
        {"a hybrid", hybrid},
        {"no table", objectsThen(thousandthsPage, "trailer\n<< /Root 1 0 R >>\n%%EOF\n")},
        // What a table's keyword and its first line look like, in a comment of the page's.
        {"one table, the page saying \"xref\"", withTable(page("% xref\n0 100000 0 0 re f\n" + thousandths))},
    };
    TestSupport::TemporaryFolder folder;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("thousandths.pdf"), bytes);
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "from the file" : "from memory");
            const auto document = fromFile ? PdfDocument::open(path) : PdfDocument::open(bytes);
            ASSERT_TRUE(document.ok());
            ASSERT_EQ(document->pageCount(), 1);
            const auto drawn = document->render(0, 612, 792);
            ASSERT_TRUE(drawn);
            EXPECT_EQ(drawn->pixel(200, 592), 0);  // inside the square
            EXPECT_EQ(drawn->pixel(50, 50), 255);
        }
        int reads = 0;
        const auto outcomes = Grader::grade(path, [&](const GrayImage&, int) { ++reads; return PageOutcome{}; }, {});
        ASSERT_TRUE(outcomes.ok());
        EXPECT_EQ(reads, 1);
    }
}

namespace {

// Student 0's page as a sheet feeder scans it in black and white: one image in Group 4, a
// few kilobytes, as small files were the ones a look over the raw bytes refused.
int addBilevelSheet(HandMadePdf& pdf)
{
    const GrayImage page = GrayImage::decode(sheetJpegs()[0]).value();
    const QByteArray g4 = TiffFixture::groupFourPage(page).strip;
    const QByteArray size = " /Width " + QByteArray::number(page.width()) + " /Height " + QByteArray::number(page.height());
    const int image = pdf.add("<< /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray /BitsPerComponent 1 "
                              "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns "
                              + QByteArray::number(page.width()) + " /Rows " + QByteArray::number(page.height())
                              + " >> /Length " + QByteArray::number(g4.size()) + " >>\nstream\n" + g4 + "\nendstream");
    const QByteArray draw = "q 612 0 0 792 0 0 cm /Scan Do Q";
    const int contents = pdf.add("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    return pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Scan " + ref(image)
                   + " >> >> /Contents " + ref(contents) + " >>");
}

// A scanned sheet as a producer writes it: student 0's page, with `extra` given the file to
// add what it adds (its info, metadata, bookmarks, text over the page).
QByteArray sheetWith(const std::function<void(HandMadePdf&, int page, QByteArray& catalog)>& extra)
{
    HandMadePdf pdf;
    const int page = addBilevelSheet(pdf);
    pdf.set(2, pagesNode(ref(page), 1));
    QByteArray catalog = "/Type /Catalog /Pages 2 0 R";
    extra(pdf, page, catalog);
    pdf.set(1, "<< " + catalog + " >>");
    return pdf.bytes();
}

// An XMP packet naming the document `title`, uncompressed, as producers write it.
QByteArray xmp(const QByteArray& title, const QByteArray& more = {})
{
    return "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"" + more + ">\n"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>\n"
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

QByteArray metadataStream(const QByteArray& packet)
{
    return "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(packet.size()) + " >>\nstream\n" + packet
        + "\nendstream";
}

} // namespace

// Valid files whose bytes hold what reads like an object's header or a cross-reference
// offset where no reader of PDF looks for one: a title "Unit 7 quiz 100000 0 obj" in the
// Info dictionary and the XMP, as Ghostscript writes them; a PDF/A file from QPdfWriter
// with that title in its XMP; 70,000 bookmarks, each naming the one before ("/Prev N 0 R");
// a page that shows the words "(100000 0 obj) Tj". A look over the raw bytes refused each as
// damaged; each opens and is graded.
TEST(PdfDocument, ValidFilesOpenAndAreGradedWhateverTheirTitlesBookmarksOrTextSay)
{
    const QByteArray title = "Unit 7 quiz 100000 0 obj";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"a title in the Info dictionary and the XMP",
                     sheetWith([&](HandMadePdf& pdf, int, QByteArray& catalog) {
                         const int info = pdf.add("<< /Title (" + title + ") /Producer (GPL Ghostscript 10.00.0) >>");
                         pdf.setTrailerKeys("/Info " + ref(info));
                         catalog += " /Metadata " + ref(pdf.add(metadataStream(xmp(title))));
                     })});
    cases.push_back({"70,000 bookmarks", sheetWith([&](HandMadePdf& pdf, int page, QByteArray& catalog) {
                         constexpr int marks = 70000;
                         const int outlines = pdf.add();
                         const int first = outlines + 1;
                         for (int i = 0; i < marks; ++i) {
                             QByteArray item = "<< /Title (Question " + QByteArray::number(i + 1) + ") /Parent "
                                 + ref(outlines) + " /Dest [" + ref(page) + " /Fit]";
                             if (i > 0)
                                 item += " /Prev " + ref(first + i - 1);
                             if (i + 1 < marks)
                                 item += " /Next " + ref(first + i + 1);
                             pdf.add(item + " >>");
                         }
                         pdf.set(outlines, "<< /Type /Outlines /First " + ref(first) + " /Last " + ref(first + marks - 1)
                                               + " /Count " + QByteArray::number(marks) + " >>");
                         catalog += " /Outlines " + ref(outlines);
                     })});
    cases.push_back({"a page showing \"(100000 0 obj) Tj\"", sheetWith([&](HandMadePdf& pdf, int page, QByteArray&) {
                         const QByteArray words = "q 612 0 0 792 0 0 cm /Scan Do Q BT /F1 6 Tf 300 2 Td (100000 0 obj) Tj ET";
                         const int contents =
                             pdf.add("<< /Length " + QByteArray::number(words.size()) + " >>\nstream\n" + words + "\nendstream");
                         const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
                         const QByteArray image = ref(page - 2);
                         pdf.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Scan "
                                           + image + " >> /Font << /F1 " + ref(font) + " >> >> /Contents " + ref(contents)
                                           + " >>");
                     })});
    // QPdfWriter's PDF/A-1b, which writes the title into its XMP.
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        writer.setTitle(QString::fromLatin1(title));
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(200);
        QPainter painter(&writer);
        painter.drawImage(QRect(0, 0, 1700, 2200), QImage::fromData(sheetJpegs()[0]));
        painter.end();
        ASSERT_TRUE(buffer.data().contains(title)) << "the title in the file's XMP";
        cases.push_back({"a PDF/A file from QPdfWriter", buffer.data()});
    }

    TestSupport::TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bytes.contains("100000 0 obj") || c.bytes.contains("/Prev "));
        const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("class.pdf"), c.bytes);
        const auto outcomes = Grader::grade(path, sheetExam(), {}, {}, 2);
        ASSERT_TRUE(outcomes.ok()) << Grader::text(outcomes.error()).toStdString();
        ASSERT_EQ(outcomes->size(), 1u);
        EXPECT_EQ(whatWasRead(outcomes->front()), studentID(0));
    }
}
