/*
 * Runs the simulated class through the engine steps directly, without the model, and compares the
 * outcome with what was drawn. gradeSample writes the scan, grades it, splits off key pages and
 * assembles a document; the first test checks that document row by row, then stores and reloads
 * it, and the second checks that two runs agree. The checks depend on one shared order: sheet m,
 * simulated sheet m and student m of the sorted roster belong together. Reading a clear row
 * wrongly, or an unclear one wrongly without a flag, is what must not happen.
 */
#include "Model/SampleClass.h"

#include "TestSupport.h"

#include "Library/Assembly.h"
#include "Library/ExamLibrary.h"
#include "Scan/Grader.h"
#include "Scan/KeyScan.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <map>

namespace {

// One pass of the sample class through every engine step, as the app runs it: the
// simulated scan, the grading run, the key split, assembly, and the library.
struct Pass {
    ExamDocument document;
    std::vector<PageOutcome> pages;
    // Image data under the identifiers that the sheets' pageImages refer to.
    std::map<QUuid, QByteArray> images;
};

Pass gradeSample(const std::filesystem::path& folder)
{
    Pass pass;
    const Exam exam = SampleClass::sampleExam();
    const Roster roster = SampleClass::sampleRoster();
    const auto pdf = SampleClass::sampleScan();
    // The ASSERT macros need a function returning void, so this one uses EXPECT and carries on
    // after a failure with empty data in place of a missing scan or outcome.
    EXPECT_TRUE(pdf.has_value());
    const QString path = QString::fromStdString((folder / "Sample Class Scan.pdf").string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf.value_or(QByteArray()));
    // Closed before grading, because the grader opens the file by path and must find all of it
    // written.
    file.close();

    std::vector<std::pair<int, int>> progress;
    const auto outcomes = Grader::grade(path, exam, [&](int done, int total) { progress.emplace_back(done, total); });
    EXPECT_TRUE(outcomes.ok());
    pass.pages = outcomes.ok() ? *outcomes : std::vector<PageOutcome>{};
    // One progress call for each of the 27 pages, the last one reporting 27 of 27.
    EXPECT_EQ(progress.size(), 27u);
    EXPECT_EQ(progress.back(), std::make_pair(27, 27));

    // The sample scan holds no answer-key pages, so every page must go on to assembly as a student
    // page.
    const auto [keyPages, studentPages] = KeyScan::splitKeyPages(pass.pages);
    EXPECT_TRUE(keyPages.empty());
    const AssemblyResult result = Assembly::assemble(studentPages, exam, roster, {});
    pass.document = ExamDocument{exam, roster, {}, {}, Date::now()};
    pass.document.append(result.sheets, result.issues);
    pass.images = result.images;
    return pass;
}

// A sheet with everything that differs between two runs by design (fresh identifiers,
// dates) blanked out.
ScannedSheet comparable(ScannedSheet sheet)
{
    // The sheet was passed by value, so blanking it leaves the caller's document alone. pageImages
    // is cleared because it holds identifiers, which are new in each run.
    sheet.id = QUuid();
    sheet.gradedAt = Date{};
    sheet.pageImages.clear();
    for (ReviewFlag& flag : sheet.flags)
        flag.id = QUuid();
    return sheet;
}

TEST(SampleClass, GradesEndToEndAsSimulated)
{
    QElapsedTimer clock;
    clock.start();
    TestSupport::TemporaryFolder folder;
    const Pass pass = gradeSample(folder.path());
    const ExamDocument& document = pass.document;
    const Exam& exam = document.exam;
    const Roster& roster = document.roster;
    const std::vector<SimulatedSheet> truth = SampleClass::simulatedSheets(exam, roster);
    const std::vector<Student> students = roster.sortedStudents();

    // 26 sheets, and the blank page 18 as the one scan issue.
    ASSERT_EQ(document.sheets.size(), 26u);
    ASSERT_EQ(document.issues.size(), 1u);
    EXPECT_EQ(document.issues[0].sourcePage, 18);
    ASSERT_TRUE(document.issues[0].problem.has_value());
    EXPECT_EQ(document.issues[0].problem->kind, PageProblem::Kind::noCode);

    int misread = 0, cleanFlagged = 0, unclearDrawn = 0, unclearFlagged = 0, likelyNames = 0;
    for (std::size_t m = 0; m < truth.size(); ++m) {
        const ScannedSheet& sheet = document.sheets[m];
        const SimulatedSheet& drawn = truth[m];
        const Student& student = students[m];
        SCOPED_TRACE("sheet " + std::to_string(m) + " (" + student.displayName().toStdString() + ")");
        EXPECT_EQ(sheet.number, static_cast<int>(m) + 1);
        EXPECT_EQ(sheet.version, drawn.version);
        // Source pages count from 1, and sheets after the blank page shift by one. With page 18
        // blank, blankPageIndex is 17: sheet 16 comes from page 17, and sheet 17 from page 19.
        EXPECT_EQ(sheet.sourcePages, std::vector<int>{static_cast<int>(m) < SampleClass::blankPageIndex ? static_cast<int>(m) + 1 : static_cast<int>(m) + 2});
        ASSERT_EQ(sheet.marks.size(), 30u);

        // Zero-based positions of the rows drawn unclearly on purpose. A set, so a row with both
        // an odd style and an extra mark counts once.
        std::set<int> unclear;
        for (const auto& [position, style] : drawn.styles)
            if (style != PencilMark::solid)
                unclear.insert(position);
        for (const ExtraMark& extra : drawn.extras)
            unclear.insert(extra.position);
        // The row left empty on this sheet is added by its position, so that its flag is not held
        // against the reader as a clear row would be.
        if (static_cast<int>(m) == SampleClass::Irregular::blankRow)
            unclear.insert(20);

        for (int p = 0; p < 30; ++p) {
            const MarkRead& mark = sheet.marks[static_cast<std::size_t>(p)];
            // Empty where the student drew no answer, so a row read as blank matches through the
            // same comparison as a choice.
            const std::optional<int> expected = drawn.answers[static_cast<std::size_t>(p)];
            if (unclear.count(p)) {
                ++unclearDrawn;
                // An erasure beside a solid answer may read as that answer; otherwise the row
                // must go to Review. Never another choice.
                if (mark.flag)
                    ++unclearFlagged;
                else if (mark.choice != expected)
                    ++misread;
                continue;
            }
            if (mark.choice == expected)
                continue;
            // Reached only when the choice differs from the drawn one. Drawn 2 and read as nothing
            // with a flag adds to cleanFlagged; drawn 2 and read as 1 without a flag adds to
            // misread. Both totals must end at zero.
            if (mark.flag)
                ++cleanFlagged;
            else
                ++misread;
            ADD_FAILURE() << "clear row " << p + 1 << " read " << (mark.choice ? *mark.choice : -1) << " flag "
                          << (mark.flag ? rawValue(*mark.flag).toStdString() : "-") << ", drawn "
                          << (expected ? *expected : -1);
        }

        // The deliberately unclear rows are on the sheet's review list.
        const auto flagAt = [&](int position) {
            // A flag without a position never equals a number, so it is passed over. If no flag
            // fits, the empty result differs from every FlagKind and the comparisons below fail.
            for (const ReviewFlag& flag : sheet.flags)
                if (flag.position == position)
                    return std::optional<FlagKind>(flag.kind);
            return std::optional<FlagKind>();
        };
        // The Irregular values are sheet indexes, and the positions count from 0: flagAt(5) looks
        // at the sixth row.
        switch (static_cast<int>(m)) {
        case SampleClass::Irregular::faintMark:
            EXPECT_EQ(flagAt(5), FlagKind::faint);
            break;
        case SampleClass::Irregular::doubleMark:
            EXPECT_EQ(flagAt(12), FlagKind::double_);
            break;
        case SampleClass::Irregular::blankRow:
            EXPECT_EQ(flagAt(20), FlagKind::blank);
            break;
        case SampleClass::Irregular::checkStroke:
            // A check stroke may be read either way: flagged for Review, or taken as the drawn
            // answer.
            EXPECT_TRUE(flagAt(8).has_value() || sheet.marks[8].choice == drawn.answers[8]);
            break;
        default:
            break;
        }

        // Student IDs: as bubbled, and the one that is not on the roster says so.
        const ReviewFlag* idFlag = nullptr;
        // Stays null when the sheet raised no question about its ID, which is what an ordinary
        // sheet must show.
        for (const ReviewFlag& flag : sheet.flags)
            if (flag.kind == FlagKind::studentID)
                idFlag = &flag;
        // The reader must report the digits as bubbled, even though they belong to no student on
        // the roster.
        if (static_cast<int>(m) == SampleClass::Irregular::idNotOnRoster) {
            EXPECT_EQ(sheet.readID, QStringLiteral("204599"));
            ASSERT_NE(idFlag, nullptr);
            EXPECT_EQ(idFlag->note, QStringLiteral("ID 204599 isn't on the roster."));
        } else if (static_cast<int>(m) == SampleClass::Irregular::faintID) {
            // A faintly bubbled ID is read as bubbled or held for the teacher, never as another.
            if (idFlag)
                EXPECT_TRUE(idFlag->note.startsWith(QStringLiteral("Some ID digits are unclear")));
            else
                EXPECT_EQ(sheet.readID, student.id);
        } else {
            EXPECT_EQ(sheet.readID, student.id);
            EXPECT_EQ(idFlag, nullptr) << (idFlag ? idFlag->note.toStdString() : "");
            // readID is what the bubbles say, effectiveStudentID() is whom the sheet counts for;
            // with no flag the two must agree.
            EXPECT_EQ(sheet.effectiveStudentID(), student.id);
        }

        // The handwritten name points at the right student.
        const std::vector<NameMatch> suggestions = sheet.nameSuggestions(roster.students);
        // Fatal, because front() on an empty list is undefined.
        ASSERT_FALSE(suggestions.empty()) << "name read: " << (sheet.name ? sheet.name->text.toStdString() : "none");
        EXPECT_EQ(suggestions.front().student, student) << sheet.name->text.toStdString();
        // Adds 1 or 0. The total is only printed at the end; no minimum is demanded.
        likelyNames += suggestions.front().strength == NameMatch::Strength::likely;
    }
    EXPECT_EQ(misread, 0);
    EXPECT_EQ(cleanFlagged, 0);

    // Stored and read back from the library folder as it was.
    const ExamLibrary library(QString::fromStdString((folder.path() / "Library").string()));
    // The document and its images are saved by separate calls, and both are needed for the image
    // lookups below.
    ASSERT_TRUE(library.save(document).ok());
    ASSERT_TRUE(library.saveImages(pass.images, exam).ok());
    const std::vector<ExamDocument> loaded = library.loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    // Compared as loaded, without comparable(): storing must keep the identifiers and dates that
    // differ between runs.
    EXPECT_TRUE(loaded[0] == document);
    for (const ScannedSheet& sheet : loaded[0].sheets)
        for (const QUuid& image : sheet.pageImages)
            EXPECT_TRUE(library.imageData(image, exam).has_value());

    // The time covers grading, the checks and storing. These figures are for information and
    // decide nothing.
    std::cout << "[ sample   ] graded and stored in " << clock.elapsed() << " ms; " << unclearFlagged << " of "
              << unclearDrawn << " deliberately unclear rows sent to Review, " << document.openItemCount()
              << " open items in all; " << likelyNames << " of 26 names likely" << std::endl;
}

TEST(SampleClass, ASecondRunGivesTheSameDocument)
{
    TestSupport::TemporaryFolder folder;
    const Pass first = gradeSample(folder.path());
    // Writes its scan under the same name; opening with WriteOnly truncates the first file, which
    // the finished first pass no longer needs.
    const Pass second = gradeSample(folder.path());
    // Fatal, so that the loop can index both lists with one counter.
    ASSERT_EQ(first.document.sheets.size(), second.document.sheets.size());
    for (std::size_t i = 0; i < first.document.sheets.size(); ++i)
        EXPECT_TRUE(comparable(first.document.sheets[i]) == comparable(second.document.sheets[i])) << "sheet " << i;
    ASSERT_EQ(first.document.issues.size(), second.document.issues.size());
    for (std::size_t i = 0; i < first.document.issues.size(); ++i) {
        // Copies, because both passes are const and the identifiers must be blanked before
        // comparing.
        ScanIssue a = first.document.issues[i], b = second.document.issues[i];
        a.id = b.id = QUuid();
        a.image = b.image = std::nullopt;
        EXPECT_TRUE(a == b);
    }
    // Each pass built its own exam and roster, so this also checks that SampleClass gives the same
    // ones on every call.
    EXPECT_TRUE(first.document.exam.key == second.document.exam.key);
    EXPECT_TRUE(first.document.exam.versions == second.document.exam.versions);
    EXPECT_TRUE(first.document.roster == second.document.roster);
}

} // namespace
