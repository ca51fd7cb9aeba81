/*
 * Gives a test its own directory under /tmp for as long as the object lives: the constructor
 * creates it, path() builds names inside it, and the destructor unlinks what files() lists before
 * removing it.
 */
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// A private directory for one test's files, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        // A writable array, because mkdtemp replaces the XXXXXX in place.
        char pattern[] = "/tmp/pidsift-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        root = made ? made : "";
    }
    ~TempDir()
    {
        for (const std::string& name : files())
            unlink(path(name).c_str());
        // rmdir removes only an empty directory, so the files go first.
        rmdir(root.c_str());
    }
    // A copy's destructor would delete the directory under the original.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name) const { return root + "/" + name; }

    // Names of the files in the directory, sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(root.c_str())) {
            // Skipping names with a leading dot leaves out "." and "..".
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string root;
};
