// The module's start and stop routines, which hand over to the module's own functions when it has them.
// They stay inside the module, as every module brings its own.
#include <mach/kmod.h>

extern kmod_start_func_t *_realmain;
extern kmod_stop_func_t *_antimain;

__attribute__((visibility("hidden"))) kern_return_t _start(kmod_info_t *ki, void *data)
{
    return _realmain ? _realmain(ki, data) : KERN_SUCCESS;
}

__attribute__((visibility("hidden"))) kern_return_t _stop(kmod_info_t *ki, void *data)
{
    return _antimain ? _antimain(ki, data) : KERN_SUCCESS;
}
