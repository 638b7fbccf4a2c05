#include "PdfPages.h"

#include "MuPdf.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <set>
#include <stop_token>
#include <vector>

#include <jpeglib.h>

#include <chrono>
#include <map>

// Everything inside fz_try/fz_catch below is plain C: those blocks are setjmp/longjmp,
// which would skip C++ destructors. Each MuPDF step lives in a small function that
// returns a status code, and the C++ side turns the result into values afterwards.

namespace {

enum Status { ok = 0, failed = 1, absent = 2, overBudget = 3 };

// Opens the document `stream` reads, and drops the stream (the document keeps its own
// reference).
Status openStream(fz_context* ctx, fz_stream* stream, pdf_document** out)
{
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
        doc = pdf_open_document_with_stream(ctx, stream);
    fz_always(ctx)
        fz_drop_stream(ctx, stream);
    fz_catch(ctx)
        return failed;
    *out = doc;
    return ok;
}

Status openMemory(fz_context* ctx, const unsigned char* data, size_t size, pdf_document** out)
{
    fz_stream* stream = nullptr;
    fz_var(stream);
    fz_try(ctx)
        stream = fz_open_memory(ctx, data, size);
    fz_catch(ctx)
        return failed;
    return openStream(ctx, stream, out);
}

bool needsPassword(fz_context* ctx, pdf_document* doc)
{
    int locked = 1;
    fz_var(locked);
    fz_try(ctx)
        locked = pdf_needs_password(ctx, doc);
    fz_catch(ctx)
        locked = 1;
    return locked != 0;
}

int countPages(fz_context* ctx, pdf_document* doc)
{
    int count = 0;
    fz_var(count);
    fz_try(ctx)
        count = pdf_count_pages(ctx, doc);
    fz_catch(ctx)
        count = 0;
    return count < 0 ? 0 : count;
}

// --- the page tree ------------------------------------------------------------------------
//
// A page tree as written can be anything: a node that lists itself or an ancestor, the same
// node listed over and over (a few hundred bytes standing for billions of pages), entries
// that are no dictionaries, nodes typed as pages, page-tree nodes with no list of kids,
// counts that are wrong anywhere. MuPDF finds page n by walking /Pages with a rule of its
// own, skipping whole subtrees by their /Count, and gives up at the first cycle or node
// without kids; a count made by any other rule names pages it cannot find, or finds
// another page than the one counted.
//
// So the tree is walked once, by the rule below, and the pages it finds are put into the
// open document (never the file) as a sound page tree of their own, which MuPDF's rule
// reads only one way: every index then loads the page the walk found at that place. The
// rule:
// - an entry with a /Kids array is a node, whatever its /Type says, and its kids are
//   walked in order: what it lists is what a damaged node still holds;
// - an entry typed /Pages, or untyped with a /Kids that is no array, is a node with no
//   kids to walk;
// - any other dictionary typed /Page or untyped is a page;
// - anything else (null, a number, a string, a dictionary of another type) is no page.
// Every object is walked at most once: an entry listed again, a cycle or merely a repeat,
// is skipped, so a page is read once however often the tree lists it. That holds for a
// /Kids array that is an object of its own too: nodes written inline in it, which have no
// number to be known by, would otherwise bring it back without end (a node inside the
// array whose /Kids is that array again: 394 bytes that read as 100,000 pages). Entries
// skipped, and nodes whose type contradicts their kids or that list none, are counted as
// damage, and so are the pages the entries listed again stood for, so that a page listed
// twice is not taken for a page missing.

// The walk's bounds (PdfDocument::maximumPages and the rest) lie far beyond any scan (a
// class of 300 is 300 pages under a handful of nodes), so that only a hostile or broken
// file meets them: a tree of 100,000 pages needs a few thousand nodes, or as many nodes
// as pages when each node holds one page and the next node; a million entries is 10
// for every page, repeats included (each costs a lookup even when skipped). Each object
// is read once, so the whole walk costs at most 200,000 object reads and a million
// cheap entry checks: under a second.
constexpr int maximumPages = PdfDocument::maximumPages;
constexpr int maximumNodes = PdfDocument::maximumTreeNodes;
constexpr int maximumEntries = PdfDocument::maximumTreeEntries;
// Entries between looks at the stop token.
constexpr int entriesPerStopCheck = 1024;
// Kids per node of the tree put in for MuPDF: it scans a node's kids one by one, so a
// flat list of n pages would cost n / 2 object reads for every page looked up.
constexpr int installedFanOut = 64;

enum EntryKind { entrySkipped, entryPage, entryNode };

struct TreeWalk {
    pdf_document* doc;
    pdf_obj* pages;               // the pages found, in order
    // One slot per object number below `tracked`: 0 while the object is not walked; once
    // walked, 1 + the pages found under it (a page: 1; a node or a list of kids: the pages
    // of its subtree, once that is walked to the end).
    int* walked;
    int tracked;
    int* repeats;                 // the object numbers met again, once for each time
    int repeatCount;
    int repeatCapacity;
    const std::stop_token* stop;
    int entries;
    int nodes;
    int skipped;                  // entries skipped or overruled
    int cutShort;                 // a bound was met
    int cancelled;
};

struct TreeFrame {
    // A node's /Kids array, kept: reading a damaged object further on can make MuPDF
    // rebuild its object table, and the node with it.
    pdf_obj* kids;
    int next;
    int firstPage;  // the pages found when the node was entered
    int node;       // the node's object number, 0 when it is written inline
    int list;       // its /Kids array's object number, 0 when written inline
};

// The number of the object `object` stands for, following a reference to a reference as
// MuPDF does when it reads one, so that two roads to one object meet; 0 for an object
// written inline.
int objectNumber(fz_context* ctx, pdf_obj* object)
{
    int number = 0;
    for (int hops = 0; hops < 10 && pdf_is_indirect(ctx, object); ++hops) {
        number = pdf_to_num(ctx, object);
        object = pdf_resolve_indirect(ctx, object);
    }
    return number;
}

bool wasWalked(const TreeWalk* walk, int number)
{
    return number > 0 && number < walk->tracked && walk->walked[number] != 0;
}

// Marks an object walked. The object table may have grown since the walk began (a repair
// of a damaged file finds objects the table lacked); a number past its end names no
// object, which reads as null and holds nothing to walk again, and is not kept (a
// reference may name any number up to 2^31, for which no slot is made).
void markWalked(fz_context* ctx, TreeWalk* walk, int number)
{
    if (number <= 0)
        return;
    if (number >= walk->tracked) {
        const int size = pdf_xref_len(ctx, walk->doc);
        if (number >= size)
            return;
        walk->walked = static_cast<int*>(fz_realloc(ctx, walk->walked, sizeof(int) * size_t(size)));
        std::memset(walk->walked + walk->tracked, 0, sizeof(int) * size_t(size - walk->tracked));
        walk->tracked = size;
    }
    walk->walked[number] = 1;
}

void notePagesUnder(TreeWalk* walk, int number, int pages)
{
    if (number > 0 && number < walk->tracked)
        walk->walked[number] = 1 + pages;
}

void noteRepeat(fz_context* ctx, TreeWalk* walk, int number)
{
    ++walk->skipped;
    if (walk->repeatCount == walk->repeatCapacity) {
        const int capacity = walk->repeatCapacity > 0 ? 2 * walk->repeatCapacity : 64;
        walk->repeats = static_cast<int*>(fz_realloc(ctx, walk->repeats, sizeof(int) * size_t(capacity)));
        walk->repeatCapacity = capacity;
    }
    walk->repeats[walk->repeatCount++] = number;
}

// The pages that entries listed again stood for: what the walk found under each, once.
int repeatedPages(const TreeWalk* walk)
{
    long long pages = 0;
    for (int i = 0; i < walk->repeatCount; ++i) {
        const int number = walk->repeats[i];
        if (number > 0 && number < walk->tracked && walk->walked[number] > 0)
            pages += walk->walked[number] - 1;
    }
    return static_cast<int>(std::min<long long>(pages, INT_MAX));
}

// What one entry is by the rule above; a node's /Kids array into `kids` (null when it
// lists none).
EntryKind classifyEntry(fz_context* ctx, pdf_obj* entry, pdf_obj** kids, int* skipped)
{
    if (!pdf_is_dict(ctx, entry)) {
        ++*skipped;
        return entrySkipped;
    }
    pdf_obj* type = pdf_dict_get(ctx, entry, PDF_NAME(Type));
    pdf_obj* list = pdf_dict_get(ctx, entry, PDF_NAME(Kids));
    if (pdf_is_array(ctx, list)) {
        if (type && !pdf_name_eq(ctx, type, PDF_NAME(Pages)))
            ++*skipped;
        *kids = list;
        return entryNode;
    }
    if (pdf_name_eq(ctx, type, PDF_NAME(Pages)) || (!type && list)) {
        ++*skipped;
        *kids = nullptr;
        return entryNode;
    }
    if (!type || pdf_name_eq(ctx, type, PDF_NAME(Page)))
        return entryPage;
    ++*skipped;
    return entrySkipped;
}

// Reads one entry: a page goes to the pages found; a node whose kids are still to walk
// fills `opened` (its kids null otherwise). An object already walked is met again: a
// numbered entry, or a numbered /Kids array, which also brings back every entry written
// inline in it. It is skipped, so that what it holds is walked once. An entry that can't
// be read counts as skipped.
EntryKind visitEntry(fz_context* ctx, pdf_obj* entry, TreeWalk* walk, TreeFrame* opened)
{
    EntryKind kind = entrySkipped;
    fz_var(kind);
    fz_try(ctx) {
        *opened = TreeFrame{nullptr, 0, 0, 0, 0};
        const int number = objectNumber(ctx, entry);
        if (wasWalked(walk, number)) {
            noteRepeat(ctx, walk, number);
        } else {
            markWalked(ctx, walk, number);
            pdf_obj* kids = nullptr;
            kind = classifyEntry(ctx, entry, &kids, &walk->skipped);
            const int found = pdf_array_len(ctx, walk->pages);
            if (kind == entryPage) {
                if (found >= maximumPages) {
                    walk->cutShort = 1;
                    kind = entrySkipped;
                } else {
                    pdf_array_push(ctx, walk->pages, entry);
                    notePagesUnder(walk, number, 1);
                }
            } else if (kind == entryNode && ++walk->nodes > maximumNodes) {
                walk->cutShort = 1;
                kind = entrySkipped;
            } else if (kind == entryNode && kids) {
                const int list = objectNumber(ctx, kids);
                if (wasWalked(walk, list)) {
                    noteRepeat(ctx, walk, list);
                } else {
                    markWalked(ctx, walk, list);
                    *opened = TreeFrame{kids, 0, found, number, list};
                }
            }
        }
    }
    fz_catch(ctx) {
        ++walk->skipped;
        kind = entrySkipped;
    }
    return kind;
}

// Leaves the node on top of the stack: the pages found under it are noted against its
// number and its list's, for what a later repeat of either stands for.
void leaveNode(fz_context* ctx, TreeWalk* walk, TreeFrame* frame)
{
    const int pages = pdf_array_len(ctx, walk->pages) - frame->firstPage;
    notePagesUnder(walk, frame->node, pages);
    notePagesUnder(walk, frame->list, pages);
    pdf_drop_obj(ctx, frame->kids);
}

// Walks the tree from `root` depth first, kids in order, without recursion (a chain of
// nodes can be as deep as there are nodes). Stops at a bound, or when the stop token is
// set; what was found before stays found.
void walkTree(fz_context* ctx, pdf_obj* root, TreeWalk* walk)
{
    TreeFrame* frames = nullptr;
    int depth = 0;
    int capacity = 0;
    fz_var(frames);
    fz_var(depth);
    fz_var(capacity);
    fz_try(ctx) {
        TreeFrame opened{nullptr, 0, 0, 0, 0};
        capacity = 16;
        frames = static_cast<TreeFrame*>(fz_malloc(ctx, sizeof(TreeFrame) * size_t(capacity)));
        if (walk->stop && walk->stop->stop_requested()) {
            walk->cancelled = 1;
        } else {
            // The catalog's /Pages is an entry like any other: a damaged file may point it
            // straight at a page.
            ++walk->entries;
            if (visitEntry(ctx, root, walk, &opened) == entryNode && opened.kids) {
                opened.kids = pdf_keep_obj(ctx, opened.kids);
                frames[depth++] = opened;
            }
        }
        while (depth > 0 && !walk->cutShort) {
            TreeFrame* top = &frames[depth - 1];
            if (top->next >= pdf_array_len(ctx, top->kids)) {
                leaveNode(ctx, walk, &frames[--depth]);
                continue;
            }
            pdf_obj* entry = pdf_array_get(ctx, top->kids, top->next++);
            if (walk->entries % entriesPerStopCheck == 0 && walk->stop && walk->stop->stop_requested()) {
                walk->cancelled = 1;
                break;
            }
            if (++walk->entries > maximumEntries) {
                walk->cutShort = 1;
                break;
            }
            if (visitEntry(ctx, entry, walk, &opened) == entryNode && opened.kids) {
                if (depth == capacity) {
                    capacity *= 2;
                    frames = static_cast<TreeFrame*>(fz_realloc(ctx, frames, sizeof(TreeFrame) * size_t(capacity)));
                }
                opened.kids = pdf_keep_obj(ctx, opened.kids);
                frames[depth++] = opened;
            }
        }
    }
    fz_always(ctx) {
        while (depth > 0)
            leaveNode(ctx, walk, &frames[--depth]);
        fz_free(ctx, frames);
    }
    fz_catch(ctx) {
        // Only running out of memory gets here: the walk ends with what it found.
        walk->cutShort = 1;
    }
}

// A page-tree node over `kids`, holding `count` pages.
pdf_obj* newPagesNode(fz_context* ctx, pdf_document* doc, pdf_obj* kids, int count)
{
    pdf_obj* node = pdf_new_dict(ctx, doc, 3);
    fz_try(ctx) {
        pdf_dict_put(ctx, node, PDF_NAME(Type), PDF_NAME(Pages));
        pdf_dict_put(ctx, node, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, node, PDF_NAME(Count), count);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, node);
        fz_rethrow(ctx);
    }
    return node;
}

// Makes `pages` the document's page tree, in nodes of at most installedFanOut kids with
// their counts right. The pages keep their own /Parent, so what they inherit (media box,
// resources, rotation) still comes from the tree they were found in.
Status installPages(fz_context* ctx, pdf_document* doc, pdf_obj* pages)
{
    pdf_obj* level = nullptr;
    pdf_obj* above = nullptr;
    pdf_obj* group = nullptr;
    pdf_obj* node = nullptr;
    int* counts = nullptr;
    fz_var(level);
    fz_var(above);
    fz_var(group);
    fz_var(node);
    fz_var(counts);
    Status status = ok;
    fz_var(status);
    fz_try(ctx) {
        int length = pdf_array_len(ctx, pages);
        counts = static_cast<int*>(fz_malloc(ctx, sizeof(int) * size_t(length > 0 ? length : 1)));
        for (int i = 0; i < length; ++i)
            counts[i] = 1;
        level = pdf_keep_obj(ctx, pages);
        while (length > installedFanOut) {
            const int groups = (length + installedFanOut - 1) / installedFanOut;
            above = pdf_new_array(ctx, doc, groups);
            for (int g = 0; g < groups; ++g) {
                group = pdf_new_array(ctx, doc, installedFanOut);
                int count = 0;
                for (int i = g * installedFanOut; i < length && i < (g + 1) * installedFanOut; ++i) {
                    pdf_array_push(ctx, group, pdf_array_get(ctx, level, i));
                    count += counts[i];
                }
                node = newPagesNode(ctx, doc, group, count);
                pdf_drop_obj(ctx, group);
                group = nullptr;
                pdf_array_push(ctx, above, node);
                pdf_drop_obj(ctx, node);
                node = nullptr;
                counts[g] = count;
            }
            pdf_drop_obj(ctx, level);
            level = above;
            above = nullptr;
            length = groups;
        }
        int total = 0;
        for (int i = 0; i < length; ++i)
            total += counts[i];
        node = newPagesNode(ctx, doc, level, total);
        pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        if (!pdf_is_dict(ctx, catalog))
            fz_throw(ctx, FZ_ERROR_GENERIC, "no catalog");
        pdf_dict_put(ctx, catalog, PDF_NAME(Pages), node);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, node);
        pdf_drop_obj(ctx, group);
        pdf_drop_obj(ctx, above);
        pdf_drop_obj(ctx, level);
        fz_free(ctx, counts);
    }
    fz_catch(ctx)
        status = failed;
    return status;
}

struct TreeReport {
    int pages;
    int skipped;
    int repeatedPages;
    int cutShort;
};

// Walks the document's page tree and puts the pages found in as its page tree.
TreeReport readPageTree(fz_context* ctx, pdf_document* doc, const std::stop_token* stop)
{
    TreeWalk walk{doc, nullptr, nullptr, 0, nullptr, 0, 0, stop, 0, 0, 0, 0, 0};
    TreeReport report{0, 0, 0, 0};
    fz_var(walk.pages);
    fz_var(walk.walked);
    fz_var(walk.repeats);
    fz_try(ctx) {
        walk.pages = pdf_new_array(ctx, doc, 16);
        walk.tracked = std::max(1, pdf_xref_len(ctx, doc));
        walk.walked = static_cast<int*>(fz_calloc(ctx, size_t(walk.tracked), sizeof(int)));
        pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        walkTree(ctx, pdf_dict_get(ctx, catalog, PDF_NAME(Pages)), &walk);
        report.pages = pdf_array_len(ctx, walk.pages);
        report.repeatedPages = repeatedPages(&walk);
        // A walk cut short by a stop request reads nothing anyway.
        if (report.pages > 0 && !walk.cancelled && installPages(ctx, doc, walk.pages) != ok)
            report.pages = 0;
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, walk.pages);
        fz_free(ctx, walk.walked);
        fz_free(ctx, walk.repeats);
    }
    fz_catch(ctx)
        report.pages = 0;
    report.skipped = walk.skipped;
    report.cutShort = walk.cutShort;
    return report;
}

Status readPageBox(fz_context* ctx, pdf_document* doc, int index, fz_rect* media, int* rotation)
{
    fz_try(ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        *media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
        *rotation = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
    }
    fz_catch(ctx)
        return failed;
    return ok;
}

// The matrix that takes MuPDF's page space (its own crop-box frame) to the media box
// turned by the page's rotation and stretched over width × height pixels. MuPDF lays a
// page out by its crop box; we want the media box, so its own page transform is undone
// first.
Status mediaTransform(fz_context* ctx, pdf_page* page, int width, int height, fz_matrix* out)
{
    fz_try(ctx) {
        pdf_obj* object = page->obj;
        fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, object, PDF_NAME(MediaBox)));
        int rotation = PdfDocument::drawnRotation(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, object, PDF_NAME(Rotate))));

        // PDF space (y up) to a y-down frame turned clockwise by the rotation, origin at
        // the turned box's top-left corner.
        fz_matrix toMedia = fz_pre_rotate(fz_scale(1, -1), -rotation);
        fz_rect turned = fz_transform_rect(media, toMedia);
        toMedia = fz_concat(toMedia, fz_translate(-turned.x0, -turned.y0));
        float turnedWidth = turned.x1 - turned.x0;
        float turnedHeight = turned.y1 - turned.y0;
        if (turnedWidth <= 0 || turnedHeight <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "empty media box");
        fz_matrix toPixels = fz_concat(toMedia, fz_scale(width / turnedWidth, height / turnedHeight));

        fz_rect layoutBox;
        fz_matrix layout;
        pdf_page_transform(ctx, page, &layoutBox, &layout);
        *out = fz_concat(fz_invert_matrix(layout), toPixels);
    }
    fz_catch(ctx)
        return failed;
    return ok;
}

enum DrawStatus { drawn = 0, pageMissing = 1, noBuffer = 2, drawingOverBudget = 3 };

// Draws the page into `samples`: width × height bytes of gray, already white, one row
// after another. MuPDF draws straight into them (a pixmap over the caller's bytes), where
// a pixmap of its own had to be cleared first and copied out after: two passes over 3.7 MB
// a Letter page. The content runs through `run`'s device and cookie.
DrawStatus drawPage(fz_context* ctx, pdf_document* doc, int index, int width, int height, unsigned char* samples,
                    MuPdf::BudgetedRun* run)
{
    fz_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_device* budget = nullptr;
    fz_matrix transform = fz_identity;
    fz_var(page);
    fz_var(pixmap);
    fz_var(device);
    fz_var(budget);

    fz_try(ctx)
        page = fz_load_page(ctx, &doc->super, index);
    fz_catch(ctx)
        return pageMissing;
    if (mediaTransform(ctx, pdf_page_from_fz_page(ctx, page), width, height, &transform) != ok) {
        fz_drop_page(ctx, page);
        return pageMissing;
    }

    fz_try(ctx)
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_gray(ctx), width, height, nullptr, 0, width, samples);
    fz_catch(ctx) {
        fz_drop_page(ctx, page);
        return noBuffer;
    }

    fz_try(ctx) {
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        budget = run->newDevice(ctx, device, fz_make_rect(0, 0, float(width), float(height)));
        fz_run_page(ctx, page, budget, transform, run->cookie());
        fz_close_device(ctx, budget);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, budget);
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, page);
        // The caller's bytes stay theirs: a pixmap made over given samples never frees them.
        fz_drop_pixmap(ctx, pixmap);
        // MuPDF keeps each decoded page image in its shared store (up to 256 MB), which
        // a scan never draws again: measured over a 60-page gray scan, resident memory
        // climbed 4 MB a page without this.
        MuPdf::releaseUnusedCache(ctx);
    }
    fz_catch(ctx) {
        // Content that breaks part-way keeps what was drawn before it, as a viewer shows.
    }
    return run->exceeded() ? drawingOverBudget : drawn;
}

// --- a page that is one gray JPEG at the size drawn ---------------------------------------
//
// A copier's 200-dpi gray scan is one JPEG per page, drawn edge to edge. Rendered at that
// same size, MuPDF decodes it into a pixmap of its own and then paints that pixel for pixel
// onto the page: 30 ms a Letter page, of which decoding is a third. Such a page is decoded
// straight into the caller's bytes instead. Only the plainest case qualifies, and anything
// else (another drawing, a clip, a mask, a colour conversion, a size that differs by a
// pixel, a JPEG libjpeg finds fault with) is drawn by MuPDF as before.

// What a page draws, seen in one run of its content: the images it paints (the last
// one's size and matrix, and the image itself, kept), the count of other drawings that
// show (paths, visible text, shadings), and whether anything rules out reading its one
// image as the whole page (a clip, a mask, a group, a tile, an image mask, a translucent
// image, a managed gray). Invisible text (a phone scanner's searchable layer) is never
// passed to a device, so it counts as nothing.
struct PageDrawing {
    fz_device super;  // first, as MuPDF's derived devices are laid out
    fz_image* image;  // the last image painted, kept; dropped by the owner
    fz_matrix ctm;    // the matrix that image was drawn with
    int images;
    int others;
    int blocked;
};

void drawingBlocked(fz_device* device)
{
    ((PageDrawing*)device)->blocked = 1;
}

void drawingOther(fz_device* device)
{
    ++((PageDrawing*)device)->others;
}

void drawingImage(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm)
{
    PageDrawing* drawing = (PageDrawing*)device;
    ++drawing->images;
    fz_drop_image(ctx, drawing->image);
    drawing->image = fz_keep_image(ctx, image);
    drawing->ctm = ctm;
}

void drawingFillImage(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, float alpha, fz_color_params)
{
    drawingImage(ctx, device, image, ctm);
    if (alpha != 1.0f)
        drawingBlocked(device);
}

void drawingFillImageMask(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, fz_colorspace*,
                          const float*, float, fz_color_params)
{
    drawingImage(ctx, device, image, ctm);
    drawingBlocked(device);
}

void drawingFillPath(fz_context*, fz_device* device, const fz_path*, int, fz_matrix, fz_colorspace*, const float*,
                     float, fz_color_params)
{
    drawingOther(device);
}

void drawingStrokePath(fz_context*, fz_device* device, const fz_path*, const fz_stroke_state*, fz_matrix,
                       fz_colorspace*, const float*, float, fz_color_params)
{
    drawingOther(device);
}

void drawingFillText(fz_context*, fz_device* device, const fz_text*, fz_matrix, fz_colorspace*, const float*, float,
                     fz_color_params)
{
    drawingOther(device);
}

void drawingStrokeText(fz_context*, fz_device* device, const fz_text*, const fz_stroke_state*, fz_matrix,
                       fz_colorspace*, const float*, float, fz_color_params)
{
    drawingOther(device);
}

void drawingFillShade(fz_context*, fz_device* device, fz_shade*, fz_matrix, float, fz_color_params)
{
    drawingOther(device);
}

void drawingClipPath(fz_context*, fz_device* device, const fz_path*, int, fz_matrix, fz_rect)
{
    drawingBlocked(device);
}

void drawingClipStrokePath(fz_context*, fz_device* device, const fz_path*, const fz_stroke_state*, fz_matrix, fz_rect)
{
    drawingBlocked(device);
}

void drawingClipText(fz_context*, fz_device* device, const fz_text*, fz_matrix, fz_rect)
{
    drawingBlocked(device);
}

void drawingClipStrokeText(fz_context*, fz_device* device, const fz_text*, const fz_stroke_state*, fz_matrix, fz_rect)
{
    drawingBlocked(device);
}

void drawingClipImageMask(fz_context*, fz_device* device, fz_image*, fz_matrix, fz_rect)
{
    drawingBlocked(device);
}

void drawingBeginMask(fz_context*, fz_device* device, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    drawingBlocked(device);
}

void drawingBeginGroup(fz_context*, fz_device* device, fz_rect, fz_colorspace*, int, int, int, float)
{
    drawingBlocked(device);
}

// Returning 0 draws the tile's content once, as a device without tiles would see it.
int drawingBeginTile(fz_context*, fz_device* device, fz_rect, fz_rect, float, float, fz_matrix, int)
{
    drawingBlocked(device);
    return 0;
}

// A page's /DefaultGray would turn its DeviceGray image into a managed colour space.
void drawingDefaultColorspaces(fz_context* ctx, fz_device* device, fz_default_colorspaces* defaults)
{
    if (fz_default_gray(ctx, defaults) != fz_device_gray(ctx))
        drawingBlocked(device);
}

// What page `index` draws, into `seen` (its image kept: the caller drops it): onto
// width × height pixels as the page is drawn, or in page space when both are 0. Failed
// when the page can't be loaded, placed or run; overBudget past `run`'s limits.
Status inspectDrawing(fz_context* ctx, pdf_document* doc, int index, int width, int height, PageDrawing* seen,
                      MuPdf::BudgetedRun* run)
{
    fz_page* page = nullptr;
    PageDrawing* drawing = nullptr;
    fz_device* budget = nullptr;
    Status status = ok;
    fz_var(page);
    fz_var(drawing);
    fz_var(budget);
    fz_var(status);
    *seen = PageDrawing{};
    fz_try(ctx) {
        page = fz_load_page(ctx, &doc->super, index);
        fz_matrix transform = fz_identity;
        fz_rect area = fz_make_rect(0, 0, float(width), float(height));
        if (width > 0 || height > 0) {
            if (mediaTransform(ctx, pdf_page_from_fz_page(ctx, page), width, height, &transform) != ok)
                fz_throw(ctx, FZ_ERROR_GENERIC, "no page transform");
        } else {
            area = fz_bound_page(ctx, page);
        }
        drawing = fz_new_derived_device(ctx, PageDrawing);
        drawing->super.fill_path = drawingFillPath;
        drawing->super.stroke_path = drawingStrokePath;
        drawing->super.clip_path = drawingClipPath;
        drawing->super.clip_stroke_path = drawingClipStrokePath;
        drawing->super.fill_text = drawingFillText;
        drawing->super.stroke_text = drawingStrokeText;
        drawing->super.clip_text = drawingClipText;
        drawing->super.clip_stroke_text = drawingClipStrokeText;
        drawing->super.fill_shade = drawingFillShade;
        drawing->super.fill_image = drawingFillImage;
        drawing->super.fill_image_mask = drawingFillImageMask;
        drawing->super.clip_image_mask = drawingClipImageMask;
        drawing->super.begin_mask = drawingBeginMask;
        drawing->super.begin_group = drawingBeginGroup;
        drawing->super.begin_tile = drawingBeginTile;
        drawing->super.set_default_colorspaces = drawingDefaultColorspaces;
        budget = run->newDevice(ctx, &drawing->super, area);
        fz_run_page(ctx, page, budget, transform, run->cookie());
        fz_close_device(ctx, budget);
        fz_close_device(ctx, &drawing->super);
        *seen = *drawing;
        drawing->image = nullptr;  // handed to the caller
    }
    fz_always(ctx) {
        fz_drop_device(ctx, budget);
        if (drawing)
            fz_drop_image(ctx, drawing->image);
        fz_drop_device(ctx, drawing ? &drawing->super : nullptr);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {
        status = failed;
    }
    if (run->exceeded()) {
        fz_drop_image(ctx, seen->image);
        *seen = PageDrawing{};
        return overBudget;
    }
    return status;
}

// --- the drawing budget ---------------------------------------------------------------------
//
// A page's content says how long drawing it takes, and a few kilobytes can ask for minutes:
// a page of 10 million small fills took 13–20 s to grade, 20,000 fills of the whole page 75 s
// to draw, 40 million tokens that draw nothing 1.5 s a run, and 20 pages sharing one stream
// of a million fills 34 s. So every run of a page's content (to see what it draws, or to
// draw it) is held to about 20 times what the fullest page Ovelle prints takes, a
// 200-question answer-key sheet with its 10-digit ID: 92,186 tokens, 2,388 drawing calls
// and 1.6 page areas painted (a scanned page: 12 tokens, 1 call, 1 page area). A page just
// inside all three limits draws in 0.33–0.46 s here; the wall-clock ceiling is for what no
// count sees (one enormous image or shading), and no real page comes near it even on a
// loaded machine.
//
// Not counted: graphics states saved without being restored ("q" with no "Q"), which
// MuPDF's interpreter keeps to itself and tells no device of; a page of a million of them
// costs 600 MB and 4 s a run, within the budget's tokens.

MuPdf::RunLimits runLimits(const PdfDocument::DrawingBudget& budget)
{
    return MuPdf::RunLimits{budget.contentTokens, budget.drawingCalls, budget.paintedPages,
                            std::chrono::milliseconds(budget.ceilingMilliseconds)};
}

// Which limit a run went past, if any.
PdfPages::Past pastOf(bool exceeded, const MuPdf::BudgetedRun& run)
{
    if (!exceeded)
        return PdfPages::Past::nothing;
    return run.exceededCeiling() ? PdfPages::Past::ceiling : PdfPages::Past::budget;
}

// What page `index` draws, as inspectDrawing, held to `budget`; `past` says which limit it
// went past.
Status inspectWithinBudget(fz_context* ctx, pdf_document* doc, int index, int width, int height, PageDrawing* seen,
                           const PdfDocument::DrawingBudget& budget, PdfPages::Past* past)
{
    MuPdf::BudgetedRun run(runLimits(budget));
    const Status status = inspectDrawing(ctx, doc, index, width, height, seen, &run);
    *past = pastOf(status == overBudget, run);
    return status;
}

// The page's one image when it qualifies (kept: the caller drops it), with the matrix that
// draws it onto width × height pixels; null otherwise.
fz_image* probeSoleImage(fz_context* ctx, pdf_document* doc, int index, int width, int height, fz_matrix* drawn,
                         const PdfDocument::DrawingBudget& budget, PdfPages::Past* past)
{
    PageDrawing seen{};
    if (inspectWithinBudget(ctx, doc, index, width, height, &seen, budget, past) != ok)
        return nullptr;
    if (seen.images == 1 && seen.others == 0 && !seen.blocked) {
        *drawn = seen.ctm;
        return seen.image;
    }
    fz_drop_image(ctx, seen.image);
    return nullptr;
}

// Whether the image is drawn upright and unscaled over exactly width × height pixels: its
// unit square goes to the whole pixel grid, to well within the rounding MuPDF snaps away.
bool drawnPixelForPixel(fz_matrix m, int width, int height)
{
    constexpr float slack = 0.01f;
    return std::fabs(m.b) < 1e-4f && std::fabs(m.c) < 1e-4f && std::fabs(m.a - float(width)) < slack
        && std::fabs(m.d - float(height)) < slack && std::fabs(m.e) < slack && std::fabs(m.f) < slack;
}

// The JPEG bytes of an opaque, plain 8-bit DeviceGray image of width × height pixels;
// null for anything else.
fz_buffer* plainGrayJpeg(fz_context* ctx, fz_image* image, int width, int height)
{
    if (image->w != width || image->h != height || image->n != 1 || image->bpc != 8 || image->imagemask
        || image->use_colorkey || image->use_decode || image->mask || image->orientation > 1
        || image->colorspace != fz_device_gray(ctx))
        return nullptr;
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    if (!compressed || compressed->params.type != FZ_IMAGE_JPEG || !compressed->buffer)
        return nullptr;
    return compressed->buffer;
}

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands this back as its error manager
    std::jmp_buf escape;
};

void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}

// Counts warnings (level below 0) as libjpeg's own handler does, without printing them.
void jpegQuiet(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

// Decodes a one-component JPEG of exactly width × height into `samples`, with the settings
// MuPDF's own DCT decoder reads it with. False, with `samples` partly written, when the
// file is anything else or libjpeg so much as warns about it (MuPDF would then draw
// whatever it recovers, and gets to).
bool decodeGrayJpeg(const unsigned char* data, size_t size, int width, int height, unsigned char* samples)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegQuiet;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // An embedded colour profile or an Adobe marker asks for handling this path leaves to
    // MuPDF.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0);
    jpeg_save_markers(&info, JPEG_APP0 + 14, 0);
    bool plain = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.num_components == 1
        && info.jpeg_color_space == JCS_GRAYSCALE && info.image_width == JDIMENSION(width)
        && info.image_height == JDIMENSION(height) && !info.saw_Adobe_marker && !info.marker_list;
    if (plain) {
        info.out_color_space = JCS_GRAYSCALE;
        info.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&info);
        plain = info.output_components == 1 && info.output_width == JDIMENSION(width)
            && info.output_height == JDIMENSION(height);
        while (plain && info.output_scanline < info.output_height) {
            JSAMPROW row = samples + size_t(info.output_scanline) * size_t(width);
            if (jpeg_read_scanlines(&info, &row, 1) != 1)
                plain = false;
        }
        if (plain)
            jpeg_finish_decompress(&info);
        plain = plain && errors.manager.num_warnings == 0;
    }
    jpeg_destroy_decompress(&info);
    return plain;
}

// Page `index` decoded straight from its JPEG when it is one plain gray JPEG drawn pixel
// for pixel onto width × height; none when it must be drawn.
std::optional<GrayImage> decodeSoleJpeg(fz_context* ctx, pdf_document* doc, int index, int width, int height,
                                        const PdfDocument::DrawingBudget& budget, PdfPages::Past* past)
{
    fz_matrix drawn = fz_identity;
    fz_image* image = probeSoleImage(ctx, doc, index, width, height, &drawn, budget, past);
    if (!image)
        return std::nullopt;
    std::optional<GrayImage> result;
    if (drawnPixelForPixel(drawn, width, height)) {
        if (fz_buffer* jpeg = plainGrayJpeg(ctx, image, width, height)) {
            unsigned char* data = nullptr;
            const size_t size = fz_buffer_storage(ctx, jpeg, &data);
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            if (data && size > 0 && decodeGrayJpeg(data, size, width, height, pixels.data()))
                result.emplace(width, height, std::move(pixels));
        }
    }
    fz_drop_image(ctx, image);
    // The loaded image stays in MuPDF's shared store otherwise, as in drawPage.
    MuPdf::releaseUnusedCache(ctx);
    return result;
}

// The page drawn by MuPDF into `pixels` (width × height, already white), held to `budget`.
std::optional<GrayImage> drawnPage(fz_context* ctx, pdf_document* doc, int index, int width, int height,
                                   std::vector<std::uint8_t> pixels, const PdfDocument::DrawingBudget& budget,
                                   PdfPages::Past* past)
{
    MuPdf::BudgetedRun run(runLimits(budget));
    const DrawStatus status = drawPage(ctx, doc, index, width, height, pixels.data(), &run);
    *past = pastOf(status == drawingOverBudget, run);
    if (status == pageMissing || status == drawingOverBudget)
        return std::nullopt;
    return GrayImage(width, height, std::move(pixels));
}

// Whether entry `i` of an XObject dictionary is an image, and whether that image is
// one-bit. An entry that cannot be read counts as nothing.
bool inspectXObject(fz_context* ctx, pdf_obj* xobjects, int i, int* oneBit)
{
    int isImage = 0;
    fz_var(isImage);
    fz_try(ctx) {
        pdf_obj* entry = pdf_dict_get_val(ctx, xobjects, i);
        if (pdf_is_stream(ctx, entry)
            && pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Image))) {
            pdf_obj* bits = pdf_dict_get(ctx, entry, PDF_NAME(BitsPerComponent));
            const int bitsPerComponent = bits ? pdf_to_int(ctx, bits) : 8;
            *oneBit = bitsPerComponent == 1 || pdf_dict_get_bool(ctx, entry, PDF_NAME(ImageMask));
            isImage = 1;
        }
    }
    fz_catch(ctx)
        isImage = 0;
    return isImage != 0;
}

// The page's own /Resources /XObject dictionary (pdf_dict_get does not look up the page
// tree), its entries and its object number (0 when written inline): absent when it has none.
Status ownXObjects(fz_context* ctx, pdf_document* doc, int index, pdf_obj** xobjects, int* length, int* number)
{
    fz_try(ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        pdf_obj* resources = pdf_dict_get(ctx, page, PDF_NAME(Resources));
        pdf_obj* found = pdf_is_dict(ctx, resources) ? pdf_dict_get(ctx, resources, PDF_NAME(XObject)) : nullptr;
        *xobjects = nullptr;
        if (pdf_is_dict(ctx, found)) {
            *xobjects = found;
            *length = pdf_dict_len(ctx, found);
            *number = pdf_is_indirect(ctx, found) ? pdf_to_num(ctx, found)
                                                  : pdf_is_indirect(ctx, resources) ? -pdf_to_num(ctx, resources) : 0;
        }
    }
    fz_catch(ctx)
        return failed;
    return *xobjects ? ok : absent;
}

// The object number entry `i` of an XObject dictionary refers to; 0 when written inline
// or unreadable.
int xobjectNumber(fz_context* ctx, pdf_obj* xobjects, int i)
{
    int number = 0;
    fz_var(number);
    fz_try(ctx) {
        pdf_obj* entry = pdf_dict_get_val(ctx, xobjects, i);
        number = pdf_is_indirect(ctx, entry) ? pdf_to_num(ctx, entry) : 0;
    }
    fz_catch(ctx)
        number = 0;
    return number;
}

// The numbered objects what page `index` runs is made of, folded into one key: its content
// streams, and its resources when they are an object of their own. 0 when there is nothing
// to tell (the page runs nothing, or its resources are written in its own dictionary, which
// no other page shares).
std::uint64_t contentKey(fz_context* ctx, pdf_document* doc, int index)
{
    std::uint64_t key = 0;
    fz_var(key);
    fz_try(ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        std::uint64_t folded = 1469598103934665603ull;
        const auto fold = [&folded](std::uint64_t value) { folded = (folded ^ value) * 1099511628211ull; };
        int streams = 0;
        if (pdf_is_indirect(ctx, contents) && !pdf_is_array(ctx, contents)) {
            fold(std::uint64_t(pdf_to_num(ctx, contents)));
            ++streams;
        } else if (pdf_is_array(ctx, contents)) {
            const int count = pdf_array_len(ctx, contents);
            for (int i = 0; i < count && streams >= 0; ++i) {
                pdf_obj* part = pdf_array_get(ctx, contents, i);
                if (pdf_is_indirect(ctx, part)) {
                    fold(std::uint64_t(pdf_to_num(ctx, part)));
                    ++streams;
                } else {
                    streams = -1;
                }
            }
        }
        const bool sharedResources = !resources || pdf_is_indirect(ctx, resources);
        if (streams > 0 && sharedResources) {
            fold(0xffffffffull);
            fold(resources ? std::uint64_t(pdf_to_num(ctx, resources)) : 0);
            key = folded == 0 ? 1 : folded;
        }
    }
    fz_catch(ctx)
        key = 0;
    return key;
}

} // namespace

// --- the document ---------------------------------------------------------------------------

struct PdfPages::Handle {
    pdf_document* doc = nullptr;
    PageWire::PdfSummary summary;
    std::set<int> overBudget;
    // The black-and-white look, by XObject dictionary and by image: pages that share them
    // (a scan's pages rarely do; a hostile file's may, by the thousand) cost one look.
    std::map<int, std::pair<int, int>> dictionaries;  // number → images, one-bit images
    std::map<int, int> images;                         // number → 0 no image, 1 image, 2 one-bit image

    ~Handle()
    {
        if (fz_context* ctx = MuPdf::context()) {
            pdf_drop_document(ctx, doc);
            MuPdf::releaseUnusedCache(ctx);
        }
    }
};

PdfPages::PdfPages(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}

PdfPages::PdfPages(PdfPages&&) noexcept = default;
PdfPages& PdfPages::operator=(PdfPages&&) noexcept = default;
PdfPages::~PdfPages() = default;

Result<PdfPages, PdfPages::OpenFailure> PdfPages::open(const unsigned char* data, std::size_t size)
{
    const auto started = std::chrono::steady_clock::now();
    fz_context* ctx = MuPdf::context();
    if (!ctx)
        return OpenFailure::unreadable;
    auto handle = std::make_unique<Handle>();
    if (openMemory(ctx, data, size, &handle->doc) != ok)
        return OpenFailure::unreadable;
    if (needsPassword(ctx, handle->doc))
        return OpenFailure::locked;
    // The claim is read first: the walk puts a page tree of its own in.
    PageWire::PdfSummary& summary = handle->summary;
    summary.claimed = countPages(ctx, handle->doc);
    const TreeReport report = readPageTree(ctx, handle->doc, nullptr);
    summary.pages = report.pages;
    summary.skippedEntries = report.skipped;
    summary.repeatedPages = report.repeatedPages;
    summary.cutShort = report.cutShort;
    summary.repaired = pdf_was_repaired(ctx, handle->doc) ? 1 : 0;
    summary.openMilliseconds = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started).count());
    return PdfPages(std::move(handle));
}

PageWire::PdfSummary PdfPages::summary() const
{
    return m_handle->summary;
}

std::vector<PageWire::PdfPage> PdfPages::pages() const
{
    fz_context* ctx = MuPdf::context();
    std::vector<PageWire::PdfPage> pages(std::size_t(std::max(0, m_handle->summary.pages)));
    if (!ctx)
        return pages;
    for (int index = 0; index < int(pages.size()); ++index) {
        PageWire::PdfPage& page = pages[std::size_t(index)];
        fz_rect media = fz_empty_rect;
        int rotation = 0;
        if (readPageBox(ctx, m_handle->doc, index, &media, &rotation) == ok) {
            page.mediaWidth = std::fabs(double(media.x1) - media.x0);
            page.mediaHeight = std::fabs(double(media.y1) - media.y0);
            page.rotation = rotation;
            page.boxRead = 1;
        }
        page.content = contentKey(ctx, m_handle->doc, index);
    }
    return pages;
}

bool PdfPages::runnable(int index, int width, int height) const
{
    const bool sized = (width >= 1 && height >= 1) || (width == 0 && height == 0);
    return MuPdf::context() && sized && index >= 0 && index < m_handle->summary.pages
        && !m_handle->overBudget.contains(index);
}

std::optional<GrayImage> PdfPages::render(int index, int width, int height, const PdfDocument::DrawingBudget& budget,
                                          Past* past) const
{
    *past = Past::nothing;
    if (width < 1 || height < 1 || !runnable(index, width, height))
        return std::nullopt;
    if (std::optional<GrayImage> decoded = soleJpegDecoded(index, width, height, budget, past))
        return decoded;
    if (*past != Past::nothing)
        return std::nullopt;
    return renderByDrawing(index, width, height, budget, past);
}

std::optional<GrayImage> PdfPages::renderByDrawing(int index, int width, int height,
                                                   const PdfDocument::DrawingBudget& budget, Past* past) const
{
    *past = Past::nothing;
    fz_context* ctx = MuPdf::context();
    if (width < 1 || height < 1 || !runnable(index, width, height))
        return std::nullopt;
    // White where the page draws nothing; also what a page whose pixmap can't be made
    // reads as.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255);
    std::optional<GrayImage> page = drawnPage(ctx, m_handle->doc, index, width, height, std::move(pixels), budget, past);
    if (*past != Past::nothing)
        m_handle->overBudget.insert(index);
    return page;
}

std::optional<GrayImage> PdfPages::soleJpegDecoded(int index, int width, int height,
                                                   const PdfDocument::DrawingBudget& budget, Past* past) const
{
    *past = Past::nothing;
    fz_context* ctx = MuPdf::context();
    if (width < 1 || height < 1 || !runnable(index, width, height))
        return std::nullopt;
    std::optional<GrayImage> page = decodeSoleJpeg(ctx, m_handle->doc, index, width, height, budget, past);
    if (*past != Past::nothing)
        m_handle->overBudget.insert(index);
    return page;
}

std::optional<PdfDocument::DrawnImage> PdfPages::soleImage(int index, const PdfDocument::DrawingBudget& budget,
                                                           Past* past) const
{
    *past = Past::nothing;
    fz_context* ctx = MuPdf::context();
    if (!runnable(index, 0, 0))
        return std::nullopt;
    PageDrawing seen{};
    const Status status = inspectWithinBudget(ctx, m_handle->doc, index, 0, 0, &seen, budget, past);
    if (*past != Past::nothing)
        m_handle->overBudget.insert(index);
    if (status != ok)
        return std::nullopt;
    std::optional<PdfDocument::DrawnImage> drawn;
    if (seen.images == 1 && seen.others == 0) {
        // The image's unit square goes to the page through its matrix: its sides' drawn lengths.
        drawn = PdfDocument::DrawnImage{QSize(seen.image->w, seen.image->h),
                                        QSizeF(hypotf(seen.ctm.a, seen.ctm.b), hypotf(seen.ctm.c, seen.ctm.d))};
    }
    fz_drop_image(ctx, seen.image);
    return drawn;
}

std::vector<std::uint8_t> PdfPages::oneBitPages() const
{
    fz_context* ctx = MuPdf::context();
    std::vector<std::uint8_t> pages(std::size_t(std::max(0, m_handle->summary.pages)), 0);
    if (!ctx)
        return pages;
    for (int index = 0; index < int(pages.size()); ++index) {
        pdf_obj* xobjects = nullptr;
        int length = 0;
        int number = 0;
        if (ownXObjects(ctx, m_handle->doc, index, &xobjects, &length, &number) != ok)
            continue;
        std::pair<int, int> counts{0, 0};
        if (const auto known = m_handle->dictionaries.find(number); number != 0 && known != m_handle->dictionaries.end()) {
            counts = known->second;
        } else {
            for (int i = 0; i < length; ++i) {
                const int image = xobjectNumber(ctx, xobjects, i);
                int kind = 0;
                if (const auto seen = m_handle->images.find(image); image != 0 && seen != m_handle->images.end()) {
                    kind = seen->second;
                } else {
                    int oneBit = 0;
                    kind = inspectXObject(ctx, xobjects, i, &oneBit) ? (oneBit ? 2 : 1) : 0;
                    if (image != 0)
                        m_handle->images.emplace(image, kind);
                }
                counts.first += kind > 0 ? 1 : 0;
                counts.second += kind == 2 ? 1 : 0;
            }
            if (number != 0)
                m_handle->dictionaries.emplace(number, counts);
        }
        pages[std::size_t(index)] = counts.first > 0 && counts.first == counts.second ? 1 : 0;
    }
    return pages;
}
