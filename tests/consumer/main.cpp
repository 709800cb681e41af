// SPDX-License-Identifier: Apache-2.0
// Uses the installed headers and library the way an outside host would.
#include <vesk/path.h>
#include <vesk/runTimeMgr.h>
#include <vesk/versionInfo.h>

#include <iostream>

int main() {
    using namespace Vesk_v3;
    const Rtid id = RunTimeMgr::instance().register_("consumer", RunTimeMgr::Handlers{});
    const Path path = Path(PathSegment("|world|cube", id, '|'));
    std::cout << "vesk " << VersionInfo::getMajorVersion() << '.' << VersionInfo::getMinorVersion()
              << '.' << VersionInfo::getPatchLevel() << ' ' << path.string() << ' ' << path.size()
              << '\n';
    return path.size() == 2 && id == 1 ? 0 : 1;
}
