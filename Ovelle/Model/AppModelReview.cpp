#include "AppModel.h"

#include "Model/ReviewChanges.h"
#include "Model/ReviewList.h"
#include "Model/StudentIndex.h"

#include "Library/Assembly.h"
#include "Scan/PageReader.h"
#include "Sheets/SheetIdentity.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

// ---- The Review list -----------------------------------------------------------------------

std::vector<AppModel::ReviewItem> AppModel::reviewItems() const
{
    const ExamDocument* current = selectedDocument();
    return current ? ReviewList::items(*current) : std::vector<ReviewItem>{};
}

bool AppModel::isOpen(const ReviewItem& item) const
{
    const ExamDocument* current = selectedDocument();
    return current && ReviewList::isOpen(*current, item);
}

std::optional<int> AppModel::indexOfReviewItem(const ReviewItem& item, const std::vector<ReviewItem>& items)
{
    const auto at = std::find(items.begin(), items.end(), item);
    if (at == items.end())
        return std::nullopt;
    return static_cast<int>(at - items.begin());
}

void AppModel::selectNextOpenItem(const ReviewItem& after)
{
    const ExamDocument* current = selectedDocument();
    // Without a test nothing is open, so the settled item stays in view.
    setReviewSelection(current ? ReviewList::nextOpen(*current, after) : after);
}

void AppModel::moveReviewSelection(int step)
{
    const std::vector<ReviewItem> items = reviewItems();
    if (items.empty())
        return;
    setReviewSelection(ReviewList::moved(items, m_reviewSelection, step));
}

// ---- Decisions -----------------------------------------------------------------------------

void AppModel::setResolution(std::optional<Resolution> resolution, const QUuid& flagID, const QUuid& sheetID)
{
    update(std::nullopt, [&](ExamDocument& document) {
        ReviewChanges::setResolution(document, resolution, flagID, sheetID);
    });
}

void AppModel::setExcluded(bool excluded, const QUuid& sheetID)
{
    update(std::nullopt,
           [&](ExamDocument& document) { ReviewChanges::setExcluded(document, excluded, sheetID); });
}

void AppModel::markBlanksAsBlank(const QUuid& sheetID)
{
    update(std::nullopt, [&](ExamDocument& document) { ReviewChanges::markBlanksAsBlank(document, sheetID); });
    if (m_reviewSelection)
        selectNextOpenItem(*m_reviewSelection);
}

void AppModel::setIssueDismissed(bool dismissed, const QUuid& issueID)
{
    update(std::nullopt,
           [&](ExamDocument& document) { ReviewChanges::setIssueDismissed(document, dismissed, issueID); });
}

void AppModel::deleteSheet(const QUuid& sheetID)
{
    const ExamDocument* current = selectedDocument();
    if (!current || !current->sheet(sheetID))
        return;
    // The rescan replacing this sheet would write it back when it ends, or leave the new
    // pictures with no sheet.
    if (sheetUnderRescan() == sheetID)
        return;
    const QUuid examID = current->id();
    std::vector<QUuid> pictures;
    update(examID, [&](ExamDocument& document) { pictures = ReviewChanges::removeSheet(document, sheetID); });
    if (m_selectedSheet == sheetID)
        setSelectedSheet(std::nullopt);
    // The saved test names them until the save without the sheet lands.
    releasePageImages(std::move(pictures), examID);
}

// ---- Reading an unreadable page again ------------------------------------------------------

namespace {

QString pictureLostTitle()
{
    return QStringLiteral("The page couldn\u2019t be read again");
}

QString pictureLostDetail()
{
    return QStringLiteral("Its saved picture is missing or damaged. Leave the page out, or grade a new scan of it.");
}

} // namespace

void AppModel::runInBackground(std::function<void()> work)
{
    if (!m_backgroundWaitsAtQuit) {
        m_backgroundWaitsAtQuit = true;
        // The work draws pages with fonts and runs the text reader: it must be done
        // before the application object tears down what it uses.
        if (auto* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_background.waitForDone(); });
    }
    m_background.start(std::move(work));
}

std::shared_ptr<const StudentIndex> AppModel::studentIndex(const Roster& roster) const
{
    if (!m_studentIndex || m_studentIndex->roster != roster)
        m_studentIndex = std::make_shared<const StudentIndex>(roster);
    return m_studentIndex;
}

bool AppModel::isGradingIssue(const QUuid& issueID) const
{
    return m_issuesBeingRead.contains(issueID);
}

void AppModel::gradeIssue(const QUuid& issueID, int version)
{
    const ExamDocument* current = selectedDocument();
    if (!current || m_issuesBeingRead.contains(issueID))
        return;
    const auto issue = std::find_if(current->issues.begin(), current->issues.end(),
                                    [&](const ScanIssue& candidate) { return candidate.id == issueID; });
    if (issue == current->issues.end())
        return;
    std::optional<QByteArray> bytes;
    if (issue->image)
        bytes = pageImageData(*issue->image);
    if (!bytes) {
        showMessage(pictureLostTitle(), pictureLostDetail());
        return;
    }

    const QUuid examID = current->id();
    m_issuesBeingRead.insert(issueID);
    Q_EMIT jobStateChanged();

    // Decoding and reading take a noticeable moment (the first text-recognition start on a
    // thread alone costs about 0.3 s), so they run off the GUI thread on copies; the
    // outcome comes back as a queued call.
    runInBackground([this, examID, issueID, exam = current->exam, source = issue->source,
                     sourcePage = issue->sourcePage, blackAndWhite = issue->blackAndWhite, bytes = std::move(*bytes),
                     version] {
        IssueReading reading;
        if (const auto page = GrayImage::decode(bytes)) {
            const SheetIdentity assumed = SheetIdentity::of(exam, version, 1, false);
            const PageRead read = PageReader::read(*page, exam, assumed, Grader::gradingThresholds);
            if (read.problem)
                reading.problem = read.problem;
            else
                reading.outcome = PageOutcome::make(source, sourcePage, read, *page);
            if (reading.outcome && blackAndWhite)
                reading.outcome->markTwoLevels();
        }
        QMetaObject::invokeMethod(
            this, [this, examID, issueID, reading = std::move(reading)] { finishGradingIssue(examID, issueID, reading); },
            Qt::QueuedConnection);
    });
}

void AppModel::finishGradingIssue(const QUuid& examID, const QUuid& issueID, const IssueReading& reading)
{
    m_issuesBeingRead.remove(issueID);
    Q_EMIT jobStateChanged();

    // The teacher may have deleted the test or the page, or graded the page another way,
    // while it was read: then there is nothing left to apply it to.
    const ExamDocument* target = document(examID);
    if (!target)
        return;
    const auto issue = std::find_if(target->issues.begin(), target->issues.end(),
                                    [&](const ScanIssue& candidate) { return candidate.id == issueID; });
    if (issue == target->issues.end())
        return;

    if (reading.problem) {
        showMessage(reading.problem->title(), namingTest(examID, {reading.problem->detail()}).join('\n'));
        return;
    }
    if (!reading.outcome) {
        showMessage(pictureLostTitle(), namingTest(examID, {pictureLostDetail()}).join('\n'));
        return;
    }

    const AssemblyResult result = Assembly::assemble({*reading.outcome}, target->exam, target->roster, target->sheets);
    std::vector<QUuid> oldPicture;
    if (issue->image && !result.images.empty())  // nothing replaces it: keep it
        oldPicture.push_back(*issue->image);
    // The page's old picture is the only copy on the disk until the new sheet's own is
    // stored: it is released only once that write has landed, and goes with the first
    // save after that no longer names it. A new picture the disk has no room for is
    // held, and its test's save says so.
    writePageImages(result.images, examID, nullptr, std::move(oldPicture));
    update(examID, [&](ExamDocument& document) {
        document.append(result.sheets, result.issues);
        std::erase_if(document.issues, [&](const ScanIssue& candidate) { return candidate.id == issueID; });
    });
    if (m_selectedID == examID) {
        const ExamDocument* updated = document(examID);
        setReviewSelection(updated ? ReviewList::firstOpen(*updated) : std::nullopt);
    }
}
