// The step pictures, over a library of two tests made from the sample class (simulated
// from its fixed seeds, read by the engine, with fixed ids and dates):
//   empty-library.png        the window over an empty library
//   test.png, print.png, grade.png
//                            the sample test's Test, Print and Grade steps
//   review-answer.png        Review on the faint mark of the third sheet
//   review-student-id.png    Review on the ID not on the roster
//   review-unread-page.png   Review on the blank page of the scan
//   results.png              Results of a copy whose flags are all settled
//   starter-browser.png      the starter-quiz browser
// and the key-check pictures.
#include "Shots.h"

#include "Model/AppModel.h"
#include "Shell/DesktopUiServices.h"
#include "Model/SampleClass.h"
#include "Shell/MainWindow.h"
#include "Shell/Panels.h"

#include "Library/Assembly.h"
#include "Library/ExamLibrary.h"
#include "Scan/Grader.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <map>
#include <set>

namespace {

const Date fixedDate = Date::fromDateTime(QDateTime(QDate(2026, 10, 5), QTime(9, 30), Qt::UTC));

// Ids counted up from one, so that nothing drawn or sorted depends on a random id.
class FixedIDs {
public:
    QUuid next() { return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(++m_last, 12, 10, QLatin1Char('0'))); }

private:
    int m_last = 0;
};

// The sample class graded as the app grades it, with every id and date fixed.
struct GradedSample {
    ExamDocument document;
    std::map<QUuid, QByteArray> images;
};

GradedSample gradedSample()
{
    Exam exam = SampleClass::sampleExam();
    exam.created = fixedDate;
    const Roster roster = SampleClass::sampleRoster();
    const auto outcomes = Grader::grade(SampleClass::samplePages(), QStringLiteral("Sample Class Scan.pdf"), exam, {});
    AssemblyResult result = Assembly::assemble(outcomes, exam, roster, {});

    FixedIDs ids;
    std::map<QUuid, QUuid> imageIDs;
    auto renamed = [&](const QUuid& image) {
        auto [at, added] = imageIDs.try_emplace(image);
        if (added)
            at->second = ids.next();
        return at->second;
    };
    for (ScannedSheet& sheet : result.sheets) {
        sheet.id = ids.next();
        sheet.gradedAt = fixedDate;
        for (ReviewFlag& flag : sheet.flags)
            flag.id = ids.next();
        for (QUuid& image : sheet.pageImages)
            image = renamed(image);
    }
    for (ScanIssue& issue : result.issues) {
        issue.id = ids.next();
        if (issue.image)
            issue.image = renamed(*issue.image);
    }
    GradedSample sample;
    for (auto& [image, bytes] : result.images)
        sample.images[renamed(image)] = std::move(bytes);
    sample.document = ExamDocument{std::move(exam), roster, std::move(result.sheets), std::move(result.issues), fixedDate};
    return sample;
}

// A copy of the sample under another id and title, with every flag settled (the likely
// answer, or blank; a roster student no other sheet has for an ID; a missing page
// accepted) and every issue dismissed, so that its results can be shown.
ExamDocument settledCopy(ExamDocument document)
{
    document.exam.id = QUuid(QStringLiteral("{00000000-0000-4000-8000-000000009999}"));
    document.exam.title = QStringLiteral("Period 3 Biology Quiz");
    document.modified = fixedDate.addingSeconds(-3600);
    std::set<QString> taken;
    for (const ScannedSheet& sheet : document.sheets)
        if (const auto id = sheet.effectiveStudentID())
            taken.insert(*id);
    std::vector<QString> untaken;
    for (const Student& student : document.roster.students)
        if (!taken.count(student.id))
            untaken.push_back(student.id);
    for (ScannedSheet& sheet : document.sheets) {
        for (ReviewFlag& flag : sheet.flags) {
            if (!flag.isOpen())
                continue;
            switch (flag.kind) {
            case FlagKind::studentID:
                if (untaken.empty()) {
                    flag.resolution = Resolution::makeExclude();
                } else {
                    flag.resolution = Resolution::makeStudent(untaken.front());
                    untaken.erase(untaken.begin());
                }
                break;
            case FlagKind::missingPage:
                flag.resolution = Resolution::makeAccept();
                break;
            default:
                flag.resolution = flag.suggestion ? Resolution::makeChoice(*flag.suggestion) : Resolution::makeBlank();
            }
        }
    }
    for (ScanIssue& issue : document.issues)
        issue.dismissed = true;
    return document;
}

bool saved(const ExamLibrary& library, const ExamDocument& document, const std::map<QUuid, QByteArray>& images)
{
    if (!library.save(document).ok() || !library.saveImages(images, document.exam).ok()) {
        std::fprintf(stderr, "the library couldn't be written\n");
        return false;
    }
    return true;
}

// The model over `folder` (saves held back: nothing is written while the pictures are
// made) and its main window at its first size.
struct Window {
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;

    bool open(const QString& folder)
    {
        AppModel::Options options;
        options.libraryFolder = folder;
        options.ui = std::make_shared<DesktopUiServices>();
        options.saveDelay = std::chrono::hours(1);
        model = std::make_unique<AppModel>(options);
        window = std::make_unique<MainWindow>(*model);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    ~Window()
    {
        window.reset();
        model.reset();
    }
};

const ReviewFlag* firstFlag(const ScannedSheet& sheet, FlagKind kind)
{
    for (const ReviewFlag& flag : sheet.flags)
        if (flag.kind == kind)
            return &flag;
    return nullptr;
}

} // namespace

int Shots::steps(const QString& folder)
{
    QDir().mkpath(folder);
    auto path = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"); };

    {
        QTemporaryDir empty;
        Window shown;
        if (!empty.isValid() || !shown.open(empty.path()))
            return 1;
        save(shown.window.get(), path("empty-library"));
    }

    QTemporaryDir folderOfTests;
    if (!folderOfTests.isValid())
        return 1;
    const ExamLibrary library(folderOfTests.path());
    const GradedSample sample = gradedSample();
    const ExamDocument& document = sample.document;
    if (!saved(library, document, sample.images) || !saved(library, settledCopy(document), sample.images))
        return 1;

    Window shown;
    if (!shown.open(folderOfTests.path()))
        return 1;
    AppModel& model = *shown.model;
    MainWindow* window = shown.window.get();

    model.setSelectedID(document.id());
    for (const auto& [tab, name] : {std::pair{AppModel::Tab::builder, "test"}, std::pair{AppModel::Tab::sheets, "print"},
                                    std::pair{AppModel::Tab::grading, "grade"}}) {
        model.setTab(tab);
        save(window, path(name));
    }

    model.setTab(AppModel::Tab::review);
    const ScannedSheet& faint = document.sheets.at(SampleClass::Irregular::faintMark);
    const ScannedSheet& notOnRoster = document.sheets.at(SampleClass::Irregular::idNotOnRoster);
    const ReviewFlag* answer = firstFlag(faint, FlagKind::faint);
    const ReviewFlag* studentID = firstFlag(notOnRoster, FlagKind::studentID);
    if (!answer || !studentID || document.issues.empty()) {
        std::fprintf(stderr, "the sample class was read without its answer flag, ID flag or unread page\n");
        return 1;
    }
    model.setReviewSelection(AppModel::ReviewItem::flagItem(faint.id, answer->id));
    save(window, path("review-answer"));
    model.setReviewSelection(AppModel::ReviewItem::flagItem(notOnRoster.id, studentID->id));
    save(window, path("review-student-id"));
    model.setReviewSelection(AppModel::ReviewItem::issueItem(document.issues.front().id));
    save(window, path("review-unread-page"));

    model.setSelectedID(settledCopy(document).id());
    model.setTab(AppModel::Tab::report);
    save(window, path("results"));

    model.setShowStarterLibrary(true);
    QApplication::processEvents();
    QDialog* starter = window->panels().starterLibrary();
    if (!starter || !QTest::qWaitForWindowExposed(starter))
        return 1;
    save(starter, path("starter-browser"));
    model.setShowStarterLibrary(false);

    return keyCheck(folder);
}
