// SPDX-License-Identifier: Apache-2.0
// Prints the version of the Vesk library it is linked with.
#include <vesk/versionInfo.h>

#include <iostream>

int main() {
    using Vesk_v3::VersionInfo;
    std::cout << "Vesk " << VersionInfo::getMajorVersion() << '.' << VersionInfo::getMinorVersion()
              << '.' << VersionInfo::getPatchLevel() << ", build " << VersionInfo::getBuildNumber()
              << ", commit " << VersionInfo::getGitCommit() << ", branch "
              << VersionInfo::getGitBranch() << ", built " << VersionInfo::getBuildDate() << '\n';
    return 0;
}
