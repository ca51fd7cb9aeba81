#pragma once

// The information record through which the kernel knows a loaded module.

#include <stddef.h>
#include <stdint.h>
#include <mach/kern_return.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KMOD_INFO_VERSION 1
// Size of the name and version texts, terminating NUL included.
#define KMOD_MAX_NAME 64

typedef struct kmod_info kmod_info_t;
// Start and stop routines: the kernel calls them after loading and before unloading the module.
typedef kern_return_t kmod_start_func_t(kmod_info_t *ki, void *data);
typedef kern_return_t kmod_stop_func_t(kmod_info_t *ki, void *data);

struct kmod_info {
    struct kmod_info *next;
    int info_version;
    unsigned int id;
    char name[KMOD_MAX_NAME];
    char version[KMOD_MAX_NAME];
    int reference_count;
    void *reference_list;
    uintptr_t address;
    size_t size;
    size_t hdr_size;
    kmod_start_func_t *start;
    kmod_stop_func_t *stop;
};

// Defines the module's record, named kmod_info, from its dotted identifier, version text and routines.
#define KMOD_EXPLICIT_DECL(name, version, start, stop) \
    kmod_info_t kmod_info = {0, KMOD_INFO_VERSION, ~0U, #name, version, -1, 0, 0, 0, 0, start, stop};

#ifdef __cplusplus
}
#endif
