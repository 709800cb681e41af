// SPDX-License-Identifier: Apache-2.0
/// @file api.h
/// Symbol visibility for the Vesk shared library.
///
/// The library is built with hidden visibility; only declarations marked
/// VESK_API are exported, so hosts and runtime plug-ins link against the
/// public interface alone.
#pragma once

#if defined(_WIN32)
#if defined(VESK_BUILDING_LIBRARY)
#define VESK_API __declspec(dllexport)
#else
#define VESK_API __declspec(dllimport)
#endif
#define VESK_LOCAL
#else
/// Marks a declaration as exported from the shared library.
#define VESK_API __attribute__((visibility("default")))
/// Marks a declaration as internal to the shared library.
#define VESK_LOCAL __attribute__((visibility("hidden")))
#endif
