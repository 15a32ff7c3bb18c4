// The cost of the screen copies into expanded memory (two mapping requests and 16 KB
// through the page table each), of a start-up's checks up to the EMS allocation, and of
// the "zuno" walk over the DOS chain.
#include <benchmark/benchmark.h>

#include "core/ems_store.h"
#include "core/program_state.h"
#include "core/zuno.h"
#include "platform/pc98_system.h"
#include "roof/set_up.h"

namespace {

struct System {
    System() : system(kobri::platform::MachineMode::Deterministic, kobri::platform::DefaultSettings()) {
        kobri::platform::SetCurrentSystem(&system);
        kobri::ResetProgramState();
        kobri::EmsAllocate(2, kobri::core_state.screen_handle);
        kobri::EmsAllocate(4, kobri::core_state.file_table_handle);
    }
    ~System() { kobri::platform::SetCurrentSystem(nullptr); }
    kobri::platform::Pc98System system;
};

void BM_SaveScreen(benchmark::State& state) {
    System s;
    for (auto _ : state) benchmark::DoNotOptimize(kobri::SaveScreen());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x4000);
}
BENCHMARK(BM_SaveScreen);

void BM_RestoreScreen(benchmark::State& state) {
    System s;
    kobri::SaveScreen();
    for (auto _ : state) benchmark::DoNotOptimize(kobri::RestoreScreen());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x4000);
}
BENCHMARK(BM_RestoreScreen);

void BM_IsZunoResident(benchmark::State& state) {
    System s;
    for (auto _ : state) benchmark::DoNotOptimize(kobri::IsZunoResident());
}
BENCHMARK(BM_IsZunoResident);

}  // namespace
