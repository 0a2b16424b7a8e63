// Microbenchmark of the duplicate base (Google Benchmark): opening it, a lookup that misses and
// one that hits, adding keys and committing them as a tossing batch does, at 10,000, 100,000 and
// 1,000,000 committed entries, and the key of a message with and without a MSGID.
//
//   tidewell-dupebench [--benchmark_filter=...]   (bases in $TMPDIR, removed at the end)
#include "bench/bodytext.h"
#include "ftn/dupes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return (x ^ (x >> 31)) | 1;
}

std::string workDir() {
    static std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/tidewell-dupebench-XXXXXX";
        if (!::mkdtemp(d.data())) std::abort();
        return d;
    }();
    return dir;
}

// One full base per size (capacity = entries, as DUPEBASE N after N messages), kept for the run.
ftn::DupeBase& baseOf(std::uint32_t entries) {
    static std::map<std::uint32_t, std::unique_ptr<ftn::DupeBase>> bases;
    auto& slot = bases[entries];
    if (!slot) {
        slot = std::make_unique<ftn::DupeBase>();
        std::string warning;
        std::string path = workDir() + "/B" + std::to_string(entries) + ".DPB";
        if (slot->open(path, entries, warning) != 0) std::abort();
        for (std::uint32_t i = 0; i < entries; ++i) {
            slot->add(mix(i));
            if (slot->pendingCount() == 100000 || i + 1 == entries)
                if (slot->commit() != 0) std::abort();
        }
    }
    return *slot;
}

// What every run pays once: opening the base, reading it and building its table.
void BM_Open(benchmark::State& state) {
    auto entries = static_cast<std::uint32_t>(state.range(0));
    const std::string path = baseOf(entries).path();
    for (auto _ : state) {
        ftn::DupeBase base;
        std::string warning;
        if (base.open(path, entries, warning) != 0 || base.entryCount() != entries) std::abort();
        benchmark::DoNotOptimize(base.contains(1));
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

// Keys never added: a stream apart from the base's.
constexpr std::uint64_t OTHER = 1ull << 40;

void BM_ContainsMiss(benchmark::State& state) {
    ftn::DupeBase& base = baseOf(static_cast<std::uint32_t>(state.range(0)));
    std::uint64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(base.contains(mix(OTHER + i++)));
    state.SetItemsProcessed(state.iterations());
}

void BM_ContainsHit(benchmark::State& state) {
    auto entries = static_cast<std::uint32_t>(state.range(0));
    ftn::DupeBase& base = baseOf(entries);
    // The base holds the newest `entries` keys added.
    std::uint64_t first = base.committedTotal() - entries, i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(base.contains(mix(first + i++ % entries)));
    state.SetItemsProcessed(state.iterations());
}

// What a tossing batch of 3,200 new messages (16 packets of 200) costs the base: a lookup and an
// add each, then the commit (the entries written, the header, one fsync), the oldest entries
// making room. Per key.
void BM_AddAndCommitBatch(benchmark::State& state) {
    ftn::DupeBase& base = baseOf(static_cast<std::uint32_t>(state.range(0)));
    constexpr int BATCH = 3200;
    std::uint64_t next = base.committedTotal();
    for (auto _ : state) {
        for (int k = 0; k < BATCH; ++k) {
            std::uint64_t key = mix(next++);
            benchmark::DoNotOptimize(base.contains(key));
            base.add(key);
        }
        if (base.commit() != 0) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// The same without the commit's fsync: the table work alone (the keys are taken back).
void BM_AddAndDiscardBatch(benchmark::State& state) {
    ftn::DupeBase& base = baseOf(static_cast<std::uint32_t>(state.range(0)));
    constexpr int BATCH = 3200;
    std::uint64_t next = OTHER * 2;
    for (auto _ : state) {
        for (int k = 0; k < BATCH; ++k) {
            std::uint64_t key = mix(next++);
            benchmark::DoNotOptimize(base.contains(key));
            base.add(key);
        }
        base.discardPending();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// A workload message: AREA line, MSGID, a 1,500-byte body, tear line, origin, SEEN-BY, PATH.
std::string workloadText(bool withMsgid) {
    return std::string("AREA:BENCH\r") + (withMsgid ? "\x01MSGID: 1:104/1 10000000\r" : "") +
           benchBody(1500, 7) +
           "\r--- bench\r * Origin: Bench uplink (104/1)\rSEEN-BY: 104/1\r\x01PATH: 104/1\r";
}

void BM_MessageKey(benchmark::State& state) {
    ftn::PackedMessage m;
    m.fromUserName = "Bench Writer";
    m.toUserName = "All";
    m.subject = "Benchmark message 7";
    m.dateTime = "01 Dec 26  12:00:00";
    const std::string text = workloadText(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ftn::messageKey("BENCH", m, text));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "MSGID" : "digest of the text");
}

BENCHMARK(BM_Open)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainsMiss)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_ContainsHit)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_AddAndDiscardBatch)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_AddAndCommitBatch)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MessageKey)->Arg(1)->Arg(0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(workDir(), ignored);
    return 0;
}
