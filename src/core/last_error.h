#pragma once
// Failing objects keep the reason in their lastError field; every failing path
// goes through fail() so that none returns false without leaving a code.
#include <cstdint>

namespace kvo {

template <class Object>
bool fail(Object& object, int32_t code) {
  object.lastError = code;
  return false;
}

}  // namespace kvo
