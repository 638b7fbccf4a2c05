#pragma once

#include <Qt>

#include <set>
#include <vector>

// One click on a key bubble: the modifiers held, the accepted choices before, the choice
// clicked and the accepted choices after. Shared by the rule's test and the grid's.
struct ClickCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    std::set<int> before;
    int clicked;
    std::set<int> after;
};

inline const std::vector<ClickCase>& clickCases()
{
    static const std::vector<ClickCase> cases{
        {"plain, sole answer", Qt::NoModifier, {1}, 1, {}},
        {"plain, one of two", Qt::NoModifier, {0, 2}, 2, {2}},
        {"plain, new", Qt::NoModifier, {0}, 3, {3}},
        {"plain, unkeyed", Qt::NoModifier, {}, 0, {0}},
        {"ctrl, sole answer", Qt::ControlModifier, {1}, 1, {}},
        {"ctrl, one of two", Qt::ControlModifier, {0, 2}, 2, {0}},
        {"ctrl, new", Qt::ControlModifier, {0}, 3, {0, 3}},
        {"alt, sole answer", Qt::AltModifier, {2}, 2, {}},
        {"alt, one of two", Qt::AltModifier, {1, 3}, 1, {3}},
        {"alt, new", Qt::AltModifier, {2}, 1, {1, 2}},
        {"shift is ignored", Qt::ShiftModifier, {0}, 1, {1}},
        {"ctrl+shift still adds", Qt::ControlModifier | Qt::ShiftModifier, {0}, 1, {0, 1}},
    };
    return cases;
}
