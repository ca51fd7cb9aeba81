/*
 * Reads the list of service ids a user gives and matches it against the services found at the
 * start of the recording. readServiceIds() makes the counted list, StartServices maps
 * program_number to PMT PID, and chooseServices() joins the two into the PMT PID list. If no id
 * matches, it gives back a sentence that names them, held in a static buffer that the next such
 * failure overwrites.
 */
#include "countedlist.h"
#include "pids.h"
#include "services.h"
#include "status.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int maxServiceId = 0xFFFF;

// One item of the id list: decimal, or hex after 0x; -1 for anything else.
int readServiceId(const char* item, const char* end)
{
    // At least one digit must follow the prefix: a bare 0x is read as decimal and refused at the
    // x.
    const bool hex = end - item > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X');
    const char* digits = hex ? item + 2 : item;
    long value = 0;
    for (const char* c = digits; c < end; c++) {
        const int digit = *c >= '0' && *c <= '9'               ? *c - '0'
                          : hex && *c >= 'a' && *c <= 'f'      ? *c - 'a' + 10
                          : hex && *c >= 'A' && *c <= 'F'      ? *c - 'A' + 10
                                                               : -1;
        if (digit < 0)
            return -1;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so value stays below 0x100000 and a long run of digits cannot
        // overflow it.
        if (value > maxServiceId)
            return -1;
    }
    // Refuses an empty item and 0, which in a PAT stands for the network entry. 0x0065 and 101
    // both give 101.
    return digits < end && value > 0 ? static_cast<int>(value) : -1;
}

// The line that names the services the start does not have; static, as the run's failure points to it.
char notFound[512];

const char* sayNotFound(const int* ids)
{
    // snprintf returns the length it wanted, so at may pass the buffer's end; each further write
    // is tested against that. Ids 101 and 102 give "no service 101 (0x0065) or 102 (0x0066)" and
    // the ending.
    int at = std::snprintf(notFound, sizeof notFound, "no service");
    for (int k = 1; k <= ids[0] && at > 0 && at < static_cast<int>(sizeof notFound); k++)
        at += std::snprintf(notFound + at, sizeof notFound - static_cast<std::size_t>(at), "%s %d (0x%04X)",
                            k == 1 ? "" : k == ids[0] ? " or" : ",", ids[k], ids[k]);
    if (at > 0 && at < static_cast<int>(sizeof notFound))
        std::snprintf(notFound + at, sizeof notFound - static_cast<std::size_t>(at),
                      " in the analysed part of the recording");
    return notFound;
}

} // namespace

bool readServiceIds(const char* text, int* ids)
{
    countedList::clear(ids);
    const char* item = text;
    for (;;) {
        const char* end = std::strchr(item, ',');
        if (end == nullptr)
            end = item + std::strlen(item);
        const int id = readServiceId(item, end);
        if (id < 0)
            return false;
        // Repeats are skipped before the capacity test, so a full list still accepts an id it has.
        if (!countedList::has(ids, id)) {
            if (ids[0] == serviceIdCapacity)
                return false;
            countedList::append(ids, serviceIdCapacity, id);
        }
        if (*end == '\0')
            return true;
        // After a trailing comma the next item is empty, which makes the whole text refused.
        item = end + 1;
    }
}

int StartServices::pmtPidOf(int number) const
{
    for (int k = 0; k < count; k++)
        if (programNumber[k] == number)
            return pmtPid[k];
    return -1;
}

void StartServices::add(int number, int pid)
{
    // The first PMT PID given for a service stays; network entries, and services beyond capacity,
    // are passed over.
    if (number == 0 || pmtPidOf(number) >= 0 || count == capacity)
        return;
    programNumber[count] = number;
    pmtPid[count] = pid;
    count++;
}

int chooseServices(const int* ids, const StartServices& services, const int* patList, int* pmtList, const char** why)
{
    countedList::clear(pmtList);
    for (int k = 1; k <= ids[0]; k++) {
        const int pid = services.pmtPidOf(ids[k]);
        // An id that is not found is skipped as long as another one is, and services that share a
        // PMT PID add it once.
        if (pid >= 0 && !countedList::has(pmtList, pid))
            countedList::append(pmtList, countedList::pmtCapacity, pid);
    }
    // Must be tested before the table PIDs are added, as they would hide that no service matched.
    if (pmtList[0] == 0) {
        if (why)
            *why = sayNotFound(ids);
        return PassResult::noListedService;
    }
    for (int k = 1; k <= patList[0]; k++)
        if (patList[k] <= lastTablePid && !countedList::has(pmtList, patList[k]))
            countedList::append(pmtList, countedList::pmtCapacity, patList[k]);
    return PassResult::done;
}
