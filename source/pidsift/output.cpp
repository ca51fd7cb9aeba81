#include "analysis.h"
#include "clock.h"
#include "commalist.h"
#include "countedlist.h"
#include "follow.h"
#include "keystart.h"
#include "output.h"
#include "piece.h"
#include "pids.h"
#include "progress.h"
#include "rewriter.h"
#include "services.h"
#include "slicer.h"
#include "status.h"

#include <cstdint>
#include <cstring>

namespace {

// The output pass's own state that is too large for the stack, in static storage at file scope: a
// function's static with a constructor would need the C++ library's guard, which the Mac build leaves out.
TableRewriter rewriter;             // the tables made anew for the kept services (-r, -n)
KeyFrameStore keyFrameStore;        // what -k keeps

// After the listed marks the output is cut every twelve hours of broadcast time from the start.
constexpr int64_t markPeriod = 43200;

// Names the pieces from the output-name list: item k for piece k, and a repeated item again with a
// number before its extension (rec.ts, rec2.ts, rec3.ts). A name that an earlier piece took goes on to
// the next number that none took, so that no piece overwrites another: the pieces after the list take
// ever higher numbers, so only the list's own pieces, whose numbers it keeps, can have taken one.
struct Naming {
    explicit Naming(const char* list) : names(list) { numbers[1] = 1; }

    const char* names;
    int nameIndex = 1;   // the current piece's, counted from 1
    int repeatCount = 1;
    char currentName[nameSize] = "";

    // Moves to the next piece's name; false when it does not fit.
    bool next()
    {
        char nextName[nameSize];
        if (dataToIndexOfStr(names, ',', nameIndex, currentName) != 0)
            return false;
        nameIndex++;
        if (dataToIndexOfStr(names, ',', nameIndex, nextName) != 0)
            return false;
        if (std::strcmp(nextName, currentName) != 0) {
            std::memcpy(currentName, nextName, sizeof currentName);
            repeatCount = 1;
        } else if (!numbered(nextName, ++repeatCount, currentName)) {
            return false;
        }
        while (taken(currentName))
            if (!numbered(nextName, ++repeatCount, currentName))
                return false;
        if (nameIndex <= listed)
            numbers[nameIndex] = repeatCount;
        return true;
    }

private:
    // The pieces whose numbers are kept: every piece of the longest list the command line takes (one
    // character and a comma an item; an empty name ends the run).
    static constexpr int listed = static_cast<int>(nameListSize / 2 + 1);

    // name with number before its extension (1: none) into out; false when it does not fit.
    static bool numbered(const char* name, int number, char (&out)[nameSize])
    {
        char digits[numberTextSize] = "";
        if (number > 1)
            addNumTostr(number, digits);
        return appendFileName(name, digits, out) == 0;
    }

    // Whether a piece of the list before the current one took name: one walk along the list.
    bool taken(const char* name) const
    {
        const char* item = names;
        for (int k = 1; k < nameIndex && k <= listed && *item != '\0'; k++) {
            const std::size_t length = std::strcspn(item, ",");
            char base[nameSize], earlier[nameSize];
            if (length < nameSize) {
                std::memcpy(base, item, length);
                base[length] = '\0';
                if (numbered(base, numbers[k], earlier) && std::strcmp(earlier, name) == 0)
                    return true;
            }
            item += length + (item[length] == ',');
        }
        return false;
    }

    int numbers[listed + 1] = {};   // the number each piece of the list took, from 1; 1: none
};

// Stands between the reader and the piece: the piece writes out what it holds before each read,
// and the progress line learns how far the reading has come.
class Watcher : public Borrower {
public:
    Watcher(Piece& piece, const Slicer& slicer, Progress* progress, const char* name)
        : piece(piece), slicer(slicer), progress(progress), name(name) {}
    void giveBack() override
    {
        piece.giveBack();
        progress->update(slicer.bytesRead(), name, monotonicSeconds());
    }

private:
    Piece& piece;
    const Slicer& slicer;
    Progress* progress;
    const char* name;
};

// Records why a piece could not be made or written.
int pieceFailed(int result, const Piece& piece, const char* name, Failure* why)
{
    if (std::strcmp(name, Piece::standardOutput) == 0)
        name = "standard output";
    if (why)
        why->set(name, piece.error(), piece.error() == 0 ? "leads to the recording itself" : nullptr);
    return result;
}

int nameTooLong(Failure* why)
{
    if (why)
        why->set(nullptr, 0, "an output name, with its number, is longer than 1023 characters");
    return PassResult::outputNotCreatable;
}

// Closes the piece and opens the next one under the next name.
class Cutter : public KeyFrameStart::Cutter {
public:
    Cutter(Piece& piece, Naming& naming, const Input& input, Failure* why)
        : piece(piece), naming(naming), input(input), why(why) {}
    int cut() override
    {
        if (!piece.close())
            return pieceFailed(PassResult::writeFailed, piece, naming.currentName, why);
        if (!naming.next())
            return nameTooLong(why);
        if (!piece.create(naming.currentName, input.identity()))
            return pieceFailed(PassResult::outputNotCreatable, piece, naming.currentName, why);
        return PassResult::done;
    }

private:
    Piece& piece;
    Naming& naming;
    const Input& input;
    Failure* why;
};

} // namespace

int PMToutput(const int* keepList, Input& input, const char* outputNames, const int* marks,
              const Following& following, Failure* why, Progress* progress)
{
    const bool splitting = marks[0] > 0;
    int64_t nextMark = splitting ? marks[1] : 0;
    int marksReached = 0;
    Naming naming(outputNames);
    const bool firstNameFits = dataToIndexOfStr(outputNames, ',', 1, naming.currentName) == 0;

    Slicer slicer;
    if (slicer.open(input, false) != 0)
        return PassResult::inputNotOpenable;
    if (!firstNameFits) {
        slicer.close();
        return nameTooLong(why);
    }
    Piece piece;
    if (!piece.create(naming.currentName, input.identity())) {
        slicer.close();
        return pieceFailed(PassResult::outputNotCreatable, piece, naming.currentName, why);
    }
    Watcher watcher(piece, slicer, progress, splitting || following.watchedPmtPid >= 0 ? naming.currentName : nullptr);
    Borrower* borrower = progress && progress->active() ? static_cast<Borrower*>(&watcher) : &piece;

    static SectionStore store;   // the sections in progress of this pass alone
    Follower follower(store);
    follower.start(keepList, following);
    // The tables that name services, made anew for the kept ones; the rest of the copy's packets pass.
    const bool rewriting = following.rewriting != nullptr;
    if (rewriting)
        rewriter.start(*following.rewriting, following.serviceIds, follower);
    Cutter cutter(piece, naming, input, why);
    // With -k a cut waits for a key frame: the clock runs for -e too, to end the wait.
    const bool keyFrames = following.keyFramePmtPid >= 0;
    KeyFrameStart starts(keyFrameStore);
    if (keyFrames) {
        starts.start(&piece, &cutter, following.keyFramePmtPid);
        follower.observe(&starts);
    }
    const bool timed = splitting || keyFrames;
    // What a failed cut or write returns: a write's failure is recorded here, a cut's where it failed.
    const auto failed = [&](int result) {
        if (result == PassResult::writeFailed) {
            piece.close();
            pieceFailed(result, piece, naming.currentName, why);
        }
        slicer.close();
        return result;
    };

    Analysis analysis;
    packHead head;
    dateRec date;
    BroadcastClock clock;
    // The packet's bytes stay in the reader's buffer: the header and a time section lie within
    // its first 188 bytes, and the writer writes it from there.
    const unsigned char* packet;
    int length;
    while (slicer.nextPacketBytes(&packet, &length, borrower) == SlicerResult::packet) {
        analysis.packetHeader(packet, &head);
        const int pid = head.pid;

        bool check = false;
        if (timed && pid == patPid) {
            clock.countPat();
            check = true;
        } else if (timed && pid == timePid && analysis.TOTPacket(packet, &date) == 0) {
            check = clock.timePacket(dateRecTodouble(&date));
        }
        const int64_t elapsed = check ? clock.elapsed() : 0;
        const bool markReached = splitting && check && elapsed >= nextMark;
        // A new programme opens its piece at the first PAT after the EIT announced it.
        int result = PassResult::done;
        if (markReached || (pid == patPid && follower.programmeChanged()))
            result = keyFrames ? starts.cutDue(clock.elapsedTenths()) : cutter.cut();
        else if (keyFrames && pid == patPid && starts.waiting())
            result = starts.patComes(clock.elapsedTenths());
        if (result != PassResult::done)
            return failed(result);
        if (markReached) {
            // Counted here, for with -k the piece opens later.
            if (++marksReached < marks[0])
                nextMark += marks[marksReached + 1];
            else // the next period the clock has not reached: however far it jumped, it cuts once
                nextMark = (elapsed / markPeriod + 1) * markPeriod;
        }

        const uint8_t role = follower.role(pid);
        const bool rewritten = rewriting && TableRewriter::rewrites(pid);
        // A PAT is read before it is rewritten, so that a service it adds is named in it.
        const bool readFirst = rewritten && pid == patPid;
        if (readFirst && (role & pidRole::gathered))
            follower.push(packet);
        if (role & pidRole::written) {
            if (rewritten)
                result = rewriter.packet(packet, length, keyFrames ? static_cast<PacketSink&>(starts) : piece, follower)
                             ? PassResult::done
                             : PassResult::writeFailed;
            else if (keyFrames && starts.takes(pid, role))
                result = starts.write(pid, role, packet, length);
            else if (!piece.write(packet, static_cast<std::size_t>(length)))
                result = PassResult::writeFailed;
            if (result != PassResult::done)
                return failed(result);
        } else if (role & pidRole::named) {
            follower.leftOut(pid);
        }
        // After the packet is written: what its section names is kept from the next packet on.
        if ((role & pidRole::gathered) && !readFirst)
            follower.push(packet);
    }
    if (keyFrames && starts.finish() != PassResult::done)
        return failed(PassResult::writeFailed);
    slicer.close();
    follower.reportVideoless();
    const bool finished = !rewriting || rewriter.finish(piece);
    const bool written = piece.close() && finished;
    if (slicer.failed())
        return PassResult::inputNotReadable;
    return written ? PassResult::done : pieceFailed(PassResult::writeFailed, piece, naming.currentName, why);
}
