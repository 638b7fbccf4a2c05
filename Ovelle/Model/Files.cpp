// The save panel helpers and the two printers, as the model's operations use them.
#include "Model/Files.h"

#include "Sheets/QuestionSheet.h"
#include "Sheets/SheetRenderer.h"

#include "Support/FileWriting.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace Files {

namespace {

// The text a symbolic link holds; none when `path` is no link (or can't be looked at).
std::optional<std::string> linkText(const std::filesystem::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return std::nullopt;
    std::string text(std::max<std::size_t>(std::size_t(status.st_size), 255) + 1, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return std::nullopt;
        if (std::size_t(length) < text.size()) {
            text.resize(std::size_t(length));
            return text;
        }
        // Changed since it was looked at and now longer: read again with more room.
        text.resize(text.size() * 2);
    }
}

} // namespace

std::optional<QString> writeMadeFile(const QString& path, const QByteArray& data)
{
    const auto refused = [&path] {
        return FileWriting::notARegularFileText(QFileInfo(path).fileName()) + QStringLiteral(" Choose another name.");
    };
    // A link is followed to the file it names (a dangling one to the file it would
    // name), so the file is written where the link points, as the panel's choice means.
    // A relative link is joined to the folder the link is in exactly as written and
    // left to the system to resolve: "via/../out.csv" with "via" itself a link means the
    // folder above where "via" leads, not the link's own folder, so the text is never
    // tidied. As many links as the system itself follows (40); past them the links go
    // round in a loop, which no file ends.
    constexpr int maxLinks = 40;
    std::filesystem::path place(QFile::encodeName(path).toStdString());
    for (int links = 0;; ++links) {
        const std::optional<std::string> text = linkText(place);
        if (!text)
            break;
        if (links == maxLinks)
            return refused();
        const std::filesystem::path target(*text);
        place = target.is_absolute() ? target : place.parent_path() / target;
    }
    // A FIFO or a device node would otherwise be swapped for a plain file.
    if (!FileWriting::isReplaceable(place))
        return refused();
    // A file the user may not write is not replaced by one they may, whatever the folder
    // allows; the system says why (a file on a read-only disk is not "Permission denied").
    if (::access(place.c_str(), W_OK) != 0 && errno != ENOENT)
        return FileWriting::systemErrorText(errno);
    // A file whose rename couldn't be confirmed is in place, but the disk has just said
    // it failed: the teacher hears why, as for any other failed write, and can save again.
    if (const auto failure = FileWriting::replaceFile(place, data, std::nullopt))
        return failure->reason;
    return std::nullopt;
}

void presentSavePanel(AppModel& model, const QString& name, ContentType type, const QString& message,
                      DataMaker maker, std::function<void()> saved)
{
    const UiServices::SaveRequest request{suggestedFileName(name, type), preferredExtension(type), message};
    // The panel may answer long after this returns; the model outlives every panel, but
    // a guard costs nothing should it not.
    QPointer<AppModel> guard(&model);
    model.ui().chooseSaveLocation(request, [guard, maker = std::move(maker),
                                            saved = std::move(saved)](std::optional<QString> path) {
        if (guard)
            finishSave(*guard, path, maker, saved);
    });
}

void finishSave(AppModel& model, const std::optional<QString>& path, const DataMaker& maker,
                const std::function<void()>& saved, const FileWriter& write)
{
    if (!path || path->isEmpty())
        return;
    const std::optional<QByteArray> data = maker ? maker() : std::nullopt;
    if (!data) {
        model.showMessage(QStringLiteral("The file couldn’t be made"), QStringLiteral("Please try again."));
        return;
    }
    // Written beside the target and renamed over it, so a failed write leaves the old
    // file whole. (Qt's save file took a short write on a full disk for success, and then
    // had no reason to give but "Unknown error".)
    if (const std::optional<QString> failure = write(*path, *data)) {
        model.showMessage(QStringLiteral("The file couldn’t be saved"), *failure);
        return;
    }
    if (saved)
        saved();
}

std::unique_ptr<QTemporaryDir> writePrivateCopy(const QByteArray& data, const QString& fileName)
{
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return nullptr;
    QSaveFile file(folder->filePath(fileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return nullptr;
    return folder;
}

bool printSheets(AppModel& model, const Exam& exam, const std::vector<AppModel::SheetPage>& pages)
{
    if (pages.empty())
        return false;
    const auto failed = [&model] {
        model.showMessage(QStringLiteral("The sheets couldn’t be printed"), QStringLiteral("Please try again."));
    };
    // A page without its code must never reach the printer, and a job stopped half way
    // would already have sent its first pages: every code is checked before the dialog.
    std::set<std::tuple<int, int, bool>> checked;
    for (const AppModel::SheetPage& page : pages) {
        const bool isKey = page.fill && page.fill->isKey;
        if (!checked.insert({page.version, page.page, isKey}).second)
            continue;
        if (!SheetRenderer::hasSheetCode(exam, page.version, page.page, isKey)) {
            failed();
            return false;
        }
    }
    UiServices::PrintJob job;
    job.title = exam.title;
    job.pageCount = static_cast<int>(pages.size());
    job.pageSize = printPaper(exam.paper);
    job.drawPage = [exam, pages](QPainter& painter, int index) {
        if (index < 0 || index >= static_cast<int>(pages.size()))
            return false;
        const AppModel::SheetPage& page = pages[static_cast<std::size_t>(index)];
        return SheetRenderer::drawPage(exam, page.version, page.page, page.fill, painter);
    };
    const UiServices::PrintOutcome outcome = model.ui().print(job);
    if (outcome == UiServices::PrintOutcome::failed)
        failed();
    return outcome != UiServices::PrintOutcome::cancelled;
}

bool printBooklet(AppModel& model, const Exam& exam, int version, bool includeKey, const QString& title)
{
    auto lines = QuestionSheet::lines(exam, version, includeKey);
    if (!lines || lines->empty())
        return false;
    UiServices::PrintJob job;
    job.title = title;
    job.pageCount = static_cast<int>(lines->size());
    job.pageSize = printPaper(exam.paper);
    job.drawPage = [exam, version, pages = std::move(*lines)](QPainter& painter, int index) {
        if (index < 0 || index >= static_cast<int>(pages.size()))
            return false;
        QuestionSheet::drawPage(exam, version, pages, index, painter);
        return true;
    };
    const UiServices::PrintOutcome outcome = model.ui().print(job);
    if (outcome == UiServices::PrintOutcome::failed)
        model.showMessage(QStringLiteral("The question sheet couldn’t be printed"),
                          QStringLiteral("Please try again."));
    return outcome != UiServices::PrintOutcome::cancelled;
}

} // namespace Files
