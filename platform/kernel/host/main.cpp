// kexthost: loads a kernel-extension bundle, brings a device to it and takes the device away again.
#include "kexthost.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The family that publishes the device when -c does not name another.
const char *const defaultProviderClass = "IOUSBDevice";

int usage()
{
    fputs("usage: kexthost [-c provider-class] -v vendor -p product bundle.kext\n", stderr);
    return (int)HostStatus::usage;
}

// Parses a USB vendor or product number, decimal or 0x-prefixed hexadecimal, 0 to 0xffff.
bool parseNumber(const char *text, UInt16 *number)
{
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    unsigned long value = strtoul(text, &end, 0);
    // An end still at the start means no digits, and one short of the terminator means trailing
    // text, as in 12ab. 0x10000 is 65536, one past the largest value, and is refused.
    if (errno || end == text || *end || *text == '-' || value > 0xffff)
        return false;
    *number = (UInt16)value;
    return true;
}

}

void complain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("kexthost: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

int main(int argc, char *argv[])
{
    Device device = {defaultProviderClass, 0, 0};
    bool haveVendor = false, haveProduct = false;
    int option;
    while ((option = getopt(argc, argv, "c:v:p:")) != -1) {
        switch (option) {
        case 'c':
            device.providerClass = optarg;
            break;
        case 'v':
            if (!(haveVendor = parseNumber(optarg, &device.vendor)))
                return usage();
            break;
        case 'p':
            if (!(haveProduct = parseNumber(optarg, &device.product)))
                return usage();
            break;
        default:
            return usage();
        }
    }
    // getopt leaves optind at the first argument that is not an option, so exactly one bundle path
    // must remain.
    if (!haveVendor || !haveProduct || argc - optind != 1)
        return usage();

    Bundle bundle;
    if (!readBundle(argv[optind], &bundle))
        return (int)HostStatus::badBundle;
    Module module;
    if (!loadModule(bundle, &module))
        return (int)HostStatus::badModule;

    HostStatus status = HostStatus::unclaimed;
    if (IOService *nub = publishDevice(device)) {
        if (IOService *driver = arrive(bundle, nub)) {
            // Claiming is settled once a driver has started; nothing in its removal changes the
            // status.
            status = HostStatus::claimed;
            removeDriver(driver, nub);
        }
        // Gives back the reference from publishDevice. Driver and nub are let go before the module
        // is unloaded, since the driver's code may lie in it.
        nub->release();
    } else {
        // The status stays unclaimed here, and the module is still stopped and unloaded below.
        complain("out of memory");
    }
    // A failed stop outranks the device's outcome, so a run that claimed the device exits with 4
    // instead of 0.
    if (!unloadModule(&module))
        status = HostStatus::badModule;
    return (int)status;
}
