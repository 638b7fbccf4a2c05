#include "Scan/PdfDocument.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

using PageHelper::Answer;
using PageHelper::Trouble;

// A PDF reader accepts up to 1024 bytes of junk before the header; anything without a
// header there is some other kind of file, which MuPDF's repair might otherwise
// "recover" into a document.
bool hasPdfHeader(const QByteArray& head)
{
    return head.left(1024).contains("%PDF-");
}

// Pages of one file past the drawing ceiling after which the rest of it is set aside
// without drawing: with a run's four workers, the first pages of a file whose every page
// draws on and on all go past it together, and the file then costs one ceiling, not one a
// page (40 pages sharing one never-ending content stream took 101 s before).
constexpr int mostPagesPastTheCeiling = 3;

PdfDocument::OpenFailure openFailureOf(const PageHelper::Reply& reply)
{
    using Failure = PdfDocument::OpenFailure;
    switch (reply.answer) {
    case Answer::locked: return Failure::locked;
    case Answer::overBudget:
    case Answer::pastCeiling:
    case Answer::crashed: return Failure::tooComplex;
    case Answer::cancelled: return Failure::cancelled;
    case Answer::trouble:
        switch (reply.trouble) {
        case Trouble::stopped: return Failure::readerStopped;
        case Trouble::unavailable: return Failure::readerUnavailable;
        case Trouble::broken: return Failure::readerBroken;
        }
        break;
    default: break;
    }
    return Failure::unreadable;
}

} // namespace

// What opening found, and what the pages have said since: shared by every copy of the
// document, whichever thread asks.
struct PdfDocument::Shared {
    std::shared_ptr<PageHelper::Source> source;
    PageWire::PdfSummary summary;
    std::vector<PageWire::PdfPage> pages;
    int reopeningMilliseconds = 0;  // what a helper that doesn't hold the file may take to open it

    std::mutex mutex;  // the rest
    std::set<int> overBudget;
    std::map<int, Trouble> troubled;
    std::set<std::uint64_t> contentPastCeiling;
    int pastCeiling = 0;
};

struct PdfDocument::Handle {
    std::shared_ptr<Shared> shared;
    std::stop_token stop;  // ends a question a helper is answering
};

PdfDocument::PdfDocument(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}

PdfDocument::PdfDocument(PdfDocument&& other) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::optional<Trouble> PdfDocument::troubleOf(OpenFailure failure)
{
    switch (failure) {
    case OpenFailure::readerStopped: return Trouble::stopped;
    case OpenFailure::readerUnavailable: return Trouble::unavailable;
    case OpenFailure::readerBroken: return Trouble::broken;
    default: return std::nullopt;
    }
}

Result<PdfDocument, PdfDocument::OpenFailure> PdfDocument::open(const QString& path, std::stop_token stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !hasPdfHeader(file.read(1024)))
        return OpenFailure::unreadable;
    file.close();
    std::shared_ptr<PageHelper::Source> source = PageHelper::Source::ofFile(path);
    if (!source)
        return OpenFailure::unreadable;
    return openSource(std::move(source), std::move(stop));
}

Result<PdfDocument, PdfDocument::OpenFailure> PdfDocument::open(const QByteArray& bytes, std::stop_token stop)
{
    if (!hasPdfHeader(bytes))
        return OpenFailure::unreadable;
    return openSource(PageHelper::Source::ofBytes(bytes), std::move(stop));
}

Result<PdfDocument, PdfDocument::OpenFailure> PdfDocument::openSource(std::shared_ptr<PageHelper::Source> source,
                                                                      std::stop_token stop)
{
    const int ceiling = PageHelper::openingCeilingMilliseconds(source->size());
    PageHelper::Question question;
    question.kind = PageWire::Kind::openPdf;
    question.ceilingMilliseconds = ceiling;
    const PageHelper::Reply reply = PageHelper::ask(*source, question, stop);
    if (reply.answer != Answer::opened)
        return openFailureOf(reply);
    // A summary of another size than the pages it says it has is no summary.
    PageWire::PdfSummary summary;
    if (reply.payload.size() < qsizetype(sizeof(summary)))
        return OpenFailure::unreadable;
    std::memcpy(&summary, reply.payload.constData(), sizeof(summary));
    if (summary.pages < 0 || summary.pages > maximumPages
        || reply.payload.size() != qsizetype(sizeof(summary) + std::size_t(summary.pages) * sizeof(PageWire::PdfPage)))
        return OpenFailure::unreadable;
    auto shared = std::make_shared<Shared>();
    shared->source = std::move(source);
    shared->summary = summary;
    shared->pages.resize(std::size_t(summary.pages));
    std::memcpy(shared->pages.data(), reply.payload.constData() + sizeof(summary),
                std::size_t(summary.pages) * sizeof(PageWire::PdfPage));
    // A helper that doesn't hold the file opens it again before its first page: twice what
    // the first opening took, and a second, within the opening's own ceiling.
    shared->reopeningMilliseconds = std::min(ceiling, 2 * std::max(summary.openMilliseconds, 0) + 1000);
    auto handle = std::make_unique<Handle>();
    handle->shared = std::move(shared);
    handle->stop = std::move(stop);
    return PdfDocument(std::move(handle));
}

Result<PdfDocument, PdfDocument::OpenFailure> PdfDocument::openAgain(std::stop_token stop) const
{
    auto handle = std::make_unique<Handle>();
    handle->shared = m_handle->shared;
    handle->stop = std::move(stop);
    return PdfDocument(std::move(handle));
}

int PdfDocument::claimedPageCount() const
{
    return m_handle->shared->summary.claimed;
}

int PdfDocument::pageCount() const
{
    return m_handle->shared->summary.pages;
}

PdfDocument::PageTreeDamage PdfDocument::pageTreeDamage() const
{
    const PageWire::PdfSummary& summary = m_handle->shared->summary;
    return PageTreeDamage{summary.skippedEntries, summary.cutShort != 0, summary.repeatedPages};
}

bool PdfDocument::wasRepaired() const
{
    return m_handle->shared->summary.repaired != 0;
}

std::optional<PdfDocument::PageBox> PdfDocument::pageBox(int index) const
{
    if (index < 0 || index >= pageCount())
        return std::nullopt;
    const PageWire::PdfPage& page = m_handle->shared->pages[std::size_t(index)];
    if (!page.boxRead)
        return std::nullopt;
    return PageBox{QSizeF(page.mediaWidth, page.mediaHeight), page.rotation};
}

int PdfDocument::drawnRotation(int rotation)
{
    int turn = rotation % 360;
    if (turn < 0)
        turn += 360;
    return 90 * ((turn + 45) / 90) % 360;
}

bool PdfDocument::runnable(int index, int width, int height) const
{
    const bool sized = (width >= 1 && height >= 1) || (width == 0 && height == 0);
    return sized && index >= 0 && index < pageCount() && !overDrawingBudget(index);
}

bool PdfDocument::overDrawingBudget(int index) const
{
    Shared& shared = *m_handle->shared;
    std::lock_guard lock(shared.mutex);
    return shared.overBudget.contains(index);
}

std::optional<Trouble> PdfDocument::troubleWith(int index) const
{
    Shared& shared = *m_handle->shared;
    std::lock_guard lock(shared.mutex);
    const auto found = shared.troubled.find(index);
    return found == shared.troubled.end() ? std::nullopt : std::optional<Trouble>(found->second);
}

std::optional<PageHelper::Reply> PdfDocument::askAboutPage(PageWire::Kind kind, int index, int width, int height,
                                                          const DrawingBudget& budget) const
{
    if (!runnable(index, width, height))
        return std::nullopt;
    Shared& shared = *m_handle->shared;
    const std::uint64_t content = shared.pages[std::size_t(index)].content;
    {
        // What the file has shown already: a page drawn from what went past the ceiling on
        // another page would go past it again, and a file whose pages keep doing so is set
        // aside whole.
        std::lock_guard lock(shared.mutex);
        if ((content != 0 && shared.contentPastCeiling.contains(content)) || shared.pastCeiling >= mostPagesPastTheCeiling) {
            shared.overBudget.insert(index);
            return std::nullopt;
        }
    }
    PageHelper::Question question;
    question.kind = kind;
    question.index = index;
    question.width = width;
    question.height = height;
    question.contentTokens = budget.contentTokens;
    question.drawingCalls = budget.drawingCalls;
    question.paintedPages = budget.paintedPages;
    question.ceilingMilliseconds = budget.ceilingMilliseconds;
    question.reopeningMilliseconds = shared.reopeningMilliseconds;
    PageHelper::Reply reply = PageHelper::ask(*shared.source, question, m_handle->stop);
    std::lock_guard lock(shared.mutex);
    switch (reply.answer) {
    case Answer::pastCeiling:
        ++shared.pastCeiling;
        if (content != 0)
            shared.contentPastCeiling.insert(content);
        [[fallthrough]];
    case Answer::overBudget:
    case Answer::crashed:
        // Past a budget or the memory cap, or crashed twice: a page that can't be drawn,
        // which asking again would only cost the same.
        shared.overBudget.insert(index);
        return std::nullopt;
    case Answer::trouble:
        shared.troubled[index] = reply.trouble;
        return std::nullopt;
    case Answer::cancelled:
        return std::nullopt;
    default:
        return reply;
    }
}

std::optional<GrayImage> PdfDocument::render(int index, int width, int height) const
{
    if (width < 1 || height < 1)
        return std::nullopt;
    std::optional<PageHelper::Reply> reply = askAboutPage(PageWire::Kind::render, index, width, height, drawingBudget);
    return reply ? std::move(reply->image) : std::nullopt;
}

std::optional<GrayImage> PdfDocument::renderByDrawing(int index, int width, int height,
                                                      const DrawingBudget& budget) const
{
    if (width < 1 || height < 1)
        return std::nullopt;
    std::optional<PageHelper::Reply> reply = askAboutPage(PageWire::Kind::drawing, index, width, height, budget);
    return reply ? std::move(reply->image) : std::nullopt;
}

std::optional<GrayImage> PdfDocument::soleJpegDecoded(int index, int width, int height) const
{
    if (width < 1 || height < 1)
        return std::nullopt;
    std::optional<PageHelper::Reply> reply = askAboutPage(PageWire::Kind::soleJpeg, index, width, height, drawingBudget);
    return reply ? std::move(reply->image) : std::nullopt;
}

std::optional<PdfDocument::DrawnImage> PdfDocument::soleImage(int index) const
{
    const std::optional<PageHelper::Reply> reply = askAboutPage(PageWire::Kind::soleImage, index, 0, 0, drawingBudget);
    if (!reply || reply->answer != Answer::drawnImage)
        return std::nullopt;
    return DrawnImage{reply->pixels, reply->points};
}

std::optional<std::set<int>> PdfDocument::blackAndWhitePages() const
{
    const Shared& shared = *m_handle->shared;
    if (shared.summary.pages == 0)
        return std::set<int>{};
    PageHelper::Question question;
    question.kind = PageWire::Kind::oneBitPages;
    question.ceilingMilliseconds = PageHelper::openingCeilingMilliseconds(shared.source->size());
    question.reopeningMilliseconds = shared.reopeningMilliseconds;
    const PageHelper::Reply reply = PageHelper::ask(*shared.source, question, m_handle->stop);
    if (reply.answer != Answer::pages || reply.payload.size() != shared.summary.pages)
        return std::nullopt;
    std::set<int> pages;
    for (int index = 0; index < shared.summary.pages; ++index) {
        if (reply.payload[index] != 0)
            pages.insert(index);
    }
    return pages;
}
