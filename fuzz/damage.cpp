// Damages a recording as reception and cutting do, for the stress run: damage PACKET SEED KINDS IN OUT.
// PACKET is the recording's packet length (188 or 204), SEED makes the damage repeatable, KINDS is a
// comma list of: flips (bit errors), drops (lost runs of packets), dups (repeated runs), cut (the
// file ends early, mid-packet), patchange (from some point on a service's PMT moves to another PID).
#include "tsbuild.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace tsbuild;

namespace {

int pidOf(const uint8_t* p) { return (p[1] & 0x1F) << 8 | p[2]; }

void setPid(uint8_t* p, int pid)
{
    p[1] = static_cast<uint8_t>((p[1] & 0xE0) | pid >> 8);
    p[2] = static_cast<uint8_t>(pid);
}

class Damage {
public:
    Damage(Bytes bytes, int packet, unsigned seed) : data(std::move(bytes)), length(packet), random(seed) {}

    // A number from 0 to n - 1.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : random() % n; }
    std::size_t packets() const { return data.size() / length; }

    void flips()
    {
        for (std::size_t k = data.size() / 20000 + 1; k > 0 && !data.empty(); k--)
            data[below(data.size())] ^= static_cast<uint8_t>(1u << below(8));
    }

    void drops()
    {
        for (std::size_t k = 1 + below(5); k > 0 && packets() > 0; k--) {
            const std::size_t first = below(packets()), count = std::min(1 + below(50), packets() - first);
            data.erase(data.begin() + first * length, data.begin() + (first + count) * length);
        }
    }

    void dups()
    {
        for (std::size_t k = 1 + below(5); k > 0 && packets() > 0; k--) {
            const std::size_t first = below(packets()), count = std::min(1 + below(20), packets() - first);
            const Bytes run(data.begin() + first * length, data.begin() + (first + count) * length);
            data.insert(data.begin() + (first + count) * length, run.begin(), run.end());
        }
    }

    void cut() { data.resize(data.size() / 2 + below(data.size() / 2)); }

    // From a packet in the middle half on, the first HD service's PMT moves to a new PID: every PAT
    // names the new one, with the next version, and the PMT packets are carried on it.
    void patChange()
    {
        std::size_t at = 0;
        while (at < packets() && pidOf(&data[at * length]) != pid::pat)
            at++;
        if (at == packets())
            return;
        const uint8_t* pat = &data[at * length];
        const int sectionLength = (pat[6] & 0x0F) << 8 | pat[7];
        std::vector<PatEntry> entries;
        int moved = -1;
        for (int e = 13; e + 4 <= 8 + sectionLength - 4 && e + 4 <= packetSize; e += 4) {
            PatEntry entry = {pat[e] << 8 | pat[e + 1], (pat[e + 2] & 0x1F) << 8 | pat[e + 3]};
            if (moved < 0 && entry.programNumber != 0 && entry.pid >= 0x0100 && entry.pid <= 0x1FC7) {
                moved = entry.pid;
                entry.pid = 0x0300;
            }
            entries.push_back(entry);
        }
        if (moved < 0)
            return;
        const Bytes section = patSection(pat[8] << 8 | pat[9], entries, ((pat[10] >> 1) & 0x1F) + 1);
        for (std::size_t k = packets() / 4 + below(packets() / 2); k < packets(); k++) {
            uint8_t* p = &data[k * length];
            if (pidOf(p) == pid::pat && (p[1] & 0x40)) {
                p[4] = 0;   // pointer_field
                std::fill(p + 5, p + packetSize, 0xFF);
                std::copy(section.begin(), section.end(), p + 5);
            } else if (pidOf(p) == moved) {
                setPid(p, 0x0300);
            } else {
                continue;
            }
            if (length == parityPacketSize)
                putParity(p);
        }
    }

    Bytes data;

private:
    std::size_t length;
    std::mt19937 random;
};

} // namespace

int main(int argc, char** argv)
{
    const int packet = argc == 6 ? std::atoi(argv[1]) : 0;
    if (packet != packetSize && packet != parityPacketSize) {
        std::fprintf(stderr, "usage: damage 188|204 SEED flips,drops,dups,cut,patchange IN OUT\n");
        return 2;
    }
    Damage damage(readFile(argv[4]), packet, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    // In the order a recording meets them: on air, in reception, then at the cut.
    const std::string kinds = std::string(",") + argv[3] + ",";
    const auto asked = [&](const char* kind) { return kinds.find(std::string(",") + kind + ",") != std::string::npos; };
    if (asked("patchange"))
        damage.patChange();
    if (asked("drops"))
        damage.drops();
    if (asked("dups"))
        damage.dups();
    if (asked("flips"))
        damage.flips();
    if (asked("cut"))
        damage.cut();
    if (!writeFile(argv[5], damage.data)) {
        std::fprintf(stderr, "damage: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
