/*
 * Compares two keys field by field, moving on to the next field only when the earlier ones tie.
 */
#include "ClassOrder.h"

#include "Support/Text.h"

bool precedesInClassOrder(const ClassOrderKey& a, const ClassOrderKey& b)
{
    if (a.matched != b.matched)
        return a.matched;
    const int order = Text::localizedStandardCompare(a.sortName, b.sortName);
    if (order != 0)
        return order < 0;
    return a.number < b.number;
}
