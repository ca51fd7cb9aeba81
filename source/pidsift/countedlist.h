#pragma once

// Counted list: element 0 holds the count n, elements 1 to n the values.
// Each list has a fixed capacity; a value past it is dropped without notice.
namespace countedList {
constexpr int markCapacity = 15;
constexpr int patCapacity = 63;
constexpr int pmtCapacity = 63;
constexpr int keepCapacity = 127;

// Storage for a list of the given capacity, count included.
template <int capacity>
using storage = int[capacity + 1];

inline void clear(int* list) { list[0] = 0; }

// Whether one of the values equals value: a straight search from the first.
inline bool has(const int* list, int value)
{
    for (int k = 1; k <= list[0]; k++)
        if (list[k] == value)
            return true;
    return false;
}

// Appends value while the list holds fewer than capacity values.
inline void append(int* list, int capacity, int value)
{
    if (list[0] < capacity)
        list[++list[0]] = value;
}
}
