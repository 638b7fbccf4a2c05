#pragma once

#include <QString>

#include <algorithm>
#include <vector>

// The order in which a class is listed in its exports (gradebook rows, result slips):
// students found on the roster first, then by sort name in the localized standard
// order, then by sheet number; a stable sort, so rows equal in all three keep theirs.
struct ClassOrderKey {
    bool matched = false;  // the row belongs to a roster student
    QString sortName;      // "Last, First", or what stands in for it
    int number = 0;        // the sheet's number
};

bool precedesInClassOrder(const ClassOrderKey& a, const ClassOrderKey& b);

// Sorts items by the key `keyOf` gives each of them.
template <typename T, typename KeyOf>
void sortInClassOrder(std::vector<T>& items, KeyOf keyOf)
{
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return precedesInClassOrder(keyOf(a), keyOf(b)); });
}
