#pragma once
// The owning list of the document model: `T<item>Collection` classes are this list of their
// item class, the platform's owning list (platform/object_list.h). The list owns its items
// (each one lives at a stable address until it is deleted or the list is cleared) and copies
// deeply: copying or assigning a list gives new items, each filled by the item's `Assign`
// from the source's, in the source's order.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/object_list.h"

namespace nfe {

template <class T>
using TIbiraObjectList = plat::TObjectList<T>;

}  // namespace nfe
