// Boost.Context's fiber switched to and back: the peer both switch
// benchmarks measure themselves against.
#pragma once

#include <benchmark/benchmark.h>

#include <boost/context/fiber.hpp>
#include <utility>

inline void boost_context_round_trips(benchmark::State& state) {
    namespace ctx = boost::context;
    ctx::fiber f{[](ctx::fiber&& back) {
        for (;;) back = std::move(back).resume();
        return std::move(back);
    }};
    for (auto _ : state) f = std::move(f).resume();
    state.SetItemsProcessed(state.iterations());
}
