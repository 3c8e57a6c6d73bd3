// `zel --info FILE...`.
#include "analysis/InfoCommand.h"

#include "analysis/AudioFileInfo.h"

#include <ostream>
#include <string>

namespace zel {

namespace {

// The last path component; trailing slashes are ignored.
std::string DisplayName(const std::string& path) {
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    const size_t slash = path.rfind('/', end);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

}  // namespace

int RunInfoCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc < 1) {
        err << "usage: zel --info FILE...\n";
        return 2;
    }
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        CAudioFileInfo info;
        info.m_strPath = argv[i];
        info.Probe();
        const std::string name = DisplayName(info.m_strPath);
        if (info.GetType() == kTypeNone) {
            err << name << ": not a supported audio file\n";
            status = 1;
        } else {
            out << name << ": " << info.m_strInfo << '\n';
        }
    }
    return status;
}

}  // namespace zel
