/*
 * Moves a due cut forward to a key frame and puts tables before it. A cut turns idle into
 * watching; a video PES whose first packet leaves the scan undecided turns watching into holding,
 * and the verdict then either opens the next piece or sends the held packets into the earlier one.
 * Meanwhile each table packet written updates the counters and the stored PAT, and sections handed
 * to take update the stored PMTs, from which a piece's start is built. The start must be built
 * before the first packet is held, and held packets must leave before a cut made for another
 * reason.
 */
#include "keystart.h"
#include "status.h"

#include <cstring>

namespace {

constexpr unsigned char stuffing = 0xFF;

constexpr int patSectionAt = 5;   // after the header and a pointer_field of 0

// Whether a packet of the PAT's PID holds one whole current PAT section that counts, from its first
// payload byte on: what a piece may start with, as written (the input's, or the one made anew for the
// kept services).
bool wholePat(const unsigned char* packet)
{
    constexpr int minLength = 9;   // the long header's five bytes and the CRC_32
    const unsigned char* section = packet + patSectionAt;
    // Read before any check, but from bytes inside the packet; the tests below bound it before the
    // CRC runs over it. At most 180 passes, as 5 + 3 + 180 fills the 188 bytes.
    const int length = sectionLengthOf(section);
    // The low bit of section[5] is current_next_indicator, so a table announced for later is
    // refused. A CRC run over a section including its own CRC_32 gives 0 when it is intact.
    return !transportErrorIndicator(packet) && payloadUnitStartIndicator(packet) &&
           adaptationFieldControl(packet) == 1 && packet[4] == 0 && section[0] == patTableId &&
           length >= minLength && patSectionAt + sectionHeaderSize + length <= shortPacket && (section[5] & 0x01) &&
           crc32(section, sectionHeaderSize + length) == 0;
}

} // namespace

void KeyFrameStart::start(Piece* into, Cutter* by, int pmtPid)
{
    piece = into;
    cutter = by;
    keyPmtPid = pmtPid;
    videoPid = -1;
    scan.start(0);
    state = State::idle;
    packetLength = shortPacket;
    // The counters need clearing because their seen flag is tested directly; the store's other
    // arrays are guarded by patSet and the counts.
    std::memset(store.counters, 0, sizeof store.counters);
    patSet = false;
    pmtCount = startCount = heldCount = 0;
}

int KeyFrameStart::cutDue(int64_t tenths)
{
    if (state != State::idle) {
        // What is held belongs before the earlier cut, so it goes out while the old piece is still
        // open.
        const int result = release();
        state = State::idle;
        if (result != PassResult::done)
            return result;
        const int cut = cutter->cut();
        if (cut != PassResult::done)
            return cut;
    }
    if (videoPid < 0)
        return cutter->cut();
    state = State::watching;
    cutTenths = tenths;
    return PassResult::done;
}

// With a cut due at 1000, a PAT at 1049 still waits and one at 1050 cuts; one at 999 cuts as well.
int KeyFrameStart::patComes(int64_t tenths)
{
    // A clock set back by a time packet ends the wait too: the wait is then of unknown length.
    if (state == State::idle || (tenths >= cutTenths && tenths - cutTenths < waitTenths))
        return PassResult::done;
    const int result = release();
    state = State::idle;
    return result == PassResult::done ? cutter->cut() : result;
}

int KeyFrameStart::write(int pid, uint8_t role, const unsigned char* packet, int length)
{
    int result;
    if (state != State::idle && pid == videoPid)
        result = video(packet, length);
    else if (state == State::holding)
        result = hold(packet, length);
    else
        result = writeOut(packet, length);
    // Done after the packet is handled, and also for packets held back, so the counters run ahead
    // of what has reached the piece while holding.
    remember(pid, role, packet, length);
    return result;
}

int KeyFrameStart::video(const unsigned char* packet, int length)
{
    const bool pesStarts = payloadUnitStartIndicator(packet);
    // Handled before the scan sees the new packet, so that the old PES's packets go to the earlier
    // piece and this one can become a candidate itself.
    if (pesStarts && state == State::holding) {
        // The PES held back did not tell before the next one began.
        state = State::watching;
        const int result = release();
        if (result != PassResult::done)
            return result;
    }
    const KeyFrame verdict = scan.push(packet);
    if (state == State::holding) {
        // Held before the verdict is acted on, so that open finds this packet among the held ones.
        // If the store was full, hold has already written everything and gone back to watching,
        // and a verdict that comes with this packet is dropped.
        const int result = hold(packet, length);
        if (result != PassResult::done || state != State::holding || verdict == KeyFrame::undecided)
            return result;
        if (verdict == KeyFrame::found)
            return open(nullptr, 0);
        state = State::watching;
        return release();
    }
    // Only a packet that begins a PES can open a piece, so later packets of a PES already passed
    // over go straight out.
    if (!pesStarts || verdict == KeyFrame::notFound)
        return writeOut(packet, length);
    // Fixed now, because table packets held from here on advance the counters, and the copies
    // placed before them must carry the earlier values.
    takeStart();
    if (verdict == KeyFrame::found)
        return open(packet, length);
    state = State::holding;
    return hold(packet, length);
}

bool KeyFrameStart::writeCopy(const unsigned char* bytes, std::size_t n)
{
    const int length = static_cast<int>(n);
    const bool written = state == State::holding ? hold(bytes, length) == PassResult::done : piece->writeCopy(bytes, n);
    // Role 0 leaves just the PAT's PID to be remembered: a rewritten PAT becomes the one a piece
    // starts with, while other tables made by the copy pass by.
    remember(packetPid(bytes), 0, bytes, length);
    return written;
}

int KeyFrameStart::finish()
{
    const int result = state == State::holding ? release() : PassResult::done;
    state = State::idle;
    return result;
}

void KeyFrameStart::take(int pid, const unsigned char* section, int size)
{
    if (pid == patPid || section[0] != pmtTableId || size > static_cast<int>(sizeof store.pmts[0].section))
        return;
    // The first element with a known stream type wins. The scan restarts only when that PID
    // changes, so a repeated PMT does not disturb a PES being read.
    if (pid == keyPmtPid) {
        int found = -1, type = 0;
        forEachPmtElement(section, size, [&found, &type](int streamType, int elementaryPid) {
            if (found < 0 && keyFramesKnown(streamType)) {
                found = elementaryPid;
                type = streamType;
            }
        });
        if (found != videoPid) {
            videoPid = found;
            scan.start(type);
        }
    }
    int k = 0;
    while (k < pmtCount && store.pmts[k].pid != pid)
        k++;
    // When the table is full, a new PID is ignored, while PIDs already in it still get their
    // sections replaced.
    if (k == KeyFrameStore::maxTables)
        return;
    if (k == pmtCount)
        pmtCount++;
    store.pmts[k].pid = pid;
    store.pmts[k].size = size;
    std::memcpy(store.pmts[k].section, section, static_cast<std::size_t>(size));
}

int KeyFrameStart::writeOut(const unsigned char* packet, int length)
{
    return piece->write(packet, static_cast<std::size_t>(length)) ? PassResult::done : PassResult::writeFailed;
}

int KeyFrameStart::hold(const unsigned char* packet, int length)
{
    // The 257th packet finds the store full: the 256 held go out first, then this one, which keeps
    // the order.
    if (heldCount == KeyFrameStore::maxHeld) {
        // Too far to tell: not a piece's start. The packet is copied, as it may be one the copy made.
        const int result = release();
        state = State::watching;
        if (result != PassResult::done)
            return result;
        return piece->writeCopy(packet, static_cast<std::size_t>(length)) ? PassResult::done : PassResult::writeFailed;
    }
    store.held[heldCount].length = length;
    std::memcpy(store.held[heldCount].bytes, packet, static_cast<std::size_t>(length));
    heldCount++;
    return PassResult::done;
}

int KeyFrameStart::release()
{
    bool written = true;
    for (int k = 0; k < heldCount && written; k++)
        written = piece->write(store.held[k].bytes, static_cast<std::size_t>(store.held[k].length));
    heldCount = 0;
    // Out before the storage takes other packets.
    piece->giveBack();
    return written ? PassResult::done : PassResult::writeFailed;
}

// The order in the new piece is tables, then the packet that decided at once, then the held ones;
// a caller has either that packet or held ones, not both. A failure drops what is held, so it
// cannot turn up in a later piece.
int KeyFrameStart::open(const unsigned char* packet, int length)
{
    state = State::idle;
    const int result = cutter->cut();
    if (result != PassResult::done) {
        heldCount = 0;
        return result;
    }
    bool written = true;
    for (int k = 0; k < startCount && written; k++)
        written = piece->write(store.startPackets[k].bytes, static_cast<std::size_t>(store.startPackets[k].length));
    if (written && packet)
        written = piece->write(packet, static_cast<std::size_t>(length));
    if (written)
        return release();
    heldCount = 0;
    return PassResult::writeFailed;
}

void KeyFrameStart::takeStart()
{
    startCount = 0;
    // Without a stored PAT the piece opens with no tables before the key frame.
    if (!patSet)
        return;
    KeyFrameStore::Copy& first = store.startPackets[startCount++];
    first = store.pat;
    // Takes the PID's latest counter, which may be newer than the stored packet's, as a PAT packet
    // that is not whole still moves the counter.
    first.bytes[3] = static_cast<unsigned char>((first.bytes[3] & 0xF0) | (store.counters[patPid] & counterState::counter));
    const unsigned char* section = store.pat.bytes + patSectionAt;
    forEachPatEntry(section, sectionHeaderSize + sectionLengthOf(section), [this](int programNumber, int pmtPid) {
        // Program 0 names the network PID, not a PMT. A PID with no counter seen has had no packet
        // written, so there is none to lead into.
        if (programNumber == 0 || (store.counters[pmtPid] & counterState::seen) == 0)
            return;
        for (int k = 1; k < startCount; k++)
            if (packetPid(store.startPackets[k].bytes) == pmtPid)
                return;   // one PMT PID named twice
        for (int k = 0; k < pmtCount; k++)
            if (store.pmts[k].pid == pmtPid)
                addStartPackets(pmtPid, store.pmts[k].section, store.pmts[k].size);
    });
}

void KeyFrameStart::addStartPackets(int pid, const unsigned char* section, int size)
{
    // As the section would be sent: pointer_field 0, then the section, then stuffing; the counters
    // end at the PID's latest, so that its next packet follows on.
    const int packets = (1 + size + KeyFrameStore::payloadSize - 1) / KeyFrameStore::payloadSize;
    // A section of 300 bytes needs two packets: (1 + 300 + 183) / 184 is 2. With the latest
    // counter at 5 they carry 4 and 5; at 0 the mask wraps them to 15 and 0.
    int counter = (store.counters[pid] - (packets - 1)) & counterState::counter;
    for (int k = 0, at = 0; k < packets && startCount < KeyFrameStore::maxStartPackets; k++) {
        KeyFrameStore::Copy& copy = store.startPackets[startCount++];
        unsigned char* p = copy.bytes;
        copy.length = packetLength;
        // Fills all of the buffer, so bytes after the 188th in longer packets are 0xFF too.
        std::memset(p, stuffing, sizeof copy.bytes);
        p[0] = syncByte;
        // 0x40 marks the packet where the section starts; the shift binds before the or, so PID
        // 0x1234 gives 0x52 and then 0x34.
        p[1] = static_cast<unsigned char>((k == 0 ? 0x40 : 0x00) | pid >> 8);
        p[2] = static_cast<unsigned char>(pid);
        p[3] = static_cast<unsigned char>(0x10 | counter);
        int put = 4;
        if (k == 0)
            p[put++] = 0;   // pointer_field
        // The pointer_field costs the first packet a byte: 300 bytes split into 183 and 117.
        const int n = size - at < shortPacket - put ? size - at : shortPacket - put;
        std::memcpy(p + put, section + at, static_cast<std::size_t>(n));
        at += n;
        counter = (counter + 1) & counterState::counter;
    }
}

void KeyFrameStart::remember(int pid, uint8_t role, const unsigned char* packet, int length)
{
    packetLength = length;
    if (pid != patPid && (role & pidRole::pmt) == 0)
        return;
    // A packet without payload does not advance the continuity counter, so its value is not taken.
    if (packetHasPayload(packet))
        store.counters[pid] = static_cast<uint8_t>(counterState::seen | continuityCounter(packet));
    if (pid != patPid || !wholePat(packet))
        return;
    store.pat.length = length;
    std::memcpy(store.pat.bytes, packet, static_cast<std::size_t>(length));
    patSet = true;
}
