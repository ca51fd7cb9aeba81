// Reading a kernel-extension bundle's Info.plist with libplist.
#include "kexthost.h"

#include <libkern/c++/OSNumber.h>
#include <libkern/c++/OSString.h>
#include <plist/plist.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Larger property lists are refused rather than read.
constexpr size_t maxInfoBytes = 1 << 20;
constexpr size_t readChunkBytes = 1 << 14;

// The kernel interfaces this host provides to modules.
const char *const providedLibraries[] = {"com.apple.kpi.iokit", "com.apple.kpi.libkern"};

// Frees a libplist tree when it goes.
struct PlistTree {
    plist_t root = nullptr;
    ~PlistTree() { if (root) plist_free(root); }
};

// Reads the whole file into text; reports and answers false when it cannot or when it is too large.
bool readFile(const std::string &path, std::string *text)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        complain("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    char chunk[readChunkBytes];
    size_t length;
    bool tooLarge = false;
    while (!tooLarge && (length = fread(chunk, 1, sizeof chunk, file)) > 0) {
        tooLarge = text->size() + length > maxInfoBytes;
        text->append(chunk, length);
    }
    bool failed = ferror(file);
    fclose(file);
    if (failed)
        complain("%s: cannot read", path.c_str());
    else if (tooLarge)
        complain("%s: larger than %zu bytes", path.c_str(), maxInfoBytes);
    return !failed && !tooLarge;
}

// Calls visit(key, value) on every item of the dictionary, in the order of the file, so that every fault
// is reported; answers whether every visit answered true.
template <class Visit>
bool eachItem(plist_t dict, Visit visit)
{
    bool ok = true;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key)
            break;
        ok = visit(key, value) && ok;
        free(key);
    }
    free(it);
    return ok;
}

// The text of a string node under key, or null when the key is absent or not a string.
const char *stringValue(plist_t dict, const char *key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!PLIST_IS_STRING(node))
        return nullptr;
    return plist_get_string_ptr(node, nullptr);
}

// Copies the required string under key into value; reports and answers false when it is missing.
bool requireString(const std::string &path, plist_t dict, const char *key, std::string *value)
{
    const char *text = stringValue(dict, key);
    if (!text || !*text) {
        complain("%s: %s is missing or not a string", path.c_str(), key);
        return false;
    }
    *value = text;
    return true;
}

bool isProvidedLibrary(const char *name)
{
    for (const char *library : providedLibraries) {
        if (strcmp(library, name) == 0)
            return true;
    }
    return false;
}

// Every library the bundle links against must be one of the kernel interfaces this host provides.
bool checkLibraries(const std::string &path, plist_t root)
{
    plist_t libraries = plist_dict_get_item(root, "OSBundleLibraries");
    if (!PLIST_IS_DICT(libraries)) {
        complain("%s: OSBundleLibraries is missing or not a dictionary", path.c_str());
        return false;
    }
    return eachItem(libraries, [&](const char *name, plist_t version) {
        if (!PLIST_IS_STRING(version)) {
            complain("%s: OSBundleLibraries: %s has no version string", path.c_str(), name);
            return false;
        }
        if (!isProvidedLibrary(name)) {
            complain("%s: OSBundleLibraries: %s is not provided here", path.c_str(), name);
            return false;
        }
        return true;
    });
}

// The kernel object for one property of a personality: strings and integers are what matching uses.
OSObject *propertyObject(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        return OSString::withCString(plist_get_string_ptr(node, nullptr));
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return OSNumber::withNumber(value, 64);
    }
    default:
        return nullptr;
    }
}

// Converts one personality; reports and answers false when a property cannot be carried.
bool readPersonality(const std::string &path, const char *name, plist_t node, Personality *personality)
{
    personality->name = name;
    if (!PLIST_IS_DICT(node)) {
        complain("%s: personality %s is not a dictionary", path.c_str(), name);
        return false;
    }
    Held<OSDictionary> properties(OSDictionary::withCapacity(plist_dict_get_size(node)));
    if (!properties) {
        complain("out of memory");
        return false;
    }
    bool ok = eachItem(node, [&](const char *key, plist_t value) {
        Held<OSObject> object(propertyObject(value));
        if (!object || !properties->setObject(key, object.get())) {
            complain("%s: personality %s: %s is not a string or an integer", path.c_str(), name, key);
            return false;
        }
        return true;
    });
    for (const char *key : {"IOClass", "IOProviderClass"}) {
        if (ok && !OSDynamicCast(OSString, properties->getObject(key))) {
            complain("%s: personality %s: %s is missing", path.c_str(), name, key);
            ok = false;
        }
    }
    personality->properties = std::move(properties);
    return ok;
}

bool readPersonalities(const std::string &path, plist_t root, std::vector<Personality> *personalities)
{
    plist_t all = plist_dict_get_item(root, "IOKitPersonalities");
    if (!all)
        return true;
    if (!PLIST_IS_DICT(all)) {
        complain("%s: IOKitPersonalities is not a dictionary", path.c_str());
        return false;
    }
    return eachItem(all, [&](const char *name, plist_t node) {
        personalities->emplace_back();
        return readPersonality(path, name, node, &personalities->back());
    });
}

}

bool readBundle(const char *bundlePath, Bundle *bundle)
{
    std::string contents = std::string(bundlePath) + "/Contents/";
    std::string path = contents + "Info.plist";
    std::string text;
    if (!readFile(path, &text))
        return false;

    PlistTree tree;
    plist_from_memory(text.data(), (uint32_t)text.size(), &tree.root);
    if (!PLIST_IS_DICT(tree.root)) {
        complain("%s: not a property list with a dictionary at its root", path.c_str());
        return false;
    }
    std::string executable;
    if (!requireString(path, tree.root, "CFBundleIdentifier", &bundle->identifier) ||
        !requireString(path, tree.root, "CFBundleVersion", &bundle->version) ||
        !requireString(path, tree.root, "CFBundleExecutable", &executable))
        return false;
    // The module must lie inside the bundle.
    if (executable.find('/') != std::string::npos || executable == "." || executable == "..") {
        complain("%s: CFBundleExecutable %s is not a file name", path.c_str(), executable.c_str());
        return false;
    }
    bundle->executable = contents + "MacOS/" + executable;
    return checkLibraries(path, tree.root) && readPersonalities(path, tree.root, &bundle->personalities);
}
