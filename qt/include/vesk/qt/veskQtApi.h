// SPDX-License-Identifier: Apache-2.0
/// @file veskQtApi.h
/// Symbol export of the Qt integration library (vesk_qt): public classes are
/// exported, everything else is hidden.
#pragma once

#if defined(VESK_QT_BUILDING_LIBRARY)
#define VESK_QT_API __attribute__((visibility("default")))
#else
#define VESK_QT_API
#endif
