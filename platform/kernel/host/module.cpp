// Loading and unloading a module, as the kernel does with a kernel extension's executable.
#include "kexthost.h"

#include <dlfcn.h>
#include <string.h>

namespace {

// True when the record's text field, which need not be terminated, holds exactly expected.
bool fieldIs(const char (&field)[KMOD_MAX_NAME], const std::string &expected)
{
    return strnlen(field, KMOD_MAX_NAME) == expected.size() && memcmp(field, expected.data(), expected.size()) == 0;
}

}

bool loadModule(const Bundle &bundle, Module *module)
{
    // Every symbol is bound at once, as the kernel links a module before it runs any of it.
    void *handle = dlopen(bundle.executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        complain("%s", dlerror());
        return false;
    }
    auto *info = static_cast<kmod_info_t *>(dlsym(handle, "kmod_info"));
    const char *problem = nullptr;
    if (!info)
        problem = "has no kmod_info";
    else if (info->info_version != KMOD_INFO_VERSION)
        problem = "has a kmod_info of another version";
    else if (!fieldIs(info->name, bundle.identifier) || !fieldIs(info->version, bundle.version))
        problem = "names another identifier or version than its Info.plist";
    else if (!info->start || !info->stop)
        problem = "has no start or stop routine";
    else if (info->start(info, nullptr) != KERN_SUCCESS)
        problem = "failed to start";
    if (problem) {
        complain("%s: module %s", bundle.executable.c_str(), problem);
        dlclose(handle);
        return false;
    }
    module->handle = handle;
    module->info = info;
    return true;
}

bool unloadModule(Module *module)
{
    if (module->info->stop(module->info, nullptr) != KERN_SUCCESS) {
        complain("module %.*s failed to stop and stays loaded", KMOD_MAX_NAME, module->info->name);
        return false;
    }
    dlclose(module->handle);
    *module = Module();
    return true;
}
