// A benchmark's time against its outside peer's in the same run: the peer
// is registered (and so runs) before the benchmarks measured against it
// and notes its wall time per iteration under a name; each of those
// reports the counter "x_NAME", its own wall time per iteration over the
// peer's. The machine's load weighs on both alike, so the ratio holds
// where the times themselves wander. Wall time: the X server's share of
// the work counts, as on the screen.
#ifndef KV_BENCH_PEERTIME_H
#define KV_BENCH_PEERTIME_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

// Wall time summed over the parts of a benchmark that are timed.
class cWallTime {
public:
    void Start() { from = std::chrono::steady_clock::now(); }
    void Stop() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count(); }
    double Seconds() const { return total; }

private:
    std::chrono::steady_clock::time_point from;
    double total = 0;
};

inline std::map<std::string, double>& PeerTimes()
{
    static std::map<std::string, double> times;
    return times;
}

// The peer's wall time per iteration.
inline void NotePeerTime(const char* name, const benchmark::State& state, const cWallTime& time)
{
    if (state.iterations() > 0)
        PeerTimes()[name] = time.Seconds() / (double)state.iterations();
}

// x_NAME for a benchmark, when the peer ran first.
inline void ReportAgainstPeer(const char* name, benchmark::State& state, const cWallTime& time)
{
    auto peer = PeerTimes().find(name);
    if (peer == PeerTimes().end() || !(peer->second > 0) || state.iterations() <= 0)
        return;
    state.counters[std::string("x_") + name] = time.Seconds() / (double)state.iterations() / peer->second;
}

#endif
