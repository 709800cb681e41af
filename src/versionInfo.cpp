// SPDX-License-Identifier: Apache-2.0
#include <vesk/versionInfo.h>

#include "veskVersionInfo.h"

namespace Vesk_v3 {

// Returns the version macros of veskVersionInfo.h from compiled functions, so a caller gets the
// values this source was built with, whatever headers the caller itself was compiled against.
int VersionInfo::getMajorVersion() {
    return VESK_VERSION_MAJOR;
}
int VersionInfo::getMinorVersion() {
    return VESK_VERSION_MINOR;
}
int VersionInfo::getPatchLevel() {
    return VESK_VERSION_PATCH;
}
int VersionInfo::getBuildNumber() {
    return VESK_BUILD_NUMBER;
}
const char* VersionInfo::getGitCommit() {
    return VESK_GIT_COMMIT;
}
const char* VersionInfo::getGitBranch() {
    return VESK_GIT_BRANCH;
}
const char* VersionInfo::getBuildDate() {
    return VESK_BUILD_DATE;
}

} // namespace Vesk_v3
