// Every reading result of a fixed set of scans, held against the results recorded in
// tests/data/reading/baseline.txt: every fill to the last bit, every decision and flag,
// the student IDs, the names read with their alternatives and confidences, and the pixels
// of every picture. Work on speed (or anything else that must not change what is read)
// keeps this test green; a change that is meant to read differently rewrites the file:
//
//     OVELLE_UPDATE_READING_BASELINE=1 ctest -R ReadingBaseline
//
// and the diff of baseline.txt shows which pages now read otherwise.
//
// The scans are those of the round-trip and end-to-end tests: sheets at 200 and 150 dpi,
// turned every way, with a copier's distortions over many seeds, every pencil habit,
// papers, choice counts, ID widths and versions, a two-page sheet, pages that can't be
// read, codes only the enlarged corner retry finds, a key sheet, a class's scan and the
// sample class, read both from page images and from PDFs.
#include "DevSupport.h"
#include "Model/SampleClass.h"
#include "OvelleKit/Scan/ReadingFixtures.h"
#include "TestSupport.h"

#include "Exam/SplitMix64.h"
#include "Scan/Grader.h"
#include "Sheets/QRMatrix.h"
#include "Support/Parallel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>


namespace {

using namespace Reading;

// One page to simulate: a sheet printed for `exam`, page `page`, scanned with `distortion`.
struct Scan {
    SimulatedSheet sheet;
    int page = 1;
    ScanDistortion distortion;
    double dpi = gradingDpi;
};

// Renders the scans on every core, each into its own slot.
std::vector<GrayImage> render(const Exam& exam, const std::vector<Scan>& scans)
{
    std::vector<GrayImage> pages(scans.size());
    Parallel::forEachIndex(scans.size(), [&](std::size_t i) {
        pages[i] = ScanSimulator::renderPage(exam, scans[i].sheet, scans[i].page, scans[i].distortion, scans[i].dpi);
    });
    return pages;
}

// A row as one character: the choice read (through `symbol`), "-" blank, "=" double,
// "~" faint.
QChar decision(const MarkRead& mark, QChar (*symbol)(int))
{
    if (mark.choice)
        return symbol(*mark.choice);
    if (mark.flag == MarkFlag::blank)
        return QLatin1Char('-');
    return mark.flag == MarkFlag::double_ ? QLatin1Char('=') : QLatin1Char('~');
}

QChar letter(int choice)
{
    return Choices::letter(choice).front();
}

QChar digit(int choice)
{
    return QChar(u'0' + static_cast<char16_t>(choice));
}

// One line per page: what a person would check at a glance, then a digest of everything.
QString line(const QString& label, const PageOutcome& page)
{
    QString summary;
    if (page.identity)
        summary += QStringLiteral("%1 v%2 p%3%4 ")
                       .arg(page.identity->examCode, Choices::letter(page.identity->version))
                       .arg(page.identity->page)
                       .arg(page.identity->isKey ? QStringLiteral(" key") : QString());
    if (page.problem) {
        summary += page.problem->title();
    } else {
        summary += page.method ? rawValue(*page.method) : QStringLiteral("?");
        if (!page.idColumns.empty()) {
            summary += QStringLiteral(" ID ");
            for (const MarkRead& column : page.idColumns)
                summary += decision(column, digit);
        }
        if (page.name)
            summary += QStringLiteral(" “%1”").arg(page.name->text);
        summary += QLatin1Char(' ');
        for (const QuestionRead& row : page.questions)
            summary += decision(row.mark, letter);
    }
    const QByteArray everything = QByteArray::fromStdString(DevSupport::outcomeJson(page).dump());
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(everything, QCryptographicHash::Sha1).toHex().left(16));
    return QStringLiteral("%1 #%2\t%3\t%4").arg(label).arg(page.sourcePage).arg(summary, digest);
}

// Collects the lines of every case, and the full JSON of each page for the failure report.
struct Results {
    QStringList lines;
    std::map<QString, std::string> details;  // by the line's first field

    void add(const QString& label, const std::vector<PageOutcome>& pages)
    {
        for (const PageOutcome& page : pages) {
            const QString entry = line(label, page);
            lines << entry;
            details[entry.section(QLatin1Char('\t'), 0, 0)] = DevSupport::outcomeJson(page).dump(1);
        }
    }

    void readImages(const QString& label, const Exam& exam, std::vector<GrayImage> pages)
    {
        add(label, Grader::grade(std::move(pages), label, exam, {}, {}, 4));
    }

    void readPdf(const QString& label, const Exam& exam, const std::optional<QByteArray>& pdf)
    {
        ASSERT_TRUE(pdf) << label.toStdString();
        TestSupport::TemporaryFolder folder;
        const QString path = QString::fromStdString((folder.path() / (label.toStdString() + ".pdf")).string());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pdf);
        file.close();
        const auto pages = Grader::grade(path, exam, {}, {}, 4);
        ASSERT_TRUE(pages.ok()) << label.toStdString();
        add(label, *pages);
    }
};

void roundTrips(Results& results)
{
    {
        const Exam e = exam(100, 5, 6);
        const SimulatedSheet sheet = solidSheet(e, 1, 0, QStringLiteral("204518"));
        results.readImages(QStringLiteral("upright"), e,
                           render(e, {{sheet, 1, clean(), gradingDpi}, {sheet, 1, clean(), sampleDpi}}));
    }
    {
        const Exam e = exam(60, 4, 4);
        const SimulatedSheet sheet = solidSheet(e, 2, 0, QStringLiteral("7314"));
        std::vector<Scan> scans;
        for (const double rotation : {0.0, 90.0, 180.0, 270.0, -90.0})
            for (const double dpi : {gradingDpi, sampleDpi})
                scans.push_back({sheet, 1, clean(rotation), dpi});
        results.readImages(QStringLiteral("turned"), e, render(e, scans));
    }
    {
        const Exam e = exam(100, 5, 8);
        std::vector<Scan> scans;
        // Seed 20 at 200 dpi is a page whose code the detector finds only in its pass over
        // a downscaled copy.
        for (const std::uint64_t seed : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20}) {
            const double turn = seed % 6 == 0 ? 180 : seed % 6 == 3 ? 90 : seed % 6 == 4 ? 270 : 0;
            const SimulatedSheet sheet = mixedSheet(e, seed * 101, QString::number(10000000 + seed * 7919));
            for (const double dpi : {gradingDpi, sampleDpi})
                scans.push_back({sheet, 1, copier(seed, turn), dpi});
        }
        results.readImages(QStringLiteral("copier"), e, render(e, scans));
    }
    {
        const Exam e = exam(8, 5, 0);
        SimulatedSheet sheet;
        sheet.answers = {2, 1, 3, 0, 4, std::nullopt, 2, 1};
        sheet.styles[0] = PencilMark::light;
        sheet.styles[1] = PencilMark::check;
        sheet.extras.push_back({2, 1, PencilMark::erased});
        sheet.extras.push_back({3, 3, PencilMark::solid});
        sheet.styles[6] = PencilMark::erased;
        std::vector<Scan> scans;
        for (std::uint64_t seed = 1; seed <= 8; ++seed)
            scans.push_back({sheet, 1, copier(seed), seed % 2 ? gradingDpi : sampleDpi});
        results.readImages(QStringLiteral("styles"), e, render(e, scans));
    }
    {
        const Exam e = exam(150, 4, 6);
        const SimulatedSheet sheet = solidSheet(e, 3, 0, QStringLiteral("555123"));
        results.readImages(QStringLiteral("two pages"), e,
                           render(e, {{sheet, 1, copier(41), gradingDpi}, {sheet, 2, copier(42), gradingDpi}}));
    }
    {
        std::uint64_t seed = 50;
        for (const PaperCase& c : paperCases) {
            const Exam e = exam(c.questions, c.choices, c.digits, c.paper);
            const SimulatedSheet sheet = solidSheet(e, seed, 0, QStringLiteral("9081726354"));
            std::vector<Scan> scans;
            for (const double dpi : {gradingDpi, sampleDpi})
                scans.push_back({sheet, 1, copier(seed++), dpi});
            results.readImages(QStringLiteral("%1 %2q %3c %4d").arg(rawValue(c.paper)).arg(c.questions).arg(c.choices).arg(c.digits),
                               e, render(e, scans));
        }
    }
    {
        const Exam e = exam(40, 4, 0, Paper::letter, 4, true);
        std::vector<Scan> scans;
        for (int version = 0; version < 4; ++version)
            scans.push_back({solidSheet(e, 60 + std::uint64_t(version), version), 1, copier(70 + std::uint64_t(version)),
                             gradingDpi});
        results.readImages(QStringLiteral("versions"), e, render(e, scans));
    }
    {
        // The sheet code found only by the enlarged corner retry, turned every way.
        const Exam e = exam(40, 4, 4);
        const SimulatedSheet sheet = solidSheet(e, 5, 0, QStringLiteral("2468"));
        results.readImages(QStringLiteral("50 dpi"), e,
                           render(e, {{sheet, 1, copier(2, 0), 50}, {sheet, 1, copier(2, 180), 50},
                                      {sheet, 1, copier(1, 270), 50}, {sheet, 1, copier(4, 90), 50}}));
    }
    {
        // Another product's QR symbol in the top-left margin, beside the sheet code.
        const Exam e = exam(50, 4, 6);
        const SimulatedSheet sheet = solidSheet(e, 4, 0, QStringLiteral("123456"));
        const std::optional<QRMatrix> hello = QRMatrix::make(QStringLiteral("HELLO"));
        ASSERT_TRUE(hello);
        const GrayImage page = paintedOver(render(e, {{sheet, 1, clean(), gradingDpi}}).front(), [&](QPainter& painter) {
            const double module = 1.6 * gradingDpi / 72;
            const QPointF origin = pixelOf(QPointF(150, 6), gradingDpi);
            for (int y = 0; y < hello->size; ++y)
                for (int x = 0; x < hello->size; ++x)
                    if (hello->lookup(x, y))
                        painter.fillRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module),
                                         Qt::black);
        });
        results.readImages(QStringLiteral("foreign QR"), e, {page});
    }
}

void problemPages(Results& results)
{
    const Exam e = exam(30, 4, 6);
    const Exam other = exam(30, 4, 6, Paper::letter, 1, false, otherTestID);
    const Exam printed = exam(30, 4, 6, Paper::a4);
    std::vector<GrayImage> pages = {GrayImage(1700, 2200, 255), GrayImage(1275, 1650, 0),
                                    render(other, {{solidSheet(other, 7), 1, copier(7), gradingDpi}}).front(),
                                    render(printed, {{solidSheet(printed, 8), 1, copier(8), gradingDpi}}).front()};
    const GrayImage clear = render(e, {{solidSheet(e, 9), 1, clean(), gradingDpi}}).front();
    pages.push_back(paintedOver(clear, [&](QPainter& painter) {
        const double band = 48 * gradingDpi / 72;
        const double w = double(clear.width()), h = double(clear.height());
        painter.fillRect(QRectF(0, 0, w, band), Qt::white);
        painter.fillRect(QRectF(0, h - band, w, band), Qt::white);
        painter.fillRect(QRectF(0, 0, band, h), Qt::white);
        painter.fillRect(QRectF(w - band, 0, band, h), Qt::white);
    }));
    results.readImages(QStringLiteral("problems"), e, std::move(pages));
}

void pdfScans(Results& results)
{
    {
        // A copier's PDF of a two-page sheet, the first page fed in upside down, and a
        // blank page.
        const Exam e = exam(150, 4, 6);
        const SimulatedSheet sheet = solidSheet(e, 14, 0, QStringLiteral("600613"));
        std::vector<GrayImage> scans = render(e, {{sheet, 1, copier(14, 180), gradingDpi}, {sheet, 2, copier(15), gradingDpi}});
        scans.push_back(GrayImage(1700, 2200, 250));
        results.readPdf(QStringLiteral("period 3"), e, ScanSimulator::scanPDF(scans, gradingDpi));
    }
    {
        // An answer-key sheet of 150 questions on A4, shuffled choices, second page first.
        Exam e = Exam::make(testID, QStringLiteral("Final"), Date{700000000}, 150, 5, 8, Paper::a4, 31);
        e.setShuffleChoices(true);
        e.setVersionCount(3);
        SplitMix64 random(12);
        for (int q = 0; q < e.questionCount; ++q)
            e.setAnswer(q, static_cast<int>(random.nextBelow(5)));
        SimulatedSheet sheet;
        sheet.version = 2;
        sheet.isKey = true;
        for (const std::set<int>& accepted : e.keyForVersion(2))
            sheet.answers.push_back(*accepted.begin());
        results.readPdf(QStringLiteral("key"), e,
                        ScanSimulator::scanPDF(render(e, {{sheet, 2, copier(42), gradingDpi}, {sheet, 1, copier(52), gradingDpi}}),
                                               gradingDpi));
    }
    {
        // A class as a copier scans it: 200-dpi gray JPEG pages in one PDF.
        Exam e = Exam::make(testID, QStringLiteral("Unit 4"), Date{700000000}, 50, 4, 6, Paper::letter, 77);
        e.setVersionCount(2);
        DevSupport::ClassOptions options;
        options.students = 16;
        options.seed = 4;
        options.unclearRate = 0.03;
        results.readPdf(QStringLiteral("class"), e,
                        ScanSimulator::scanPDF(DevSupport::simulateClass(e, options).pages, gradingDpi));
    }
    // The sample class, drawn at 150 dpi, as the app saves and grades it.
    results.readPdf(QStringLiteral("sample class"), SampleClass::sampleExam(), SampleClass::sampleScan());
}

TEST(ReadingBaseline, EveryScanReadsAsRecorded)
{
    Results results;
    roundTrips(results);
    problemPages(results);
    pdfScans(results);
    ASSERT_FALSE(results.lines.isEmpty());

    const std::filesystem::path path = TestSupport::dataPath(QStringLiteral("reading/baseline.txt"));
    const QString header = QStringLiteral(
        "# What every page of the reading-baseline scans reads as (tests/EndToEnd/ReadingBaselineTest.cpp):\n"
        "# case #page, then identity, corner method, student ID, name and the rows (letter read,\n"
        "# - blank, = double, ~ faint), then a digest of everything read, pictures' pixels included.\n");
    const QString written = header + results.lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (qEnvironmentVariableIsSet("OVELLE_UPDATE_READING_BASELINE")) {
        std::filesystem::create_directories(path.parent_path());
        QFile file(QString::fromStdString(path.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(written.toUtf8());
        GTEST_SKIP() << "wrote " << path << " (" << results.lines.size() << " pages)";
    }

    const QStringList expected = QString::fromUtf8(TestSupport::readFile(path))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                     .filter(QRegularExpression(QStringLiteral("^[^#]")));
    ASSERT_FALSE(expected.isEmpty()) << "no baseline at " << path << ": run with OVELLE_UPDATE_READING_BASELINE=1";
    EXPECT_EQ(results.lines.size(), expected.size());
    int shown = 0;
    for (qsizetype i = 0; i < std::min(results.lines.size(), expected.size()); ++i) {
        if (results.lines[i] == expected[i])
            continue;
        ADD_FAILURE() << "reads otherwise now:\n  recorded: " << expected[i].toStdString()
                      << "\n  now:      " << results.lines[i].toStdString()
                      << (shown++ == 0 ? "\n" + results.details[results.lines[i].section(QLatin1Char('\t'), 0, 0)] : "");
    }
}

// A phone or copier PDF that declares its 200-dpi page images at 96 dpi (pages of 17.7 ×
// 22.9 inches) reads exactly as the same images at their true size: its pages are drawn
// at the images' own density, not blown up to 4200 pixels.
TEST(ReadingBaseline, OversizedPagesReadAsTheirTrueSizeTwin)
{
    Exam e = Exam::make(testID, QStringLiteral("Unit 4"), Date{700000000}, 50, 4, 6, Paper::letter, 77);
    e.setVersionCount(2);
    DevSupport::ClassOptions options;
    options.students = 6;
    options.seed = 8;
    options.unclearRate = 0.05;
    const std::vector<GrayImage> pages = DevSupport::simulateClass(e, options).pages;

    struct Run {
        std::vector<PageOutcome> outcomes;
        double cpu = 0;  // the pages' CPU time, all stages
    };
    const auto grade = [&](double placedDpi) {
        Run run;
        TestSupport::TemporaryFolder folder;
        const QString path = QString::fromStdString((folder.path() / "scan.pdf").string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ScanSimulator::scanPDF(pages, placedDpi).value_or(QByteArray()));
        file.close();
        const auto outcomes = Grader::grade(path, e, {}, {}, 2);
        EXPECT_TRUE(outcomes.ok());
        run.outcomes = outcomes.ok() ? *outcomes : std::vector<PageOutcome>{};
        for (const PageOutcome& page : run.outcomes)
            run.cpu += page.timings.total();
        return run;
    };
    const Run trueSize = grade(gradingDpi);
    const Run oversized = grade(96);
    ASSERT_EQ(trueSize.outcomes.size(), pages.size());
    ASSERT_EQ(oversized.outcomes.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_FALSE(trueSize.outcomes[i].problem) << "page " << i + 1;
        EXPECT_EQ(DevSupport::outcomeJson(oversized.outcomes[i]).dump(1), DevSupport::outcomeJson(trueSize.outcomes[i]).dump(1))
            << "page " << i + 1;
    }
    // What each costs, for the record; the size the pages are drawn at is held in the
    // grader's own tests, where no other work on the machine can sway it.
    std::printf("[ oversized ] %zu pages: %.0f ms of CPU at their true size, %.0f ms declared at 96 dpi\n", pages.size(),
                trueSize.cpu, oversized.cpu);
}

} // namespace
