// SPDX-License-Identifier: Apache-2.0
/// @file rtid.h
/// Runtime ids: small integers handed out by RunTimeMgr::register_ from 1
/// upwards and never reused. 0 names no runtime (the id of an empty Path).
#pragma once

#include <cstdint>

namespace Vesk_v3 {

/// A runtime id: 1, 2, ... in registration order, never reused; 0 names no runtime.
using Rtid = std::uint32_t;

} // namespace Vesk_v3
