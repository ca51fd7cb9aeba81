#pragma once
#include "packet.h"
#include "utctime.h"

#include <cstdint>

// One PAT entry (2.4.4.3): a programme and the PID of its PMT (the network PID for programme 0).
struct PMTrec {
    int32_t programNumber;
    int32_t pmtPid;
};

// One PMT element (2.4.4.8); element 1 is the programme-info element, carrying the PCR_PID.
struct ESrec {
    uint8_t streamType;
    int32_t elementaryPid;
    int32_t infoLength;             // ES_info_length, 12 bits
    unsigned char descriptors[256]; // the loop's first bytes, 0 from infoLength on
};

// A broadcast date and time (TDT/TOT, ETSI EN 300 468 5.2.5 and 5.2.6); all zero: none decoded.
using dateRec = DateTime;

// Decoder of single packets. It keeps no state; p is the first of a packet's 204 bytes (the
// bytes of a packData), and a section is taken to begin at byte 5, behind a pointer_field of 0.
class Analysis {
public:
    // Every field of the header.
    void packetHeader(const unsigned char* p, packHead* head) const { ::packetHeader(p, head); }
    // section_length, 12 bits.
    int dataLength(const unsigned char* p) const;
    // Entries of a PAT section: at most 43; negative for a section_length below 9.
    int PATinPMTOfNum(const unsigned char* p) const;
    // Entry index (from 1) into rec: 0, or 1 with an empty record when there is no such entry.
    int PATinPMTOfIndex(const unsigned char* p, int index, PMTrec* rec) const;
    // Elements of a PMT section, the programme-info element included: at least 1.
    int PMTinElementOfNum(const unsigned char* p) const;
    // Element index (from 1) into rec: 0, or 1 with an empty record when there is no such element.
    int PMTinElementOfIndex(const unsigned char* p, int index, ESrec* rec) const;
    // Date and time of a TDT or TOT section: 0, or 1 with an all-zero record for anything else, and
    // for a packet flagged with transport_error_indicator or a TOT not whole in it with its CRC_32 right.
    int TOTPacket(const unsigned char* p, dateRec* date) const;
};

// Seconds since 00:00:00 on 31 December 1999 (1 January 2000 00:00:00 counts 86400).
int64_t dateRecTodouble(const dateRec* date);
