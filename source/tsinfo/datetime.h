#pragma once
#include <cstdint>
#include <string>

namespace tsinfo {

// A date and time as a UTC_time field carries it (ARIB STD-B10): the broadcast's own clock, Japan time,
// with no zone.
struct DateTime {
    int year = 0;
    int month = 0;   // January = 1
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool operator==(const DateTime& a, const DateTime& b);

// Bytes of a UTC_time field: the MJD in 16 bits, then hours, minutes and seconds in two BCD digits each.
constexpr int utcTimeSize = 5;

// a / b rounded down, for a of either sign (b > 0).
int64_t floorDiv(int64_t a, int64_t b);
// The value of two BCD digits.
int bcd(uint8_t byte);
// The UTC_time field at f.
DateTime dateTimeAt(const uint8_t* f);
// Whether the field at f is all ones: a time that is not known (an event's start_time may be).
bool unknownTime(const uint8_t* f);
// Seconds from the start of MJD 0 to t.
int64_t seconds(const DateTime& t);
// "2024-04-01 21:00:00", with separator between the date and the time.
std::string timeText(const DateTime& t, char separator);
// The moment that lies at broadcast seconds on the scale of seconds(), to the nearest tenth, as timeText
// shows it, and its tenth behind a dot when that is not 0: "2024-04-01T21:00:04.3".
std::string timeAt(double seconds, char separator);

}
