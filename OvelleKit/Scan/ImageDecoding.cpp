/*
 * Decodes image files one page at a time through a page helper, while a shared budget limits what
 * the pages decoded at once may hold in memory. ImageFile::open has the helper open the bytes and
 * keeps the page count and timing in a State that all copies share. Each page call then asks the
 * helper about one index, and its callback takes room from the DecodingBudget before it names the
 * decoding ceiling. The helper's answers are turned into the failure enums here, and decode at the
 * end runs open and page in sequence for callers who want plain images.
 */
#include "Scan/ImageDecoding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace ImageDecoding {

// A capacity of at least 1 keeps the bounds of the clamp in take in order, since std::clamp needs
// its lower bound not to exceed its upper one.
DecodingBudget::DecodingBudget(std::int64_t bytes)
    : m_capacity(std::max<std::int64_t>(bytes, 1))
{
}

DecodingBudget::Room::Room(DecodingBudget* budget, std::int64_t bytes)
    : m_budget(budget)
    , m_bytes(bytes)
{
}

// The moved-from room is left with no budget, so its destructor gives nothing back and the bytes
// are returned exactly once.
DecodingBudget::Room::Room(Room&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodingBudget::Room& DecodingBudget::Room::operator=(Room&& other) noexcept
{
    // Without this test a self-move would give the bytes back here and again in the destructor,
    // and m_inUse would end too low.
    if (this != &other) {
        if (m_budget)
            m_budget->giveBack(m_bytes);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodingBudget::Room::~Room()
{
    if (m_budget)
        m_budget->giveBack(m_bytes);
}

std::optional<DecodingBudget::Room> DecodingBudget::take(std::int64_t bytes, std::stop_token stop)
{
    // A page asking for more than the capacity is cut down to it, or it would never fit. With a
    // capacity of 1000, a request for 1100 becomes 1000 and is met only when m_inUse is 0.
    const std::int64_t wanted = std::clamp<std::int64_t>(bytes, 0, m_capacity);
    std::unique_lock lock(m_mutex);
    // First come, first served: a large page is not kept waiting by smaller ones that
    // keep fitting beside the others.
    const auto place = m_queue.insert(m_queue.end(), wanted);
    // The wait returns the predicate's final value, so even after a stop the room is granted if
    // this thread is first and its bytes fit.
    const bool fits = m_changed.wait(lock, stop, [&] {
        return place == m_queue.begin() && m_inUse + wanted <= m_capacity;
    });
    // The place goes whether room was found or not: a stopped thread left at the front would block
    // everyone behind it. List iterators stay valid while other threads add and erase places.
    m_queue.erase(place);
    if (fits) {
        m_inUse += wanted;
        m_mostInUse = std::max(m_mostInUse, m_inUse);
    }
    lock.unlock();
    // The next in line may fit now, or may have been waiting only for its turn.
    m_changed.notify_all();
    if (!fits)
        return std::nullopt;
    return Room(this, wanted);
}

void DecodingBudget::giveBack(std::int64_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_inUse -= bytes;
    }
    // All waiters are woken because only the one at the front can proceed, and waking a single
    // thread might pick another.
    m_changed.notify_all();
}

std::int64_t DecodingBudget::inUse() const
{
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

std::int64_t DecodingBudget::mostInUse() const
{
    std::lock_guard lock(m_mutex);
    return m_mostInUse;
}

int DecodingBudget::waiting() const
{
    std::lock_guard lock(m_mutex);
    // A request met at once enters and leaves the queue under one hold of the lock, so it is never
    // counted here.
    return static_cast<int>(m_queue.size());
}

bool sizeAllowed(std::int64_t width, std::int64_t height)
{
    // The sides are tested before the product, which therefore can't pass 900,000,000 and can't
    // overflow.
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

std::pair<std::int64_t, std::int64_t> fittedSize(std::int64_t width, std::int64_t height, int maxSide)
{
    const std::int64_t longer = std::max(width, height);
    if (longer <= maxSide)
        return {width, height};
    // With 6000 × 4000 and a limit of 4000 the factor is 2/3, giving 4000 × 2667. A very thin
    // image such as 30000 × 1 would round to a height of 0, so fit raises it to 1.
    const double factor = double(std::max(maxSide, 1)) / double(longer);
    const auto fit = [&](std::int64_t side) {
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(double(side) * factor)));
    };
    return {fit(width), fit(height)};
}

bool hasFileTypeBox(const QByteArray& bytes)
{
    // The box type follows a four-byte length, hence the offset of 4.
    return bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp";
}

std::optional<PageHelper::Trouble> troubleOf(PageFailure failure)
{
    switch (failure) {
    case PageFailure::readerStopped: return PageHelper::Trouble::stopped;
    case PageFailure::readerUnavailable: return PageHelper::Trouble::unavailable;
    case PageFailure::readerBroken: return PageHelper::Trouble::broken;
    default: return std::nullopt;
    }
}

namespace {

// How long a page's header may take to read, before its decoding is given room and a
// ceiling of its own: a header is a few hundred bytes, read in a millisecond.
constexpr int headerMilliseconds = 10000;

PageFailure pageFailureOf(PageHelper::Trouble trouble)
{
    switch (trouble) {
    case PageHelper::Trouble::stopped: return PageFailure::readerStopped;
    case PageHelper::Trouble::unavailable: return PageFailure::readerUnavailable;
    case PageHelper::Trouble::broken: return PageFailure::readerBroken;
    }
    return PageFailure::unreadable;
}

} // namespace

// What a file's pages are decoded from: its bytes, as the page helpers read them, and what
// opening them found. Never changed once open.
struct ImageFile::State {
    std::shared_ptr<PageHelper::Source> source;
    int maxDecodedSide = 0;
    int pages = 0;
    bool cutShort = false;
    int reopeningMilliseconds = 0;  // what a helper that doesn't hold the file may take to open it
};

ImageFile::ImageFile(std::shared_ptr<const State> state)
    : m_state(std::move(state))
{
}

std::optional<PageHelper::Trouble> ImageFile::troubleOf(OpenFailure failure)
{
    switch (failure) {
    case OpenFailure::readerStopped: return PageHelper::Trouble::stopped;
    case OpenFailure::readerUnavailable: return PageHelper::Trouble::unavailable;
    case OpenFailure::readerBroken: return PageHelper::Trouble::broken;
    default: return std::nullopt;
    }
}

Result<ImageFile, ImageFile::OpenFailure> ImageFile::open(const QByteArray& bytes, int maxDecodedSide,
                                                          std::stop_token stop)
{
    if (bytes.isEmpty() || maxDecodedSide < 1)
        return OpenFailure::notAnImage;
    auto state = std::make_shared<State>();
    state->source = PageHelper::Source::ofBytes(bytes);
    state->maxDecodedSide = maxDecodedSide;
    const int ceiling = PageHelper::openingCeilingMilliseconds(bytes.size());
    PageHelper::Question question;
    question.kind = PageWire::Kind::openPicture;
    // The width field carries the limit for the longer side here, not the width of a picture.
    question.width = maxDecodedSide;
    question.ceilingMilliseconds = ceiling;
    const auto started = std::chrono::steady_clock::now();
    const PageHelper::Reply reply = PageHelper::ask(*state->source, question, stop);
    switch (reply.answer) {
    case PageHelper::Answer::opened: break;
    case PageHelper::Answer::cancelled: return OpenFailure::cancelled;
    case PageHelper::Answer::trouble:
        switch (reply.trouble) {
        case PageHelper::Trouble::stopped: return OpenFailure::readerStopped;
        case PageHelper::Trouble::unavailable: return OpenFailure::readerUnavailable;
        case PageHelper::Trouble::broken: return OpenFailure::readerBroken;
        }
        return OpenFailure::notAnImage;
    default: return OpenFailure::notAnImage;
    }
    PageWire::PictureSummary summary;
    // The size must match exactly before the copy, so memcpy neither reads past the payload nor
    // leaves part of the summary unset.
    if (reply.payload.size() != qsizetype(sizeof(summary)))
        return OpenFailure::notAnImage;
    std::memcpy(&summary, reply.payload.constData(), sizeof(summary));
    if (summary.pages < 1 || summary.pages > maxTiffPages)
        return OpenFailure::notAnImage;
    state->pages = summary.pages;
    state->cutShort = summary.cutShort != 0;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Twice the measured time plus a second, but no more than the opening ceiling: an opening that
    // took 300 ms allows 1600 ms.
    state->reopeningMilliseconds = std::min<int>(ceiling, 2 * int(took.count()) + 1000);
    return ImageFile(std::move(state));
}

int ImageFile::pageCount() const
{
    return m_state->pages;
}

bool ImageFile::pagesCutShort() const
{
    return m_state->cutShort;
}

Result<GrayImage, PageFailure> ImageFile::page(int index) const
{
    // No budget means no waiting for room, and a default stop token can never be triggered.
    return decodePage(index, nullptr, {});
}

Result<GrayImage, PageFailure> ImageFile::page(int index, DecodingBudget& budget, std::stop_token stop) const
{
    return decodePage(index, &budget, stop);
}

Result<GrayImage, PageFailure> ImageFile::decodePage(int index, DecodingBudget* budget, const std::stop_token& stop) const
{
    const State& state = *m_state;
    if (index < 0 || index >= pageCount())
        return PageFailure::unreadable;
    PageHelper::Question question;
    question.kind = PageWire::Kind::picturePage;
    question.index = index;
    question.width = state.maxDecodedSide;
    // This ceiling covers the header only; takeRoom returns the one for the pixels, based on their
    // number.
    question.ceilingMilliseconds = headerMilliseconds;
    question.reopeningMilliseconds = state.reopeningMilliseconds;
    // The page's room is taken once its header is read, and held until its pixels are here; a
    // page asked again of a fresh helper keeps the room it has.
    std::optional<DecodingBudget::Room> room;
    const PageHelper::TakeRoom takeRoom = [&](std::int64_t peakBytes, std::int64_t pixels) -> std::optional<int> {
        if (budget && !room) {
            room = budget->take(peakBytes, stop);
            if (!room)
                return std::nullopt;
        }
        return PageHelper::pictureCeilingMilliseconds(pixels);
    };
    // The callback refers to locals of this function, and room outlives the call, so its bytes go
    // back to the budget only on return, on failure paths too.
    PageHelper::Reply reply = PageHelper::ask(*state.source, question, stop, takeRoom);
    switch (reply.answer) {
    case PageHelper::Answer::image: return std::move(*reply.image);
    case PageHelper::Answer::tooLarge: return PageFailure::tooLarge;
    case PageHelper::Answer::cancelled: return PageFailure::cancelled;
    case PageHelper::Answer::trouble: return pageFailureOf(reply.trouble);
    case PageHelper::Answer::pastCeiling: return PageFailure::tooComplex;
    default:
        // Damaged, or more than its memory cap: the system's word for it is no better.
        return PageFailure::unreadable;
    }
}

std::vector<GrayImage> decode(const QByteArray& bytes, int maxDecodedSide, bool allPages)
{
    Result<ImageFile, ImageFile::OpenFailure> file = ImageFile::open(bytes, maxDecodedSide);
    if (!file)
        return {};
    // Page 0 always exists here, because open refuses a file with fewer than one page.
    const int count = allPages ? file->pageCount() : 1;
    std::vector<GrayImage> pages;
    for (int index = 0; index < count; ++index) {
        Result<GrayImage, PageFailure> page = file->page(index);
        // One failed page discards those already decoded, so an empty result is the only sign of
        // failure.
        if (!page)
            return {};
        pages.push_back(std::move(page).value());
    }
    return pages;
}

} // namespace ImageDecoding
