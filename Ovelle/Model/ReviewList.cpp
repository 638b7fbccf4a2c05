/*
 * Flattens a document's issues and flags into one list and finds the way through it. Items hold
 * ids rather than pointers, so isOpen() looks each one up again in the document it is given, and
 * an item may outlive what it names. nextOpen() and firstOpen() build a fresh list on each call,
 * while moved() works on the list the caller passes.
 */
#include "ReviewList.h"

#include <algorithm>

namespace ReviewList {

std::vector<Item> items(const ExamDocument& document)
{
    std::vector<Item> list;
    for (const ScanIssue& issue : document.issues)
        list.push_back(Item{Item::Kind::issue, {}, {}, issue.id});
    for (const ScannedSheet* sheet : document.sheetsByNumber())
        for (const ReviewFlag& flag : sheet->flags)
            list.push_back(Item{Item::Kind::flag, sheet->id, flag.id, {}});
    return list;
}

bool isOpen(const ExamDocument& document, const Item& item)
{
    if (item.kind == Item::Kind::issue) {
        return std::any_of(document.issues.begin(), document.issues.end(),
                           [&](const ScanIssue& issue) { return issue.id == item.issue && !issue.dismissed; });
    }
    const ScannedSheet* sheet = document.sheet(item.sheet);
    if (!sheet || sheet->excluded)
        return false;
    return std::any_of(sheet->flags.begin(), sheet->flags.end(),
                       [&](const ReviewFlag& flag) { return flag.id == item.flag && !flag.resolution; });
}

Item nextOpen(const ExamDocument& document, const Item& after)
{
    const std::vector<Item> list = items(document);
    const auto open = [&](const Item& item) { return isOpen(document, item); };
    const auto at = std::find(list.begin(), list.end(), after);
    // When `after` is the last item, at + 1 is the end of the list: the first search finds nothing
    // and the second starts from the top. With items 1 and 4 open, going on from 4 gives 1.
    const auto from = at == list.end() ? list.begin() : at + 1;
    if (const auto next = std::find_if(from, list.end(), open); next != list.end())
        return *next;
    if (const auto first = std::find_if(list.begin(), list.end(), open); first != list.end())
        return *first;
    return after;
}

std::optional<Item> firstOpen(const ExamDocument& document)
{
    for (const Item& item : items(document))
        if (isOpen(document, item))
            return item;
    return std::nullopt;
}

std::optional<Item> moved(const std::vector<Item>& items, const std::optional<Item>& current, int step)
{
    if (items.empty())
        return std::nullopt;
    // Starting at -1 makes a step of 1 land on the first item. A step of -1 gives -2, which is
    // clamped to 0; in a list of 5, index 3 with a step of 10 gives 13, clamped to 4.
    long index = -1;
    if (current) {
        const auto at = std::find(items.begin(), items.end(), *current);
        if (at != items.end())
            index = at - items.begin();
    }
    const long last = static_cast<long>(items.size()) - 1;
    index = std::clamp(index + static_cast<long>(step), 0L, last);
    return items[static_cast<std::size_t>(index)];
}

} // namespace ReviewList
