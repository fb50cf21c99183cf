// Ways of keeping the floating-point control state across a fiber switch,
// side by side in one run, next to the fiber switch we ship and
// Boost.Context's fiber (when built with it). The variants share the
// shipped frame and are written out here, so that each costs only its own
// float handling; fresh_defaults is tarv_fiber_switch itself in the same
// harness, full the design it followed before.
//
// Loading MXCSR with a value other than the one in force costs some
// processors tens of nanoseconds, and the flags that float work leaves in
// MXCSR (inexact above all) make the thread's value differ from a fresh
// fiber's 0x1F80. So every benchmark here starts after float work, as a
// worker does after formatting a number or reading the clock.
//
//   Float/full             save MXCSR and the x87 control word whole, a new
//                          fiber starts with the defaults
//   Float/inherit          the same switch; a new fiber starts with the
//                          creating thread's values (what Boost.Context does)
//   Float/thread_flags     the same switch; a new fiber starts with the
//                          default controls and the creating thread's status
//                          flags
//   Float/first_switch     a new fiber's frame is marked, and the switch
//                          into a marked frame loads nothing: the fiber
//                          starts with the state of the fiber that first
//                          switches to it
//   Float/fresh_defaults   a new fiber's frame is marked; the switch into a
//                          marked frame gives it the default controls and
//                          the status flags in force, loading only what
//                          differs
//   Float/control          only the control bits travel: the status flags
//                          in force stay, the saved control bits replace the
//                          rest; a new fiber starts with the default controls
//   Float/control_compare  like control, but nothing is loaded when the
//                          control bits are the same already
//   Float/none             nothing saved (the floor; breaks the contract)
//   Float/shipped          tarv_fiber_switch through fiber_switch()
//   Float/boost_context    boost::context::fiber
//
//   Mxcsr/*                what the processor takes for MXCSR itself:
//                          loading the value in force, loading one that
//                          differs only in a status flag, storing it and
//                          reading it back
//
// Two patterns each:
//   RoundTrip  one fiber, switched to and back (the thread's flags differ
//              from what a default frame holds)
//   Task       a fresh fiber per task that does one inexact division and
//              ends, as a coroutine does
//
// Build: -DTARV_BUILD_BENCH=ON -DTARV_LIVE_COUNT=OFF -DCMAKE_BUILD_TYPE=Release

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(TARV_BENCH_BOOST_FIBER)
#include "bench/boost_round_trip.h"
#endif

#include "bench/run_benchmarks.h"
#include "scheduler/fiber.h"

extern "C" {
void tarv_fiber_trampoline();
void bench_switch_full(void** save_sp, void* next_sp);
void bench_switch_control(void** save_sp, void* next_sp);
void bench_switch_control_compare(void** save_sp, void* next_sp);
void bench_switch_none(void** save_sp, void* next_sp);
void bench_switch_first(void** save_sp, void* next_sp);
void tarv_fiber_switch(void** save_sp, void* next_sp);
}

// The variants share the shipped frame: 8 bytes of float control, six
// callee-saved registers, the return address; entered with a jump.
asm(R"(
    .macro push_callee_saved
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    .endm

    # The float slot at (%rsp): MXCSR, then the x87 control word.
    .macro store_float_control
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    .endm

    # The whole saved frame, its float slot unmarked.
    .macro save_frame
    push_callee_saved
    subq $8, %rsp
    store_float_control
    .endm

    .macro pop_callee_saved
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    .endm

    # Leave the current stack's top in *save_sp (%rdi); take next_sp (%rsi).
    .macro switch_stacks
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    .endm

    .macro load_float_control
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    .endm

    .text
    .p2align 4
bench_switch_full:
    save_frame
    switch_stacks
    load_float_control
    jmp bench_switch_tail

    .p2align 4
bench_switch_control:
    save_frame
    movq %rsp, (%rdi)
    movl (%rsp), %eax
    movq %rsi, %rsp
    movl (%rsp), %ecx
    xorl %eax, %ecx
    andl $-64, %ecx
    xorl %eax, %ecx
    movl %ecx, (%rsp)
    load_float_control
    jmp bench_switch_tail

    .p2align 4
bench_switch_control_compare:
    save_frame
    movq %rsp, (%rdi)
    movl (%rsp), %eax
    movzwl 4(%rsp), %edx
    movq %rsi, %rsp
    movl (%rsp), %ecx
    xorl %eax, %ecx
    andl $-64, %ecx
    jnz 1f
2:  cmpw 4(%rsp), %dx
    jne 3f
    jmp bench_switch_tail
1:  xorl %eax, %ecx
    movl %ecx, (%rsp)
    ldmxcsr (%rsp)
    jmp 2b
3:  fldcw 4(%rsp)
    jmp bench_switch_tail

    .p2align 4
bench_switch_first:
    push_callee_saved
    pushq $0
    store_float_control
    switch_stacks
    cmpb $0, 7(%rsp)
    jne bench_switch_tail
    load_float_control
    jmp bench_switch_tail

    .p2align 4
bench_switch_none:
    push_callee_saved
    subq $8, %rsp
    switch_stacks
    jmp bench_switch_tail

    .p2align 4
bench_switch_tail:
    addq $8, %rsp
    pop_callee_saved
    popq %rcx
    jmpq *%rcx
)");

namespace {

using SwitchFn = void (*)(void**, void*);

// Default MXCSR and x87 control word, as the shipped fiber's first frame.
constexpr uint64_t kDefaultFloatControl = 0x1F80ull | (0x037Full << 32);

uint64_t thread_float_control() {
    uint32_t mxcsr;
    uint16_t x87;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(x87));
    return mxcsr | (static_cast<uint64_t>(x87) << 32);
}

// How a new frame gets its float state.
enum class Start {
    kDefaults,        // 0x1F80 and 0x037F
    kThread,          // the thread's MXCSR and x87 control word, stored in place
    kThreadFlags,     // the defaults with the thread's MXCSR status flags
    kMarked,          // nothing: the switch keeps the state in force
    kMarkedDefaults,  // the defaults, marked new
};

void start_float_control(void** slot, Start start) {
    switch (start) {
        case Start::kDefaults:
            *slot = reinterpret_cast<void*>(kDefaultFloatControl);
            break;
        case Start::kThread:
            asm volatile("stmxcsr %0\n\tfnstcw %1"
                         : "=m"(*reinterpret_cast<uint32_t*>(slot)),
                           "=m"(*reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(slot) + 4)));
            break;
        case Start::kThreadFlags:
            *slot = reinterpret_cast<void*>(kDefaultFloatControl | (thread_float_control() & 0x3F));
            break;
        case Start::kMarked:
            *slot = reinterpret_cast<void*>(1ull << 56);
            break;
        case Start::kMarkedDefaults:
            *slot = reinterpret_cast<void*>(kDefaultFloatControl | (1ull << 56));
            break;
    }
}

// Float work that leaves the inexact flag raised in MXCSR.
void float_work() {
    volatile double one = 1.0, three = 3.0;
    benchmark::DoNotOptimize(one / three);
}

struct alignas(16) Stack {
    char bytes[64 * 1024];
};

struct Pair {
    SwitchFn sw;
    void* main_sp = nullptr;
    void* fiber_sp = nullptr;
    bool task = false;
};

[[noreturn]] void pair_body(void* arg) {
    auto* p = static_cast<Pair*>(arg);
    for (;;) {
        if (p->task) float_work();
        p->sw(&p->fiber_sp, p->main_sp);
    }
}

// A first frame on stack for entry(arg).
void* make_frame(Stack* stack, void (*entry)(void*), void* arg, Start start) {
    void** frame = reinterpret_cast<void**>(stack->bytes + sizeof stack->bytes - 8 * sizeof(void*));
    start_float_control(&frame[0], start);
    frame[1] = nullptr;
    frame[2] = nullptr;
    frame[3] = reinterpret_cast<void*>(entry);
    frame[4] = arg;
    frame[5] = nullptr;
    frame[6] = nullptr;
    frame[7] = reinterpret_cast<void*>(&tarv_fiber_trampoline);
    return frame;
}

void round_trip(benchmark::State& state, SwitchFn sw, Start start) {
    float_work();
    auto stack = std::make_unique<Stack>();
    Pair p;
    p.sw = sw;
    p.fiber_sp = make_frame(stack.get(), pair_body, &p, start);
    for (auto _ : state) sw(&p.main_sp, p.fiber_sp);
    state.SetItemsProcessed(state.iterations());
}

// A fresh frame per task: switch in, one inexact division, switch back.
void task(benchmark::State& state, SwitchFn sw, Start start) {
    float_work();
    auto stack = std::make_unique<Stack>();
    Pair p;
    p.sw = sw;
    p.task = true;
    for (auto _ : state) {
        p.fiber_sp = make_frame(stack.get(), pair_body, &p, start);
        sw(&p.main_sp, p.fiber_sp);
    }
    state.SetItemsProcessed(state.iterations());
}

void fastest_of_five(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

#define VARIANT(name, fn, start)                                                                               \
    BENCHMARK_CAPTURE(round_trip, name, fn, start)->Name("Float/" #name "/RoundTrip")->Apply(fastest_of_five); \
    BENCHMARK_CAPTURE(task, name, fn, start)->Name("Float/" #name "/Task")->Apply(fastest_of_five);

VARIANT(full, bench_switch_full, Start::kDefaults)
VARIANT(inherit, bench_switch_full, Start::kThread)
VARIANT(thread_flags, bench_switch_full, Start::kThreadFlags)
VARIANT(first_switch, bench_switch_first, Start::kMarked)
VARIANT(fresh_defaults, tarv_fiber_switch, Start::kMarkedDefaults)
VARIANT(control, bench_switch_control, Start::kDefaults)
VARIANT(control_compare, bench_switch_control_compare, Start::kDefaults)
VARIANT(none, bench_switch_none, Start::kDefaults)

// The shipped switch through its own interface.
struct Shipped {
    Fiber main;
    Fiber fiber;
    bool task = false;
};

void shipped_body(void* arg) {
    auto* s = static_cast<Shipped*>(arg);
    for (;;) {
        if (s->task) float_work();
        fiber_switch(&s->fiber, &s->main);
    }
}

void BM_ShippedRoundTrip(benchmark::State& state) {
    float_work();
    Shipped s;
    fiber_init_thread(&s.main);
    fiber_init(&s.fiber, shipped_body, &s);
    if (!fiber_attach_stack(&s.fiber)) return state.SkipWithError("no stack");
    for (auto _ : state) fiber_switch(&s.main, &s.fiber);
    state.SetItemsProcessed(state.iterations());
    fiber_detach_stack(&s.fiber);
    fiber_release_thread(&s.main);
}
BENCHMARK(BM_ShippedRoundTrip)->Name("Float/shipped/RoundTrip")->Apply(fastest_of_five);

void shipped_task_body(void* arg) {
    auto* s = static_cast<Shipped*>(arg);
    float_work();
    fiber_exit(&s->fiber, &s->main);
}

void BM_ShippedTask(benchmark::State& state) {
    float_work();
    Shipped s;
    fiber_init_thread(&s.main);
    for (auto _ : state) {
        fiber_init(&s.fiber, shipped_task_body, &s);
        if (!fiber_attach_stack(&s.fiber)) return state.SkipWithError("no stack");
        fiber_switch(&s.main, &s.fiber);
        fiber_detach_stack(&s.fiber);
    }
    state.SetItemsProcessed(state.iterations());
    fiber_release_thread(&s.main);
}
BENCHMARK(BM_ShippedTask)->Name("Float/shipped/Task")->Apply(fastest_of_five);

#if defined(TARV_BENCH_BOOST_FIBER)
void BM_BoostRoundTrip(benchmark::State& state) {
    float_work();
    boost_context_round_trips(state);
}
BENCHMARK(BM_BoostRoundTrip)->Name("Float/boost_context/RoundTrip")->Apply(fastest_of_five);

// A fixed-size stack that is reused: Boost makes a fresh context on it per
// task, as the variants above do.
struct ReusedStack {
    Stack* stack;
    boost::context::stack_context allocate() {
        boost::context::stack_context sc;
        sc.size = sizeof stack->bytes;
        sc.sp = stack->bytes + sizeof stack->bytes;
        return sc;
    }
    void deallocate(boost::context::stack_context&) noexcept {}
};

void BM_BoostTask(benchmark::State& state) {
    namespace ctx = boost::context;
    float_work();
    auto stack = std::make_unique<Stack>();
    for (auto _ : state) {
        ctx::fiber f{std::allocator_arg, ReusedStack{stack.get()}, [](ctx::fiber&& back) {
                         float_work();
                         return std::move(back);
                     }};
        f = std::move(f).resume();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoostTask)->Name("Float/boost_context/Task")->Apply(fastest_of_five);
#endif

// MXCSR on its own: two loads per iteration, alternating between a and b.
void mxcsr_loads(benchmark::State& state, uint32_t flip) {
    float_work();
    const uint32_t a = static_cast<uint32_t>(thread_float_control());
    const uint32_t b = a ^ flip;
    for (auto _ : state) asm volatile("ldmxcsr %0\n\tldmxcsr %1" : : "m"(a), "m"(b));
    asm volatile("ldmxcsr %0" : : "m"(a));
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK_CAPTURE(mxcsr_loads, same, 0u)->Name("Mxcsr/LoadSame")->Apply(fastest_of_five);
BENCHMARK_CAPTURE(mxcsr_loads, other, 0x20u)->Name("Mxcsr/LoadOther")->Apply(fastest_of_five);

void BM_MxcsrStoreAndRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(thread_float_control());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MxcsrStoreAndRead)->Name("Mxcsr/StoreAndRead")->Apply(fastest_of_five);

// Prints, per pattern, each variant's CPU time per item over the shipped
// switch's and over Boost.Context's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "min") continue;
            const std::string name = r.run_name.function_name;  // Float/<variant>/<pattern>, Mxcsr/<what>
            double ns = r.cpu_accumulated_time / static_cast<double>(r.iterations) * 1e9;
            if (name == "Mxcsr/LoadSame" || name == "Mxcsr/LoadOther") ns /= 2;  // two loads per iteration
            cpu_ns_[name] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        section("MXCSR", "Mxcsr/", "");
        section("RoundTrip", "Float/", "/RoundTrip");
        section("Task", "Float/", "/Task");
    }

private:
    static bool ends_with(const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), std::string::npos, tail) == 0;
    }
    const double* find(const std::string& name) const {
        auto it = cpu_ns_.find(name);
        return it == cpu_ns_.end() ? nullptr : &it->second;
    }
    // The entries prefix...suffix, each over the shipped switch's and
    // Boost.Context's figure for the same pattern where they were measured.
    void section(const char* title, const std::string& prefix, const std::string& suffix) {
        const double* shipped = suffix.empty() ? nullptr : find("Float/shipped" + suffix);
        const double* boost = suffix.empty() ? nullptr : find("Float/boost_context" + suffix);
        bool titled = false;
        for (const auto& [name, ns] : cpu_ns_) {
            if (name.rfind(prefix, 0) != 0 || !ends_with(name, suffix)) continue;
            if (!titled) std::printf("\n%s, CPU time per item (fastest of five):\n", title);
            titled = true;
            std::printf("  %-34s %7.2f ns", name.c_str(), ns);
            if (shipped) std::printf("  / shipped %6.3fx", ns / *shipped);
            if (boost) std::printf("  / boost_context %6.3fx", ns / *boost);
            std::printf("\n");
        }
    }
    std::map<std::string, double> cpu_ns_;
};

}  // namespace

int main(int argc, char** argv) {
    float_work();
    std::printf("MXCSR before measuring: %#llx (inexact %s)\n",
                static_cast<unsigned long long>(thread_float_control() & 0xFFFFFFFFu),
                std::fetestexcept(FE_INEXACT) ? "raised" : "clear");
    RatioReporter reporter;
    return run_benchmarks(argc, argv, reporter);
}
