// The ordered tree against std::map: insertion, look-up and removal of
// 100,000 random and 100,000 ascending int keys and of the character names
// of the Unicode database as text keys (packed keys against std::string).
// Each benchmark reports items per second; compare the pairs
// BM_<op>_<keys>/Tree and BM_<op>_<keys>/StdMap.
#include "base/avltree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Feeds the same key sequences to both maps through small adapter structs, so that one template
// body times either side. The key lists are built on first use and then shared by reference, which
// is why nothing may reorder them in place. RunInsert, RunFind and RunRemove take an adapter and a
// key list, and the thin BM_ functions bind the two. Filling or emptying a map that is not itself
// the measured operation happens before the loop or with the clock paused.
const size_t kIntCount = 100000;
const char* const kNamesFile = "/usr/share/unicode/UnicodeData.txt";

const std::vector<i32>& RandomInts()
{
    // The fixed seed gives the same keys in each run. The set drops repeated draws, so the loop
    // goes on until there are exactly kIntCount distinct keys. The cast makes draws of 2^31 and
    // above negative: 4294967295 becomes -1.
    static std::vector<i32> keys = [] {
        std::mt19937 rng(1);
        std::set<i32> seen;
        std::vector<i32> v;
        while (v.size() < kIntCount) {
            i32 k = (i32)rng();
            if (seen.insert(k).second)
                v.push_back(k);
        }
        return v;
    }();
    return keys;
}

const std::vector<i32>& AscendingInts()
{
    static std::vector<i32> keys = [] {
        std::vector<i32> v;
        for (size_t i = 0; i < kIntCount; ++i)
            v.push_back((i32)i);
        return v;
    }();
    return keys;
}

// The character names in the file's order (by code point), each once.
const std::vector<std::string>& Names()
{
    // If the names file cannot be read the list stays empty, and the name benchmarks then loop
    // over nothing and report zero items.
    static std::vector<std::string> names = [] {
        std::vector<std::string> v;
        std::set<std::string> seen;
        std::ifstream in(kNamesFile);
        std::string line;
        while (std::getline(in, line)) {
            // For "0041;LATIN CAPITAL LETTER A;Lu;..." a is 4 and b is 27, so the name is the 22
            // characters from position 5.
            size_t a = line.find(';');
            // Without a first semicolon b takes npos from a, so the one test below covers both
            // missing separators, and a + 1 never wraps round to 0.
            size_t b = a == std::string::npos ? a : line.find(';', a + 1);
            // Entries such as <control> are labels shared by many code points, not character
            // names.
            if (b == std::string::npos || line[a + 1] == '<')
                continue;
            std::string name = line.substr(a + 1, b - a - 1);
            if (seen.insert(name).second)
                v.push_back(name);
        }
        return v;
    }();
    return names;
}

const std::vector<cPackedKey>& PackedNames()
{
    // Made from Names() in its order, so both sides get the same texts. Names() is completed
    // inside this initializer and is therefore destroyed after the packed keys.
    static std::vector<cPackedKey> keys = [] {
        std::vector<cPackedKey> v;
        for (const std::string& s : Names())
            v.emplace_back(s.data(), (i64)s.size());
        return v;
    }();
    return keys;
}

// The same keys in another order, for removal.
template <class K>
std::vector<K> Shuffled(const std::vector<K>& keys)
{
    // Works on a copy because the callers pass the shared lists. The seed is fixed, so two lists
    // of equal length are reordered alike and the tree and std::map meet their keys in the same
    // sequence.
    std::vector<K> v = keys;
    std::mt19937 rng(2);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// The tag carries the value type: u32, as in the std::map adapters.
struct IntTag : sAvlTag<u32> {};
struct TextTag : sAvlTag<u32> {};

// An adapter offers Map, Key and four static functions, and the Run templates use nothing else.
// Insert stores 1 whether or not the key was there before.
struct OursInt {
    typedef _avltree<i32, IntTag> Map;
    typedef i32 Key;
    static void Insert(Map& m, const Key& k) { *m.FindOrInsert(k) = 1; }
    static const u32* Find(const Map& m, const Key& k) { return m.Find(k); }
    static void Remove(Map& m, const Key& k) { m.RemoveKey(k); }
    static void Clear(Map& m) { m.Clear(); }
};

struct StdInt {
    typedef std::map<i32, u32> Map;
    typedef i32 Key;
    static void Insert(Map& m, const Key& k) { m[k] = 1; }
    // The end iterator becomes null, so that both sides return a const u32* and the timed loop is
    // the same for each.
    static const u32* Find(const Map& m, const Key& k)
    {
        auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    }
    static void Remove(Map& m, const Key& k) { m.erase(k); }
    static void Clear(Map& m) { m.clear(); }
};

struct OursText {
    typedef _avltree<cPackedKey, TextTag> Map;
    typedef cPackedKey Key;
    static void Insert(Map& m, const Key& k) { *m.FindOrInsert(k) = 1; }
    static const u32* Find(const Map& m, const Key& k) { return m.Find(k); }
    static void Remove(Map& m, const Key& k) { m.RemoveKey(k); }
    static void Clear(Map& m) { m.Clear(); }
};

struct StdText {
    typedef std::map<std::string, u32> Map;
    typedef std::string Key;
    // A new key is copied into the map's node, so the cost of copying the string is part of the
    // insertion time.
    static void Insert(Map& m, const Key& k) { m[k] = 1; }
    static const u32* Find(const Map& m, const Key& k)
    {
        auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    }
    static void Remove(Map& m, const Key& k) { m.erase(k); }
    static void Clear(Map& m) { m.clear(); }
};

template <class Impl>
void RunInsert(benchmark::State& state, const std::vector<typename Impl::Key>& keys)
{
    // One map serves all iterations. It has to be emptied after each, or the second pass would
    // find every key present and time look-ups instead of insertions.
    typename Impl::Map m;
    for (auto _ : state) {
        for (const auto& k : keys)
            Impl::Insert(m, k);
        state.PauseTiming();
        Impl::Clear(m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

template <class Impl>
void RunFind(benchmark::State& state, const std::vector<typename Impl::Key>& keys)
{
    typename Impl::Map m;
    for (const auto& k : keys)
        Impl::Insert(m, k);
    // Shuffled once before the loop, so ascending keys are probed in random order too. Each probe
    // is a key that was inserted: misses are not measured.
    const std::vector<typename Impl::Key> probes = Shuffled(keys);
    for (auto _ : state)
        for (const auto& k : probes)
            benchmark::DoNotOptimize(Impl::Find(m, k));
    state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

template <class Impl>
void RunRemove(benchmark::State& state, const std::vector<typename Impl::Key>& keys, bool sameOrder)
{
    typename Impl::Map m;
    // sameOrder changes only the order of removal; the map is filled in the order of keys either
    // way.
    const std::vector<typename Impl::Key> order = sameOrder ? keys : Shuffled(keys);
    for (auto _ : state) {
        // Refilled with the clock stopped. As order holds the same keys as keys, the timed part
        // leaves the map empty and the next iteration needs no Clear.
        state.PauseTiming();
        for (const auto& k : keys)
            Impl::Insert(m, k);
        state.ResumeTiming();
        for (const auto& k : order)
            Impl::Remove(m, k);
    }
    // Counts the removals only, not the untimed insertions.
    state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

// Random keys are looked up and removed in another random order;
// ascending keys are removed in ascending order; names are inserted in the
// file's order and removed in a random one.
template <class Impl>
void BM_Insert_Random(benchmark::State& s)
{
    RunInsert<Impl>(s, RandomInts());
}
template <class Impl>
void BM_Find_Random(benchmark::State& s)
{
    RunFind<Impl>(s, RandomInts());
}
template <class Impl>
void BM_Remove_Random(benchmark::State& s)
{
    RunRemove<Impl>(s, RandomInts(), false);
}
template <class Impl>
void BM_Insert_Ascending(benchmark::State& s)
{
    RunInsert<Impl>(s, AscendingInts());
}
template <class Impl>
void BM_Find_Ascending(benchmark::State& s)
{
    RunFind<Impl>(s, AscendingInts());
}
template <class Impl>
void BM_Remove_Ascending(benchmark::State& s)
{
    // Removing in ascending order takes the smallest key left each time, so the work stays at one
    // edge of the tree.
    RunRemove<Impl>(s, AscendingInts(), true);
}

// The name benchmarks are written out one by one because each side needs a key list of its own
// type: packed keys for the tree, std::string for std::map.
void BM_Insert_Names_Tree(benchmark::State& s)
{
    RunInsert<OursText>(s, PackedNames());
}
void BM_Insert_Names_StdMap(benchmark::State& s)
{
    RunInsert<StdText>(s, Names());
}
void BM_Find_Names_Tree(benchmark::State& s)
{
    RunFind<OursText>(s, PackedNames());
}
void BM_Find_Names_StdMap(benchmark::State& s)
{
    RunFind<StdText>(s, Names());
}
void BM_Remove_Names_Tree(benchmark::State& s)
{
    RunRemove<OursText>(s, PackedNames(), false);
}
void BM_Remove_Names_StdMap(benchmark::State& s)
{
    RunRemove<StdText>(s, Names(), false);
}

// KV_PAIR(BM_Find_Random) registers "BM_Find_Random/Tree" and "BM_Find_Random/StdMap". The last
// line has no semicolon, since the place of use supplies it.
#define KV_PAIR(name) \
    BENCHMARK_TEMPLATE(name, OursInt)->Name(#name "/Tree")->Unit(benchmark::kMillisecond); \
    BENCHMARK_TEMPLATE(name, StdInt)->Name(#name "/StdMap")->Unit(benchmark::kMillisecond)

KV_PAIR(BM_Insert_Random);
KV_PAIR(BM_Find_Random);
KV_PAIR(BM_Remove_Random);
KV_PAIR(BM_Insert_Ascending);
KV_PAIR(BM_Find_Ascending);
KV_PAIR(BM_Remove_Ascending);
// Named by hand to the same pattern as KV_PAIR, so that one filter such as BM_Insert_Names picks
// both sides.
BENCHMARK(BM_Insert_Names_Tree)->Name("BM_Insert_Names/Tree")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Names_StdMap)->Name("BM_Insert_Names/StdMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find_Names_Tree)->Name("BM_Find_Names/Tree")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find_Names_StdMap)->Name("BM_Find_Names/StdMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove_Names_Tree)->Name("BM_Remove_Names/Tree")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove_Names_StdMap)->Name("BM_Remove_Names/StdMap")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
