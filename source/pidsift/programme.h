#pragma once

// Watches one service's present event in the EIT present/following (ETSI EN 300 468, 5.2.4) and
// tells when it changes. The service is a PMT PID; its service_id is the program_number that the
// first counted PAT naming that PID gives it, and stays so for the run.
class ProgrammeWatch {
public:
    // Watches the service of pmtPid; -1: none, and nothing ever changes.
    void start(int pmtPid);
    // A counted PAT section.
    void pat(const unsigned char* section, int size);
    // A counted section on the EIT's PID.
    void eit(const unsigned char* section, int size);
    // Whether the present event changed since the last call: once for any number of changes.
    bool changed()
    {
        const bool was = due;
        due = false;
        return was;
    }

private:
    int pmtPid = -1;
    int serviceId = -1;     // unknown until a PAT names the PMT PID
    int lastEvent = -1;     // the event_id last named present; -1: none yet
    bool due = false;
};
