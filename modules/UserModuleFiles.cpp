#include "modules/UserModuleFiles.h"

#include <mutex>

namespace
{
std::mutex filesMutex;
std::vector<UserModuleFile> files;
} // namespace

void scanUserModuleFolders()
{
    const std::lock_guard lock(filesMutex);
    files.clear();
}

std::vector<UserModuleFile> userModuleFiles()
{
    const std::lock_guard lock(filesMutex);
    return files;
}
