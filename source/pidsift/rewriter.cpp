/*
 * Takes PSI/SI packets apart into sections, decides the fate of each section from its first five
 * bytes, and packs what stays into new 188- or 204-byte packets. packet() drives it: consume()
 * gathers a section, decide() sets the slot's action, complete() rewrites a held PAT or SDT, and
 * pack() and emit() build the output. Each PID has a Slot with its own section in progress and
 * output packet, while the kept ids, the sink and the tail bytes are shared by the slots. start()
 * must come before the first packet and finish() after the last, or a partly filled packet stays
 * unwritten.
 */
#include "countedlist.h"
#include "rewriter.h"
#include "section.h"
#include "services.h"

#include <cstring>

namespace {

constexpr unsigned char stuffing = 0xFF;
constexpr int decisiveBytes = 5;      // table_id, section_length, and the service_id of an EIT
constexpr int patEntriesAt = 8;       // after the long header
constexpr int patEntrySize = 4;
constexpr int sdtLoopsAt = 11;        // after original_network_id and a reserved byte
constexpr int sdtLoopHeadSize = 5;    // service_id, the EIT flags, running_status to descriptors_loop_length
constexpr int minSoundLength = 9;     // the long header's five bytes and the CRC_32
constexpr int sdtOtherTableId = 0x46;
constexpr int batTableId = 0x4A;

// EIT of this transport stream: present/following and schedule; and of another one.
bool eitActual(int tableId) { return tableId == eitPresentFollowingTableId || (tableId >= 0x50 && tableId <= 0x5F); }
bool eitOther(int tableId) { return tableId == 0x4F || (tableId >= 0x60 && tableId <= 0x6F); }

// Whether a whole section can be rewritten: the long form, and its CRC_32 right.
bool sound(const unsigned char* section, int size)
{
    // A CRC taken over a section together with its own CRC_32 comes to 0 when no bit has changed.
    // The length test comes first, so the rewriting below can count on an eight-byte header and
    // four CRC bytes being there.
    return size - sectionHeaderSize >= minSoundLength && (section[1] & 0x80) && crc32(section, size) == 0;
}

// Sets the section_length of a section of size bytes and makes its CRC_32 anew.
void seal(unsigned char* section, int size)
{
    // section_length counts the bytes after itself: a section of 20 bytes gets 17, so the low half
    // of byte 1 becomes 0 and byte 2 becomes 0x11. The upper four bits of byte 1 are flags and
    // stay.
    const int length = size - sectionHeaderSize;
    section[1] = static_cast<unsigned char>((section[1] & 0xF0) | length >> 8);
    section[2] = static_cast<unsigned char>(length);
    // The CRC covers the length bytes, so it has to be made after they are set.
    const uint32_t crc = crc32(section, size - crcSize);
    for (int k = 0; k < crcSize; k++)
        section[size - crcSize + k] = static_cast<unsigned char>(crc >> (24 - 8 * k));
}

} // namespace

void TableRewriter::start(const StartServices& services, const int* ids, const Follower& tables)
{
    for (int pid = 0; pid <= lastPid; pid++)
        if (slotOf(pid) >= 0) {
            slots[slotOf(pid)] = Slot{};
            slots[slotOf(pid)].pid = pid;
        }
    // Ids are added from here on and not taken out again before the next start: a service that
    // leaves the PAT stays kept for the SDT and the EIT.
    std::memset(keptIds, 0, sizeof keptIds);
    serviceIds = ids;
    // Taking the start's services now lets SDT and EIT sections through that come before the first
    // PAT.
    for (int k = 0; k < services.count; k++)
        if ((!ids || countedList::has(ids, services.programNumber[k])) &&
            (tables.role(services.pmtPid[k]) & pidRole::written))
            keep(services.programNumber[k]);
    latestPatSize = 0;
}

bool TableRewriter::packet(const unsigned char* p, int length, PacketSink& out, const Follower& tables)
{
    // slotOf gives -1 for a PID outside the five, so the caller must ask rewrites() first.
    Slot& slot = slots[slotOf(packetPid(p))];
    piece = &out;
    follower = &tables;
    packetLength = length;
    tail = length > shortPacket ? p + shortPacket : nullptr;
    written = true;
    patPacked = false;
    bool read = true;
    switch (counterStep(slot.counterIn, p)) {
    case CounterStep::none:      // an adaptation field alone carries no section
    case CounterStep::repeat:
        return true;
    case CounterStep::damaged:   // none of it can be trusted
        // The packet's payload is skipped, but the call goes on, so that a damaged PAT packet can
        // still be answered with the latest PAT.
        lose(slot);
        read = false;
        break;
    case CounterStep::gap:
        // The section in progress has lost bytes, yet this packet is good: sections that start in
        // it are still read.
        lose(slot);
        break;
    case CounterStep::follows:
        break;
    }
    // With an adaptation field the payload begins after the four header bytes, the length byte and
    // the field itself: p[4] = 7 gives 12. A field that fills the packet, p[4] = 183, gives 188
    // and leaves nothing to read.
    const int start = adaptationFieldControl(p) == 3 ? 5 + p[4] : 4;
    if (read && start < shortPacket) {
        const unsigned char* at = p + start;
        const unsigned char* const end = p + shortPacket;
        if (payloadUnitStartIndicator(p)) {
            // The pointer_field's bytes end the section in progress; a pointer past the payload takes it all.
            const int pointer = *at++;
            const unsigned char* const first = end - at > pointer ? at + pointer : end;
            if (slot.action != Action::none)
                consume(slot, at, first);
            if (slot.action != Action::none)   // it ends short of its length
                lose(slot);
            at = first;
            // consume() stops after one section, so each turn reads the next one in the packet.
            // 0xFF where a table_id should be means that the rest is stuffing.
            while (at < end && *at != stuffing) {
                slot.action = Action::header;
                slot.have = slot.size = 0;
                at = consume(slot, at, end);
                if (slot.action != Action::none)
                    break;
            }
        } else if (slot.action != Action::none) {
            consume(slot, at, end);
        }
    }
    // A packet goes out as soon as no passed section goes on in the next input packet.
    if (slot.action != Action::pass)
        flush(slot);
    // One PAT packet for each: a damaged one gives the latest sound PAT again.
    if (slot.pid == patPid && !patPacked && slot.action == Action::none && latestPatSize > 0) {
        // An output PAT section still incomplete in the input does not come here, as its action is
        // not none. The copy gets a new continuity counter from emit(), so it does not look like a
        // repeated packet.
        packSection(slot, latestPatSection, latestPatSize);
        flush(slot);
    }
    return written;
}

// Reads on in the section in progress and returns where it stopped: just behind the section, with
// the action back at none, or at end, with the slot ready to go on in the next packet. The header
// itself may be split between packets, so its bytes gather in slot.head, first three for the size,
// then up to five for the decision.
const unsigned char* TableRewriter::consume(Slot& slot, const unsigned char* at, const unsigned char* end)
{
    while (at < end) {
        if (slot.action == Action::header) {
            while (slot.have < sectionHeaderSize && at < end)
                slot.head[slot.have++] = *at++;
            if (slot.have < sectionHeaderSize)
                return at;
            slot.size = sectionHeaderSize + sectionLengthOf(slot.head);
            // A section may be shorter than five bytes: section_length 0 gives a size of 3, and
            // waiting for more would eat into the next section.
            const int decisive = slot.size < decisiveBytes ? slot.size : decisiveBytes;
            while (slot.have < decisive && at < end)
                slot.head[slot.have++] = *at++;
            if (slot.have < decisive)
                return at;
            decide(slot);
            // A section this short is already whole. Were it left to the loop, one that ends with
            // the packet would stay in progress.
            if (slot.have == slot.size) {
                complete(slot);
                return at;
            }
            continue;
        }
        // A dropped section is counted through like the others, though nothing is copied, because
        // its length is what tells where the next one starts.
        const int n = end - at < slot.size - slot.have ? static_cast<int>(end - at) : slot.size - slot.have;
        if (slot.action == Action::pass)
            pack(slot, at, n);
        else if (slot.action == Action::hold)
            std::memcpy(slot.held + slot.have, at, static_cast<size_t>(n));
        slot.have += n;
        at += n;
        if (slot.have == slot.size) {
            complete(slot);
            return at;
        }
    }
    return at;
}

// Chooses what happens to the section from its PID, table_id and, for EIT, service_id. PAT and SDT
// must be held whole, since their CRC_32 is checked before any byte goes out; one larger than the
// held buffer is dropped. Passed sections go straight to the output packet, so that limit does not
// touch them.
void TableRewriter::decide(Slot& slot)
{
    const int tableId = slot.head[0];
    const int serviceId = slot.have >= decisiveBytes ? word(slot.head + 3) : -1;
    const bool holdable = slot.size <= heldSize;
    Action action = Action::pass;
    if (slot.pid == patPid)
        action = tableId == patTableId && holdable ? Action::hold : Action::drop;
    else if (slot.pid == sdtPid && tableId == sdtActualTableId)
        action = holdable ? Action::hold : Action::drop;
    else if (slot.pid == sdtPid && (tableId == sdtOtherTableId || tableId == batTableId))
        action = Action::drop;
    else if (slot.pid != sdtPid && eitOther(tableId))
        action = Action::drop;
    else if (slot.pid != sdtPid && eitActual(tableId))
        action = serviceId >= 0 && kept(serviceId) ? Action::pass : Action::drop;
    slot.action = action;
    if (action == Action::pass) {
        // The bytes in slot.head have already been taken from the input, so they go out here,
        // ahead of what consume() will add. packStart() must come first, as it marks the present
        // fill level as the section's start.
        packStart(slot);
        pack(slot, slot.head, slot.have);
    } else if (action == Action::hold) {
        std::memcpy(slot.held, slot.head, static_cast<size_t>(slot.have));
    }
}

// Gives up the section in progress. A held or dropped one leaves no trace, as none of its bytes
// were packed.
void TableRewriter::lose(Slot& slot)
{
    // What went out of a passed section stays cut short, as the recording has it, alone in its packet.
    if (slot.action == Action::pass)
        flush(slot);
    slot.action = Action::none;
}

// Ends a section that has all its bytes. A passed one needs nothing more here: its bytes are
// already packed, and packet() flushes them.
void TableRewriter::complete(Slot& slot)
{
    if (slot.action == Action::hold && slot.pid == patPid)
        rewritePat(slot.held, slot.size);
    else if (slot.action == Action::hold)
        rewriteSdt(slot.held, slot.size);
    slot.action = Action::none;
}

void TableRewriter::rewritePat(const unsigned char* section, int size)
{
    // Returning leaves patPacked false, which makes packet() send the latest PAT instead.
    if (!sound(section, size))
        return;
    // Each entry is put at most once, network entries in the second walk and the others in the
    // first, so the result is no longer than the input and fits scratch. With entries 0, 101 and
    // 102, of which 101 is kept, the output is 101, then 0: 8 + 2 * 4 + 4 = 20 bytes.
    std::memcpy(scratch, section, patEntriesAt);
    int out = patEntriesAt;
    const auto put = [this, &out](int programNumber, int pid) {
        scratch[out] = static_cast<unsigned char>(programNumber >> 8);
        scratch[out + 1] = static_cast<unsigned char>(programNumber);
        // The three bits above the 13-bit PID are reserved and set to 1.
        scratch[out + 2] = static_cast<unsigned char>(0xE0 | pid >> 8);
        scratch[out + 3] = static_cast<unsigned char>(pid);
        out += patEntrySize;
    };
    forEachPatEntry(section, size, [this, &put](int programNumber, int pid) {
        if (programNumber == 0 || (serviceIds && !countedList::has(serviceIds, programNumber)) ||
            !(follower->role(pid) & pidRole::written))
            return;
        // SDT and EIT sections that follow are judged by this set, so a service that first appears
        // in this PAT is kept there too.
        keep(programNumber);
        put(programNumber, pid);
    });
    forEachPatEntry(section, size, [&put](int programNumber, int pid) {
        if (programNumber == 0)
            put(programNumber, pid);
    });
    out += crcSize;
    seal(scratch, out);
    packSection(slots[slotOf(patPid)], scratch, out);
    patPacked = true;
    // A PAT that is announced for later must not be repeated in place of the one in force.
    if (scratch[5] & 0x01) {   // current_next_indicator
        std::memcpy(latestPatSection, scratch, static_cast<size_t>(out));
        latestPatSize = out;
    }
}

void TableRewriter::rewriteSdt(const unsigned char* section, int size)
{
    if (!sound(section, size) || size - crcSize < sdtLoopsAt)
        return;
    std::memcpy(scratch, section, sdtLoopsAt);
    int out = sdtLoopsAt;
    const int loopsEnd = size - crcSize;
    int at = sdtLoopsAt;
    while (at + sdtLoopHeadSize <= loopsEnd) {
        // The lower 12 bits are descriptors_loop_length: a loop at 11 with 12 bytes of descriptors
        // ends at 11 + 5 + 12 = 28.
        const int next = at + sdtLoopHeadSize + (word(section + at + 3) & 0x0FFF);
        if (next > loopsEnd)
            break;
        if (kept(word(section + at))) {
            std::memcpy(scratch + out, section + at, static_cast<size_t>(next - at));
            out += next - at;
        }
        at = next;
    }
    if (at != loopsEnd)   // a loop that overruns its section: which service it is cannot be told
        return;
    // When no loop was kept, the section still goes out, with its header and CRC_32 alone: 15
    // bytes.
    out += crcSize;
    seal(scratch, out);
    packSection(slots[slotOf(sdtPid)], scratch, out);
}

void TableRewriter::packSection(Slot& slot, const unsigned char* bytes, int n)
{
    packStart(slot);
    pack(slot, bytes, n);
}

void TableRewriter::packStart(Slot& slot)
{
    if (slot.startAt >= 0)   // the pointer_field points to the packet's first section start
        return;
    // One byte of the 184 goes to the pointer_field. With 182 bytes filled, one section byte still
    // fits; with 183 none does, so that packet goes out and the section starts in a fresh one.
    if (slot.dataLength >= dataSize - 1)   // no room for the pointer_field and a byte of the section
        emit(slot);
    slot.startAt = slot.dataLength;
}

// Adds bytes to the slot's packet and emits it whenever it is full, so there is room left on every
// turn. A 200-byte section starting in an empty packet puts 183 bytes behind the pointer_field and
// 17 in the next packet, which has no pointer_field because emit() clears startAt.
void TableRewriter::pack(Slot& slot, const unsigned char* bytes, int n)
{
    while (n > 0) {
        const int room = (slot.startAt >= 0 ? dataSize - 1 : dataSize) - slot.dataLength;
        const int k = n < room ? n : room;
        std::memcpy(slot.data + slot.dataLength, bytes, static_cast<size_t>(k));
        slot.dataLength += k;
        bytes += k;
        n -= k;
        if (k == room)
            emit(slot);
    }
}

void TableRewriter::flush(Slot& slot)
{
    if (slot.dataLength > 0 || slot.startAt >= 0)
        emit(slot);
}

void TableRewriter::emit(Slot& slot)
{
    unsigned char out[longPacket];
    const bool unitStart = slot.startAt >= 0;
    out[0] = syncByte;
    out[1] = static_cast<unsigned char>((unitStart ? 0x40 : 0x00) | slot.pid >> 8);
    out[2] = static_cast<unsigned char>(slot.pid);
    out[3] = static_cast<unsigned char>(0x10 | slot.counterOut);
    // The counter moves on for packets made here, not for input packets, so dropped sections leave
    // no gap in it.
    slot.counterOut = static_cast<uint8_t>((slot.counterOut + 1) & 0x0F);
    int at = 4;
    if (unitStart)
        out[at++] = static_cast<unsigned char>(slot.startAt);
    std::memcpy(out + at, slot.data, static_cast<size_t>(slot.dataLength));
    std::memset(out + at + slot.dataLength, stuffing, static_cast<size_t>(shortPacket - at - slot.dataLength));
    // The tail of a 204-byte packet is the receiver's: the input packet's goes with it.
    if (packetLength > shortPacket) {
        if (tail)
            std::memcpy(out + shortPacket, tail, longPacket - shortPacket);
        else
            std::memset(out + shortPacket, stuffing, longPacket - shortPacket);
    }
    // After a failed write nothing more is written in this call, but the packet is still emptied
    // below, as pack() relies on having room again.
    if (written)
        written = piece->writeCopy(out, static_cast<size_t>(packetLength));
    slot.dataLength = 0;
    slot.startAt = -1;
}

// Flushes what the slots still hold. There is no input packet to take a tail from, so 204-byte
// packets, whose length is remembered from the last input packet, end in 0xFF.
bool TableRewriter::finish(PacketSink& out)
{
    piece = &out;
    written = true;
    tail = nullptr;
    for (Slot& slot : slots)
        flush(slot);
    return written;
}
