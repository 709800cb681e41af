// SPDX-License-Identifier: Apache-2.0
/// @file versionInfo.h
/// Version of the Vesk library in use. The major version is also the number in
/// the namespace name Vesk_v3. The strings are static and live for the whole
/// process.
///
/// Setting the environment variable QUENDAL_DUMP_VERSION_INFO to a non-zero
/// integer makes the library write one version line to the standard error
/// stream when it is loaded.
#pragma once

#include "api.h"

/// The library's namespace; the 3 is the major version.
namespace Vesk_v3 {

/// The version and build of the library in use; all static.
class VESK_API VersionInfo {
public:
    VersionInfo() = delete;

    ///@{
    /// The version numbers (the major one is the 3 of Vesk_v3).
    static int getMajorVersion();
    static int getMinorVersion();
    static int getPatchLevel();
    ///@}
    /// The build number set when the library was configured (VESK_BUILD_NUMBER).
    static int getBuildNumber();
    /// The full commit id of the sources built: 40 lowercase hexadecimal digits
    /// (all zeros when they were not built from a git checkout).
    static const char* getGitCommit();
    /// The git branch the sources were built from ("master" outside a git checkout).
    static const char* getGitBranch();
    /// "Tue 12/22/2026, 202612221641": weekday, date, then year, month, day,
    /// hour and minute as twelve digits.
    static const char* getBuildDate();
};

} // namespace Vesk_v3
