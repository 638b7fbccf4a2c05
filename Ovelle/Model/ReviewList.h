#pragma once

#include "Model/AppModel.h"

#include <optional>
#include <vector>

// The Review list of one test and the ways through it, as pure functions of the stored
// document: nothing is cached, so the list always follows the latest decisions.
namespace ReviewList {

using Item = AppModel::ReviewItem;

// Every scan issue in stored order (dismissed ones too), then every flag of every sheet,
// sheets by ascending number (equal numbers keep their stored order), each sheet's flags
// in stored order, settled ones and those of left-out sheets included.
std::vector<Item> items(const ExamDocument& document);

// An issue that exists and isn't dismissed; a flag without a resolution on the first
// sheet with that id, when that sheet isn't left out. Anything gone is not open.
bool isOpen(const ExamDocument& document, const Item& item);

// The first open item after `after` (an item not in the list stands before the first),
// else the first open item from the start, else `after` itself.
Item nextOpen(const ExamDocument& document, const Item& after);

// The first open item of the list; none when nothing is open.
std::optional<Item> firstOpen(const ExamDocument& document);

// The item `step` places from `current` (none, or not in the list: index -1), clamped to
// the first and last item, no wrapping; none only for an empty list.
std::optional<Item> moved(const std::vector<Item>& items, const std::optional<Item>& current, int step);

} // namespace ReviewList
