#include "MuPdf.h"

#include <QLoggingCategory>

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>

#include <malloc.h>

namespace {

Q_LOGGING_CATEGORY(lcMuPdf, "ovelle.mupdf", QtWarningMsg)

// MuPDF prints every repair warning and parse error of a damaged file to stderr; a
// damaged scan is an expected input here and already gets a clear failure, so the
// library's own chatter goes to a logging category that is off unless asked for.
void logError(void*, const char* message)
{
    qCDebug(lcMuPdf, "error: %s", message);
}

void logWarning(void*, const char* message)
{
    qCDebug(lcMuPdf, "warning: %s", message);
}

void quieten(fz_context* ctx)
{
    fz_set_error_callback(ctx, logError, nullptr);
    fz_set_warning_callback(ctx, logWarning, nullptr);
}

// The counted allocator of MuPdf::countAllocations: what is in use, as malloc sized it, and
// the cap. The page helper draws on one thread (its watch thread allocates nothing through
// MuPDF), so a check and the count that follows it never race.
bool countingAllocations = false;
std::atomic<std::size_t> allocated{0};
std::atomic<std::size_t> allocationCap{std::numeric_limits<std::size_t>::max()};
std::atomic<bool> refused{false};

bool fits(std::size_t more)
{
    const std::size_t cap = allocationCap.load(std::memory_order_relaxed);
    const std::size_t used = allocated.load(std::memory_order_relaxed);
    if (used <= cap && more <= cap - used)
        return true;
    refused.store(true, std::memory_order_relaxed);
    return false;
}

void* countedMalloc(void*, std::size_t size)
{
    if (!fits(size))
        return nullptr;
    void* block = std::malloc(size);
    if (block)
        allocated.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
    return block;
}

void countedFree(void*, void* block)
{
    if (!block)
        return;
    allocated.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}

void* countedRealloc(void* user, void* block, std::size_t size)
{
    if (!block)
        return countedMalloc(user, size);
    const std::size_t was = malloc_usable_size(block);
    if (size > was && !fits(size - was))
        return nullptr;
    void* moved = std::realloc(block, size);
    if (!moved)
        return nullptr;
    allocated.fetch_sub(was, std::memory_order_relaxed);
    allocated.fetch_add(malloc_usable_size(moved), std::memory_order_relaxed);
    return moved;
}

// The store of decoded images and fonts the helper's MuPDF keeps beside what it draws: well
// inside the cap, so that the store, which MuPDF empties when memory runs short, is never
// what a page is refused for.
constexpr std::size_t countedStore = std::size_t(64) << 20;

// The process-wide base context and the mutexes behind its locks table. Made once and
// deliberately never freed: thread contexts cloned from it may outlive any static
// destructor order at exit.
struct Base {
    std::mutex mutexes[FZ_LOCK_MAX];
    fz_locks_context locks{};
    fz_context* ctx = nullptr;
};

void lockMutex(void* user, int lock)
{
    static_cast<Base*>(user)->mutexes[lock].lock();
}

void unlockMutex(void* user, int lock)
{
    static_cast<Base*>(user)->mutexes[lock].unlock();
}

Base* makeBase()
{
    auto* base = new Base;
    base->locks.user = base;
    base->locks.lock = lockMutex;
    base->locks.unlock = unlockMutex;
    static const fz_alloc_context counted{nullptr, countedMalloc, countedRealloc, countedFree};
    base->ctx = countingAllocations ? fz_new_context(&counted, &base->locks, countedStore)
                                    : fz_new_context(nullptr, &base->locks, FZ_STORE_DEFAULT);
    if (base->ctx)
        quieten(base->ctx);
    return base;
}

fz_context* baseContext()
{
    static Base* const base = makeBase();
    return base->ctx;
}

struct ThreadContext {
    fz_context* ctx = nullptr;
    ~ThreadContext()
    {
        if (ctx)
            fz_drop_context(ctx);
    }
};

} // namespace

namespace MuPdf {

fz_context* context()
{
    thread_local ThreadContext local;
    if (!local.ctx) {
        if (fz_context* base = baseContext()) {
            local.ctx = fz_clone_context(base);
            if (local.ctx)
                quieten(local.ctx);
        }
    }
    return local.ctx;
}

void releaseUnusedCache(fz_context* ctx)
{
    // Shrinking to nothing evicts only the items whose one reference is the store's own.
    fz_shrink_store(ctx, 0);
}

void countAllocations()
{
    countingAllocations = true;
}

void setAllocationCap(std::size_t bytes)
{
    allocationCap.store(bytes == 0 ? std::numeric_limits<std::size_t>::max() : bytes, std::memory_order_relaxed);
}

bool allocationRefused()
{
    return refused.load(std::memory_order_relaxed);
}

void clearAllocationRefusals()
{
    refused.store(false, std::memory_order_relaxed);
}

} // namespace MuPdf

// --- Running a page within limits ---------------------------------------------------------
//
// Everything below that MuPDF calls is plain C over plain structs, as fz_try/fz_catch
// require: the device's callbacks count, and pass the call on through MuPDF's own
// fz_* entry points, which keep the inner device's container stack as a direct call would.

namespace {

struct BudgetDevice {
    fz_device super;  // first, as MuPDF's derived devices are laid out
    fz_device* inner;
    MuPdf::BudgetedRun* run;
    fz_rect page;
    double pageArea;
    // Clips, masks, groups, tiles and layers opened after the run went past its limits:
    // they never reached the inner device, and neither do the calls that close them.
    int dropped;
};

BudgetDevice* budgetDevice(fz_device* device)
{
    return reinterpret_cast<BudgetDevice*>(device);
}

// The share of the page `bounds` covers; 0 for an empty or unmeasurable box.
double pageShare(const BudgetDevice* device, fz_rect bounds)
{
    const fz_rect cut = fz_intersect_rect(bounds, device->page);
    const double width = double(cut.x1) - double(cut.x0);
    const double height = double(cut.y1) - double(cut.y0);
    if (!(width > 0) || !(height > 0) || !(device->pageArea > 0))
        return 0;
    return width * height / device->pageArea;
}

// Counts a call that draws or opens something over `bounds`: whether to pass it on.
bool admit(fz_device* device, fz_rect bounds)
{
    BudgetDevice* self = budgetDevice(device);
    if (self->dropped > 0)
        return false;
    return self->run->charge(pageShare(self, bounds));
}

// An opening call (clip, mask, group, tile, layer): whether to pass it on; one not passed
// on is remembered, so that its closing call is not passed on either.
bool admitOpening(fz_device* device, fz_rect bounds)
{
    if (admit(device, bounds))
        return true;
    ++budgetDevice(device)->dropped;
    return false;
}

// A closing call: passed on unless its opening wasn't.
bool admitClosing(fz_device* device)
{
    BudgetDevice* self = budgetDevice(device);
    if (self->dropped > 0) {
        --self->dropped;
        return false;
    }
    return true;
}

void budgetFillPath(fz_context* ctx, fz_device* device, const fz_path* path, int evenOdd, fz_matrix ctm,
                    fz_colorspace* colorspace, const float* color, float alpha, fz_color_params params)
{
    if (admit(device, fz_bound_path(ctx, path, nullptr, ctm)))
        fz_fill_path(ctx, budgetDevice(device)->inner, path, evenOdd, ctm, colorspace, color, alpha, params);
}

void budgetStrokePath(fz_context* ctx, fz_device* device, const fz_path* path, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_colorspace* colorspace, const float* color, float alpha,
                      fz_color_params params)
{
    if (admit(device, fz_bound_path(ctx, path, stroke, ctm)))
        fz_stroke_path(ctx, budgetDevice(device)->inner, path, stroke, ctm, colorspace, color, alpha, params);
}

// Whether a path is one upright rectangle: the corners of a move and three or four lines,
// or one rectangle op. MuPDF clips to such a path by narrowing its scissor, at no cost
// that grows with the area (every form XObject is clipped to its box this way); any other
// clip is drawn into a mask the size of its box.
struct RectangleWalk {
    int moves;
    int others;
    int points;
    float x[5];
    float y[5];
};

void rectangleLine(fz_context*, void* arg, float x, float y)
{
    auto* walk = static_cast<RectangleWalk*>(arg);
    if (walk->points < 5) {
        walk->x[walk->points] = x;
        walk->y[walk->points] = y;
    }
    ++walk->points;
}

void rectangleMove(fz_context* ctx, void* arg, float x, float y)
{
    ++static_cast<RectangleWalk*>(arg)->moves;
    rectangleLine(ctx, arg, x, y);
}

void rectangleCurve(fz_context*, void* arg, float, float, float, float, float, float)
{
    ++static_cast<RectangleWalk*>(arg)->others;
}

void rectangleClose(fz_context*, void*) {}

void rectangleRect(fz_context*, void* arg, float x0, float y0, float x1, float y1)
{
    auto* walk = static_cast<RectangleWalk*>(arg);
    ++walk->moves;
    const float xs[5] = {x0, x1, x1, x0, x0};
    const float ys[5] = {y0, y0, y1, y1, y0};
    for (int i = 0; i < 5 && walk->points < 5; ++i) {
        walk->x[walk->points] = xs[i];
        walk->y[walk->points] = ys[i];
        ++walk->points;
    }
}

bool isUprightRectangle(fz_context* ctx, const fz_path* path, fz_matrix ctm)
{
    if (!fz_is_rectilinear(ctm))
        return false;
    const fz_path_walker walker = {rectangleMove, rectangleLine, rectangleCurve, rectangleClose,
                                   nullptr, nullptr, nullptr, rectangleRect};
    RectangleWalk walk{};
    fz_walk_path(ctx, path, &walker, &walk);
    if (walk.moves != 1 || walk.others != 0 || walk.points < 4 || walk.points > 5)
        return false;
    if (walk.points == 5 && (walk.x[4] != walk.x[0] || walk.y[4] != walk.y[0]))
        return false;
    // Sides that turn between upright and level at every corner.
    for (int i = 0; i < 4; ++i) {
        const int next = (i + 1) % 4;
        const bool level = walk.y[i] == walk.y[next];
        const bool upright = walk.x[i] == walk.x[next];
        const bool nextLevel = walk.y[next] == walk.y[(i + 2) % 4];
        if (level == upright || level == nextLevel)
            return false;
    }
    return true;
}

void budgetClipPath(fz_context* ctx, fz_device* device, const fz_path* path, int evenOdd, fz_matrix ctm,
                    fz_rect scissor)
{
    const fz_rect masked = isUprightRectangle(ctx, path, ctm) ? fz_empty_rect
                                                              : fz_intersect_rect(fz_bound_path(ctx, path, nullptr, ctm), scissor);
    if (admitOpening(device, masked))
        fz_clip_path(ctx, budgetDevice(device)->inner, path, evenOdd, ctm, scissor);
}

void budgetClipStrokePath(fz_context* ctx, fz_device* device, const fz_path* path, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect scissor)
{
    if (admitOpening(device, fz_intersect_rect(fz_bound_path(ctx, path, stroke, ctm), scissor)))
        fz_clip_stroke_path(ctx, budgetDevice(device)->inner, path, stroke, ctm, scissor);
}

void budgetFillText(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix ctm, fz_colorspace* colorspace,
                    const float* color, float alpha, fz_color_params params)
{
    if (admit(device, fz_bound_text(ctx, text, nullptr, ctm)))
        fz_fill_text(ctx, budgetDevice(device)->inner, text, ctm, colorspace, color, alpha, params);
}

void budgetStrokeText(fz_context* ctx, fz_device* device, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_colorspace* colorspace, const float* color, float alpha,
                      fz_color_params params)
{
    if (admit(device, fz_bound_text(ctx, text, stroke, ctm)))
        fz_stroke_text(ctx, budgetDevice(device)->inner, text, stroke, ctm, colorspace, color, alpha, params);
}

void budgetClipText(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    if (admitOpening(device, fz_intersect_rect(fz_bound_text(ctx, text, nullptr, ctm), scissor)))
        fz_clip_text(ctx, budgetDevice(device)->inner, text, ctm, scissor);
}

void budgetClipStrokeText(fz_context* ctx, fz_device* device, const fz_text* text, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect scissor)
{
    if (admitOpening(device, fz_intersect_rect(fz_bound_text(ctx, text, stroke, ctm), scissor)))
        fz_clip_stroke_text(ctx, budgetDevice(device)->inner, text, stroke, ctm, scissor);
}

// Invisible text (a scanner's searchable layer) paints nothing: a call, no area.
void budgetIgnoreText(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix ctm)
{
    if (admit(device, fz_empty_rect))
        fz_ignore_text(ctx, budgetDevice(device)->inner, text, ctm);
}

void budgetFillShade(fz_context* ctx, fz_device* device, fz_shade* shade, fz_matrix ctm, float alpha,
                     fz_color_params params)
{
    if (admit(device, fz_bound_shade(ctx, shade, ctm)))
        fz_fill_shade(ctx, budgetDevice(device)->inner, shade, ctm, alpha, params);
}

void budgetFillImage(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, float alpha,
                     fz_color_params params)
{
    if (admit(device, fz_transform_rect(fz_unit_rect, ctm)))
        fz_fill_image(ctx, budgetDevice(device)->inner, image, ctm, alpha, params);
}

void budgetFillImageMask(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, fz_colorspace* colorspace,
                         const float* color, float alpha, fz_color_params params)
{
    if (admit(device, fz_transform_rect(fz_unit_rect, ctm)))
        fz_fill_image_mask(ctx, budgetDevice(device)->inner, image, ctm, colorspace, color, alpha, params);
}

void budgetClipImageMask(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    if (admitOpening(device, fz_intersect_rect(fz_transform_rect(fz_unit_rect, ctm), scissor)))
        fz_clip_image_mask(ctx, budgetDevice(device)->inner, image, ctm, scissor);
}

void budgetPopClip(fz_context* ctx, fz_device* device)
{
    if (admitClosing(device))
        fz_pop_clip(ctx, budgetDevice(device)->inner);
}

void budgetBeginMask(fz_context* ctx, fz_device* device, fz_rect area, int luminosity, fz_colorspace* colorspace,
                     const float* backdrop, fz_color_params params)
{
    if (admitOpening(device, area))
        fz_begin_mask(ctx, budgetDevice(device)->inner, area, luminosity, colorspace, backdrop, params);
}

// A mask's definition ends and its clip begins: passed on with the mask it belongs to,
// which pop_clip later closes.
void budgetEndMask(fz_context* ctx, fz_device* device)
{
    if (budgetDevice(device)->dropped == 0)
        fz_end_mask(ctx, budgetDevice(device)->inner);
}

void budgetBeginGroup(fz_context* ctx, fz_device* device, fz_rect area, fz_colorspace* colorspace, int isolated,
                      int knockout, int blendmode, float alpha)
{
    if (admitOpening(device, area))
        fz_begin_group(ctx, budgetDevice(device)->inner, area, colorspace, isolated, knockout, blendmode, alpha);
}

void budgetEndGroup(fz_context* ctx, fz_device* device)
{
    if (admitClosing(device))
        fz_end_group(ctx, budgetDevice(device)->inner);
}

// A tile not passed on answers "cached", so that its content is not run for it.
int budgetBeginTile(fz_context* ctx, fz_device* device, fz_rect area, fz_rect view, float xstep, float ystep,
                    fz_matrix ctm, int id)
{
    if (!admitOpening(device, area))
        return 1;
    return fz_begin_tile_id(ctx, budgetDevice(device)->inner, area, view, xstep, ystep, ctm, id);
}

void budgetEndTile(fz_context* ctx, fz_device* device)
{
    if (admitClosing(device))
        fz_end_tile(ctx, budgetDevice(device)->inner);
}

void budgetRenderFlags(fz_context* ctx, fz_device* device, int set, int clear)
{
    fz_render_flags(ctx, budgetDevice(device)->inner, set, clear);
}

void budgetDefaultColorspaces(fz_context* ctx, fz_device* device, fz_default_colorspaces* defaults)
{
    fz_set_default_colorspaces(ctx, budgetDevice(device)->inner, defaults);
}

void budgetBeginLayer(fz_context* ctx, fz_device* device, const char* name)
{
    if (admitOpening(device, fz_empty_rect))
        fz_begin_layer(ctx, budgetDevice(device)->inner, name);
}

void budgetEndLayer(fz_context* ctx, fz_device* device)
{
    if (admitClosing(device))
        fz_end_layer(ctx, budgetDevice(device)->inner);
}

// How often the watch looks at a run: content that draws nothing reads about 26 million
// tokens a second here, so a run stops within about 130,000 tokens of its limit.
constexpr auto watchInterval = std::chrono::milliseconds(5);

} // namespace

namespace MuPdf {

BudgetedRun::BudgetedRun(const RunLimits& limits)
    : m_limits(limits)
{
    const auto started = std::chrono::steady_clock::now();
    try {
        m_watch = std::jthread([this, started](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            while (!never.wait_for(lock, stop, watchInterval, [] { return false; }) && !stop.stop_requested()) {
                // MuPDF counts and reads the cookie without locking, by design: another thread
                // may read its progress and raise its abort flag while a page runs.
                const int tokens = std::atomic_ref<int>(m_cookie.progress).load(std::memory_order_relaxed);
                const bool late = std::chrono::steady_clock::now() - started > m_limits.ceiling;
                if (tokens > m_limits.tokens || late) {
                    if (late)
                        m_pastCeiling.store(true);
                    this->stop();
                    return;
                }
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the tokens are still counted at every drawing call, and the
        // ceiling is held by the asking process, which ends this one at it.
    }
}

BudgetedRun::~BudgetedRun() = default;

fz_device* BudgetedRun::newDevice(fz_context* ctx, fz_device* inner, fz_rect page)
{
    BudgetDevice* device = fz_new_derived_device(ctx, BudgetDevice);
    device->inner = inner;
    device->run = this;
    device->page = page;
    device->pageArea = (double(page.x1) - double(page.x0)) * (double(page.y1) - double(page.y0));
    device->dropped = 0;
    // The interpreter asks the device it runs into what it may leave out.
    device->super.hints = inner->hints;
    device->super.flags = inner->flags;
    device->super.fill_path = budgetFillPath;
    device->super.stroke_path = budgetStrokePath;
    device->super.clip_path = budgetClipPath;
    device->super.clip_stroke_path = budgetClipStrokePath;
    device->super.fill_text = budgetFillText;
    device->super.stroke_text = budgetStrokeText;
    device->super.clip_text = budgetClipText;
    device->super.clip_stroke_text = budgetClipStrokeText;
    device->super.ignore_text = budgetIgnoreText;
    device->super.fill_shade = budgetFillShade;
    device->super.fill_image = budgetFillImage;
    device->super.fill_image_mask = budgetFillImageMask;
    device->super.clip_image_mask = budgetClipImageMask;
    device->super.pop_clip = budgetPopClip;
    device->super.begin_mask = budgetBeginMask;
    device->super.end_mask = budgetEndMask;
    device->super.begin_group = budgetBeginGroup;
    device->super.end_group = budgetEndGroup;
    device->super.begin_tile = budgetBeginTile;
    device->super.end_tile = budgetEndTile;
    device->super.render_flags = budgetRenderFlags;
    device->super.set_default_colorspaces = budgetDefaultColorspaces;
    device->super.begin_layer = budgetBeginLayer;
    device->super.end_layer = budgetEndLayer;
    return &device->super;
}

bool BudgetedRun::charge(double pageAreas)
{
    if (m_exceeded.load(std::memory_order_relaxed))
        return false;
    ++m_calls;
    m_areas += pageAreas;
    if (m_calls > m_limits.calls || m_areas > m_limits.areas
        || std::atomic_ref<int>(m_cookie.progress).load(std::memory_order_relaxed) > m_limits.tokens) {
        stop();
        return false;
    }
    return true;
}

bool BudgetedRun::exceeded() const
{
    // A run that ends just past its token limit, before the watch looked, went past it too.
    return m_exceeded.load() || m_cookie.progress > m_limits.tokens;
}

void BudgetedRun::stop()
{
    m_exceeded.store(true);
    std::atomic_ref<int>(m_cookie.abort).store(1, std::memory_order_relaxed);
}

} // namespace MuPdf
