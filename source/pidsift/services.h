#pragma once

// Services chosen by their service_id (-n): a service_id is the program_number of the PAT entry that
// names the service's PMT PID.

// At most as many services as the PMT list holds.
constexpr int serviceIdCapacity = 63;

// Fills the counted id list from "SID[,SID...]", each decimal or hex after 0x, 1 to 65535, and in the
// order given, each once; false for any other item, an empty one, or more than serviceIdCapacity.
bool readServiceIds(const char* text, int* ids);

// The services that the whole PAT sections of the analysed start name: program_number and PMT PID, in
// order of first appearance; the network PID's entry is not among them.
struct StartServices {
    static constexpr int capacity = 63;
    int count = 0;
    int programNumber[capacity];
    int pmtPid[capacity];

    // The PMT PID of the service programNumber; -1 when the start has none.
    int pmtPidOf(int programNumber) const;
    // Adds a PAT entry's service, unless it is the network PID's, already there, or there is no room.
    void add(int programNumber, int pmtPid);
};

// Fills the empty PMT PID list with the PMT PIDs of the listed services that the start has, in the order
// listed, then the PIDs up to 0x00FF of the PAT list: PassResult::done, or noListedService (the list
// stays empty) with why, when given, naming the services.
int chooseServices(const int* ids, const StartServices& services, const int* patList, int* pmtList,
                   const char** why = nullptr);
