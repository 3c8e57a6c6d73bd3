// `zel --info FILE...`.
#include "analysis/InfoCommand.h"

#include "analysis/AudioFileInfo.h"
#include "analysis/DisplayName.h"
#include "analysis/InputFile.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

namespace zel {

namespace {

// The last path component; trailing slashes are ignored.
std::string BaseName(const std::string& path) {
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    const size_t slash = path.rfind('/', end);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

// Why the analysis refused a file: the system's reason when the file cannot
// be opened, else that it holds no supported audio. A folder or a device is
// no audio file either.
std::string Refusal(const std::string& path) {
    InputFile file;
    if (file.open(path) || file.openError() == 0) return "not a supported audio file";
    switch (file.openError()) {
    case ENOENT: return "No such file";
    case EACCES:
    case EPERM: return "Permission denied";
    default: return std::strerror(file.openError());
    }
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
        const std::string name = analysis::EscapeForTerminal(BaseName(info.m_strPath));
        if (info.GetType() == kTypeNone) {
            err << name << ": " << Refusal(info.m_strPath) << '\n';
            status = 1;
        } else {
            out << name << ": " << info.m_strInfo << '\n';
        }
    }
    // A full disk or a closed pipe shows only when the buffered lines go out.
    if (!out.flush()) {
        err << "zel: cannot write the information lines\n";
        return 2;
    }
    return status;
}

}  // namespace zel
