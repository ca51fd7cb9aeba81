#pragma once

// The PIDs that the stream rules know by their numbers.
constexpr int pidCount = 8192;
constexpr int patPid = 0x0000;
constexpr int catPid = 0x0001;
constexpr int nitPid = 0x0010;
constexpr int sdtPid = 0x0011;
constexpr int eitPid = 0x0012;
constexpr int timePid = 0x0014;           // TDT and TOT
// Up to it lie the PIDs of the broadcast's own tables, such as the network PID: every copy keeps them.
constexpr int lastTablePid = 0x00FF;
// PMT PIDs of services that may be kept: above them lies the one-segment service.
constexpr int firstServicePid = 0x0100;
constexpr int lastServicePid = 0x1FC7;
constexpr int nullPid = 0x1FFF;
