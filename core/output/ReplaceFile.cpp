#include "core/output/ReplaceFile.h"

#include "core/platform/PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder and the name in it; the folder "." for a bare name.
void SplitPath(const std::string& strPath, std::string& strFolder, std::string& strName)
{
    const size_t nSlash = strPath.rfind('/');
    strFolder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strPath.substr(0, nSlash);
    strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

} // namespace

bool CheckReplaceable(const std::string& strPath, std::string& strError)
{
    std::string strFolder;
    std::string strName;
    SplitPath(strPath, strFolder, strName);
    struct stat st = {};
    if (strName.empty() || strName == "." || strName == ".." ||
        (::lstat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        strError = "\"" + strPath + "\" is a folder, not a file";
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        strError = "\"" + strPath + "\" is a symbolic link; it is not followed";
        return false;
    }
    // Making a file there and renaming it needs write and search permission on the folder.
    if (::access(strFolder.c_str(), W_OK | X_OK) != 0) {
        strError = "the folder \"" + strFolder + "\" cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReplaceFile(const std::string& strPath, const std::string& strContents, std::string& strError)
{
    const auto fail = [&](int nError) {
        strError = "\"" + strPath + "\" could not be written: " + std::strerror(nError);
        return false;
    };
    std::string strFolder;
    std::string strName;
    SplitPath(strPath, strFolder, strName);
    CPrivateFile file = CPrivateFile::Create(strFolder, 0644, CPrivateFile::Use::Nameable);
    if (!file.IsOpen())
        return fail(file.Error());
    if (!WriteAll(file.Fd(), strContents.data(), strContents.size()))
        return fail(errno);
    // On the disk before it has the name: a crash leaves the old file or the new one, whole.
    if (::fsync(file.Fd()) != 0)
        return fail(errno);
    if (!file.NameAs(strName))
        return fail(file.Error());
    // The rename itself, on the disk too.
    const int fdFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder >= 0) {
        ::fsync(fdFolder);
        ::close(fdFolder);
    }
    return true;
}
