#pragma once
// The owning list of the cloud models is the platform's (platform/object_list.h): a list owns
// its items and copies deeply. An operation that returns a list hands it, with its items, to
// the caller.
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/object_list.h"

namespace vq {

template <class T>
using TObjectList = plat::TObjectList<T>;

}  // namespace vq
