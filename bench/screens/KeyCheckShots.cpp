// The key-check pictures: key-check-before.png and key-check-after.png (a version-B key
// sheet of a 40-question shuffled test with three unclear marks, simulated and read by
// the engine, before and after settling) and key-check-200.png (a 200-question key whose
// grid is scrolled to its middle).
#include "Shots.h"

#include "Model/AppModel.h"
#include "Shell/DesktopUiServices.h"
#include "Screens/Grade/KeyCheckView.h"

#include "Exam/SplitMix64.h"
#include "Scan/Grader.h"
#include "Scan/KeyScan.h"
#include "Sheets/ScanSimulator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Fixed id and date, so that the pictures are the same on every run.
Exam keyedTest(int questions, int choices, int versions, bool shuffle, std::uint64_t seed)
{
    const QUuid id(QStringLiteral("{6B1E0C2A-0000-4000-8000-%1}").arg(seed, 12, 10, QLatin1Char('0')));
    const Date created = Date::fromDateTime(QDateTime(QDate(2026, 10, 5), QTime(9, 30), Qt::UTC));
    Exam exam = Exam::make(id, QStringLiteral("Unit 7 Test"), created, questions, choices, 6, Paper::letter, seed);
    exam.setVersionCount(versions);
    exam.setShuffleChoices(shuffle);
    SplitMix64 random(seed);
    for (int q = 0; q < questions; ++q)
        exam.setAnswer(q, static_cast<int>(random.nextBelow(static_cast<std::uint64_t>(choices))));
    return exam;
}

// The key sheet of `version` bubbled with `exam`'s key, with `change` applied, simulated
// and read back by the engine.
std::optional<ScannedKey> readKeySheet(const Exam& exam, int version, const std::function<void(SimulatedSheet&)>& change)
{
    SimulatedSheet sheet;
    sheet.version = version;
    sheet.isKey = true;
    for (const std::set<int>& accepted : exam.keyForVersion(version))
        sheet.answers.push_back(*accepted.begin());
    change(sheet);
    std::vector<GrayImage> pages;
    for (int page = 1; page <= exam.pageCount(); ++page)
        pages.push_back(ScanSimulator::renderPage(exam, sheet, page, ScanDistortion{0.4, 0, 1, {}, 6, 3, 250, 1}, 150));
    const auto outcomes = Grader::grade(std::move(pages), QStringLiteral("Key Sheet.pdf"), exam, {});
    auto key = KeyScan::read(outcomes, exam);
    if (!key.ok()) {
        std::fprintf(stderr, "the key sheet wasn't read: %s\n", qPrintable(key.error().text()));
        return std::nullopt;
    }
    return key.value();
}

} // namespace

void Shots::save(QWidget* widget, const QString& path)
{
    QApplication::processEvents();
    widget->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

int Shots::keyCheck(const QString& folder)
{
    QDir().mkpath(folder);
    QTemporaryDir library;
    AppModel::Options options;
    options.libraryFolder = library.path();
    options.ui = std::make_shared<DesktopUiServices>();
    AppModel model(options);

    // A 40-question shuffled test; its version B key sheet with a light mark, a double
    // mark and a blank row; the test's key differs from the sheet in two places.
    Exam exam = keyedTest(40, 4, 2, true, 41);
    const auto key = readKeySheet(exam, 1, [](SimulatedSheet& sheet) {
        sheet.styles[4] = PencilMark::light;
        sheet.extras.push_back({12, (*sheet.answers[12] + 1) % 4, PencilMark::solid});
        sheet.answers[20].reset();
    });
    if (!key)
        return 1;
    exam.setAnswer(2, (exam.key[2].correct.count(0) ? 1 : 0));
    exam.setKey(7, {}, 1, false);
    exam.setKey(9, {0, 2}, 1, false);
    AppModel::KeyCheck check{*key, exam.id, QStringLiteral("Graded 27 sheets.\n2 pages couldn\u2019t be graded; "
                                                           "they\u2019re listed in Review.")};
    {
        KeyCheckView view(model, check, exam);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return 1;
        save(&view, folder + QStringLiteral("/key-check-before.png"));
        // Settle: the darkest mark on the first, keep the second, a letter on the third.
        const auto rows = view.rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            KeyCheckRow* row = rows[i];
            if (i == 1)
                QTest::mouseClick(row->keepButton(), Qt::LeftButton);
            else
                QTest::mouseClick(row->letter(static_cast<int>(i % 4)), Qt::LeftButton, {}, QPoint(17, 17));
        }
        save(&view, folder + QStringLiteral("/key-check-after.png"));
        // The key grid below, where the kept answer shows with the others.
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        save(&view, folder + QStringLiteral("/key-check-after-grid.png"));
    }

    // 200 questions, 5 choices: a clean version A sheet against a key half empty.
    Exam big = keyedTest(200, 5, 1, false, 7);
    const auto bigKey = readKeySheet(big, 0, [](SimulatedSheet& sheet) {
        sheet.answers[101].reset();
        sheet.styles[150] = PencilMark::light;
    });
    if (!bigKey)
        return 1;
    for (int q = 0; q < 200; q += 2)
        big.setKey(q, {}, 1, false);
    for (int q = 1; q < 200; q += 7)
        big.setAnswer(q, 4);
    {
        KeyCheckView view(model, AppModel::KeyCheck{*bigKey, big.id, std::nullopt}, big);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return 1;
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        save(&view, folder + QStringLiteral("/key-check-200.png"));
    }
    return 0;
}
