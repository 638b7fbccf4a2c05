#pragma once

#include "Exam/Exam.h"
#include "Exam/SplitMix64.h"
#include "Scan/PageReader.h"
#include "Sheets/ScanSimulator.h"
#include "Sheets/SheetLayout.h"
#include "Sheets/SheetRenderer.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Printing sheets with the scan simulator and reading them back with their answers known.
namespace Reading {

// The grading run renders PDF pages at 200 dpi; the sample class is drawn at 150.
constexpr double gradingDpi = 200;
constexpr double sampleDpi = 150;

const QUuid testID = QUuid::fromString(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"));
const QUuid otherTestID = QUuid::fromString(QStringLiteral("3F2A9C01-1111-4222-8333-444455556666"));

inline Exam exam(int questions, int choices = 5, int digits = 6, Paper paper = Paper::letter, int versions = 1,
                 bool shuffle = false, const QUuid& id = testID)
{
    Exam e = Exam::make(id, QStringLiteral("Cells and Tissues"), Date{700000000}, questions, choices, digits,
                        paper, 42);
    e.setVersionCount(versions);
    e.setShuffleChoices(shuffle);
    return e;
}

// The papers, question and choice counts and ID digits a round trip covers: the
// smallest and largest of each, on both papers.
struct PaperCase {
    Paper paper;
    int questions;
    int choices;
    int digits;
};
inline const std::vector<PaperCase> paperCases{{Paper::letter, 20, 2, 0}, {Paper::a4, 30, 3, 10},
                                               {Paper::letter, 100, 4, 0}, {Paper::a4, 100, 5, 6},
                                               {Paper::a4, 1, 2, 1},      {Paper::letter, 26, 5, 10},
                                               {Paper::a4, 75, 2, 3}};

// No turn, shear, shift, grain or specks: the printed page as drawn.
inline ScanDistortion clean(double rotation = 0)
{
    return ScanDistortion{rotation, 0, 1, QPointF(0, 0), 0, 0, 255, 7};
}

// A copier's mild distortion, turned on top by `extraRotation` degrees.
inline ScanDistortion copier(std::uint64_t seed, double extraRotation = 0)
{
    ScanDistortion d = ScanDistortion::random(seed);
    d.rotation += extraRotation;
    return d;
}

// Solid answers drawn at random for every position of the test, about one in ten blank.
inline SimulatedSheet solidSheet(const Exam& exam, std::uint64_t seed, int version = 0,
                                 std::optional<QString> studentID = std::nullopt)
{
    SplitMix64 random(seed);
    SimulatedSheet sheet;
    sheet.version = version;
    for (int position = 0; position < exam.questionCount; ++position) {
        if (random.nextBelow(10) == 0)
            sheet.answers.push_back(std::nullopt);
        else
            sheet.answers.push_back(static_cast<int>(random.nextBelow(std::uint64_t(exam.choiceCount))));
    }
    sheet.studentID = std::move(studentID);
    sheet.name = QStringLiteral("Ada Lovelace");
    return sheet;
}

// A class's worth of pencil habits: mostly solid answers, with light marks, checks,
// erasures beside a solid answer, two solid answers and blank rows mixed in.
inline SimulatedSheet mixedSheet(const Exam& exam, std::uint64_t seed, std::optional<QString> studentID = std::nullopt)
{
    SimulatedSheet sheet = solidSheet(exam, seed, 0, std::move(studentID));
    SplitMix64 random(seed ^ 0xA5A5A5A5ULL);
    for (int position = 0; position < exam.questionCount; ++position) {
        const std::optional<int> answer = sheet.answers[std::size_t(position)];
        if (!answer)
            continue;
        const int other = (*answer + 1 + int(random.nextBelow(std::uint64_t(exam.choiceCount - 1)))) % exam.choiceCount;
        switch (random.nextBelow(20)) {
        case 0:
            sheet.styles[position] = PencilMark::light;
            break;
        case 1:
            sheet.styles[position] = PencilMark::check;
            break;
        case 2:
            sheet.extras.push_back({position, other, PencilMark::erased});
            break;
        case 3:
            sheet.extras.push_back({position, other, PencilMark::solid});
            break;
        default:
            break;
        }
    }
    return sheet;
}

// What a row shows, and which readings of it are right, sent to Review or misread.
struct RowExpectation {
    std::set<int> accepted;       // a choice outside this set is a misread
    std::optional<int> cleanMark; // one solid mark alone: it must read as that choice
    bool cleanBlank = false;      // nothing drawn: it must read blank
    bool twoSolids = false;       // two solid marks: it must not read as either
    std::string drawn;            // for the dump
};

inline std::string styleName(PencilMark style)
{
    return rawValue(style).toStdString();
}

inline std::vector<RowExpectation> expectations(const Exam& exam, const SimulatedSheet& sheet)
{
    std::vector<std::vector<std::pair<int, PencilMark>>> marks(std::size_t(exam.questionCount));
    for (int position = 0; position < exam.questionCount; ++position) {
        if (std::size_t(position) < sheet.answers.size() && sheet.answers[std::size_t(position)]) {
            const auto style = sheet.styles.find(position);
            marks[std::size_t(position)].push_back(
                {*sheet.answers[std::size_t(position)], style == sheet.styles.end() ? PencilMark::solid : style->second});
        }
    }
    for (const ExtraMark& extra : sheet.extras)
        marks[std::size_t(extra.position)].push_back({extra.choice, extra.style});

    std::vector<RowExpectation> rows;
    for (const auto& row : marks) {
        RowExpectation e;
        std::set<int> solids, faintOnes;
        for (const auto& [choice, style] : row) {
            e.drawn += Choices::letter(choice).toStdString() + ":" + styleName(style) + " ";
            if (style == PencilMark::solid)
                solids.insert(choice);
            else if (style == PencilMark::light || style == PencilMark::check)
                faintOnes.insert(choice);
        }
        if (row.empty()) {
            e.cleanBlank = true;
            e.drawn = "nothing";
        } else if (solids.size() >= 2) {
            e.twoSolids = true;
        } else if (solids.size() == 1) {
            e.accepted = solids;
            if (row.size() == 1)
                e.cleanMark = *solids.begin();
        } else if (faintOnes.size() == 1) {
            e.accepted = faintOnes;
        }
        rows.push_back(std::move(e));
    }
    return rows;
}

// The student ID's digit in each column as the simulator bubbles it (the last `digits`
// numbers, right-aligned), none for an empty column.
inline std::vector<std::optional<int>> idDigitsDrawn(const Exam& exam, const SimulatedSheet& sheet)
{
    std::vector<std::optional<int>> columns(std::size_t(std::max(exam.idDigits, 0)));
    if (!sheet.studentID || exam.idDigits <= 0)
        return columns;
    std::vector<int> numbers;
    for (const QChar c : *sheet.studentID)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            numbers.push_back(c.unicode() - '0');
    const int kept = std::min<int>(int(numbers.size()), exam.idDigits);
    for (int k = 0; k < kept; ++k)
        columns[std::size_t(exam.idDigits - kept + k)] = numbers[numbers.size() - std::size_t(kept) + std::size_t(k)];
    return columns;
}

inline std::string describe(const MarkRead& mark)
{
    std::ostringstream out;
    out << "fills (";
    for (std::size_t i = 0; i < mark.fills.size(); ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%.2f", mark.fills[i]);
        out << (i ? " " : "") << number;
    }
    out << ")";
    if (mark.choice)
        out << " choice " << Choices::letter(*mark.choice).toStdString();
    if (mark.flag)
        out << " flag " << rawValue(*mark.flag).toStdString();
    return out.str();
}

// How one page's rows came out.
struct Tally {
    int rows = 0;
    int clean = 0;         // rows drawn clean: one solid mark alone, or nothing
    int cleanMarks = 0;    // of those, the ones with one solid mark
    int asDrawn = 0;
    int sentToReview = 0;  // a flag on a row whose marks a reader could doubt
    int cleanFlagged = 0;  // a flag on a clean solid mark or a clean blank row
    int cleanMarksFlagged = 0;  // of those, the ones on a clean solid mark
    int misread = 0;       // a choice that was not drawn (or a choice on a row with two)
    std::string dump;      // the fills of every misread or flagged clean row

    void add(const Tally& other)
    {
        rows += other.rows;
        clean += other.clean;
        cleanMarks += other.cleanMarks;
        asDrawn += other.asDrawn;
        sentToReview += other.sentToReview;
        cleanFlagged += other.cleanFlagged;
        cleanMarksFlagged += other.cleanMarksFlagged;
        misread += other.misread;
        dump += other.dump;
    }
};

inline void judge(Tally& tally, const std::string& label, const RowExpectation& expected, const MarkRead& mark)
{
    ++tally.rows;
    tally.clean += expected.cleanMark || expected.cleanBlank;
    tally.cleanMarks += bool(expected.cleanMark);
    const auto note = [&](const char* verdict) {
        tally.dump += "  " + label + " drawn " + expected.drawn + "-> " + describe(mark) + "  [" + verdict + "]\n";
    };
    if (mark.choice) {
        if (expected.accepted.count(*mark.choice)) {
            ++tally.asDrawn;
        } else {
            ++tally.misread;
            note("MISREAD");
        }
        return;
    }
    if (expected.cleanBlank && mark.flag == MarkFlag::blank) {
        ++tally.asDrawn;
    } else if (expected.twoSolids && mark.flag == MarkFlag::double_) {
        ++tally.asDrawn;
    } else if (expected.cleanMark || expected.cleanBlank) {
        ++tally.cleanFlagged;
        tally.cleanMarksFlagged += bool(expected.cleanMark);
        note("clean row flagged");
    } else {
        ++tally.sentToReview;
    }
}

// One page printed, scanned and read back.
struct Trip {
    std::string label;
    Exam exam;
    SimulatedSheet sheet;
    int page = 1;
    GrayImage image;
    PageRead read;
    Tally tally;
};

// Judges every question row and ID column of a page read against what was drawn.
inline Tally judgeRead(const std::string& label, const Exam& exam, const SimulatedSheet& sheet, int page,
                       const PageRead& read)
{
    Tally tally;
    const std::vector<RowExpectation> rows = expectations(exam, sheet);
    for (const QuestionRead& question : read.questions)
        judge(tally, label + " Q" + std::to_string(question.position + 1), rows[std::size_t(question.position)],
              question.mark);
    if (page == 1) {
        const std::vector<std::optional<int>> digits = idDigitsDrawn(exam, sheet);
        for (std::size_t column = 0; column < read.idColumns.size() && column < digits.size(); ++column) {
            RowExpectation e;
            if (digits[column]) {
                e.accepted = {*digits[column]};
                e.cleanMark = digits[column];
                e.drawn = std::to_string(*digits[column]) + " ";
            } else {
                e.cleanBlank = true;
                e.drawn = "nothing";
            }
            judge(tally, label + " ID column " + std::to_string(column + 1), e, read.idColumns[column]);
        }
    }
    return tally;
}

inline Trip roundTrip(const std::string& label, const Exam& exam, const SimulatedSheet& sheet, int page,
                      const ScanDistortion& distortion, double dpi)
{
    Trip trip{label, exam, sheet, page, ScanSimulator::renderPage(exam, sheet, page, distortion, dpi), {}, {}};
    trip.read = PageReader::read(trip.image, exam, std::nullopt, MarkThresholds::grading());
    trip.tally = judgeRead(label, exam, sheet, page, trip.read);
    return trip;
}

// Paints over a page image in its own pixels.
inline GrayImage paintedOver(const GrayImage& image, const std::function<void(QPainter&)>& paint)
{
    QImage canvas = image.toImage();
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paint(painter);
    }
    return *GrayImage::fromImage(canvas);
}

// A heavy mark that overflows its bubble: drawn solid with a radius of `radius` points
// (a bubble is 6) over whatever the sheet has there. At 12 to 14 points it darkens the
// paper around its own bubble and covers half of its neighbours' rings.
struct Spill {
    int position = 0;
    int choice = 0;
    double radius = 13;
};

// Page `page` as ScanSimulator::renderPage draws and scans it, with `spills` drawn over
// its marks before the scanner's faults.
inline GrayImage renderWithSpills(const Exam& exam, const SimulatedSheet& sheet, int page,
                                  const std::vector<Spill>& spills, const ScanDistortion& distortion, double dpi)
{
    const SheetLayout layout(exam);
    SplitMix64 random(distortion.seed * 31 + static_cast<std::uint64_t>(page));
    const GrayImage drawn = GrayImage::drawn(layout.pageSize(), dpi / 72.0, 255, [&](QPainter& painter) {
        (void)SheetRenderer::drawPage(exam, sheet.version, page, std::nullopt, painter);
        ScanSimulator::drawMarks(sheet, layout, page, random, painter);
        for (const Spill& spill : spills)
            if (layout.questionRange(page).contains(spill.position))
                ScanSimulator::drawMark(PencilMark::solid, layout.bubbleCenter(spill.position, spill.choice),
                                        spill.radius, random, painter);
    });
    return ScanSimulator::distort(drawn, distortion, random, layout.pageSize(), dpi);
}

// A page point of an undistorted page rendered at `dpi`, in that page's pixels.
inline QPointF pixelOf(QPointF point, double dpi)
{
    return point * (dpi / 72);
}

} // namespace Reading
