#pragma once
#include <cstddef>
#include <cstring>

// Why a run failed, or why it ended well having written nothing, handed up to main, which alone says
// it: the file at fault with the errno saved at the failing call, or a rule of the tool's own in plain
// words (then with or without a file).
struct Failure {
    static constexpr std::size_t fileSize = 1024;

    char file[fileSize] = "";    // empty when no file is at fault
    int error = 0;               // errno of the failing call; 0 when a rule says why
    const char* rule = nullptr;

    // Records the reason; a file name that does not fit is cut, as it only names the file to a person.
    void set(const char* fileName, int systemError, const char* ruleWords = nullptr)
    {
        const std::size_t length = fileName ? strnlen(fileName, fileSize - 1) : 0;
        if (length > 0)
            std::memcpy(file, fileName, length);
        file[length] = '\0';
        error = systemError;
        rule = ruleWords;
    }
};
