/*
 * Checks the PDF output from the outside, by opening the finished bytes with independent readers.
 * MuPDF judges whether a document is sound, even one without pages; poppler's tools supply page
 * images, text, fonts and document info; the sheet code is decoded from the rendered image. The
 * first tests drive the plain PDF writer with small drawing callbacks, the later ones the path
 * from exam and jobs through fills to pages. On both levels a failure gives no document at all.
 * The poppler tools must be installed for the tests that use them.
 */
#include "Sheets/PDFMaker.h"
#include "Sheets/SheetPDF.h"

#include "SheetTestSupport.h"
#include "Sheets/SheetIdentity.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>

#include <map>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

// What MuPDF (the reader the app opens scans with) makes of a document: poppler's tools
// refuse any PDF without pages ("Invalid page count 0"), so the empty document is
// checked here. Kept C-like: fz_try is setjmp/longjmp.
struct MuPDFView {
    bool opened = false;
    bool repaired = false;  // the cross-reference table had to be rebuilt
    int warnings = 0;
    // Stays −1 if the pages were never counted, which keeps a failed opening apart from a document
    // with 0 pages.
    int pages = -1;
    QString title, creator;
};

void countWarning(void* user, const char*)
{
    ++*static_cast<int*>(user);
}

// Opens the bytes in a context of their own, so the warnings counted belong to this document
// alone. A failure comes back as opened = false with whatever was read before it.
MuPDFView openWithMuPDF(const QByteArray& bytes)
{
    MuPDFView view;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
    if (!ctx)
        return view;
    int warnings = 0;
    fz_set_warning_callback(ctx, countWarning, &warnings);
    // An empty callback keeps MuPDF's messages out of the test output; failures still arrive
    // through fz_catch.
    fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    // Zeroed, so a missing title or a failed opening reads as an empty string.
    char title[512] = {0}, creator[512] = {0};
    // A longjmp leaves changed locals undefined unless they are volatile. fz_var gives the three
    // pointers the same protection, which fz_always needs to drop the right objects.
    volatile int pages = -1, repaired = 0, opened = 0;
    fz_var(buffer);
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                static_cast<size_t>(bytes.size()));
        stream = fz_open_buffer(ctx, buffer);
        doc = pdf_open_document_with_stream(ctx, stream);
        pages = pdf_count_pages(ctx, doc);
        // Asked after the pages are counted, because MuPDF can also start a repair while it loads
        // objects, not just on opening.
        repaired = pdf_was_repaired(ctx, doc);
        fz_lookup_metadata(ctx, &doc->super, FZ_META_INFO_TITLE, title, sizeof title);
        fz_lookup_metadata(ctx, &doc->super, FZ_META_INFO_CREATOR, creator, sizeof creator);
        opened = 1;
    }
    fz_always(ctx)
    {
        // Runs on success and on failure. Pointers not reached yet are still null, which the drop
        // functions accept. All three references are ours, and the context must outlive them.
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx)
    {
        opened = 0;
    }
    fz_drop_context(ctx);
    // The QString fields are filled only now, outside the try block: a longjmp would skip C++
    // destructors. The warning count is read after the context is gone, so warnings from closing
    // the document are included.
    view.opened = opened != 0;
    view.repaired = repaired != 0;
    view.warnings = warnings;
    view.pages = pages;
    view.title = QString::fromUtf8(title);
    view.creator = QString::fromUtf8(creator);
    return view;
}

using TestSupport::runTool;

// A PDF written to a temporary folder for the poppler tools.
class PDFFile : public TestSupport::PdfFile {
public:
    using PdfFile::PdfFile;

    // The pages rasterized by poppler as 200-dpi gray images.
    std::vector<QImage> pages() const
    {
        // pdftoppm writes one numbered file for each page, with numbers padded to equal length, so
        // sorting by name gives page order. If the tool writes nothing the list is empty, and
        // callers check its size before indexing.
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("200"), path(), folder() + "/page"});
        std::vector<QImage> images;
        const QStringList names = QDir(folder()).entryList({QStringLiteral("page*.pgm")}, QDir::Files, QDir::Name);
        for (const QString& name : names)
            images.push_back(QImage(folder() + "/" + name).convertToFormat(QImage::Format_Grayscale8));
        return images;
    }
};

// Returning true means the page is done and the writer may go on; false abandons the document.
const auto drawNothing = [](int, QPainter&) { return true; };

// --- PDFMaker ---------------------------------------------------------------------------

TEST(PDFMaker, TitleCreatorPagesAndSize)
{
    // The titles carry what a PDF string has to escape or encode: parentheses, a backslash, and
    // characters outside Latin-1, among them an emoji that takes two UTF-16 units. The size stays
    // empty for 0 pages, as pdfinfo isn't asked there.
    struct Case {
        int pages;
        double width, height;
        QString title;
        QString size;  // as pdfinfo reports it
    } cases[] = {
        {3, 612, 792, QStringLiteral("Unit 3 (Cells) \\ Tissues"), QStringLiteral("612 x 792 pts (letter)")},
        // The writer holds page sizes in whole points: A4 comes out 595 × 842.
        {1, 595.28, 841.89, QStringLiteral("Zellen – Prüfung 1 😀"), QStringLiteral("595 x 842 pts (A4)")},
        {2, 400, 300, QString(), QStringLiteral("400 x 300 pts")},
        // Without pages the document is written by hand, and keeps the exact size.
        {0, 595.28, 841.89, QStringLiteral("Empty (no pages) ) \\"), QString()},
    };
    for (const Case& c : cases) {
        std::vector<int> calls;
        const auto pdf = PDFMaker::makePDF(c.pages, c.title, c.width, c.height, [&](int index, QPainter& painter) {
            calls.push_back(index);
            painter.fillRect(QRectF(10, 10, 20, 20), Qt::black);
            return true;
        });
        ASSERT_TRUE(pdf) << c.pages;
        // The callback must see each page index once and in order: 3 pages give 0, 1, 2, and 0
        // pages give no call.
        std::vector<int> expected(static_cast<std::size_t>(c.pages));
        for (int i = 0; i < c.pages; ++i)
            expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(calls, expected);

        // A sound document: opened without repairs or warnings, pages, title and creator.
        const MuPDFView view = openWithMuPDF(*pdf);
        EXPECT_TRUE(view.opened) << c.pages;
        EXPECT_FALSE(view.repaired) << c.pages;
        EXPECT_EQ(view.warnings, 0) << c.pages;
        EXPECT_EQ(view.pages, c.pages);
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.creator, QStringLiteral("Ovelle"));
        // The remaining checks use pdfinfo, which refuses a document without pages.
        if (c.pages == 0)
            continue;

        const PDFFile file(*pdf);
        const auto info = file.info();
        ASSERT_FALSE(info.empty()) << "pdfinfo refused the document of " << c.pages << " pages";
        // The Title entry may be missing when the title is empty, so a missing one counts as
        // empty.
        EXPECT_EQ(info.count(QStringLiteral("Title")) ? info.at(QStringLiteral("Title")) : QString(), c.title);
        EXPECT_EQ(info.at(QStringLiteral("Creator")), QStringLiteral("Ovelle"));
        EXPECT_EQ(info.at(QStringLiteral("Pages")), QString::number(c.pages));
        EXPECT_EQ(info.at(QStringLiteral("Page size")), c.size);
    }
}

// The empty document is written by hand, so its structure is checked closely: the
// cross-reference offsets must point at their objects (MuPDF would repair them silently
// and report it), and a title holding PDF delimiters must not break out of its string.
TEST(PDFMaker, EmptyDocumentIsSound)
{
    // Unescaped, the first ")" would end the string and "/Title" would read as a new key. Getting
    // the same title back shows that it didn't.
    const auto pdf = PDFMaker::makePDF(0, QStringLiteral("a) /Title (b \\ <c>"), 612, 792, drawNothing);
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->startsWith("%PDF-1."));
    EXPECT_TRUE(pdf->endsWith("%%EOF\n"));
    const MuPDFView view = openWithMuPDF(*pdf);
    EXPECT_TRUE(view.opened);
    EXPECT_FALSE(view.repaired);
    EXPECT_EQ(view.pages, 0);
    EXPECT_EQ(view.title, QStringLiteral("a) /Title (b \\ <c>"));

    // The check itself notices a broken table.
    QByteArray broken = *pdf;
    // Moves one table entry from byte 15 to byte 16. The ASSERT makes sure the replacement found
    // its text, otherwise the last check would look at an unchanged document. A reader may repair
    // the table or merely warn, so either counts.
    broken.replace("0000000015 00000 n", "0000000016 00000 n");
    ASSERT_NE(broken, *pdf);
    EXPECT_TRUE(openWithMuPDF(broken).repaired || openWithMuPDF(broken).warnings > 0);
}

TEST(PDFMaker, PageOriginIsTopLeftInPoints)
{
    const auto pdf = PDFMaker::makePDF(1, QStringLiteral("Origin"), 612, 792, [](int, QPainter& painter) {
        // At 200 dpi, 72 points are 200 pixels, so the rectangle covers 200 to 400 across and 200
        // to 300 down. With PDF's own bottom-left origin it would land 1900 to 2000 pixels down
        // instead.
        painter.fillRect(QRectF(72, 72, 72, 36), Qt::black);  // one inch from the top left
        return true;
    });
    ASSERT_TRUE(pdf);
    const auto pages = PDFFile(*pdf).pages();
    ASSERT_EQ(pages.size(), 1u);
    const QImage& page = pages[0];
    // 612 / 72 × 200 = 1700 and 792 / 72 × 200 = 2200. The samples below lie at least 20 pixels
    // from the nearest edge, so smoothing there can't affect them.
    EXPECT_EQ(page.size(), QSize(1700, 2200));
    EXPECT_LT(page.pixelColor(300, 250).value(), 10);   // inside (200 … 400, 200 … 300)
    EXPECT_GT(page.pixelColor(300, 320).value(), 245);  // below it
    EXPECT_GT(page.pixelColor(420, 250).value(), 245);  // right of it
    EXPECT_GT(page.pixelColor(180, 250).value(), 245);  // left of it
}

TEST(PDFMaker, RefusedInputsAndAbandonedDocuments)
{
    // A negative page count, a zero width and a NaN height. NaN is false in every ordering
    // comparison, so a plain "height <= 0" test would let it through.
    EXPECT_FALSE(PDFMaker::makePDF(-1, QStringLiteral("x"), 612, 792, drawNothing));
    EXPECT_FALSE(PDFMaker::makePDF(1, QStringLiteral("x"), 0, 792, drawNothing));
    EXPECT_FALSE(PDFMaker::makePDF(1, QStringLiteral("x"), 612, std::nan(""), drawNothing));
    int calls = 0;
    // The third call, index 2, returns false. Pages 3 and 4 are then never drawn, so the count
    // stays at 3, and the two finished pages aren't handed out either.
    const auto abandoned = PDFMaker::makePDF(5, QStringLiteral("x"), 612, 792, [&](int index, QPainter&) {
        ++calls;
        return index != 2;
    });
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(calls, 3);
}

// --- SheetJob and SheetPDF --------------------------------------------------------------

TEST(SheetJob, StudentsWinOverCopies)
{
    const SheetFill ada{QStringLiteral("Ada"), QStringLiteral("1"), false};
    const SheetFill alan{QStringLiteral("Alan"), QStringLiteral("2"), false};
    struct Case {
        // A job holds the version, the number of copies and the students. Without students it
        // gives that many blank fills, but at least one, so 0 and −4 both give a single blank.
        // With students the copies don't count: 5 copies and two students give two fills.
        SheetJob job;
        std::vector<std::optional<SheetFill>> fills;
    } cases[] = {
        {{0, 0, {}}, {std::nullopt}},
        {{0, -4, {}}, {std::nullopt}},
        {{1, 3, {}}, {std::nullopt, std::nullopt, std::nullopt}},
        {{0, 5, {ada, alan}}, {ada, alan}},
        {{0, 0, {SheetFill::answerKey()}}, {SheetFill::answerKey()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.job.fills(), c.fills) << c.job.copies;
    EXPECT_EQ(SheetFill::answerKey(), (SheetFill{QStringLiteral("ANSWER KEY"), QString(), true}));
}

TEST(SheetPDF, PagesFollowJobsFillsAndPages)
{
    const Exam exam = SheetTest::exam(150, 4, 6, Paper::letter, 4, QStringLiteral("Cells (Unit 3)"));
    const SheetFill ada{QStringLiteral("Ada Lovelace"), QStringLiteral("101"), false};
    const SheetFill alan{QStringLiteral("Alan Turing"), QStringLiteral("102"), false};
    // Pages come job by job, then fill by fill, then page by page. One blank sheet, two students
    // (the 5 copies are ignored) and one key make 4 sheets, and 150 questions take 2 pages each: 8
    // pages.
    const std::vector<SheetJob> jobs = {{2, 1, {}}, {1, 5, {ada, alan}}, {0, 0, {SheetFill::answerKey()}}};
    const auto pdf = SheetPDF::pdf(exam, jobs);
    ASSERT_TRUE(pdf);
    const PDFFile file(*pdf);
    const auto info = file.info();
    EXPECT_EQ(info.at(QStringLiteral("Title")), exam.title);
    EXPECT_EQ(info.at(QStringLiteral("Creator")), QStringLiteral("Ovelle"));
    EXPECT_EQ(info.at(QStringLiteral("Pages")), QStringLiteral("8"));

    // Each page's code and name, read back from poppler's rendering and text.
    struct Expected {
        int version, page;
        bool key;
        QString name;
    } expected[] = {
        {2, 1, false, {}}, {2, 2, false, {}},
        {1, 1, false, ada.name}, {1, 2, false, ada.name}, {1, 1, false, alan.name}, {1, 2, false, alan.name},
        {0, 1, true, QStringLiteral("ANSWER KEY")}, {0, 2, true, QStringLiteral("ANSWER KEY")},
    };
    const auto pages = file.pages();
    // Stops here on a wrong count, as the loop indexes eight pages.
    ASSERT_EQ(pages.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const Expected& e = expected[i];
        // Exactly one code may be found on a page. It is read from the rendered image, so this
        // also shows that the printed code is legible at 200 dpi.
        const auto codes = SheetTest::decodeQR(pages[static_cast<std::size_t>(i)]);
        ASSERT_EQ(codes.size(), 1u) << "page " << i + 1;
        EXPECT_EQ(parseSheetPayload(QString::fromStdString(codes[0].text)),
                  SheetIdentity::of(exam, e.version, e.page, e.key))
            << "page " << i + 1;
        // The student's name isn't part of the payload, so it is looked for in the page text.
        // Blank sheets have no name to find.
        const QString text = file.text(i + 1);
        if (!e.name.isEmpty()) {
            EXPECT_TRUE(text.contains(e.name)) << "page " << i + 1;
        }
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of 2").arg(e.page))) << "page " << i + 1;
    }
}

TEST(SheetPDF, PrintedTexts)
{
    // The absent texts show what a page leaves out: 31 after 30 questions, choice E with four
    // choices, the ID grid on page 2 or with 0 digits. "E" and "100" carry a line break to match
    // only at a line's end, as an E also starts "Erase". The search is case-sensitive, so "student
    // ID" in the key's instructions doesn't count as the grid's "STUDENT ID". An empty exam title
    // prints as "Test".
    struct Case {
        Exam exam;
        int page;
        std::optional<SheetFill> fill;
        QStringList present, absent;
    } cases[] = {
        {SheetTest::exam(30, 4, 6, Paper::letter, 1, QString()), 1, std::nullopt,
         {"Test\n", "Name", "Class", "Date", "STUDENT ID", "Use a dark pencil or pen. Fill each bubble completely.",
          "Erase changes cleanly. One answer per question.", "Right:", "Wrong:", "VERSION",
          "Test 6B29FC40", "30", QStringLiteral("Ovelle · Keep the four corner squares clear. Don't fold.")},
         {"ANSWER KEY", "31", "E\n"}},
        {SheetTest::exam(150, 5, 6), 2, std::nullopt,
         {"Cells and Tissues", "Page 2: write your name above.",
          "Fill each bubble completely. One answer per question.", "Page 2 of 2", "101", "150"},
         {"STUDENT ID", "100\n", "Test 6B29FC40"}},
        {SheetTest::exam(30, 4, 0), 1, SheetFill::answerKey(),
         {"Answer key: fill the right answer for every question.",
          "Scan it with the class. Leave the student ID blank.", "ANSWER KEY"},
         {"STUDENT ID"}},
    };
    for (const Case& c : cases) {
        // Draws one chosen page straight through the renderer, which allows page 2 without page 1.
        // The document therefore has a single page, and its text is read as page 1 whatever c.page
        // is.
        const auto pdf = PDFMaker::makePDF(1, c.exam.title, 612, 792, [&](int, QPainter& painter) {
            return SheetRenderer::drawPage(c.exam, 0, c.page, c.fill, painter);
        });
        ASSERT_TRUE(pdf);
        const QString text = PDFFile(*pdf).text(1);
        for (const QString& s : c.present)
            EXPECT_TRUE(text.contains(s)) << "missing \"" << s.toStdString() << "\" in\n" << text.toStdString();
        for (const QString& s : c.absent)
            EXPECT_FALSE(text.contains(s)) << "unexpected \"" << s.toStdString() << "\" in\n" << text.toStdString();
    }
}

TEST(SheetPDF, EmbedsNimbusSansAndKeepsThePaper)
{
    for (Paper paper : allPapers()) {
        const Exam exam = SheetTest::exam(30, 4, 6, paper);
        const auto pdf = SheetPDF::pdf(exam, {{0, 2, {}}});
        ASSERT_TRUE(pdf);
        const PDFFile file(*pdf);
        EXPECT_EQ(file.info().at(QStringLiteral("Pages")), QStringLiteral("2"));
        // The writer keeps whole points, so A4's 595.28 × 841.89 is reported as 595 × 842.
        EXPECT_EQ(file.info().at(QStringLiteral("Page size")),
                  paper == Paper::a4 ? QStringLiteral("595 x 842 pts (A4)") : QStringLiteral("612 x 792 pts (letter)"));

        const QString fonts = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {file.path()}));
        for (const char* face : {"NimbusSans-Regular", "NimbusSans-Bold"}) {
            // An embedded subset has a prefix before the face name, which \S* takes in. The white
            // space after the name keeps a longer face name from matching.
            const QRegularExpression line(QStringLiteral("^\\S*%1\\s.*$").arg(QLatin1String(face)),
                                          QRegularExpression::MultilineOption);
            const auto match = line.match(fonts);
            // Embedding must be "yes" so the sheet prints alike without the font installed; the
            // subset column may say either. The last "yes" is the Unicode map, which lets readers
            // turn glyphs back into text.
            ASSERT_TRUE(match.hasMatch()) << face << "\n" << fonts.toStdString();
            // The columns after the type and encoding: emb sub uni object.
            EXPECT_TRUE(match.captured().contains(QRegularExpression(QStringLiteral("\\syes\\s+(yes|no)\\s+yes\\s"))))
                << match.captured().toStdString();
        }
    }
}

TEST(SheetPDF, SheetsOfAJobCount)
{
    const Exam exam = SheetTest::exam(150);
    const SheetFill ada{QStringLiteral("Ada"), QStringLiteral("1"), false};
    const SheetFill alan{QStringLiteral("Alan"), QStringLiteral("2"), false};
    // 150 questions take 2 pages, so each count is twice the number of sheets: 3 copies give 6,
    // two students give 4. An empty job list still gives a valid document, with 0 pages and the
    // exam's title.
    struct Case {
        std::vector<SheetJob> jobs;
        int pages;
    } cases[] = {
        {{{0, 0, {}}}, 2},            // copies 0: one sheet
        {{{1, 3, {}}}, 6},
        {{{0, 5, {ada, alan}}}, 4},   // the students only
        {{{0, 1, {}}, {0, 1, {}}}, 4},
        {{}, 0},
    };
    for (const Case& c : cases) {
        const auto pdf = SheetPDF::pdf(exam, c.jobs);
        ASSERT_TRUE(pdf);
        // MuPDF counts the pages for all rows, since poppler refuses the empty document. pdfinfo
        // confirms the others.
        const MuPDFView view = openWithMuPDF(*pdf);
        EXPECT_EQ(view.pages, c.pages);
        EXPECT_EQ(view.title, exam.title);
        if (c.pages > 0) {
            EXPECT_EQ(PDFFile(*pdf).info().at(QStringLiteral("Pages")), QString::number(c.pages));
        }
    }
}

// A sheet that can't carry its code gives no document at all, never pages without it.
TEST(SheetPDF, NoDocumentWhenASheetCodeCannotBeMade)
{
    const Exam exam = SheetTest::exam(30);
    // Version 5 lies outside A to D (0 to 3). The first job alone would be fine, but its sheet
    // isn't kept either.
    EXPECT_FALSE(SheetPDF::pdf(exam, {{0, 1, {}}, {5, 1, {}}}));
    Exam broken = exam;
    // Set directly on a copy of the exam. 0 and 201 are the values just outside the range of 1 to
    // 200 questions that a sheet code can carry.
    broken.questionCount = 0;
    EXPECT_FALSE(SheetPDF::pdf(broken, {{0, 1, {}}}));
    broken.questionCount = 201;
    EXPECT_FALSE(SheetPDF::pdf(broken, {{0, 1, {}}}));
}

} // namespace
