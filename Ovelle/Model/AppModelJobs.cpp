#include "AppModel.h"

#include "Model/Files.h"
#include "Model/JobTexts.h"

#include "Library/Assembly.h"
#include "Library/Rescan.h"
#include "Support/NumberText.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest image file a job reads. A page photo is a few megabytes and a 600-dpi
// multi-page TIFF of a class tens of megabytes; past this the file is more likely a
// mistake than a scan, and reading it whole would take the memory of the machine.
constexpr qint64 maxImageFileBytes = qint64(512) * 1024 * 1024;

// The bytes of an image file, or none when it is not a regular file (a FIFO would block
// the job for good, a device or a folder has no image), is over the cap, or can't be
// read. The file is opened before it is looked at, so what is checked is what is read.
std::optional<QByteArray> readImageFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info = {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxImageFileBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // A buffer of the file's size, not of the cap: Qt reserves what it is asked for, and
    // the bytes are kept for the whole run while its pages are decoded (measured: a
    // 40-page TIFF of 200 KB held 1.1 GB of the heap this way). A file that grows while
    // it is read is still being written, and is refused like one over the cap.
    QByteArray bytes = file.read(qint64(info.st_size) + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > info.st_size)
        return std::nullopt;
    return bytes;
}

// The reader opens a PDF by its path; anything but a regular file (a FIFO would never
// end the read) is refused before it gets there.
bool isRegularFile(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Whether a picture has a page for the grading run: one that decodes, or one too large to
// decode, which the run reports. Pages are tried in order until one does, so a picture
// that decodes costs one page's decoding here, within `budget`, and a multi-page file
// whose first page is damaged still brings the rest. False once `stop` is requested, a
// wait for room in `budget` included.
bool hasPageToRead(const ImageDecoding::ImageFile& file, ImageDecoding::DecodingBudget& budget, std::stop_token stop)
{
    for (int index = 0; index < file.pageCount() && !stop.stop_requested(); ++index) {
        const auto page = file.page(index, budget, stop);
        // A page too large, or one no page reader could be had for, is the run's to report.
        if (page || page.error() == ImageDecoding::PageFailure::tooLarge || ImageDecoding::troubleOf(page.error()))
            return true;
    }
    return false;
}

} // namespace

// ---- The reading loop ---------------------------------------------------------------------

AppModel::ReadResult AppModel::readPages(std::vector<ScanSource> sources, const Exam& exam,
                                         const PageReaderFactory& pageReader, std::stop_token stop,
                                         const Grader::Progress& progress, ImageDecoding::DecodingBudget& budget)
{
    ReadResult result;
    const auto readImages = [&](std::vector<GrayImage> images, const QString& name) {
        std::vector<PageOutcome> outcomes =
            pageReader ? Grader::grade(std::move(images), pageReader(exam, name), progress, stop)
                       : Grader::grade(std::move(images), name, exam, progress, stop);
        std::move(outcomes.begin(), outcomes.end(), std::back_inserter(result.outcomes));
    };
    // Every page of the files (a multi-page TIFF from a sheet feeder is a whole class),
    // each decoded only when a worker is about to read it.
    const auto readImageFiles = [&](const std::vector<ImageDecoding::ImageFile>& files, const QString& name) {
        Grader::ImageTally tally;
        const auto outcomes = pageReader ? Grader::gradeImageFiles(files, pageReader(exam, name), progress, stop,
                                                                   Grader::workerCount(), &tally, {}, &budget)
                                         : Grader::gradeImageFiles(files, name, exam, progress, stop,
                                                                   Grader::workerCount(), &tally, &budget);
        if (outcomes)
            std::move(outcomes->begin(), outcomes->end(), std::back_inserter(result.outcomes));
        // Nothing decoded, and not for being too large or for want of a page reader: no image
        // Ovelle can open.
        if (!outcomes && tally.tooLarge == 0 && tally.troubled == 0 && tally.tooComplex == 0)
            result.warnings << JobTexts::notReadable(name);
        else if (const QString said = Grader::imageTallyText(tally); !said.isEmpty())
            result.warnings << name + QStringLiteral(": ") + said;
    };
    for (ScanSource& source : sources) {
        if (stop.stop_requested())
            break;
        if (!source.isFile()) {
            if (!source.imageFiles.empty())
                readImageFiles(source.imageFiles, source.name);
            if (!source.images.empty())
                readImages(std::move(source.images), source.name);
            continue;
        }
        const QString& path = *source.file;
        const QString name = fileName(path);
        if (QFileInfo(path).suffix().toLower() == QLatin1String("pdf")) {
            if (!isRegularFile(path)) {
                result.warnings << name + QStringLiteral(": ") + Grader::text(Grader::Failure::unreadablePDF);
                continue;
            }
            // A damaged file whose page tree and count disagree gets one line: pages it
            // lists but doesn't hold would otherwise be students simply missing from the
            // class, and pages it holds beyond its count are worth a look too.
            Grader::PageTally tally;
            auto outcomes = pageReader ? Grader::grade(path, pageReader(exam, Grader::sourceName(path)), progress,
                                                       stop, Grader::workerCount(), &tally)
                                       : Grader::grade(path, exam, progress, stop, Grader::workerCount(), &tally);
            if (!outcomes.ok()) {
                result.warnings << name + QStringLiteral(": ") + Grader::text(outcomes.error());
                continue;
            }
            std::move(outcomes->begin(), outcomes->end(), std::back_inserter(result.outcomes));
            if (const QString damage = Grader::pageTallyText(tally); !damage.isEmpty())
                result.warnings << name + QStringLiteral(": ") + damage;
            continue;
        }
        const auto bytes = readImageFile(path);
        if (!bytes) {
            result.warnings << JobTexts::notReadable(name);
            continue;
        }
        auto file = ImageDecoding::ImageFile::open(*bytes, GrayImage::maxDecodedSide, stop);
        if (!file) {
            if (file.error() == ImageDecoding::ImageFile::OpenFailure::cancelled)
                break;
            // No page reader to open it with is no fault of the file's.
            if (const auto trouble = ImageDecoding::ImageFile::troubleOf(file.error())) {
                Grader::ImageTally tally;
                tally.pages = 1;
                tally.troubled = 1;
                tally.trouble = trouble;
                result.warnings << name + QStringLiteral(": ") + Grader::imageTallyText(tally);
            } else
                result.warnings << JobTexts::notReadable(name);
            continue;
        }
        readImageFiles({std::move(*file)}, name);
    }
    return result;
}

// ---- The job pattern ----------------------------------------------------------------------

bool AppModel::canCancelJob() const
{
    return m_gradeTask.joinable();
}

void AppModel::cancelJob()
{
    if (m_gradeTask.joinable())
        m_gradeTask.request_stop();
}

std::optional<QUuid> AppModel::sheetUnderRescan() const
{
    return m_progress ? m_sheetUnderRescan : std::nullopt;
}

bool AppModel::startReadingJob(const QString& title, std::vector<ScanSource> sources, JobFinish finish,
                               std::optional<QUuid> examID, std::optional<QString> refusedTitle)
{
    const ExamDocument* selected = examID ? document(*examID) : selectedDocument();
    if (!selected || sources.empty() || m_progress)
        return false;
    // Nothing else writes held pictures until their test is saved again, and room may
    // have come back since: each job tries them first. One that would be refused waits
    // for the try, so the teacher who made room grades at once; the others don't.
    if (m_unsavedPictures->heldCount() > 0)
        writeHeldPictures(refusedTitle && m_unsavedPictures->pastBound());
    if (refusedTitle && refusedForHeldPictures(*refusedTitle))
        return false;
    setProgress(Progress{title, 0, 0, selected->id()});
    const std::uint64_t job = ++m_jobSerial;
    // The thread reads copies only and reaches the model through queued calls, which run
    // on the GUI thread in the order posted: no report lands after the job's end. The end
    // finds the test by its id, not by the selection, which may have moved meanwhile.
    try {
    m_gradeTask = std::jthread([this, job, sources = std::move(sources), exam = selected->exam, reader = m_pageReader,
                                finish = std::move(finish), budget = m_decodingBudget](std::stop_token stop) mutable {
        auto read = std::make_shared<ReadResult>(readPages(
            std::move(sources), exam, reader, stop,
            [this, job](int done, int total) {
                QMetaObject::invokeMethod(this, [this, job, done, total] { applyJobReport(job, done, total); },
                                          Qt::QueuedConnection);
            },
            *budget));
        const bool cancelled = stop.stop_requested();
        QMetaObject::invokeMethod(
            this,
            [this, job, read, cancelled, documentID = exam.id, finish = std::move(finish)] {
                if (job != m_jobSerial)
                    return;
                endReadingJob(job);
                if (cancelled)
                    return;
                if (const ExamDocument* current = this->document(documentID))
                    finish(*read, *current);
            },
            Qt::QueuedConnection);
    });
    } catch (const std::system_error&) {
        // No thread to read on: the system is out of processes or memory, and the job never
        // starts.
        endReadingJob(job);
        showMessage(QStringLiteral("Ovelle couldn’t start reading"),
                    QStringLiteral("The system is short of memory or processes. Close other programs, then try "
                                   "again."));
        return false;
    }
    Q_EMIT jobStateChanged();
    return true;
}

void AppModel::applyJobReport(std::uint64_t job, int done, int total)
{
    if (job != m_jobSerial || !m_progress)
        return;
    Progress progress = *m_progress;
    progress.done = done;
    progress.total = total;
    setProgress(progress);
}

void AppModel::endReadingJob(std::uint64_t job)
{
    if (job != m_jobSerial)
        return;
    // The thread has posted its last call and is returning.
    if (m_gradeTask.joinable())
        m_gradeTask.join();
    m_gradeTask = std::jthread();
    m_sheetUnderRescan.reset();
    m_jobFolders.clear();
    setProgress(std::nullopt);
    Q_EMIT jobStateChanged();
}

void AppModel::stopJobs()
{
    if (m_importTask.joinable()) {
        m_importTask.request_stop();
        m_importTask.join();
    }
    if (m_gradeTask.joinable()) {
        m_gradeTask.request_stop();
        m_gradeTask.join();
    }
}

void AppModel::showJobResult(const QUuid& examID, const Message& message)
{
    m_jobResult = std::make_pair(examID, message.id);
    setMessage(message);
}

QStringList AppModel::namingTest(const QUuid& examID, QStringList lines) const
{
    const ExamDocument* test = document(examID);
    if (test && examID != m_selectedID)
        lines.prepend(JobTexts::forTest(test->exam.title));
    return lines;
}

void AppModel::reportUnsavedPictures(const QUuid& examID, const QString& error, int held)
{
    // The pictures are the only copy of the scan: say so, beside the job's result when the
    // teacher is still looking at it.
    if (m_jobResult && m_jobResult->first == examID && m_message && m_message->id == m_jobResult->second) {
        showJobResult(examID, Message::make(m_message->title,
                                            QStringList{m_message->detail, JobTexts::picturesNotSaved(error),
                                                        JobTexts::picturesWaiting(held)}
                                                .join(QLatin1Char('\n'))));
        return;
    }
    showMessage(QStringLiteral("Page pictures couldn\u2019t be saved"),
                namingTest(examID, {error, JobTexts::picturesWaiting(held)}).join(QLatin1Char('\n')));
}

bool AppModel::refusedForHeldPictures(const QString& title)
{
    if (!m_unsavedPictures->pastBound())
        return false;
    // Holding more would take the machine's memory a class at a time; what is held stays,
    // and the scan the teacher still has can be graded once there is room.
    showMessage(title, JobTexts::picturesPastBound(m_unsavedPictures->lastError().value_or(QString()),
                                                   m_unsavedPictures->heldCount())
                           .join(QLatin1Char('\n')));
    return true;
}

// ---- Grading ------------------------------------------------------------------------------

void AppModel::chooseScansToGrade()
{
    if (selectedDocument())
        setShowScanImporter(true);
}

void AppModel::grade(const std::vector<ScanSource>& sources)
{
    startGrading(sources, std::nullopt);
}

bool AppModel::startGrading(std::vector<ScanSource> sources, std::optional<QUuid> examID)
{
    if (sources.empty())
        return false;
    const ScanSource& first = sources.front();
    const QString title = JobTexts::gradingProgressTitle(!first.isFile(), first.isFile() ? fileName(*first.file) : first.name,
                                                         static_cast<int>(sources.size()));
    if (!startReadingJob(
            title, std::move(sources), [this](ReadResult& read, const ExamDocument& document) { finishGrading(read, document); },
            examID, QStringLiteral("The scan wasn\u2019t graded")))
        return false;
    // A test graded in the background (the sample class, while the teacher chose another
    // one) keeps the step the teacher is on.
    if (!examID || examID == m_selectedID)
        setTab(Tab::grading);
    return true;
}

void AppModel::finishGrading(ReadResult& read, const ExamDocument& document)
{
    const QUuid documentID = document.id();
    auto [keyPages, others] = KeyScan::splitKeyPages(read.outcomes);
    std::optional<ScannedKey> key;
    if (!keyPages.empty()) {
        auto scanned = KeyScan::read(keyPages, document.exam);
        if (scanned.ok())
            key = std::move(scanned).value();
    }
    AssemblyResult result = Assembly::assemble(others, document.exam, document.roster, document.sheets);

    JobTexts::GradingCounts counts;
    counts.newSheets = static_cast<int>(result.sheets.size());
    counts.newIssues = static_cast<int>(result.issues.size());
    counts.keyRead = key.has_value();
    for (const ScannedSheet& sheet : result.sheets)
        counts.openFlags += static_cast<int>(sheet.openFlags().size());
    for (const PageOutcome& page : others)
        counts.blackAndWhite += page.blackAndWhite;
    const QString title = JobTexts::gradingTitle(counts);
    const QStringList lines = JobTexts::gradingLines(counts, read.warnings);
    const std::optional<QUuid> firstNewSheet =
        result.sheets.empty() ? std::nullopt : std::optional<QUuid>(result.sheets.front().id);

    writePageImages(std::move(result.images), documentID, nullptr);
    update(documentID, [&](ExamDocument& graded) { graded.append(result.sheets, result.issues); });
    if (m_selectedID == documentID && !m_selectedSheet)
        setSelectedSheet(firstNewSheet);
    if (key)
        setKeyCheck(KeyCheck{std::move(*key), documentID,
                             (QStringList{title + QLatin1Char('.')} + namingTest(documentID, lines)).join('\n')});
    else
        showJobResult(documentID,
                      Message::make(title, namingTest(documentID, lines.isEmpty()
                                                                      ? QStringList{QStringLiteral("Every mark was clear.")}
                                                                      : lines)
                                               .join('\n')));
}

// ---- The answer key -----------------------------------------------------------------------

void AppModel::chooseKeyScan()
{
    if (!selectedDocument() || m_progress || !m_ui)
        return;
    m_ui->chooseScanFile({QStringLiteral("Choose the scan of the sheet you bubbled as the answer key."),
                          QStringLiteral("Read Key")},
                         [self = QPointer<AppModel>(this)](std::optional<QString> path) {
                             if (self && path)
                                 self->readKey({ScanSource::fromFile(*path)});
                         });
}

void AppModel::readKey(const std::vector<ScanSource>& sources)
{
    startReadingJob(QStringLiteral("Reading the answer key\u2026"), sources,
                    [this](ReadResult& read, const ExamDocument& document) { finishKeyRead(read, document); });
}

void AppModel::finishKeyRead(ReadResult& read, const ExamDocument& document)
{
    const auto keyPages = KeyScan::splitKeyPages(read.outcomes).first;
    const auto key = KeyScan::read(keyPages.empty() ? read.outcomes : keyPages, document.exam);
    if (!key.ok()) {
        showMessage(QStringLiteral("The answer key couldn\u2019t be read"),
                    namingTest(document.id(), QStringList{key.error().text()} + read.warnings).join('\n'));
        return;
    }
    const QStringList note = namingTest(document.id(), read.warnings);
    setKeyCheck(KeyCheck{key.value(), document.id(),
                         note.isEmpty() ? std::nullopt : std::optional<QString>(note.join('\n'))});
}

void AppModel::useKey(const std::vector<std::optional<int>>& answers, const QUuid& examID)
{
    update(examID, [&](ExamDocument& document) { KeyScan::apply(answers, document.exam); });
    setKeyCheck(std::nullopt);
}

// ---- Rescanning one sheet -----------------------------------------------------------------

void AppModel::chooseRescan(const QUuid& sheetID)
{
    const ExamDocument* document = selectedDocument();
    if (!document || m_progress || !m_ui)
        return;
    const ScannedSheet* sheet = document->sheet(sheetID);
    if (!sheet)
        return;
    QString name = QStringLiteral("sheet ") + NumberText::integer(sheet->number);
    if (const auto id = sheet->effectiveStudentID())
        if (const auto student = document->roster.student(*id))
            name = student->displayName();
    m_ui->chooseScanFile({JobTexts::rescanPanelMessage(name), QStringLiteral("Rescan")},
                         [self = QPointer<AppModel>(this), sheetID](std::optional<QString> path) {
                             if (self && path)
                                 self->startRescan({ScanSource::fromFile(*path)}, sheetID);
                         });
}

void AppModel::startRescan(const std::vector<ScanSource>& sources, const QUuid& sheetID)
{
    const std::optional<QUuid> before = m_sheetUnderRescan;
    m_sheetUnderRescan = sheetID;
    if (!startReadingJob(
            QStringLiteral("Reading the new scan\u2026"), sources,
            [this, sheetID](ReadResult& read, const ExamDocument& document) { finishRescan(read, sheetID, document); },
            std::nullopt, QStringLiteral("The sheet wasn\u2019t replaced")))
        m_sheetUnderRescan = before;
}

void AppModel::finishRescan(ReadResult& read, const QUuid& sheetID, const ExamDocument& document)
{
    const QUuid documentID = document.id();
    auto replaced = Rescan::replace(sheetID, read.outcomes, document);
    if (!replaced.ok()) {
        showMessage(QStringLiteral("The sheet wasn\u2019t replaced"),
                    namingTest(documentID, QStringList{replaced.error().text()} + read.warnings).join('\n'));
        return;
    }
    Rescan::Replacement& replacement = replaced.value();
    const ScannedSheet* newSheet = replacement.document.sheet(sheetID);
    const int number = newSheet ? newSheet->number : 0;
    const Message message =
        Message::make(JobTexts::rescanTitle(number),
                      namingTest(documentID, JobTexts::rescanLines(replacement.summary, read.warnings)).join('\n'));

    writePageImages(std::move(replacement.imagesToStore), documentID, nullptr);
    for (const QUuid& image : replacement.imagesToDelete)
        m_imageCache.remove(image);
    update(documentID, [&](ExamDocument& stored) { stored = std::move(replacement.document); });
    // The saved test names the old sheet's pictures until the save of the new one lands.
    releasePageImages(replacement.imagesToDelete, documentID);
    if (m_selectedID == documentID)
        setSelectedSheet(sheetID);
    showJobResult(documentID, message);
}

// ---- Pasted and dropped pages -------------------------------------------------------------

bool AppModel::acceptImport(std::vector<ImportedItem> items)
{
    // One delivery at a time: a second one while the first is read would meet its job.
    if (!selectedDocument() || m_progress || m_importing)
        return false;
    if (m_importTask.joinable())
        m_importTask.join();
    m_importing = true;
    const std::optional<QUuid> selection = m_selectedID;
    m_importTask = std::jthread([this, items = std::move(items), selection,
                                 budget = m_decodingBudget](std::stop_token stop) {
        std::vector<ScanSource> sources;
        std::vector<std::unique_ptr<QTemporaryDir>> folders;
        std::vector<ImageDecoding::ImageFile> photos;
        for (const ImportedItem& item : items) {
            if (stop.stop_requested())
                return;
            if (item.mimeTypes.contains(QStringLiteral("application/pdf")) && item.load) {
                if (const auto data = item.load(QStringLiteral("application/pdf"))) {
                    // A student's scan never goes into the shared temporary folder where
                    // other users could read it: a private folder (0700), removed with the job.
                    const QString name = QStringLiteral("Imported Scan.pdf");
                    if (auto folder = Files::writePrivateCopy(*data, name)) {
                        sources.push_back(ScanSource::fromFile(folder->filePath(name)));
                        folders.push_back(std::move(folder));
                    }
                    continue;
                }
            }
            const auto imageType = std::find_if(item.mimeTypes.begin(), item.mimeTypes.end(), [](const QString& type) {
                return type.startsWith(QLatin1String("image/"));
            });
            if (imageType == item.mimeTypes.end() || !item.load)
                continue;
            // Opened here (its signature and header, a TIFF's chain of pages), and its pages
            // decoded by the grading run as it reads them, as a dropped file's are: a tiny
            // file may hold hundreds of large pages, which decoded all at once took
            // gigabytes. A picture none of whose data decodes is left out without a word,
            // as a phone's delivery is: it is no file of the teacher's to name. The page
            // tried here waits for room beside a job's pages, and a quit ends the wait.
            if (const auto data = item.load(*imageType))
                if (auto file = ImageDecoding::ImageFile::open(*data, GrayImage::maxDecodedSide, stop);
                    file && hasPageToRead(*file, *budget, stop))
                    photos.push_back(std::move(*file));
        }
        // Stopped for a quit, maybe while a picture waited for room: nothing to grade now.
        if (stop.stop_requested())
            return;
        if (!photos.empty())
            sources.push_back(ScanSource::fromImageFiles(std::move(photos), QStringLiteral("Imported photos")));
        auto delivered = std::make_shared<std::pair<std::vector<ScanSource>, std::vector<std::unique_ptr<QTemporaryDir>>>>(
            std::move(sources), std::move(folders));
        QMetaObject::invokeMethod(
            this,
            [this, delivered, selection] {
                finishImport(std::move(delivered->first), std::move(delivered->second), selection);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void AppModel::finishImport(std::vector<ScanSource> sources, std::vector<std::unique_ptr<QTemporaryDir>> folders,
                            std::optional<QUuid> selectionAtStart)
{
    m_importing = false;
    if (m_importTask.joinable())
        m_importTask.join();
    if (sources.empty()) {
        showMessage(QStringLiteral("Nothing to grade came over"),
                    QStringLiteral("Paste or drop a scanned PDF or photos of the answer sheets."));
        return;
    }
    // Grading them into another test than the one they were given to, or dropping them
    // behind a job the teacher started meanwhile, would both go unnoticed.
    if (m_selectedID != selectionAtStart || m_progress) {
        showMessage(QStringLiteral("The pasted pages weren\u2019t graded"),
                    QStringLiteral("Another test was chosen or a job started while they were being read. Paste or drop "
                                   "them again."));
        return;
    }
    const std::uint64_t before = m_jobSerial;
    // The decoded photos are moved into the job, not copied.
    startGrading(std::move(sources), std::nullopt);
    if (m_jobSerial != before)
        m_jobFolders = std::move(folders);
}
