#include "Scan/MuPdf.h"

#include <QLoggingCategory>

#include <mutex>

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
    base->ctx = fz_new_context(nullptr, &base->locks, FZ_STORE_DEFAULT);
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

} // namespace MuPdf
