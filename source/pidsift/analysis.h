#pragma once
#include <cstdint>

// Decoded packet header (ISO/IEC 13818-1, 2.4.3.2).
struct packHead {
    uint8_t syncByte;
    uint8_t errorIndicator;     // transport_error_indicator
    uint8_t unitStart;          // payload_unit_start_indicator
    uint8_t priority;           // transport_priority
    int32_t pid;                // PID, 13 bits
    uint8_t scrambling;         // transport_scrambling_control, 2 bits
    uint8_t adaptationControl;  // adaptation_field_control, 2 bits
    uint8_t continuity;         // continuity_counter, 4 bits
    uint8_t pointerField;       // byte 4 whole
};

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
struct dateRec {
    int32_t year;
    int32_t month;   // January = 1
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

// Decoder of single packets. It keeps no state; p is the first of a packet's 204 bytes (the
// bytes of a packData), and a section is taken to begin at byte 5, behind a pointer_field of 0.
class Analysis {
public:
    // Every field of the header. Inline, as it runs for every packet of a recording.
    void packetHeader(const unsigned char* p, packHead* head) const
    {
        head->syncByte = p[0];
        head->errorIndicator = p[1] >> 7;
        head->unitStart = (p[1] >> 6) & 1;
        head->priority = (p[1] >> 5) & 1;
        head->pid = (p[1] & 0x1F) << 8 | p[2];
        head->scrambling = p[3] >> 6;
        head->adaptationControl = (p[3] >> 4) & 3;
        head->continuity = p[3] & 0x0F;
        head->pointerField = p[4];
    }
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

// value / divisor truncated, plus 1 when the remainder is threshold or more.
int kirisute(int value, int divisor, int threshold);
